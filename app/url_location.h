#pragma once

#include "foundation/text_encoding.h"
#include "platform/range.h"

#include <QString>

#include <optional>

namespace qv {

// A place named by the fragment of a "quorvel" link: "L", "L:C", "L-E", "L:C-E:D" (1-based lines and
// columns) or "(location,length)", optionally after "@" (columns and offsets count bytes of the
// document's encoding) and before "!" (flash the annotations there).
struct UrlLocation {
    Range range;
    bool flashAnnotations = false;

    // The destination in the text; nothing when the fragment is empty or not of that form. Numbers past
    // the end of a line or of the text are cut there.
    static std::optional<UrlLocation> locate(const QString& fragment, QStringView text, const TextEncoding& encoding);
};

} // namespace qv

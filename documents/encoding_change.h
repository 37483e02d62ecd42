#pragma once

#include "foundation/text_encoding.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace qv {

// What choosing another encoding for a text can do to it. The reinterpreted text reads the text's bytes
// in the current encoding as the chosen one; the converted text is the same characters in the chosen
// encoding. The converted text is absent when the chosen encoding cannot hold the text: characters are
// never replaced by a substitute. Bytes that are no text in the chosen encoding reinterpret as an empty
// text.
struct EncodingChange {
    enum class Outcome {
        CannotApply, // neither text exists: "The file encoding could not be applied."
        SetEncoding, // both are the text itself: only the encoding changes
        Ask, // the user chooses between the buttons
    };

    std::optional<QString> reinterpreted;
    std::optional<QString> converted;

    static EncodingChange make(const QString& text, const TextEncoding& current, const TextEncoding& chosen);
    Outcome outcome(const QString& text) const;
    // The question's buttons: "Convert" (or "Reinterpret" without a converted text), "Cancel", and
    // "Reinterpret" after "Convert" when both exist.
    QStringList buttons() const;
    // The text a button stands for; none for "Cancel".
    std::optional<QString> textForButton(int index) const;
};

} // namespace qv

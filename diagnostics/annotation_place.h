#pragma once

#include "diagnostics/location_range.h"
#include "editor/annotations/editor_annotation.h"
#include "foundation/text_encoding.h"
#include "platform/range.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

namespace qv {

class UTF8String;

// A fix of a record as its annotation's action will offer it.
struct AnnotationFix {
    EditorAnnotationActionType type = EditorAnnotationActionType::Fix;
    QString title;
    QString informative;
    std::optional<QString> replacement;
    Range range;
    qint64 visibility = 0;
    std::function<void()> block;
};

// Where a record's annotation goes in its document's text and the fixes it offers, as that text gives
// them: the range its location names (narrowed by a caret line of the console text that follows the
// message), the gaps inside that range, and its fixes. Only the text is read, so a copy of it serves
// on any thread; the editor has the last word on the range when the annotation goes in.
struct AnnotationPlace {
    Range range;
    std::optional<QList<Range>> exclusions;
    // The exclusions are the location's, counted in bytes of the range: another range has others.
    bool exclusionsCountBytesOfRange = false;
    QList<AnnotationFix> fixes;
};

// The document's text, converted or copied only when a location needs it (a ready range or a
// character offset needs only the text's length).
using PlaceText = std::function<LocationText&()>;

// The encoding a record's byte offsets count in: the one it names, else its document's.
TextEncoding encodingOfRecord(const QVariantMap& record, const TextEncoding& documentEncoding);

// `message` is the annotation's text: a fix it already names is not described again. With `utf8`, the same
// text as UTF-8, locations that count its bytes from its start (libclang's) are read there and need no
// `text`.
AnnotationPlace annotationPlace(const QVariantMap& location, const QVariantList& fixes, const QVariantMap& record,
    const QString& message, const TextEncoding& encoding, Index textLength, const PlaceText& text,
    const UTF8String* utf8 = nullptr);

// The location's own exclusion ranges for the annotation's final range (`own` its text).
QList<Range> exclusionsOfLocation(const QVariantMap& location, Range range, const QString& own, const TextEncoding& encoding);

} // namespace qv

#pragma once

#include "platform/range.h"

#include <QIcon>
#include <QString>
#include <QVariantMap>

#include <cstdint>

namespace qv {

// One symbol of a symbol list: a named place of the text (a function, a class, a section, a "TODO" mark)
// or an editor annotation. Records are values: a build makes them on the scan thread, the merge works on
// copies, and the GUI thread reads the installed list.
struct SymbolRecord {
    // The characters that matched (absolute range in the text).
    Range scopeRange = Range::invalid();
    // The symbol-list settings that found the symbol (after the kind rules: possibly with another
    // "kind" or none).
    QVariantMap settings;
    // One line, at most 128 characters.
    QString title;
    // An annotation's own image (null for other records).
    QIcon image;
    // The extent: what counts as being inside the symbol.
    Range range = Range::invalid();
    // The nesting level. It and the flags share one word: a large file's list holds a hundred thousand
    // records.
    std::int32_t level = 0;
    bool isAnnotation = false;
    // No later symbol nests inside this one.
    bool noNested = false;

    QString kind() const { return settings.value(QStringLiteral("kind")).toString(); }
    bool hasKind() const { return settings.contains(QStringLiteral("kind")); }
};

// The order of a symbol list: by the location of scopeRange, the longer first at equal locations.
// Returns <0, 0 or >0.
inline int compareSymbolRecords(const SymbolRecord& a, const SymbolRecord& b)
{
    if (a.scopeRange.location != b.scopeRange.location)
        return a.scopeRange.location < b.scopeRange.location ? -1 : 1;
    if (a.scopeRange.length != b.scopeRange.length)
        return a.scopeRange.length > b.scopeRange.length ? -1 : 1;
    return 0;
}

} // namespace qv

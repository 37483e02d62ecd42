#pragma once

#include <QString>
#include <QUrl>
#include <QVariantMap>

namespace qv {

class ScopedTextStorage;

// Marks one diagnostic of run output in the console: the lines that belong to it are coloured by kind
// with manual "console" scopes, and its file-and-line text links to the diagnostic's place (`url`).
// A record of the regex reader ("match") links the union of its position groups and colours the whole
// match with its line break; any other record colours and links its matched locations (and those of its
// notes, at any depth). A location's own "link" is used when it is a "quorvel:" or http(s) address; an
// empty one stands for `url` (a note with a file of its own links to that file instead). True when the
// record described something to highlight. `text` is the storage's text; the caller brackets the calls
// in one editing group.
bool highlightConsoleWithRecord(
    ScopedTextStorage& storage, const QString& text, const QVariantMap& record, const QUrl& url);

// The scope a whole regex-read record gets for its annotation type.
QString consoleScopeForType(int type);

} // namespace qv

#pragma once

#include "find/project/file_identity.h"
#include "foundation/onig_result.h"
#include "foundation/utf8_string.h"
#include "platform/range.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QtGlobal>

#include <memory>
#include <optional>

namespace qv {

// What a project search looks at in each file: its contents, its name, or both (the bits combine).
enum ProjectSearchMode : int {
    ProjectSearchModeContents = 1,
    ProjectSearchModeNames = 2,
    ProjectSearchModeBoth = 3,
};

// The matches of a search found in a file's bytes as it was read, in UTF-16 positions of its text.
struct SearchFileMatches {
    Index length = 0; // of the text, in UTF-16 units
    // The text the regular expression results refer to; empty for a literal search, whose matches need
    // no more than the matched characters.
    UTF8String text;
    QList<Range> ranges;
    QStringList matchedCharacters; // one per range
    QList<OnigResult> regexResults; // one per range for the pattern types, else empty
    bool complete = true;
};

// One entry of the text a project search matches: one file's whole contents or its last path component.
// The entries of a batch are joined one after the other, each ending at a search boundary.
struct SearchFile {
    QUrl URL; // never ends in a slash
    QString path; // the URL's local path
    // The text searched for this entry; nullopt until read, and an entry whose text cannot be had is
    // dropped before searching.
    std::optional<QString> searchString;
    // Instead of searchString: a file matched while it was read. A file without a match is dropped. Held
    // apart: most entries have none, and a batch holds thousands of entries.
    std::unique_ptr<SearchFileMatches> matches;
    int searchMode = ProjectSearchModeContents;
    // The stored number of the encoding the contents were read in; 0 when not read.
    quint64 usedEncoding = 0;
    qint64 size = 0; // of the file, as the walk saw it
    FileIdentity identity; // as the walk saw it
    // Read by detection alone: a file whose kind is neither text nor a known binary kind.
    bool checkIfText = false;

    bool hasText() const { return searchString || (matches && !matches->ranges.isEmpty()); }
    Index length() const { return searchString ? searchString->size() : matches ? matches->length : 0; }
    // The text. For a file matched while it was read: decoded now, from the file again for a literal
    // search, at the length it had. Only a search thread reads a file: on the main thread this is heldText().
    QString text() const;
    // The text as far as the search holds it, read from no file: for a file matched while it was read
    // whose text was not kept, its matched characters at their places and spaces between, so that the
    // same search finds the same matches in it.
    QString heldText() const;
};

} // namespace qv

#pragma once

#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <optional>

namespace qv {

// What a project search looks at in each file: its contents, its name, or both (the bits combine).
enum ProjectSearchMode : int {
    ProjectSearchModeContents = 1,
    ProjectSearchModeNames = 2,
    ProjectSearchModeBoth = 3,
};

// One entry of the text a project search matches: one file's whole contents or its last path component.
// The entries of a batch are joined one after the other, each ending at a search boundary.
struct SearchFile {
    QUrl URL; // never ends in a slash
    QString path; // the URL's local path
    // The text searched for this entry; nullopt until read, and an entry whose text cannot be had is
    // dropped before searching.
    std::optional<QString> searchString;
    int searchMode = ProjectSearchModeContents;
    // The stored number of the encoding the contents were read in; 0 when not read.
    quint64 usedEncoding = 0;
    qint64 size = 0; // of the file, as the walk saw it
    // Read by detection alone: a file whose kind is neither text nor a known binary kind.
    bool checkIfText = false;
};

} // namespace qv

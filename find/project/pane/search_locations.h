#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace qv {

// The places a project search looks in ("where"), as the pane's location pop-up offers them. Items that
// carry a URL stand for that folder or file alone; the others carry one of these tags.
enum class SearchLocation : int {
    None = 0,
    WindowDocuments = 1, // the documents open in this window
    AllDocuments = 2, // the documents open in all windows
    BrowserSelection = 3, // the items selected in the file browser
    CustomPathList = 4,
};

// What the project search looks at in each file ("what"); the tags of the mode pop-up.
enum class SearchWhat : int {
    Contents = 1,
    Names = 2,
    ContentsAndNames = 3,
};

namespace SearchLocations {

// One selected item of the file browser.
struct BrowserItem {
    QString path;
    bool isFolder = false;
};

// The title of the browser-selection item: by how many folders, files or both are selected.
QString browserSelectionTitle(const QList<BrowserItem>& selection);

// The custom path list as text: one path a line (file URLs as paths, other URLs as they are written).
QString pathListFromArray(const QList<QUrl>& urls);
// The custom path list read back from text: lines trimmed, blank lines skipped, a "file://" line taken
// as a URL and any other line as a path (with "~" expanded); only what exists is kept, in order. Other
// URL schemes are not paths and are skipped.
QList<QUrl> arrayFromPathList(const QString& text);

} // namespace SearchLocations

} // namespace qv

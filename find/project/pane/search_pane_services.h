#pragma once

#include <QList>
#include <QStringList>
#include <QUrl>

#include <functional>

class QObject;

namespace qv {

class SearchFileBrowser;

// What the project search pane uses of its window and of the program. Each empty entry answers nothing
// (no browser, no documents, a window count of 1). Main thread only.
struct SearchPaneServices {
    // The window's file browser; null without one.
    std::function<SearchFileBrowser*()> fileBrowser;
    // The file URLs of the documents open in this window, and in all windows.
    std::function<QList<QUrl>()> windowDocumentURLs;
    std::function<QList<QUrl>()> allDocumentURLs;
    std::function<int()> documentWindowCount;
    // The file of the window's current document; empty without one.
    std::function<QString()> currentDocumentPath;
    // Opens the file as a document and shows it; the document, or null when it could not be opened.
    std::function<QObject*(const QString& path)> openDocument;
    // Shows the items in the desktop's file manager.
    std::function<void(const QStringList& paths)> showInFileManager;
    std::function<void()> beep;
};

} // namespace qv

#pragma once

#include "platform/error.h"

#include <QList>

#include <functional>
#include <memory>

class QAction;

namespace qv {

class Document;
class FileBrowserPane;
class QuickNavigationEngine;
class SearchPane;
class SyntaxPopUpSource;
class TabBarInterface;
class WindowController;

// What the document windows use of the rest of the program. Each empty entry falls back to a stand-in
// (a plain tab strip, empty sidebar panes, no quick navigation, an empty syntax pop-up). Main thread only.
struct WindowServices {
    std::function<std::unique_ptr<TabBarInterface>()> makeTabBar;
    std::function<std::unique_ptr<FileBrowserPane>(WindowController&)> makeFileBrowser;
    std::function<std::unique_ptr<SearchPane>(WindowController&)> makeSearchPane;
    QuickNavigationEngine* quickNavigation = nullptr;
    const SyntaxPopUpSource* syntaxSource = nullptr;
    // The items of the application's Run menu; each carries its tag in the property "tag".
    std::function<QList<QAction*>()> runMenuItems;
    // A new untitled document from the document controller, not yet displayed.
    std::function<Result<Document*>()> openUntitledDocument;
    // Whether the document controller is reopening the windows of the last session.
    std::function<bool()> isReopeningWindows;
    // The tab bar's requests that belong to the document controller and the closing of documents.
    std::function<void(WindowController&)> newDocumentTab;
    std::function<void(Document*)> closeDocument;
    std::function<void(Document*)> closeAllDocumentsExcept;
    // The close button of the window.
    std::function<void(WindowController&)> closeWindow;
    std::function<void()> beep;
};

} // namespace qv

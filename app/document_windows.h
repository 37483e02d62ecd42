#pragma once

#include "foundation/text_encoding.h"
#include "platform/range.h"

#include <QIcon>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>

class QWidget;

namespace qv {

// What the application shell needs of the documents and their windows. The document layer installs
// its implementation at launch; until then the defaults answer "no documents, no windows".
class DocumentWindows {
public:
    struct Tab {
        QString identifier; // the open document's identifier
        QString displayName; // full display name, as in the tab
        QString filePath; // empty for an untitled document
        QIcon icon;
    };
    struct Window {
        int windowNumber = 0;
        QList<Tab> tabs; // in tab order
        int selectedTab = 0;
        bool tabBarHidden = false;
        bool minimized = false;
        bool isMain = false; // the main (active) window
    };
    struct OpenDocument {
        QString path; // the file, or the autosave file of an untitled document
        bool inKeyWindow = false;
    };

    virtual ~DocumentWindows() = default;

    // Every document window, in ascending window number.
    virtual QList<Window> windows() const { return {}; }
    // The window of the current window controller: the main window's when it is a document window,
    // else the frontmost document window; -1 when there is none.
    virtual int currentWindowNumber() const { return -1; }
    // The open documents front to back, each with its path.
    virtual QList<OpenDocument> openDocuments() const { return {}; }

    // The state of the current document and window, for the View menu's titles.
    virtual bool currentDocumentShowsConsole() const { return false; }
    virtual bool currentWindowShowsSidebar() const { return false; }
    virtual bool currentDocumentShowsDocumentation() const { return false; }

    // Folder of the current window's document file; without a file, its file browser's root; empty
    // without a window.
    virtual QString currentDocumentFolder() const { return {}; }
    // Whether there is a current document, and whether it is new (untitled, unedited, no history).
    virtual bool hasCurrentDocument() const { return false; }
    virtual bool currentDocumentIsNew() const { return false; }
    // The uuid of the current document's language; empty without a document or language.
    virtual QString currentDocumentLanguageUUID() const { return {}; }
    // Sets the current document's language (empty: none).
    virtual void setCurrentDocumentLanguage(const QString& languageUUID) { Q_UNUSED(languageUUID); }
    // Opens a new untitled document, shown, in the language (empty: none).
    virtual void openUntitledDocument(const QString& languageUUID) { Q_UNUSED(languageUUID); }

    // Whether the window is a document window (those title their own Close item).
    virtual bool isDocumentWindow(const QWidget* window) const
    {
        Q_UNUSED(window);
        return false;
    }
    // Selects the document's tab, brings its window forward and activates the program; nothing when
    // no open document has the identifier.
    virtual void showDocument(const QString& identifier) { Q_UNUSED(identifier); }
    // A language menu item chosen: the current window's language pop-up applies it.
    virtual void selectLanguage(QObject* sender) { Q_UNUSED(sender); }
    virtual void selectTab(int windowNumber, int tabNumber)
    {
        Q_UNUSED(windowNumber);
        Q_UNUSED(tabNumber);
    }
    // Moves every document into the current window; false when there is no current window.
    virtual bool mergeAllWindows() { return false; }
    virtual void newDocument() { }
    virtual void newWindow() { }
    virtual bool isVersionBrowsing() const { return false; }
    // True: the previous run's windows and documents are not reopened in this launch.
    virtual void setShouldSuppressReopeningOfWindows(bool suppress) { Q_UNUSED(suppress); }
    virtual bool shouldSuppressReopeningOfWindows() const { return false; }
    // ---- Links that name a file or a document and a place in it ----

    // Every open document: windows most recently used first, then tab order.
    virtual QList<Tab> allDocuments() const { return {}; }
    // Opens the file (or shows it when it is open) and calls back, maybe later, with the document's
    // identifier (empty when it could not be opened; the document layer reports why) and whether it
    // was open already.
    using OpenCompletion = std::function<void(const QString& identifier, bool wasAlreadyOpen)>;
    virtual void openFile(const QString& path, const OpenCompletion& completion)
    {
        Q_UNUSED(path);
        completion({}, false);
    }
    // A file that does not exist yet, named on the command line: a new, empty document of that file,
    // written there at its first save.
    virtual void openNewFile(const QString& path) { Q_UNUSED(path); }
    // The document's text and encoding, for places counted in bytes.
    virtual QString documentText(const QString& identifier) const
    {
        Q_UNUSED(identifier);
        return {};
    }
    virtual TextEncoding documentEncoding(const QString& identifier) const
    {
        Q_UNUSED(identifier);
        return TextEncoding::utf8();
    }
    // Selects the range in the document's editor.
    virtual void jumpToRange(const QString& identifier, Range range, bool highlight, bool center, bool flashAnnotations)
    {
        Q_UNUSED(identifier);
        Q_UNUSED(range);
        Q_UNUSED(highlight);
        Q_UNUSED(center);
        Q_UNUSED(flashAnnotations);
    }
    // When the back history of the window holding the document (none is created) ends with an entry
    // for it, removes that entry.
    virtual void removeTrailingBackEntry(const QString& identifier) { Q_UNUSED(identifier); }
    // Shows the current window's sidebar (a window is made when there is none) with its file browser:
    // a folder becomes the browser's root; a file's folder becomes the root and the file is selected.
    virtual void revealInFileBrowser(const QString& path, bool isFolder)
    {
        Q_UNUSED(path);
        Q_UNUSED(isFolder);
    }
    // Brings the program to the front.
    virtual void activateApplication() { }
};

} // namespace qv

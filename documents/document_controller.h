#pragma once

#include "platform/document/document_controller_base.h"
#include "platform/error.h"

#include <QPointer>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>
#include <optional>

namespace qv {

class Document;
class UserDefaults;
class WindowRegistry;

// The program's document controller: where new documents go, which opened files are imports (themes,
// grammars, language and debugger bundles, key-binding sets) rather than documents, untitled documents
// brought back from the autosave folder, the quit review, and the recent paths offered to quick
// navigation. Main thread only.
class DocumentController : public DocumentControllerBase {
    Q_OBJECT
public:
    // Errors of this domain only mark that there is nothing to report; they are never shown.
    inline static const QString ErrorDomain = QStringLiteral("Quorvel");
    inline static const QString RecentDocumentPathsKey = QStringLiteral("RecentDocumentPaths");
    inline static const QString DidOpenDocumentNotification
        = QStringLiteral("DocumentControllerDidOpenDocumentNotification");
    static constexpr int MaximumRecentDocumentPaths = 100;

    // What an import asks of the rest of the program. An empty entry refuses that kind of import.
    struct Importers {
        // Imports a colour theme and selects it.
        std::function<Result<void>(const QString& path)> importTheme;
        // Imports a grammar; answers its name.
        std::function<Result<QString>(const QString& path)> importGrammar;
        // Imports a language bundle after the user's confirmation (a declined import is an error).
        std::function<Result<void>(const QString& path)> importLanguage;
        std::function<Result<void>(const QString& path)> importDebugger;
        // Imports a key-binding set without activating it.
        std::function<Result<void>(const QString& path)> importKeyBindings;
    };
    // The questions and messages the controller shows; tests replace them.
    struct Dialogs {
        // Before a debugger bundle or a key-binding set is imported: names what it will run.
        std::function<bool(const QString& title, const QString& path, const QStringList& whatItRuns)> confirmImport;
        // An informational (critical: a failure) message with an OK button.
        std::function<void(const QString& message, const QString& informative, bool critical)> showMessage;
        // The quit alert: 0 review, 1 discard, 2 cancel.
        std::function<int(const QString& message, const QString& informative, bool cancellable)> askQuitReview;
        std::function<Qt::KeyboardModifiers()> keyboardModifiers;
        std::function<bool()> isModalWindowShown;
        std::function<void()> hideApplication;
        std::function<void()> beep;
    };

    DocumentController(WindowRegistry& registry, UserDefaults& defaults, QObject* parent = nullptr);
    ~DocumentController() override;

    void setImporters(Importers importers) { m_importers = std::move(importers); }
    void setDialogs(Dialogs dialogs);
    WindowRegistry& registry() const { return m_registry; }

    // New untitled documents in the placement mode (0 default, 1 tab, 2 window), shown.
    Result<Document*> newDocument(int mode = 0);
    // A new untitled document not yet shown; none while windows are being reopened.
    Result<Document*> openUntitledDocument(bool display);
    // New documents from the clipboard: an untitled copy of each file it holds, in order, else one
    // untitled document with its text. The other placement (the menu's alternate item) puts them in a
    // new window when tabs are preferred, else in a tab of the front window.
    void newDocumentFromClipboard(bool otherPlacement);
    // The title of the alternate item for the present placement.
    QString newDocumentFromClipboardAlternateTitle() const;

    // Opens the file as its type asks: an import, a folder shown in the sidebar, an untitled document
    // from the autosave folder, or a document shown in a window. An import answers no document and an
    // error of ErrorDomain.
    Result<Document*> openDocumentWithPath(const QString& path, bool display = true);
    // The dispatch by type alone, without showing anything.
    Result<Document*> makeDocumentWithPath(const QString& path);
    // A file named on the command line that does not exist yet: a new, empty document of that file,
    // shown, with the language of its name; nothing is written before its first save, which writes there.
    Result<Document*> openNewDocumentWithPath(const QString& path);
    static bool isSilentError(const Error& error) { return error.domain == ErrorDomain && error.code == 0; }

    // Reopening of the previous session's windows.
    static void setShouldSuppressReopeningOfWindows(bool suppress);
    static bool shouldSuppressReopeningOfWindows();
    static bool isReopeningWindows();
    // Windows of the last session are being reopened until the matching endReopening().
    void beginReopening() { s_reopenCounter = std::max(s_reopenCounter, 0) + 1; }
    void endReopening();

    // Recent documents: newest first, at most 100, never inside the autosave folder.
    void noteNewRecentDocumentPath(const QString& path) override;
    void addRecentDocumentPath(const QString& path);
    QStringList recentPaths() const;
    void clearRecentPaths();
    // The recent-documents quick-navigation results for the current document's path (empty: none).
    struct RecentResult {
        QString path;
        QString title;
        int priority = 0;
    };
    QList<RecentResult> recentResults(const QString& currentPath) const;

    // The quit review: done(true) lets the program quit.
    void reviewUnsavedDocumentsForQuit(bool cancellable, std::function<void(bool)> done);
    static QString quitReviewMessage(int count);

    // The autosave folder ("" when it cannot be made).
    static QString autosaveFolder();
    static bool isInAutosaveFolder(const QString& path);

Q_SIGNALS:
    void didFinishReopeningWindows();

private:
    Result<Document*> openAndShow(const QString& path, bool display);
    std::optional<Result<Document*>> importFile(const QString& path, const QString& extension);
    void showFolder(const QString& path);
    void reviewNext();
    void finishReview(bool quit);
    static Error silentError();

    WindowRegistry& m_registry;
    UserDefaults& m_defaults;
    Importers m_importers;
    Dialogs m_dialogs;
    struct Review {
        QList<QPointer<Document>> unsaved;
        std::function<void(bool)> done;
    };
    std::optional<Review> m_review;

    inline static bool s_suppressReopening = false;
    inline static int s_reopenCounter = 0;
};

} // namespace qv

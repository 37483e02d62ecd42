/*
 * Connects each runner's debug controller to the open documents. A DocumentLink answers the
 * controller's questions about breakpoints and carries out its requests to highlight lines, open
 * files and select tabs. It stores no document: each call searches the live documents again, so
 * documents may come and go during a session. Throughout the link an empty path stands for the
 * debugged document, and any other path names a file. The init block at the end installs the
 * controller and link, then observes tab changes and run states.
 */
#include "app/app_services.h"
#include "app/document_editor_adapter.h"
#include "app/document_layer.h"
#include "debugger/debug_controller.h"
#include "debugger/debug_document_link.h"
#include "documents/document.h"
#include "documents/document_controller.h"
#include "documents/windows/window_registry.h"
#include "editor/annotations/editor_annotation_line_marker.h"
#include "editor/view/editor.h"
#include "editor/view/editor_breakpoints.h"
#include "platform/notification_center.h"
#include "run/runner.h"

#include <QFileInfo>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace qv {

namespace {

// The documents as the debug controller of one runner sees them: the runner's document is the debugged
// one; the others are the open documents whose file extension belongs to its language.
class DocumentLink : public DebugDocumentLink {
public:
    DocumentLink(Runner& runner, AppServices& services)
        : m_runner(runner)
        , m_services(services)
    {
    }

    // The debugged document's breakpoints come first, under an empty path; those of other matching
    // documents follow under their file paths. Without a debugged document the list is empty.
    QList<FileBreakpoint> breakpoints() override
    {
        QList<FileBreakpoint> all;
        Document* debugged = document();
        if (!debugged)
            return all;
        append(all, *debugged, QString());
        for (Document* other : Document::liveDocuments()) {
            if (other != debugged && matchesLanguage(*other))
                append(all, *other, other->filePath());
        }
        return all;
    }

    // Uses the same convention as breakpoints(): an empty string means the debugged document,
    // while nullopt means that the sender is no editor this session cares about. The sender is
    // only compared as a pointer and never dereferenced.
    std::optional<QString> filePathOfBreakpointSender(const void* sender) override
    {
        Document* debugged = document();
        if (!debugged || !sender)
            return std::nullopt;
        if (debugged->editor() && debugged->editor()->notificationSender() == sender)
            return QString();
        for (Document* other : Document::liveDocuments()) {
            if (other != debugged && other->editor() && other->editor()->notificationSender() == sender
                && matchesLanguage(*other))
                return other->filePath();
        }
        return std::nullopt;
    }

    // The line is looked up as given, in current numbering, unlike in breakpointAtLine(), which
    // first converts an original line.
    bool hasBreakpointAtLine(quint64 line) override
    {
        Editor* view = editor();
        return view && view->breakpointList().breakpointAtLine(line).has_value();
    }

    bool isTemporaryBreakpoint(const QVariant& breakpoint) const override
    {
        // A variant that holds another type yields a default-constructed Breakpoint here, not an
        // error.
        return breakpoint.value<Breakpoint>().temporary;
    }

    void setRecordingLineAdjustments(bool recording) override
    {
        Editor* view = editor();
        if (!view)
            return;
        if (recording)
            view->breakpointList().beginRecordingLineAdjustmentTextChanges();
        else
            view->breakpointList().endRecordingLineAdjustmentTextChanges();
    }

    void setHighlightedLine(quint64 originalLine) override
    {
        Editor* view = editor();
        if (!view)
            return;
        EditorBreakpoints& list = view->breakpointList();
        const quint64 line = originalLine == 0 ? 0 : list.adjustOriginalLineToCurrent(originalLine);
        list.setHighlightedLine(line, false, line != 0);
    }

    void highlightLine(const QString& filePath, quint64 originalLine, const QString& text, int type, bool scroll) override
    {
        Editor* view = editorOf(filePath);
        if (!view)
            return;
        EditorBreakpoints& list = view->breakpointList();
        const quint64 line = originalLine == 0 ? 0 : list.adjustOriginalLineToCurrent(originalLine);
        list.setHighlightedLine(line, false, scroll && line != 0, false, EditorAnnotationLineMarker::make(text, type));
    }

    void clearHighlightedLine(const QString& filePath) override
    {
        if (Editor* view = editorOf(filePath))
            view->breakpointList().setHighlightedLine(0, false, false);
    }

    // The value tells whether the breakpoint is temporary, so false still means that there is one.
    // Nullopt covers both a file without an open editor and a line without a breakpoint.
    std::optional<bool> breakpointAtLine(const QString& filePath, quint64 originalLine) override
    {
        Editor* view = editorOf(filePath);
        if (!view)
            return std::nullopt;
        EditorBreakpoints& list = view->breakpointList();
        const std::optional<Breakpoint> breakpoint = list.breakpointAtLine(list.adjustOriginalLineToCurrent(originalLine));
        return breakpoint ? std::optional<bool>(breakpoint->temporary) : std::nullopt;
    }

    bool isFileOpen(const QString& filePath) override
    {
        Document* other = documentOf(filePath);
        // A document that is busy with a run of its own counts as not open.
        return other && !other->isProcessing();
    }

    // A path from the debugger's output: opened only as a document, and only when it is a regular file.
    bool openFile(const QString& filePath) override
    {
        const QFileInfo file(filePath);
        if (!file.isAbsolute() || !file.isFile() || !file.isReadable() || !m_services.documents)
            return false;
        const Result<Document*> opened = m_services.documents->documentController().openDocumentWithPath(file.absoluteFilePath());
        // Opening must succeed and give a document, and the lookup used by the other methods must
        // then find it by the debugger's path; otherwise later calls for this file would reach
        // nothing.
        return opened && *opened && documentOf(filePath);
    }

    // Turns another open document into a companion of the debugged one, or back. Switching on
    // moves it into the debugged document's window, mirrors the console and starts recording line
    // adjustments; switching off drops the mirror and ends the recording, but leaves the document
    // in the window it is in.
    void setAlternateFile(const QString& filePath, bool alternate) override
    {
        Document* other = documentOf(filePath);
        Document* debugged = document();
        if (!other || !debugged)
            return;
        Editor* view = editorOf(filePath);
        if (!alternate) {
            other->setMirroredConsoleDocument(nullptr);
            // The recording is left running while the document is processing.
            if (view && !other->isProcessing())
                view->breakpointList().endRecordingLineAdjustmentTextChanges();
            return;
        }
        if (m_services.documents) {
            WindowRegistry& registry = m_services.documents->registry();
            WindowController* runWindow = registry.windowHoldingDocument(debugged);
            // Moved only when the debugged document has a window and the other is not in it
            // already.
            if (runWindow && registry.windowHoldingDocument(other) != runWindow)
                registry.moveDocument(other, runWindow);
        }
        other->setMirroredConsoleDocument(debugged);
        if (view)
            view->breakpointList().beginRecordingLineAdjustmentTextChanges();
    }

    void selectTab(const QString& filePath) override
    {
        Document* shown = filePath.isEmpty() ? document() : documentOf(filePath);
        if (shown && m_services.documents)
            m_services.documents->registry().selectTabAndShowWindow(shown);
    }

    void showHighlightedLine(const QString& filePath) override
    {
        // The tab comes to the front before its editor is scrolled to the highlighted line.
        selectTab(filePath);
        if (Editor* view = editorOf(filePath))
            view->scrollRangeToCenterVertically(view->breakpointList().highlightedLineRange());
    }

    void setStatus(int status, const QString& text) override
    {
        if (Document* debugged = document())
            debugged->setStatus(status, text);
    }

    Editor* editorOfFile(const QString& filePath) override { return editorOf(filePath); }
    void showConsole(const QString& filePath) override
    {
        if (Document* shown = documentOf(filePath))
            shown->setConsoleVisible(true, true);
    }

private:
    // The link knows its runner but not the document, so it looks for the document that holds this
    // runner. The result is null before the runner has been handed over and after the document is
    // gone, and callers must check for that.
    Document* document() const
    {
        for (Document* document : Document::liveDocuments()) {
            if (document->runnerIfMade() == &m_runner)
                return document;
        }
        return nullptr;
    }
    Editor* editor() const { return editorOf(QString()); }
    // The open document of a file the debugger names (the debugged document's own file included).
    Document* documentOf(const QString& filePath) const
    {
        if (filePath.isEmpty())
            return document();
        const QFileInfo wanted(filePath);
        for (Document* candidate : Document::liveDocuments()) {
            if (candidate->filePath().isEmpty())
                continue;
            const QFileInfo file(candidate->filePath());
            // Equal absolute paths match even if the file is not on disk. Otherwise canonical
            // paths are compared, so a file reached through a symbolic link still matches. The
            // exists() test is needed because a missing file has an empty canonical path, and two
            // missing files would look the same.
            if (file.absoluteFilePath() == wanted.absoluteFilePath()
                || (file.exists() && file.canonicalFilePath() == wanted.canonicalFilePath()))
                return candidate;
        }
        return nullptr;
    }
    Editor* editorOf(const QString& filePath) const
    {
        Document* shown = documentOf(filePath);
        // Null if the document is not open, has no editor, or has an editor of another kind than
        // the adapter.
        auto* adapter = shown ? dynamic_cast<DocumentEditorAdapter*>(shown->editor()) : nullptr;
        return adapter ? &adapter->editor() : nullptr;
    }
    // An unsaved document has no extension to judge by, so it never matches.
    bool matchesLanguage(const Document& other) const
    {
        Document* debugged = document();
        return debugged && !other.filePath().isEmpty()
            && other.fileURLExtensionMatchesLanguage(debugged->currentLanguageUUID());
    }
    static void append(QList<FileBreakpoint>& into, const Document& document, const QString& path)
    {
        if (!document.editor())
            return;
        QList<DocumentEditorInterface::Breakpoint> list = document.editor()->breakpoints();
        // Sorts the local list by line, so breakpoints set at 12, 3 and 7 are handed over as 3, 7,
        // 12.
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.line < b.line; });
        for (const DocumentEditorInterface::Breakpoint& breakpoint : list)
            into.append({ path, quint64(breakpoint.line), breakpoint.temporary });
    }

    Runner& m_runner;
    AppServices& m_services;
};

} // namespace

// Every runner gets a debug controller, so that a debug run drives its debugger through the bundle's
// adapter script and the prompt process, with the documents' breakpoints.
void installDebugger(AppServices& services)
{
    // The block keeps a reference to the services for runners made later, so the services must
    // outlive them.
    Runner::addInitBlock([&services](Runner& runner) {
        DebugController* controller = DebugController::install(runner);
        controller->setDocumentLink(std::make_unique<DocumentLink>(runner, services));
        // The frames list follows the document the user looks at: its first frame in that file.
        auto* tabObserver = new QObject(controller);
        auto token = std::make_shared<ObserverToken>(NotificationCenter::defaultCenter().addObserver(
            Document::WillBecomeActiveNotification, nullptr, [&runner, controller](const Notification& notification) {
                auto* document = static_cast<Document*>(const_cast<void*>(notification.sender));
                // The sender arrives as a bare pointer, so it is looked up among the live
                // documents before anything is read from it. Frames are selected only while the
                // debugger is paused.
                if (!document || !controller->isPaused() || !Document::liveDocuments().contains(document))
                    return;
                // The runner's own document is passed as nullopt, others by path; an unsaved other
                // document changes nothing.
                if (document->runnerIfMade() == &runner)
                    controller->selectStackFrameForFile(std::nullopt);
                else if (!document->filePath().isEmpty())
                    controller->selectStackFrameForFile(document->filePath());
            }));
        // The empty handler exists to hold the token: the connection keeps it until tabObserver is
        // destroyed, which happens with its parent, the controller.
        QObject::connect(tabObserver, &QObject::destroyed, [token] { });
        // The document's markers are greyed while it runs without the debugger; its runner is handed to
        // it once built, so the document is found a turn later.
        QTimer::singleShot(0, controller, [&runner] {
            for (Document* document : Document::liveDocuments()) {
                if (document->runnerIfMade() != &runner)
                    continue;
                // With the runner as context, the connection ends when either the document or the
                // runner is destroyed, so the handler does not run with a dangling capture.
                QObject::connect(document, &Document::runStateChanged, &runner, [document, &runner] {
                    auto* adapter = dynamic_cast<DocumentEditorAdapter*>(document->editor());
                    // Markers are enabled when the document is idle or the runner is debugging;
                    // only a plain run gives false for both.
                    if (adapter)
                        adapter->editor().breakpointList().setBreakpointsEnabled(
                            !document->isProcessing() || runner.isDebugging());
                });
            }
        });
    });
}

} // namespace qv

#include "app/app_services.h"
#include "app/document_editor_adapter.h"
#include "debugger/debug_controller.h"
#include "debugger/debug_document_link.h"
#include "documents/document.h"
#include "editor/view/editor.h"
#include "editor/view/editor_breakpoints.h"
#include "run/runner.h"

#include <QTimer>

#include <algorithm>

namespace qv {

namespace {

// The documents as the debug controller of one runner sees them: the runner's document is the debugged
// one; the others are the open documents whose file extension belongs to its language.
class DocumentLink : public DebugDocumentLink {
public:
    explicit DocumentLink(Runner& runner)
        : m_runner(runner)
    {
    }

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

    bool hasBreakpointAtLine(quint64 line) override
    {
        Editor* view = editor();
        return view && view->breakpointList().breakpointAtLine(line).has_value();
    }

    bool isTemporaryBreakpoint(const QVariant& breakpoint) const override
    {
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

    void setStatus(int status, const QString& text) override
    {
        if (Document* debugged = document())
            debugged->setStatus(status, text);
    }

private:
    Document* document() const
    {
        for (Document* document : Document::liveDocuments()) {
            if (document->runnerIfMade() == &m_runner)
                return document;
        }
        return nullptr;
    }
    Editor* editor() const
    {
        Document* debugged = document();
        auto* adapter = debugged ? dynamic_cast<DocumentEditorAdapter*>(debugged->editor()) : nullptr;
        return adapter ? &adapter->editor() : nullptr;
    }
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
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.line < b.line; });
        for (const DocumentEditorInterface::Breakpoint& breakpoint : list)
            into.append({ path, quint64(breakpoint.line), breakpoint.temporary });
    }

    Runner& m_runner;
};

} // namespace

// Every runner gets a debug controller, so that a debug run drives its debugger through the bundle's
// adapter script and the prompt process, with the documents' breakpoints.
void installDebugger(AppServices&)
{
    Runner::addInitBlock([](Runner& runner) {
        DebugController* controller = DebugController::install(runner);
        controller->setDocumentLink(std::make_unique<DocumentLink>(runner));
        // The document's markers are greyed while it runs without the debugger; its runner is handed to
        // it once built, so the document is found a turn later.
        QTimer::singleShot(0, controller, [&runner] {
            for (Document* document : Document::liveDocuments()) {
                if (document->runnerIfMade() != &runner)
                    continue;
                QObject::connect(document, &Document::runStateChanged, &runner, [document, &runner] {
                    auto* adapter = dynamic_cast<DocumentEditorAdapter*>(document->editor());
                    if (adapter)
                        adapter->editor().breakpointList().setBreakpointsEnabled(
                            !document->isProcessing() || runner.isDebugging());
                });
            }
        });
    });
}

} // namespace qv

/*
 * Fills the shared FindEngineServices with functions that reach the program's alerts, scope
 * filters, editor history, application signals and documents. The engines call these later through
 * the shared record, so installation has to come before the first search. Most of the functions
 * receive an object that may be null or of another type, and then do nothing or return a neutral
 * value.
 */
#include "find/find_engine_installer.h"

#include "controls/alert.h"
#include "editor/view/editor.h"
#include "find/find_engine_services.h"
#include "find/finder/text_finder_shared_search.h"
#include "find/project/project_scope_filter.h"
#include "foundation/string_transforms.h"
#include "platform/document/document_base.h"

#include <QApplication>
#include <QWidget>

namespace qv {

namespace {

// Shift, empty ranges move past an insertion at them, ranges inside an edit stay, and a range that was
// replaced exactly covers the new text.
const RangeMutationPolicy FollowEditsPolicy = RangeMutation::Shift | RangeMutation::EmptyMovesAfterInsertion
    | RangeMutation::InsideUnchanged | RangeMutation::EqualBecomesNewText;

} // namespace

void installFindEngineServices()
{
    FindEngineServices& services = FindEngineServices::shared();
    services.alertInvalidPattern = [](QObject* view, const QString& error) {
        // A null view or one that is not a widget has no window to carry the alert, so none is
        // shown.
        auto* widget = qobject_cast<QWidget*>(view);
        if (!widget || !widget->window())
            return;
        AlertOptions alert;
        alert.message = QStringLiteral("Regex Invalid");
        alert.informativeText = error;
        alert.suppressToken = QStringLiteral("RegexInvalidMessage");
        alert.window = widget->window();
        // The alert does not block, so the search that reported the error can return at once.
        alert.block = false;
        alert.buttons = { AlertButton { QStringLiteral("OK"), {} } };
        Alert::quickMessage(alert);
    };
    services.makeScopeFilter = [](const QString& selector, std::shared_ptr<const ProjectSearchBatch> batch,
                                   FindEngineServices::ParsingHook parsing) -> std::unique_ptr<ProjectSearchMatchFilter> {
        return ProjectScopeFilter::make(selector, std::move(batch), std::move(parsing));
    };
    services.historyIndex = [](const QPointer<Editor>& editor) -> qsizetype {
        return editor ? editor->history().historyIndex() : 0;
    };
    services.mapRange = [](const QPointer<Editor>& editor, Range range, qsizetype from, qsizetype to) -> std::optional<Range> {
        if (!editor)
            return std::nullopt;
        // Replays the edits between the two history counts on this one range. If 5 characters were
        // inserted at 0, a range at 10 of length 3 comes back at 15; an empty range at 10 moves to
        // 12 when 2 characters are inserted there.
        const QList<Range> mapped = editor->history().mutatedRanges({ range }, FollowEditsPolicy, from, to);
        // An edit that destroyed the range shows as an empty list or a NotFound location, and both
        // become nullopt for the caller.
        if (mapped.isEmpty() || mapped.first().location == NotFound)
            return std::nullopt;
        return mapped.first();
    };
    services.watchActivation = [](TextFinderSharedSearch& search) {
        // The cast gives null without a QApplication, and then the search gets no activation
        // signals.
        auto* application = qobject_cast<QApplication*>(QCoreApplication::instance());
        if (!application)
            return;
        // The search is the context object of both connections, so they end with it and the
        // captured reference is not used afterwards.
        QObject::connect(application, &QGuiApplication::applicationStateChanged, &search, [&search](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                Q_EMIT search.applicationDidBecomeActive();
        });
        // The focus moving into another top-level window is that window becoming the active one.
        auto keyWindow = std::make_shared<QPointer<QWidget>>();
        // The last window is shared with the closure because it must outlive this function. Focus
        // moving within one window, or leaving the application (now is null), signals nothing and
        // keeps the remembered window; being a QPointer, it clears itself when that window is
        // destroyed.
        QObject::connect(application, &QApplication::focusChanged, &search, [&search, keyWindow](QWidget*, QWidget* now) {
            QWidget* window = now ? now->window() : nullptr;
            if (!window || window == *keyWindow)
                return;
            *keyWindow = window;
            Q_EMIT search.windowDidBecomeKey(window);
        });
    };
    services.capitalizeMessage = stringByCapitalizingFirstCharacterIfEnglishWord;
    services.moveDocument = [](QObject* object, const QString& path) {
        // Objects that are not a DocumentBase are ignored.
        if (auto* document = qobject_cast<DocumentBase*>(object))
            document->setFilePath(path);
    };
}

} // namespace qv

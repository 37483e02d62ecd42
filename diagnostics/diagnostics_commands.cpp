/*
 * Ties the diagnostics commands to the application: it registers them as actions, decides which
 * document they act on, and watches for whatever ends a cycle through the diagnostics. A command
 * arrives through the action registry, which calls the matching member; that member asks
 * activeDocument(), which tries an installed provider, then a right click, then the focus. The
 * cycle flags used here, m_awaitedWindow and m_ignoreResetCycling, are shared with the moves,
 * which raise them before they touch a selection or a window.
 */
#include "diagnostics/diagnostics_commands.h"

#include "diagnostics/lint_controller.h"
#include "documents/document.h"
#include "editor/view/editor.h"
#include "languages/language_controller.h"
#include "platform/action_registry.h"
#include "platform/event_funnel.h"
#include "platform/notification_center.h"

#include <QApplication>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace qv {

namespace {

// The editor a widget belongs to: the widget itself or one of its ancestors.
Editor* editorOfWidget(QWidget* widget)
{
    // A null widget skips the loop, so QApplication::focusWidget() can be passed on unchecked,
    // though it is null when nothing has the focus.
    for (; widget; widget = widget->parentWidget()) {
        if (auto* editor = qobject_cast<Editor*>(widget))
            return editor;
    }
    return nullptr;
}

void registerActions()
{
    ActionRegistry& registry = ActionRegistry::shared();
    const QMetaObject* cls = &DiagnosticsCommands::staticMetaObject;
    using Method = void (DiagnosticsCommands::*)(QObject*);
    // Menu items name their command by these strings, so an entry has to match the selector its
    // item carries letter for letter.
    const std::pair<const char*, Method> actions[] = {
        { "enableDiagnosticsForDocumentMenuItemClicked:", &DiagnosticsCommands::enableDiagnosticsForDocumentMenuItemClicked },
        { "runDiagnostics:", &DiagnosticsCommands::runDiagnostics },
        { "runDiagnosticNow:", &DiagnosticsCommands::runDiagnosticNow },
        { "clearDiagnostics:", &DiagnosticsCommands::clearDiagnostics },
        { "updateDiagnosticOnMenuItemClicked:", &DiagnosticsCommands::updateDiagnosticOnMenuItemClicked },
        { "disableLinterForDocumentMenuItemClicked:", &DiagnosticsCommands::disableLinterForDocumentMenuItemClicked },
        { "runOutputLinterModeMenuItemClicked:", &DiagnosticsCommands::runOutputLinterModeMenuItemClicked },
        { DiagnosticsCommands::EditDocumentIgnoredDiagnostics, &DiagnosticsCommands::editDocumentIgnoredDiagnostics },
        { DiagnosticsCommands::EditGlobalIgnoredDiagnostics, &DiagnosticsCommands::editGlobalIgnoredDiagnostics },
        { DiagnosticsCommands::JumpToNextDiagnostic, &DiagnosticsCommands::jumpToNextDiagnostic },
        { DiagnosticsCommands::JumpToPreviousDiagnostic, &DiagnosticsCommands::jumpToPreviousDiagnostic },
        { DiagnosticsCommands::JumpToNextError, &DiagnosticsCommands::jumpToNextError },
        { DiagnosticsCommands::JumpToPreviousError, &DiagnosticsCommands::jumpToPreviousError },
        { DiagnosticsCommands::ApplyNextFix, &DiagnosticsCommands::applyNextFix },
        { DiagnosticsCommands::ApplyAllFixes, &DiagnosticsCommands::applyAllFixes },
    };
    for (const auto& action : actions) {
        // Copied out of the table, because the table is local and gone by the time the action
        // runs.
        const Method method = action.second;
        registry.registerAction(cls, QString::fromLatin1(action.first), [method](QObject* receiver, QObject* sender) {
            (static_cast<DiagnosticsCommands*>(receiver)->*method)(sender);
        });
    }
    // The validator gives a definite answer for each item it is asked about, as validateMenuItem()
    // returns true for selectors it has no branch for.
    registry.setItemValidator(cls, [](QObject* receiver, QAction* item) -> std::optional<bool> {
        return static_cast<DiagnosticsCommands*>(receiver)->validateMenuItem(item);
    });
}

} // namespace

DiagnosticsCommands::DiagnosticsCommands(LintController& controller, QObject* parent)
    : QObject(parent)
    , m_controller(controller)
{
    // The initializer of a function-local static runs once, so further objects find the class
    // registered already.
    static const bool registered = (registerActions(), true);
    (void)registered;
    // Any edit, selection change or window switch ends a cycle through the diagnostics.
    NotificationCenter& center = NotificationCenter::defaultCenter();
    // A move changes the selection itself and so sets these off too; resetCycling() ignores them
    // while m_ignoreResetCycling is up.
    for (const QString& name : { EditorDidChangeTextNotification, EditorDidChangeSelectionNotification,
             EditorDidFinishInstantiatingNotification, Document::WillBecomeActiveNotification }) {
        m_observers.push_back(center.addObserver(name, nullptr, [this](const Notification&) { resetCycling(); }));
    }
    if (auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(application, &QGuiApplication::focusWindowChanged, this, [this](QWindow* window) {
            // The window a move brought to the front: what its activation reports belongs to the move.
            if (m_awaitedWindow && window == m_awaitedWindow) {
                // Cleared at once, so that the next focus change counts as the user's own.
                m_awaitedWindow.clear();
                // The flag outlives this handler by one turn of the event loop to cover what the
                // activation still reports. If a new move awaits a window by then, lowering the
                // flag is left to that move.
                QTimer::singleShot(0, this, [this] {
                    if (!m_awaitedWindow)
                        m_ignoreResetCycling = false;
                });
                return;
            }
            resetCycling();
        });
    // Installed on the application, the filter sees the events of widgets all over the program, so
    // it must stay cheap.
    if (QCoreApplication* application = QCoreApplication::instance())
        application->installEventFilter(this);
    // Without a language nothing is stored. setDiagnosticKeySetter() replaces the whole function,
    // this check included.
    m_setDiagnosticKey = [](const QString& key, const QVariant& value, const QString& uuid, LintableDocument* document) {
        if (document && document->currentLanguage())
            LanguageController::shared().setDiagnosticKey(key, value, uuid, document->currentLanguage());
    };
}

DiagnosticsCommands::~DiagnosticsCommands() = default;

DiagnosticsCommands& DiagnosticsCommands::shared()
{
    // Made with new and without a parent, so it is not torn down with other static objects at
    // exit.
    static DiagnosticsCommands* commands = new DiagnosticsCommands(LintController::shared());
    return *commands;
}

// A widget that ignores the request passes it to its parent, and the filter sees each delivery.
// Only the first, innermost widget is noted, since the note must be empty to be set.
bool DiagnosticsCommands::eventFilter(QObject* watched, QEvent* event)
{
    // The window system delivers a context-menu request to the widget under the pointer.
    if (event->type() == QEvent::ContextMenu && watched->isWidgetType() && !m_contextMenuWidget) {
        m_contextMenuWidget = static_cast<QWidget*>(watched);
        // The menu is made while the request is delivered; afterwards the focus rules again.
        QTimer::singleShot(0, this, [this] { m_contextMenuWidget.clear(); });
    }
    return QObject::eventFilter(watched, event);
}

// During a right click (the press, or the context-menu request it makes) the document is the one under
// the pointer, whichever editor has the focus.
LintableDocument* DiagnosticsCommands::documentUnderRightClick(bool* handled) const
{
    // A press being delivered wins over the noted request. Either one sets *handled even if no
    // editor is found, so that the caller can tell a click beside the editors from no click.
    QWidget* hit = nullptr;
    const Event press = EventFunnel::shared().currentEventWithMask(eventMaskForType(EventType::RightMouseDown));
    if (press.isValid() && press.receiver() && press.receiver()->isWidgetType())
        hit = static_cast<QWidget*>(press.receiver());
    else
        hit = m_contextMenuWidget;
    *handled = hit != nullptr;
    // An editor without a lintable document does not end the walk; an editor further out may still
    // have one.
    for (QWidget* widget = hit; widget; widget = widget->parentWidget()) {
        if (auto* editor = qobject_cast<Editor*>(widget)) {
            if (LintableDocument* document = m_controller.lintableForSender(editor))
                return document;
        }
    }
    return nullptr;
}

LintableDocument* DiagnosticsCommands::activeDocument() const
{
    // The provider's answer is final, even a null one.
    if (m_activeDocument)
        return m_activeDocument();
    // A right click outside the editors yields null instead of falling back to the focused editor,
    // whose document is not the one clicked.
    bool rightClick = false;
    LintableDocument* clicked = documentUnderRightClick(&rightClick);
    if (rightClick)
        return clicked;
    // The focused editor; else the editor of the front window's document.
    if (Editor* editor = editorOfWidget(QApplication::focusWidget()))
        return m_controller.lintableForSender(editor);
    // Reached when the focus is outside any editor, for example in a text field; the first visible
    // editor with a document then stands for the window.
    if (QWidget* window = QApplication::activeWindow()) {
        for (Editor* editor : window->findChildren<Editor*>()) {
            if (editor->isVisible() && editor->document())
                return m_controller.lintableForSender(editor);
        }
    }
    return nullptr;
}

// Searches only what the language stores. An unknown uuid gives an empty info, and the first match
// wins.
LintInfo DiagnosticsCommands::lintInfoForUUID(LintableDocument* document, const QString& uuid) const
{
    if (!document || !document->currentLanguage())
        return {};
    const QVariantList infos = document->currentLanguage()->value(QStringLiteral("Diagnostics")).toList();
    for (const QVariant& value : infos) {
        if (lintInfoUUID(value.toMap()) == uuid)
            return value.toMap();
    }
    return {};
}

// The document must not be null; the callers check. Empty uuids are dropped, so toggling with a
// sender that carries no uuid leaves no entry behind.
void DiagnosticsCommands::setDisabledList(LintableDocument* document, QStringList list)
{
    list.removeAll(QString());
    document->setDisabledDiagnosticsUUIDs(list);
}

} // namespace qv

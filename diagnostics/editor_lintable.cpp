/*
 * Lets the lint controller read and change an editor's lint-related state, and lets editors pass
 * requests to the controller. EditorLintable holds a weak pointer to its editor and no copy of its
 * text or settings, so answers are read at the time of the call and generally fall back to an
 * empty, null or default value once the editor is gone. EditorLintables maps editor addresses to
 * these adapters. Requests that name an editor look it up there first and are dropped when no
 * usable adapter is found, so an editor has to be registered before its requests can reach the
 * controller.
 */
#include "diagnostics/editor_lintable.h"

#include "diagnostics/lint_controller.h"
#include "documents/document.h"
#include "editor/document/document_editor.h"
#include "editor/document/label_editor_bar_item.h"
#include "editor/view/editor.h"
#include "languages/language_controller.h"
#include "run/console_editor.h"
#include "syntax/scoped_text_storage.h"

namespace qv {

EditorLintable::EditorLintable(Editor& editor)
    : LintableDocument(&editor)
    , m_editor(&editor)
{
}

QString EditorLintable::lintIdentifier()
{
    return m_editor ? m_editor->lintIdentifier() : QString();
}

Editor* EditorLintable::editor()
{
    return m_editor;
}

bool EditorLintable::isActiveForLinting()
{
    // An editor that is torn down but not yet destroyed still passes the pointer test, so it is
    // ruled out separately.
    return m_editor && !m_editor->isTornDown() && m_editor->isActiveForLinting();
}

Document* EditorLintable::document()
{
    // The cast gives null for an editor without a Document. The methods below take null as the
    // sign to ask the editor itself or to return an empty value.
    return m_editor ? qobject_cast<Document*>(m_editor->document()) : nullptr;
}

void EditorLintable::setShowsLinting(bool shows)
{
    Document* owner = document();
    EditorBar* bar = owner ? owner->editorBar() : nullptr;
    // A request to hide before anything was shown ends here, so the item is made only on the first
    // show.
    if (!bar || (!shows && !m_lintingItem))
        return;
    if (!m_lintingItem) {
        auto* item = new StatusIconEditorBarItem();
        item->setObjectName(QStringLiteral("lintingItem"));
        item->setAttributes(EditorBarTextAttributes::smallSystemFont());
        item->setLeftMargin(7);
        item->setString(QStringLiteral("Linting"));
        item->setToolTip(QStringLiteral("Linters of this document are running"));
        // Starts hidden so that the state comparison below sees a change on the first show and
        // goes on to set the status and lay out the bar.
        item->setHidden(true);
        // Goes in front of the bar's last item: with 3 items the index is 2. An empty bar would
        // give -1, which the maximum turns into 0.
        bar->insertItem(item, std::max<qsizetype>(0, bar->items().size() - 1));
        m_lintingItem = item;
    }
    if (shows == !m_lintingItem->isHidden())
        return;
    m_lintingItem->setStatus(shows ? 1 : 0);
    m_lintingItem->setHidden(!shows);
    bar->layoutItems();
}

QString EditorLintable::stringForLinting()
{
    return m_editor ? m_editor->stringForLinting() : QString();
}

Index EditorLintable::lengthForLinting()
{
    return m_editor ? m_editor->textLength() : 0;
}

UTF8StringSnapshot EditorLintable::utf8SnapshotForLinting()
{
    if (const ScopedTextStorage* storage = m_editor ? m_editor->scopedTextStorage() : nullptr)
        return UTF8StringSnapshot(storage->string().utf8String());
    return LintableDocument::utf8SnapshotForLinting();
}

const UTF8String* EditorLintable::utf8TextForLinting()
{
    const ScopedTextStorage* storage = m_editor ? m_editor->scopedTextStorage() : nullptr;
    // Points at the storage's own string rather than a copy, so the caller may use it only while
    // that storage lives.
    return storage ? &storage->string().utf8String() : nullptr;
}

QString EditorLintable::ignoredDiagnostics()
{
    // A document with no list set yields an empty one, without falling back to the editor's. The
    // setter chooses its target by the same test, so both work on the same list.
    if (Document* owner = document())
        return owner->ignoredDiagnostics().value_or(QString());
    return m_editor ? m_editor->ignoredDiagnostics() : QString();
}

void EditorLintable::setIgnoredDiagnostics(const QString& ignored)
{
    if (Document* owner = document())
        owner->setIgnoredDiagnostics(ignored);
    else if (m_editor)
        m_editor->setIgnoredDiagnostics(ignored);
}

QStringList EditorLintable::disabledDiagnosticsUUIDs()
{
    if (Document* owner = document())
        return owner->disabledDiagnosticsUUIDs().value_or(QStringList());
    return m_editor ? m_editor->disabledDiagnosticsUUIDs() : QStringList();
}

void EditorLintable::setDisabledDiagnosticsUUIDs(const QStringList& uuids)
{
    if (Document* owner = document())
        owner->setDisabledDiagnosticsUUIDs(uuids);
    else if (m_editor)
        m_editor->setDisabledDiagnosticsUUIDs(uuids);
}

LanguageRef EditorLintable::currentLanguage()
{
    Document* owner = document();
    if (!owner || owner->currentLanguageUUID().isEmpty())
        return nullptr;
    return LanguageController::shared().languageWithUUID(owner->currentLanguageUUID());
}

QString EditorLintable::filePath()
{
    Document* owner = document();
    return owner ? owner->url() : QString();
}

QString EditorLintable::compilerFlags()
{
    Document* owner = document();
    return owner ? owner->additionalCompileFlags() : QString();
}

const void* EditorLintable::notificationSender()
{
    // The editor posts its notifications as an Editor; the document observes the same address.
    return static_cast<const Editor*>(m_editor.data());
}

QString EditorLintable::savedFilePath()
{
    Document* owner = document();
    return owner ? owner->filePath() : QString();
}

QString EditorLintable::fullDisplayName()
{
    Document* owner = document();
    return owner ? owner->fullDisplayName() : QString();
}

QString EditorLintable::autosaveFolder()
{
    Document* owner = document();
    if (!owner)
        return {};
    // A failed directory lookup is reported to the caller as an empty string.
    const Result<QString> folder = owner->autosaveDirectory();
    return folder ? *folder : QString();
}

TextEncoding EditorLintable::textEncoding()
{
    Document* owner = document();
    return owner && owner->encoding() ? *owner->encoding() : TextEncoding::utf8();
}

// ---- EditorLintables

EditorLintables::EditorLintables(LintController& controller)
    : m_controller(controller)
{
}

EditorLintables::~EditorLintables() = default;

void EditorLintables::registerEditor(Editor& editor)
{
    // The key is the address of the Editor itself. Lookups must convert from an Editor pointer
    // too, since a pointer to another base of the same object can have a different address.
    const void* key = &editor;
    m_lintables.insert(key, new EditorLintable(editor));
    // Only the saved address is used here, because the Editor part of the object is already
    // destroyed when this signal arrives. Removing the entry keeps a later editor at the same
    // address from finding a stale one.
    QObject::connect(&editor, &QObject::destroyed, &m_controller, [this, key] { m_lintables.remove(key); });
}

LintableDocument* EditorLintables::lintableForSender(const void* sender) const
{
    const auto found = m_lintables.constFind(sender);
    if (found == m_lintables.cend() || !found.value())
        return nullptr;
    EditorLintable* lintable = found.value();
    // Console editors may be in the table and are filtered out at lookup, so the forwarding
    // methods that take an editor skip them as well.
    if (qobject_cast<ConsoleEditor*>(lintable->editor()))
        return nullptr;
    return lintable;
}

void EditorLintables::unregisterDocument(Editor* editor)
{
    if (LintableDocument* lintable = lintableForEditor(editor))
        m_controller.unregisterDocument(lintable);
}

void EditorLintables::removeAddedAnnotationsForDocument(Editor* editor)
{
    if (LintableDocument* lintable = lintableForEditor(editor))
        m_controller.removeAddedAnnotationsForDocument(lintable);
}

void EditorLintables::lintDocument(Editor* editor)
{
    if (LintableDocument* lintable = lintableForEditor(editor))
        m_controller.lintDocument(lintable);
}

void EditorLintables::lintDocumentIfNeeded(Editor* editor)
{
    if (LintableDocument* lintable = lintableForEditor(editor))
        m_controller.lintDocumentIfNeeded(lintable);
}

void EditorLintables::removeAnnotation(const EditorAnnotationPtr& annotation)
{
    m_controller.forgetAnnotation(annotation);
}

} // namespace qv

/*
 * Answers the editor's questions about its document and carries the editor's requests back to it,
 * mostly by forwarding to the Document. Matters beyond a single document, such as windows, the
 * front document and quick navigation, go through a set of callbacks shared by all adapters. The
 * callbacks used here may be unset: the answer is then false, the search provider is not
 * registered, or the document's own documentation panel steps in.
 */
#include "app/document_editor_host_adapter.h"

#include "browser/quicknav/quick_nav_engine.h"
#include "documents/document.h"
#include "documents/documentation_panel.h"
#include "languages/docs_sources.h"
#include "languages/language_controller.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/runner.h"

namespace qv {

namespace {

DocumentEditorHostAdapter::Services& services()
{
    // A function-local static is built at the first call, so the set exists however early an
    // adapter asks for it, and callbacks start out unset.
    static DocumentEditorHostAdapter::Services shared;
    return shared;
}

} // namespace

void DocumentEditorHostAdapter::setServices(Services newServices)
{
    // The whole set is replaced, so a callback left unset in the new one is gone even if it was
    // set before. Existing adapters see the change at once, as they look the set up at each call.
    services() = std::move(newServices);
}

// Only a reference is kept, so the document has to outlive this adapter.
DocumentEditorHostAdapter::DocumentEditorHostAdapter(Document& document)
    : m_document(document)
{
}

QObject* DocumentEditorHostAdapter::documentObject() const
{
    return &m_document;
}

QString DocumentEditorHostAdapter::fullDisplayName() const
{
    return m_document.fullDisplayName();
}

QIcon DocumentEditorHostAdapter::icon() const
{
    return m_document.icon();
}

QString DocumentEditorHostAdapter::filePath() const
{
    return m_document.filePath();
}

QString DocumentEditorHostAdapter::additionalCompileFlags() const
{
    // Flags read from a file's attributes are its author's until the user confirms them.
    return m_document.hasUnconfirmedRunSettings() ? QString() : m_document.additionalCompileFlags();
}

QString DocumentEditorHostAdapter::identifier() const
{
    return m_document.identifier();
}

bool DocumentEditorHostAdapter::hasWindow() const
{
    return services().hasWindow && services().hasWindow(m_document);
}

bool DocumentEditorHostAdapter::isFrontDocument() const
{
    // The callback is tested before it is called, since an unset one cannot be. A null front
    // document simply compares unequal and gives false.
    return services().frontDocument && services().frontDocument() == &m_document;
}

bool DocumentEditorHostAdapter::isProcessing() const
{
    return m_document.isProcessing();
}

bool DocumentEditorHostAdapter::isDebugging() const
{
    // A run is going on, so the runner exists already.
    return m_document.isProcessing() && m_document.runner().isDebugging();
}

QString DocumentEditorHostAdapter::currentLanguageUUID() const
{
    return m_document.currentLanguageUUID();
}

void DocumentEditorHostAdapter::setCurrentLanguageUUID(const QString& uuid)
{
    m_document.setCurrentLanguageUUID(uuid);
}

QString DocumentEditorHostAdapter::ignoredDiagnostics() const
{
    // A document without a stored value reads as an empty string, so the editor cannot tell "not
    // set" from "set to nothing"; the list of disabled diagnostics below is treated in the same
    // way.
    return m_document.ignoredDiagnostics().value_or(QString());
}

void DocumentEditorHostAdapter::setIgnoredDiagnostics(const QString& ignored)
{
    m_document.setIgnoredDiagnostics(ignored);
}

QStringList DocumentEditorHostAdapter::disabledDiagnosticsUUIDs() const
{
    return m_document.disabledDiagnosticsUUIDs().value_or(QStringList());
}

void DocumentEditorHostAdapter::setDisabledDiagnosticsUUIDs(const QStringList& uuids)
{
    m_document.setDisabledDiagnosticsUUIDs(uuids);
}

void DocumentEditorHostAdapter::updateChangeCount(ChangeKind kind)
{
    // There is no default branch, so compilers that check switches over enums can point out a kind
    // added without a case; at run time such a kind would leave the change count as it is.
    switch (kind) {
    case ChangeKind::Done:
    // A discardable change counts as done, so that undoing it balances the count.
    case ChangeKind::Discardable:
        m_document.updateChangeCount(DocumentBase::ChangeDone);
        break;
    case ChangeKind::Undone:
        m_document.updateChangeCount(DocumentBase::ChangeUndone);
        break;
    case ChangeKind::Redone:
        m_document.updateChangeCount(DocumentBase::ChangeRedone);
        break;
    case ChangeKind::Cleared:
        m_document.updateChangeCount(DocumentBase::ChangeCleared);
        break;
    }
}

void DocumentEditorHostAdapter::readContentsFromClipboardAsPaste()
{
    m_document.readDocumentContentsFromClipboard(true);
}

void DocumentEditorHostAdapter::updateLanguageExtendedAttributes()
{
    // The editor asks after the user picked a syntax mode from its menu.
    m_document.setLanguageChosenByHand(true);
    // The mark for a choice by hand is set before this call, so the update already sees it.
    m_document.updateLanguageExtendedAttributes();
}

void DocumentEditorHostAdapter::updateBreakpointExtendedAttributes()
{
    m_document.updateBreakpointExtendedAttributes();
}

void DocumentEditorHostAdapter::setConsoleGrammar(const QString& scopeName)
{
    // A console made later takes the editor's grammar when it is made.
    if (Console* console = m_document.existingConsole())
        console->setGrammar(scopeName);
}

DocumentationLookup* DocumentEditorHostAdapter::documentation() const
{
    // A set callback has the last word: if it returns null, the panel is not tried in its place.
    if (services().documentation)
        return services().documentation(m_document);
    // The document's own panel, made on first use.
    DocumentationPanel* panel = m_document.documentationPanel();
    return panel ? panel->documentationLookup() : nullptr;
}

bool DocumentEditorHostAdapter::canLookUpDocumentation(const ScopesProtocol* storage, Index caret) const
{
    // With a callback set, or the panel already there, asking for the look-up creates no panel, so
    // the base class can answer.
    if (services().documentation || m_document.hasDocumentationPanel())
        return DocumentEditorHost::canLookUpDocumentation(storage, caret);
    // The panel would answer from the same sources; making it loads the documentation browser, which
    // only a look-up needs.
    return canLookUpInDocsSources(buildDocsSourceList(docsSourceInputs(
        LanguageController::shared(), UserDefaults::standard(), m_document.currentLanguageUUID(), storage, caret)));
}

void DocumentEditorHostAdapter::addSearchProvider(
    QObject* owner, const QString& key, int options, std::function<bool()> validator, Generator generator)
{
    // The engine is asked for at each call. If there is none now, the registration is dropped and
    // not repeated later, so the engine has to be available before editors register.
    QuickNavEngine* engine = services().quickNavEngine ? services().quickNavEngine() : nullptr;
    if (!engine)
        return;
    // The outer lambda owns the generator for as long as the engine keeps the provider. The inner
    // one holds emit by reference, so the generator must deliver its results before it returns;
    // keeping the callback for later would leave a dangling reference.
    engine->addSearchProvider(owner, key, options, std::move(validator),
        [generator = std::move(generator)](const QString& query, const QuickNavEngine::Emit& emit) {
            generator(query, [&emit](DocumentEditorSearchResult result) {
                // The result arrives by value, so its strings, image and block can be moved over
                // without copies. What emit returns is handed back to the generator.
                QuickNavSearchResult converted;
                converted.identifier = std::move(result.identifier);
                converted.title = std::move(result.title);
                converted.subtitle = std::move(result.subtitle);
                converted.image = std::move(result.image);
                converted.priority = result.priority;
                converted.block = std::move(result.block);
                return emit(std::move(converted));
            });
        });
}

void DocumentEditorHostAdapter::removeSearchProviders(QObject* owner)
{
    // Removal goes by owner alone, without a key, so it must be the same object that was given
    // when registering. Without an engine there is nothing to do.
    if (QuickNavEngine* engine = services().quickNavEngine ? services().quickNavEngine() : nullptr)
        engine->removeSearchProviders(owner);
}

} // namespace qv

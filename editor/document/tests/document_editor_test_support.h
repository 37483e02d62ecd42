/*
 * Lets tests drive a document editor without a real document behind it. The fixture installs a
 * shared parser and static providers, wires the editor to a fake host and a bar, sets the text and
 * resolves its scopes, so a test begins from a settled state. What the editor then tells its host
 * lands in public fields, which tests read afterwards or preset to steer the answers. Because the
 * parser and providers are static, two fixtures alive at once share them, and the first one
 * destroyed clears them for the other.
 */
#pragma once

#include "controls/editor_bar.h"
#include "editor/document/document_editor.h"
#include "editor/document/document_editor_host.h"
#include "editor/symbols/tests/mini_language_parser.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_parser.h"

#include <QObject>

#include <memory>

namespace qv::test {

// A documentation panel that records its look-ups.
class FakeDocumentation : public DocumentationLookup {
public:
    struct Lookup {
        QString term;
        QVariantMap completion;
        QVariantMap context;
        bool autolookup = false;
    };
    bool available = true;
    QList<Lookup> lookups;
    int loading = 0; // start minus stop

    bool canLookUp() const override { return available; }
    // The unnamed flag before autolookup is not recorded, so tests cannot tell look-ups apart by
    // it.
    void lookup(const QString& term, const QVariantMap& completion, const QVariantMap& context, bool, bool autolookup)
        override
    {
        lookups.append({ term, completion, context, autolookup });
    }
    void startFakeLoading() override { ++loading; }
    void stopFakeLoading() override { --loading; }
};

// The document side of a document editor, recording what the editor tells it.
class FakeDocumentHost : public DocumentEditorHost {
public:
    struct Provider {
        QString key;
        int options = 0;
        std::function<bool()> validator;
        Generator generator;
    };

    QObject object;
    QString name = QStringLiteral("notes.mini");
    QString path;
    bool window = true;
    bool front = true;
    bool processing = false;
    bool debugging = false;
    QString language;
    QString ignored;
    QStringList disabled;
    QList<ChangeKind> changes;
    int clipboardPastes = 0;
    int breakpointWrites = 0;
    int languageAttributeWrites = 0;
    QStringList consoleGrammars;
    // Not owned, and null until a test points it at a panel, so documentation() reports none by
    // default.
    FakeDocumentation* docs = nullptr;
    QList<Provider> providers;

    // The accessor is const but has to return a mutable pointer. The cast is well defined as long
    // as the host itself was not created const.
    QObject* documentObject() const override { return const_cast<QObject*>(&object); }
    QString fullDisplayName() const override { return name; }
    QIcon icon() const override { return {}; }
    QString filePath() const override { return path; }
    bool hasWindow() const override { return window; }
    bool isFrontDocument() const override { return front; }
    bool isProcessing() const override { return processing; }
    bool isDebugging() const override { return debugging; }
    QString currentLanguageUUID() const override { return language; }
    void setCurrentLanguageUUID(const QString& uuid) override { language = uuid; }
    QString ignoredDiagnostics() const override { return ignored; }
    void setIgnoredDiagnostics(const QString& value) override { ignored = value; }
    QStringList disabledDiagnosticsUUIDs() const override { return disabled; }
    void setDisabledDiagnosticsUUIDs(const QStringList& uuids) override { disabled = uuids; }
    void updateChangeCount(ChangeKind kind) override { changes.append(kind); }
    void readContentsFromClipboardAsPaste() override { ++clipboardPastes; }
    void updateLanguageExtendedAttributes() override { ++languageAttributeWrites; }
    void updateBreakpointExtendedAttributes() override { ++breakpointWrites; }
    void setConsoleGrammar(const QString& scopeName) override { consoleGrammars.append(scopeName); }
    DocumentationLookup* documentation() const override { return docs; }
    void addSearchProvider(QObject*, const QString& key, int options, std::function<bool()> validator,
        Generator generator) override
    {
        // A provider added under a known key replaces the earlier one. Keys therefore stay unique,
        // and search() can stop at its first match.
        providers.removeIf([&](const Provider& p) { return p.key == key; });
        providers.append({ key, options, std::move(validator), std::move(generator) });
    }
    // The object argument is ignored: the providers of all objects go at once.
    void removeSearchProviders(QObject*) override { providers.clear(); }

    // Validates and generates as the quick-navigation engine does; nullopt when the validator says no.
    std::optional<QList<DocumentEditorSearchResult>> search(const QString& key, const QString& query) const
    {
        for (const Provider& provider : providers) {
            if (provider.key != key)
                continue;
            // Validator and generator are called without a check, so a test that searches a key
            // needs both to be callable.
            if (!provider.validator())
                return std::nullopt;
            QList<DocumentEditorSearchResult> results;
            // The & binds tighter than the ?:, so this tests the option bit. A provider without
            // that bit gets an empty string whatever query the test passed.
            const QString passed = provider.options & QueryDependent ? query : QString();
            provider.generator(passed, [&](DocumentEditorSearchResult result) {
                results.append(std::move(result));
                return true;
            });
            return results;
        }
        // An unknown key gives the same nullopt as a refusing validator. An empty list means
        // something else: the generator ran and found nothing.
        return std::nullopt;
    }
};

// A document editor that counts its beeps.
class CountingDocumentEditor : public DocumentEditor {
public:
    int beeps = 0;
    void beep() override { ++beeps; }
};

// A document editor with a fake document and an editor bar, reading the made-up "source.mini" language.
struct DocumentEditorFixture {
    std::shared_ptr<MiniLanguageParser> parser = std::make_shared<MiniLanguageParser>();
    FakeDocumentHost host;
    EditorBar bar;
    // Declared last, so the host and the bar exist before the editor that receives their
    // addresses.
    std::unique_ptr<CountingDocumentEditor> editor = std::make_unique<CountingDocumentEditor>();

    explicit DocumentEditorFixture(const QString& text = QString(), bool withGrammar = true)
    {
        ScopesParser::setShared(parser);
        DocumentEditor::setSymbolGrammarSupportProvider([] { return QList<QVariantMap> { miniLanguageSupport() }; });
        DocumentEditor::setConversionQuestion({});
        editor->setHost(&host);
        editor->setEditorBar(&bar);
        if (withGrammar)
            editor->setGrammar(QStringLiteral("source.mini"));
        editor->setString(text);
        editor->endEditorEventGrouping();
        resolveScopes();
        // Set-up itself may record changes and grammars, so both lists start empty for the test.
        // The counters and the provider list are not reset here.
        host.changes.clear();
        host.consoleGrammars.clear();
    }
    ~DocumentEditorFixture()
    {
        // The editor goes first, while the parser, the providers, the host and the bar it was
        // given are all still in place.
        editor.reset();
        DocumentEditor::setSymbolGrammarSupportProvider({});
        DocumentEditor::setConversionQuestion({});
        ScopesParser::setShared(nullptr);
    }
    void resolveScopes() const
    {
        // Resolves the whole text, from 0 to its length, in one call. An editor without scoped
        // storage is left alone.
        if (ScopedTextStorage* storage = editor->scopedTextStorage())
            storage->resolveHolesForKey(QStringLiteral("syntax"), { 0, storage->length() });
    }
    // Runs the block inside one editor event, as a key press would.
    void inEvent(const std::function<void()>& block) const
    {
        editor->ensureEditorEventGrouping();
        block();
        editor->endEditorEventGrouping();
    }
    void edit(Range range, const QString& text) const
    {
        // Each call is an event of its own. To put several changes into one event, use inEvent()
        // with a block that makes them all.
        inEvent([&] { editor->performTextChangeInRange(range, text); });
    }
};

} // namespace qv::test

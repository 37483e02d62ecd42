#pragma once

#include "editor/document/document_editor_host.h"

#include <functional>

namespace qv {

class Document;
class QuickNavEngine;

// A Document as its document editor sees it. The window and quick-navigation parts come from the
// program's services (set once by the document layer); without them a document has no window, is never
// in front and offers nothing to quick navigation.
class DocumentEditorHostAdapter : public DocumentEditorHost {
public:
    struct Services {
        std::function<bool(const Document&)> hasWindow;
        std::function<const Document*()> frontDocument;
        std::function<QuickNavEngine*()> quickNavEngine;
        // The documentation panel's look-up of a document; null until the documentation browser exists.
        std::function<DocumentationLookup*(Document&)> documentation;
    };
    static void setServices(Services services);

    explicit DocumentEditorHostAdapter(Document& document);

    QObject* documentObject() const override;
    QString fullDisplayName() const override;
    QIcon icon() const override;
    QString filePath() const override;
    QString additionalCompileFlags() const override;
    QString identifier() const override;
    bool hasWindow() const override;
    bool isFrontDocument() const override;
    bool isProcessing() const override;
    bool isDebugging() const override;
    QString currentLanguageUUID() const override;
    void setCurrentLanguageUUID(const QString& uuid) override;
    QString ignoredDiagnostics() const override;
    void setIgnoredDiagnostics(const QString& ignored) override;
    QStringList disabledDiagnosticsUUIDs() const override;
    void setDisabledDiagnosticsUUIDs(const QStringList& uuids) override;
    void updateChangeCount(ChangeKind kind) override;
    void readContentsFromClipboardAsPaste() override;
    void updateLanguageExtendedAttributes() override;
    void updateBreakpointExtendedAttributes() override;
    void setConsoleGrammar(const QString& scopeName) override;
    DocumentationLookup* documentation() const override;
    bool canLookUpDocumentation(const ScopesProtocol* storage, Index caret) const override;
    void addSearchProvider(QObject* owner, const QString& key, int options, std::function<bool()> validator,
        Generator generator) override;
    void removeSearchProviders(QObject* owner) override;

private:
    Document& m_document;
};

} // namespace qv

#include "app/app_services.h"
#include "app/docs_module.h"
#include "docs/docs_plugin.h"
#include "documents/document.h"
#include "documents/documentation_panel.h"
#include "editor/annotations/editor_annotation_view_services.h"
#include "editor/document/document_editor_host.h"
#include "editor/view/editor.h"
#include "platform/user_defaults.h"

#include <QAction>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

namespace qv {

namespace {

// A finding's context menu offers to look its message up with the global documentation sources of the
// editor's document.
class AnnotationDocumentation : public EditorAnnotationDocumentation {
public:
    QList<QAction*> contextMenuItems(Editor* editor, QObject* parent) override
    {
        auto* document = editor ? qobject_cast<Document*>(editor->document()) : nullptr;
        DocumentationPanel* panel = document ? document->documentationPanel() : nullptr;
        DocumentationLookup* lookup = panel ? panel->documentationLookup() : nullptr;
        return lookup ? lookup->globalDocsContexMenuItems(parent) : QList<QAction*>();
    }
};

// The panel of a program whose web engine cannot start (the module did not load): its area says why,
// and a look-up shows it rather than doing nothing.
class UnavailableDocumentationPanel : public DocumentationPanel, public DocumentationLookup {
public:
    UnavailableDocumentationPanel(Document& document, const QString& reason)
        : m_document(document)
        , m_view(new QWidget)
    {
        m_view->setObjectName(QStringLiteral("docsUnavailableView"));
        auto* layout = new QVBoxLayout(m_view);
        layout->setContentsMargins(16, 16, 16, 16);
        auto* label = new QLabel(m_view);
        label->setObjectName(QStringLiteral("docsUnavailableLabel"));
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignCenter);
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        label->setText(QObject::tr("Documentation cannot be shown.\n\n%1").arg(reason));
        layout->addStretch(1);
        layout->addWidget(label);
        layout->addStretch(1);
    }

    // The view is the panel's: the document's split only holds it while the panel shows.
    ~UnavailableDocumentationPanel() override { delete m_view; }

    QWidget* view() const override { return m_view; }
    DocumentationLookup* documentationLookup() override { return this; }

    bool canLookUp() const override { return true; }
    void lookup(const QString&, const QVariantMap&, const QVariantMap&, bool, bool isAutolookup) override
    {
        if (!isAutolookup)
            m_document.setRightViewVisible(true);
    }
    void startFakeLoading() override { m_document.setRightViewVisible(true); }

private:
    Document& m_document;
    QPointer<QWidget> m_view;
};

} // namespace

// The documentation module is loaded when a web view or a documentation panel is first needed, not at
// launch. Each document makes its panel when it is first shown or asked for a look-up.
void installDocs(AppServices& services)
{
    services.docs = std::make_unique<DocsModule>();
    DocsModule* docs = services.docs.get();
    Document::setDocumentationPanelFactory([docs](Document& document) -> std::unique_ptr<DocumentationPanel> {
        if (DocsPlugin* plugin = docs->plugin())
            return plugin->makeDocumentationPanel(document);
        return std::make_unique<UnavailableDocumentationPanel>(document, docs->error());
    });
    static AnnotationDocumentation annotationDocumentation;
    EditorAnnotationDocumentation::setShared(&annotationDocumentation);
    // The web search among the global sources, off until the user switches it on in the Languages
    // settings: what is looked up with it leaves the machine.
    UserDefaults::standard().registerDefaults({ { QStringLiteral("GlobalDocs"),
        QVariantList { QVariantMap { { QStringLiteral("uuid"), QStringLiteral("DEE58E80-8F40-4CC3-8CF4-A6CB3839F18C") },
            { QStringLiteral("Name"), QStringLiteral("DuckDuckGo") }, { QStringLiteral("Type"), 0 },
            { QStringLiteral("URL"), QStringLiteral("https://duckduckgo.com/?q={query}") },
            { QStringLiteral("Enabled"), false } } } } });
}

} // namespace qv

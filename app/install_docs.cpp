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

} // namespace

// The documentation module is loaded when a web view or a documentation panel is first needed, not at
// launch. Each document makes its panel when it is first shown or asked for a look-up.
void installDocs(AppServices& services)
{
    services.docs = std::make_unique<DocsModule>();
    DocsModule* docs = services.docs.get();
    Document::setDocumentationPanelFactory([docs](Document& document) -> std::unique_ptr<DocumentationPanel> {
        DocsPlugin* plugin = docs->plugin();
        return plugin ? plugin->makeDocumentationPanel(document) : nullptr;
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

#include "app/app_services.h"
#include "documents/document.h"
#include "documents/document_editor_interface.h"
#include "editor/view/editor.h"
#include "find/find_engine_installer.h"
#include "find/bar/editor_find_bar.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_view.h"
#include "find/project/open_document_snapshot.h"
#include "find/project/project_search.h"
#include "platform/action_registry.h"

namespace qv {

namespace {

// The open documents with a file, as a project search starting now sees them.
OpenDocumentSnapshot openDocumentSnapshot()
{
    OpenDocumentSnapshot snapshot;
    for (Document* document : Document::liveDocuments()) {
        DocumentEditorInterface* editor = document->editor();
        if (document->filePath().isEmpty() || !editor)
            continue;
        OpenDocumentText open;
        open.text = editor->string();
        open.encoding = document->encoding() ? document->encoding()->stringEncodingNumber() : 0;
        open.document = document;
        open.editor = editor->widget() ? qobject_cast<Editor*>(editor->widget()->focusProxy()) : nullptr;
        open.historyIndex = open.editor ? open.editor->history().historyIndex() : editor->historyCount();
        snapshot.insert(document->filePath(), std::move(open));
    }
    return snapshot;
}

} // namespace

// Every editor searches itself with its own finder and find bar, in place of the editor's do-nothing
// finder. The Find menu's items are part of the main menu (main_menu.cpp); while the find bar has the
// focus its fields and views answer them. Project searches read open documents' text; the find engines
// get the program's alerts, grammars, editors and documents.
void installFind(AppServices& services)
{
    installFindEngineServices();
    Editor::addInitBlock([](Editor& editor) { editor.setTextFinder(std::make_unique<EditorFindBar>(editor)); });
    FindBarFieldEditor::registerActions(ActionRegistry::shared());
    FindBarView::registerActions(ActionRegistry::shared());
    NarrowFindBarView::registerActions(ActionRegistry::shared());
    OpenDocumentSnapshot::setProvider(openDocumentSnapshot);
    services.projectSearch = std::make_unique<ProjectSearch>();
}

} // namespace qv

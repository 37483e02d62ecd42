#include "app/app_services.h"
#include "editor/view/editor.h"
#include "find/bar/editor_find_bar.h"
#include "find/bar/find_bar_field_editor.h"
#include "find/bar/find_bar_view.h"
#include "platform/action_registry.h"

namespace qv {

// Every editor searches itself with its own finder and find bar, in place of the editor's do-nothing
// finder. The Find menu's items are part of the main menu (main_menu.cpp); while the find bar has the
// focus its fields and views answer them.
void installFind(AppServices&)
{
    Editor::addInitBlock([](Editor& editor) { editor.setTextFinder(std::make_unique<EditorFindBar>(editor)); });
    FindBarFieldEditor::registerActions(ActionRegistry::shared());
    FindBarView::registerActions(ActionRegistry::shared());
    NarrowFindBarView::registerActions(ActionRegistry::shared());
}

} // namespace qv

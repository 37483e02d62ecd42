#include "app/app_services.h"
#include "editor/view/editor.h"
#include "find/editor/editor_finder.h"

namespace qv {

// Every editor searches itself with its own finder, in place of the editor's do-nothing one. The Find
// menu's items are part of the main menu (main_menu.cpp).
void installFind(AppServices&)
{
    Editor::addInitBlock([](Editor& editor) { editor.setTextFinder(std::make_unique<EditorFinder>(editor)); });
}

} // namespace qv

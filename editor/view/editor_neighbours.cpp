/*
 * Keeps the process-wide lint controller: setShared stores a pointer without owning it, and shared
 * hands it out, or a do-nothing controller while the pointer is null.
 */
#include "editor/view/editor_neighbours.h"

namespace qv {

namespace {

EditorLintController*& installedLintController()
{
    static EditorLintController* controller = nullptr;
    return controller;
}

} // namespace

EditorLintController& EditorLintController::shared()
{
    static EditorLintController idle;
    EditorLintController* installed = installedLintController();
    return installed ? *installed : idle;
}

void EditorLintController::setShared(EditorLintController* controller)
{
    installedLintController() = controller;
}

} // namespace qv

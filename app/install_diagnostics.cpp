#include "app/app_services.h"
#include "diagnostics/builtin_linters.h"
#include "diagnostics/editor_lintable.h"
#include "diagnostics/lint_controller.h"
#include "diagnostics/runner_linter.h"
#include "documents/document.h"
#include "editor/view/editor.h"

namespace qv {

namespace {

EditorLintables& editorLintables()
{
    static EditorLintables lintables(LintController::shared());
    return lintables;
}

} // namespace

// The lint controller follows every editor (typing, selection, set-up) and document (tab switches,
// language changes, runs) and places what linters find as annotations in the editors.
void installDiagnostics(AppServices&)
{
    LintController& controller = LintController::shared();
    EditorLintables& lintables = editorLintables();
    controller.setLintableResolver([&lintables](const void* sender) { return lintables.lintableForSender(sender); });
    Editor::addInitBlock([&lintables](Editor& editor) { lintables.registerEditor(editor); });
    EditorLintController::setShared(&lintables);
    // Lint commands and the compile script run as the document's file would, without a shell.
    controller.setCommandLinterFactory(
        [](const LintInfo& info, const QString&) { return std::make_shared<RunnerLinter>(info); });
    controller.setCompileScriptLinterFactory(
        [](const LintInfo& info, const QString& flags) { return std::make_shared<RunnerLinter>(info, flags); });
    registerBuiltinLinters(controller);
    Document::setLinter(&controller);
}

void registerLinterForTesting(int type, const QString& name, std::function<std::shared_ptr<Linter>()> make)
{
    LintController::shared().registerBuiltinLinter(type, BuiltinLinter { name, std::move(make), true });
}

} // namespace qv

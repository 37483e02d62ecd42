/*
 * Gives the shared registry a factory for each module class listed here, under the class name as
 * text. The work hangs on a static variable's initializer, so the first call does it and later
 * calls return without touching the registry. It has to run before a look-up that expects one of
 * these names.
 */
#include "completion/modules/built_in_completion_modules.h"

#include "completion/modules/auto_target_completion_module.h"
#include "completion/modules/completion_module_registry.h"
#include "completion/modules/css_completion_module.h"
#include "completion/modules/go_completion_module.h"
#include "completion/modules/html_completion_module.h"
#include "completion/modules/java_completion_module.h"
#include "completion/modules/lua_completion_module.h"
#include "completion/modules/path_completion_module.h"
#include "completion/modules/python_completion_module.h"
#include "completion/modules/script_completion_module.h"
#include "completion/modules/shell_completion_module.h"
#include "completion/modules/php_completion_module.h"
#include "completion/modules/short_string_completion_module.h"
#include "completion/modules/tern_completion_module.h"
#include "completion/modules/token_completion_module.h"
#include "completion/modules/word_completion_module.h"

namespace qv {

namespace {

// The module type lives in the template argument, so the factory needs no captures; each call of
// it makes a new instance.
template <typename Module> void registerModule(CompletionModuleRegistry& registry, const char* className)
{
    registry.registerClass(QString::fromLatin1(className), [] { return std::make_shared<Module>(); });
}

} // namespace

void registerBuiltInCompletionModules()
{
    // The language runs this initializer once even when several threads call at the same time; the
    // others wait until it is done. Nothing called from inside it may call this function again, as
    // re-entering the initializer is undefined behaviour.
    static const bool registered = [] {
        CompletionModuleRegistry& registry = CompletionModuleRegistry::shared();
        // Name and type are passed separately: renaming a class does not change the name it is
        // registered under.
        registerModule<DefaultCompletionModule>(registry, "DefaultCompletionModule");
        registerModule<WordCompletionModule>(registry, "WordCompletionModule");
        registerModule<ShortStringCompletionModule>(registry, "ShortStringCompletionModule");
        registerModule<TokenCompletionModule>(registry, "TokenCompletionModule");
        registerModule<AutoTargetCompletionModule>(registry, "AutoTargetCompletionModule");
        registerModule<HTMLCompletionModule>(registry, "HTMLCompletionModule");
        registerModule<CSSCompletionModule>(registry, "CSSCompletionModule");
        registerModule<LuaCompletionModule>(registry, "LuaCompletionModule");
        registerModule<PathCompletionModule>(registry, "PathCompletionModule");
        registerModule<ShellCompletionModule>(registry, "ShellCompletionModule");
        registerModule<ScriptCompletionModule>(registry, "ScriptCompletionModule");
        registerModule<PythonCompletionModule>(registry, "PythonCompletionModule");
        registerModule<GoCompletionModule>(registry, "GoCompletionModule");
        registerModule<JavaCompletionModule>(registry, "JavaCompletionModule");
        registerModule<PHPCompletionModule>(registry, "PHPCompletionModule");
        registerModule<TernCompletionModule>(registry, "TernCompletionModule");
        return true;
    }();
    // The variable is never read; it exists for its initializer.
    Q_UNUSED(registered);
}

} // namespace qv

/*
 * Ties each built-in linter class to its lint type by giving the controller a name and a factory;
 * the linter object itself is made when the factory is called, not at registration.
 */
#include "diagnostics/builtin_linters.h"

#include "diagnostics/conflict_linter.h"
#include "diagnostics/invalid_syntax_linter.h"
#include "diagnostics/json_linter.h"
#include "diagnostics/lint_controller.h"
#include "diagnostics/regex_linter.h"
#include "diagnostics/xml_linter.h"

namespace qv {

namespace {

// The class name comes as text beside the type, and the linter's name is derived from that text
// alone, so the two must be kept in step.
template <typename LinterClass> BuiltinLinter builtin(const char* className)
{
    return BuiltinLinter { nameForLinterClassName(QLatin1String(className)),
        [] { return std::make_shared<LinterClass>(); }, false };
}

} // namespace

void registerBuiltinLinters(LintController& controller)
{
    controller.registerBuiltinLinter(LintType::InvalidSyntax, builtin<InvalidSyntaxLinter>("InvalidSyntaxLinter"));
    controller.registerBuiltinLinter(LintType::Regex, builtin<RegexLinter>("RegexLinter"));
    controller.registerBuiltinLinter(LintType::XML, builtin<XMLLinter>("XMLLinter"));
    controller.registerBuiltinLinter(LintType::JSON, builtin<JSONLinter>("JSONLinter"));
    controller.registerBuiltinLinter(LintType::Conflict, builtin<ConflictLinter>("ConflictLinter"));
}

} // namespace qv

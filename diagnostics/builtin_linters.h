#pragma once

namespace qv {

class LintController;

// Registers the built-in linters that need no outside tool (invalid syntax, regular expressions, XML,
// JSON, conflict markers) under their lint types.
void registerBuiltinLinters(LintController& controller);

} // namespace qv

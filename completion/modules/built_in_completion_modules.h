#pragma once

namespace qv {

// Registers the modules built into this folder with the shared registry (once): default, word,
// shortString, token, autoTarget, html, css, lua and path.
void registerBuiltInCompletionModules();

} // namespace qv

#pragma once

namespace qv {

// Hands the find engines the program's own alerts, grammars, editors and documents (see
// FindEngineServices). Called once by the program's installer, and by tests that use them.
void installFindEngineServices();

} // namespace qv

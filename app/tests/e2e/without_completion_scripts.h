#pragma once

#include "completion/modules/script_completion_module.h"

#include <QTemporaryDir>

namespace qv::e2e {

// Runs the program with an empty completion scripts folder while it lives. The scripts (jedi for Python)
// take seconds per cold request and add their own candidates; tests about the panel or about looking a
// symbol up (which asks completion first) are not about them.
class WithoutCompletionScripts {
public:
    WithoutCompletionScripts() { ScriptCompletionModule::setCompletionScriptsDirectory(m_empty.path()); }
    ~WithoutCompletionScripts() { ScriptCompletionModule::setCompletionScriptsDirectory({}); }
    WithoutCompletionScripts(const WithoutCompletionScripts&) = delete;
    WithoutCompletionScripts& operator=(const WithoutCompletionScripts&) = delete;

    static void useShippedScripts() { ScriptCompletionModule::setCompletionScriptsDirectory({}); }

private:
    QTemporaryDir m_empty;
};

} // namespace qv::e2e

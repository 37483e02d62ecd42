#pragma once

#include "foundation/shell_task.h"

#include <QString>

#include <functional>

namespace qv {

// What the run environment needs of a language definition.
class RunLanguage {
public:
    virtual ~RunLanguage() = default;
    // The language's folder and its Scripts folder; empty when the language has none.
    virtual QString languageDirectory() const = 0;
    virtual QString scriptDirectory() const = 0;
};

// The variables every child program started for a language gets on top of the program's own
// environment: the user's "Environment" setting, a PATH built on the login shell's, and the QV_
// variables that tell scripts where the file, the language, the temporary folder and our tools are.
class RunEnvironment {
public:
    using Environment = ShellTask::Environment;

    RunEnvironment() = delete;

    // The user's variables, PATH, HOME, QV_TMPDIR, QV_UNSAVED_DIR, QV_DEVELOPER_DIR, QV_SCRIPTS_DIR,
    // QV_LANGUAGE_DIR (with a language that has a folder) and QV_VERSION. Any thread.
    static Environment environmentForLanguage(const RunLanguage* language);

    // QV_FILE, QV_FILENAME, "filename", PWD and QV_SUGGESTED_OUTPUT_FILE for the file at `path`. The two
    // names are the file's name, with "./" in front when it begins with "-" (never read as an option).
    static void updateEnvironmentForFilePath(Environment& environment, const QString& path);

    // The variables of a debug run: QV_DEBUGGING, and with a debugger name QV_DEBUGGER_DIR and the
    // variable-display settings for that debugger.
    static void addDebuggerVariables(
        Environment& environment, const QString& debuggerName, const QString& debuggerDirectory);
    // Removes what the debugger bundles of the run left in QV_TMPDIR: the files named
    // "<debugger>_debug_<run id>.<suffix>" or "<debugger>_debug_<word>_<run id>.<suffix>".
    static void removeDebuggerExchangeFiles(quint64 runId);

    // Whether a C compiler is on the login PATH. A yes holds for good; a no is checked again when asked
    // more than 15 s later.
    static bool hasDeveloperTools();

    // Where untitled documents are autosaved (QV_UNSAVED_DIR); not set while no provider is installed.
    static void setUnsavedFolderProvider(std::function<QString()> provider);

    // The shared-support folder's Developer folder.
    static QString developerFolder();
};

} // namespace qv

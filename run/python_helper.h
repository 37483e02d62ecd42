#pragma once

#include "foundation/shell_task.h"
#include "platform/range.h"

#include <QString>

namespace qv {

// Finds the python that a run command names. A bare python word ("python3 x.py", "/usr/bin/env python3
// x.py") would start whatever comes first on the PATH; the runner puts the absolute path found here in
// its place. Names are looked up in-process over the PATH entries, never through a shell, and only
// names of the form python[0-9.]* are looked up at all. Class operations only; thread-safe.
class PythonHelper {
public:
    using Environment = ShellTask::Environment;

    PythonHelper() = delete;

    // The first word of the command as a shell would read it (empty when it has none: a quote, "$", "~"
    // or another special character ends the scan with no word), and the range it covers.
    static QString firstExecutableInShellCommand(const QString& command, Range* rangeToReplace = nullptr);

    // The range to replace with a python path (Range::invalid() when the command starts with no python
    // word), and the python word itself through `binaryName`.
    static Range pythonOverrideRangeInRunCommand(const QString& command, QString* binaryName = nullptr);

    // An absolute path, or an empty text. `canRequestInstall`: the first match is taken as it is;
    // otherwise the first executable one. `fallback`: the system python when nothing better is found.
    static QString pythonPathForBinaryName(
        const QString& name, const Environment& environment, bool canRequestInstall, bool fallback);
    static QString pythonPathForRunCommand(
        const QString& command, const Environment& environment, bool canRequestInstall, bool fallback);

    // Whether a name may be looked up: python[0-9.]*.
    static bool isLookupName(const QString& name);

    // Forgets every earlier lookup.
    static void clearCache();

    static inline const QString SystemPython = QStringLiteral("/usr/bin/python3");
};

} // namespace qv

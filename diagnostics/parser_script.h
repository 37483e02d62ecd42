#pragma once

#include "foundation/shell_task.h"
#include "platform/range.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace qv {

// How an output parser script is started: without a shell. A script with a "#!" line runs as that line
// (the interpreter and its words) with the script's path added as an argument; "/usr/bin/python" is the
// python the environment finds, and an interpreter path that does not exist is looked for by its name on
// the PATH. A script without one is run by bash, again with its path as an argument.
struct ParserScriptCommand {
    QString program; // an absolute path, or a name to look for on the PATH
    QStringList arguments; // the last one is the script's path
    QString commandLine; // the same as one shell line (the path single-quoted), for messages

    // Nullopt when the script cannot be read as UTF-8 text.
    static std::optional<ParserScriptCommand> forScript(const QString& path, const ShellTask::Environment& environment);
    // The program as found on the environment's PATH; empty when it is not there.
    QString resolvedProgram(const ShellTask::Environment& environment) const;
};

// A parser script's matched locations count bytes of its input (unless they say "byteOffsets": false):
// each becomes {"range": the characters they cover, moved by `inputStart`, "byteOffsets": false}, so that
// it refers to the whole output the input was taken from. Notes ("children") are converted too.
void convertMatchedLocations(QVariantList& records, const QString& input, Index inputStart);

} // namespace qv

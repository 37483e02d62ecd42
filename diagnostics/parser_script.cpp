/*
 * Works out how to start a parser script from its first line, and shifts the places such output
 * names into the text that was its input. forScript() reads the script and fills in a program, its
 * arguments and a printable command line; resolvedProgram() later finds the executable in the
 * given environment. convertMatchedLocations() works on records alone and relies on
 * rangeFromLocation(), so it belongs on the main thread.
 */
#include "diagnostics/parser_script.h"

#include "diagnostics/location_range.h"
#include "foundation/shell_words.h"
#include "run/python_helper.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QVariantMap>

namespace qv {

namespace {

bool hasUnescapedSpace(const QString& line)
{
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char(' ') && !charEscapedAtIndex(line, i))
            return true;
    }
    return false;
}

} // namespace

std::optional<ParserScriptCommand> ParserScriptCommand::forScript(
    const QString& path, const ShellTask::Environment& environment)
{
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(file.readAll());
    // A file that is not valid UTF-8 gives no command at all, rather than being run with bash.
    if (decoder.hasError())
        return std::nullopt;

    // The quoted path is for the command line as text; the argument list takes the path unquoted,
    // as no shell splits it.
    const QString quotedPath = QLatin1Char('\'') + stringByEscapingSingleQuotesInShellCommand(path) + QLatin1Char('\'');
    ParserScriptCommand command;
    if (!text.startsWith(QLatin1String("#!"))) {
        command.program = QStringLiteral("bash");
        command.arguments = { path };
        command.commandLine = QStringLiteral("bash ") + quotedPath;
        return command;
    }
    QString interpreter;
    const QStringList lines = text.mid(2).split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (!line.trimmed().isEmpty()) {
            interpreter = line;
            break;
        }
    }
    while (!interpreter.isEmpty() && (interpreter.front() == QLatin1Char(' ') || interpreter.front() == QLatin1Char('\t')))
        interpreter.remove(0, 1);
    // The carriage return of a script with CRLF line ends would otherwise become part of the
    // interpreter's name.
    while (!interpreter.isEmpty()
        && (interpreter.back() == QLatin1Char(' ') || interpreter.back() == QLatin1Char('\t')
            || interpreter.back() == QLatin1Char('\r')))
        interpreter.chop(1);

    QStringList words;
    // An interpreter line with arguments is split and used as written: "/usr/bin/env python3"
    // gives the program /usr/bin/env with python3 and the script's path as arguments. The
    // substitutions below apply only to a line without such a space.
    if (hasUnescapedSpace(interpreter)) {
        words = argumentsArrayWithUnclosedQuote(interpreter);
    } else {
        QString program = interpreter;
        if (program == QLatin1String("/usr/bin/python")) {
            const QString found
                = PythonHelper::pythonPathForBinaryName(QFileInfo(program).fileName(), environment, false, true);
            if (!found.isEmpty())
                program = found;
        }
        // An interpreter missing from its stated place is reduced to its bare name, so
        // /usr/local/bin/ruby becomes ruby and resolvedProgram() can look for it in PATH.
        if (!QFileInfo::exists(program))
            program = QFileInfo(program).fileName();
        interpreter = program;
        words = { program };
    }
    if (words.isEmpty())
        return std::nullopt;
    command.program = words.takeFirst();
    command.arguments = words;
    command.arguments.append(path);
    command.commandLine = interpreter + QLatin1Char(' ') + quotedPath;
    return command;
}

QString ParserScriptCommand::resolvedProgram(const ShellTask::Environment& environment) const
{
    if (program.contains(QLatin1Char('/')))
        return QFileInfo(program).isExecutable() ? program : QString();
    const QStringList folders = environment.value(QStringLiteral("PATH")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
    // An empty folder list makes Qt search this process's own PATH. The result is empty if nothing
    // is found.
    return QStandardPaths::findExecutable(program, folders);
}

// Run this once for each list: a second pass would take the converted ranges as places in the
// input and add inputStart again.
void convertMatchedLocations(QVariantList& records, const QString& input, Index inputStart)
{
    for (QVariant& value : records) {
        if (value.typeId() != QMetaType::QVariantMap)
            continue;
        QVariantMap record = value.toMap();
        if (record.value(QStringLiteral("matchedLocations")).typeId() == QMetaType::QVariantList) {
            QVariantList places = record.value(QStringLiteral("matchedLocations")).toList();
            for (QVariant& place : places) {
                QVariantMap map = place.toMap();
                if (map.value(QStringLiteral("location")).typeId() != QMetaType::QVariantMap)
                    continue;
                QVariantMap location = map.value(QStringLiteral("location")).toMap();
                // Places count UTF-8 bytes unless they say otherwise. In the input "é = x", offset
                // 5 is character 4, since é takes two bytes; with inputStart 100 it becomes 104.
                if (!location.contains(QStringLiteral("byteOffsets")))
                    location.insert(QStringLiteral("byteOffsets"), true);
                const Range range = rangeFromLocation(location, input, TextEncoding::utf8());
                map.insert(QStringLiteral("location"),
                    QVariantMap { { QStringLiteral("range"),
                                      QVariant::fromValue(Range(range.location + inputStart, range.length)) },
                        { QStringLiteral("byteOffsets"), false } });
                // toMap() and toList() return copies, so each changed level has to be stored back
                // into the one that holds it.
                place = map;
            }
            record.insert(QStringLiteral("matchedLocations"), places);
        }
        if (record.value(QStringLiteral("children")).typeId() == QMetaType::QVariantList) {
            QVariantList children = record.value(QStringLiteral("children")).toList();
            convertMatchedLocations(children, input, inputStart);
            record.insert(QStringLiteral("children"), children);
        }
        value = record;
    }
}


} // namespace qv

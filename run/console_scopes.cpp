/*
 * Builds the dotted names of console scopes and of typed commands' grammars from codes and
 * debugger names, with no state shared between calls. Style codes are matched one by one, colour
 * codes by range.
 */
#include "run/console_scopes.h"

#include <array>

namespace qv {

QString scopeNameForANSIEscapeCode(quint32 code)
{
    static constexpr std::array<const char*, 8> colours
        = { "black", "red", "green", "yellow", "blue", "magenta", "cyan", "white" };
    switch (code) {
    case 1:
        return QStringLiteral("console.ansi.bold");
    case 2:
        return QStringLiteral("console.ansi.faint");
    case 3:
        return QStringLiteral("console.ansi.italic");
    case 4:
        return QStringLiteral("console.ansi.underline.single");
    case 21:
        return QStringLiteral("console.ansi.underline.double");
    default:
        break;
    }
    struct Group {
        quint32 first;
        const char* layer;
        const char* shade;
    };
    static constexpr std::array<Group, 4> groups = { { { 30, "foreground", "regular" }, { 40, "background", "regular" },
        { 90, "foreground", "bright" }, { 100, "background", "bright" } } };
    // The ranges do not overlap, so at most one matches. Code 94 falls in the group from 90, and
    // 94 - 90 = 4 picks "blue", giving "console.ansi.color.foreground.blue.bright". Codes between
    // the ranges, such as 38 or 48, give an empty name.
    for (const Group& group : groups)
        if (code >= group.first && code < group.first + 8)
            return QStringLiteral("console.ansi.color.%1.%2.%3")
                .arg(
                    QLatin1String(group.layer), QLatin1String(colours[code - group.first]), QLatin1String(group.shade));
    return {};
}

QString grammarNameForTypedCommand(const QString& grammarName, const QString& promptScopeName)
{
    // Section -1 is the text after the last dot, or the whole name when it has none.
    QString debugger = promptScopeName.section(u'.', -1);
    QString base = grammarName;
    if (debugger == u"pdb")
        debugger = QStringLiteral("pdb-python");
    else if (debugger == u"xdebug")
        base = QStringLiteral("source.php");
    return base + u'.' + debugger;
}

QString debuggerPromptCommandScopeName(const QString& debuggerName)
{
    return debuggerName.isEmpty() ? DebuggerPromptCommandScopeName
                                  : DebuggerPromptCommandScopeName + u'.' + debuggerName;
}

} // namespace qv

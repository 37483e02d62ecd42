#pragma once

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>

namespace qv {

class LanguageDefinition;
class Linter;

// A lint info is one configured linter of a language: a string-keyed map kept in order in the language's
// "Diagnostics" array. A missing number reads as 0, a missing string as empty.
using LintInfo = QVariantMap;

namespace LintInfoKey {
inline const QString Uuid = QStringLiteral("uuid");
inline const QString Name = QStringLiteral("Name");
inline const QString Type = QStringLiteral("Type");
inline const QString Command = QStringLiteral("Command");
inline const QString OutputMode = QStringLiteral("OutputMode");
inline const QString OutputRegex = QStringLiteral("OutputRegex");
inline const QString OutputScriptUUID = QStringLiteral("OutputScriptUUID");
inline const QString UpdateMode = QStringLiteral("UpdateMode");
inline const QString Options = QStringLiteral("Options");
inline const QString CompilerFlags = QStringLiteral("CompilerFlags");
inline const QString KeyEquivalent = QStringLiteral("KeyEquivalent");
} // namespace LintInfoKey

// "Type": which linter runs. 100 and above are the built-in linters.
namespace LintType {
inline constexpr int CompileScript = 0;
inline constexpr int Command = 1;
inline constexpr int ConsoleText = 2;
inline constexpr int ConsoleHighlight = 3;
inline constexpr int Clang = 100;
inline constexpr int InvalidSyntax = 101;
inline constexpr int Regex = 102;
inline constexpr int XML = 103;
inline constexpr int JSON = 104;
inline constexpr int Conflict = 105;
} // namespace LintType

// "OutputMode": how a text answer is read.
namespace LintOutputMode {
inline constexpr int UnixStyle = 0;
inline constexpr int Regex = 1;
inline constexpr int Script = 2;
inline constexpr int CheckStyle = 3;
} // namespace LintOutputMode

// "UpdateMode" bits, also the modes of a lint pass (modes 0: every lint info).
namespace LintUpdate {
inline constexpr unsigned OnEdit = 1;
inline constexpr unsigned OnRun = 2;
inline constexpr unsigned Manually = 4;
} // namespace LintUpdate

// "Options" bits.
namespace LintOption {
inline constexpr unsigned UseCompilerFlags = 1;
inline constexpr unsigned AddDocumentCompilerFlags = 2;
inline constexpr unsigned ErrorsStopRun = 4;
inline constexpr unsigned WarningsStopRun = 8;
inline constexpr unsigned NoticesStopRun = 16;
inline constexpr unsigned AnyStopRun = ErrorsStopRun | WarningsStopRun | NoticesStopRun;
} // namespace LintOption

// The lint info under which run output in the console is read.
inline const QString ConsoleTextLintUUID = QStringLiteral("117AB2C5-F0DF-4B0C-A61F-6928B2B0D058");
inline const QString ConsoleTextLintName = QStringLiteral("Console Text");

int lintInfoType(const LintInfo& info);
int lintInfoOutputMode(const LintInfo& info);
unsigned lintInfoUpdateMode(const LintInfo& info);
unsigned lintInfoOptions(const LintInfo& info);
QString lintInfoUUID(const LintInfo& info);
// "Command" without whitespace and line breaks at either end.
QString lintInfoTrimmedCommand(const LintInfo& info);
bool isConsoleLintType(int type);

// The built-in linters by type number (100 to 105): their display names and how a pass makes one. A
// linter kept out of the automatic entries (the Clang linter) runs only where a language lists it.
struct BuiltinLinter {
    QString name;
    std::function<std::shared_ptr<Linter>()> make;
    bool suppressAutomaticUse = false;
};
using BuiltinLinterTable = std::map<int, BuiltinLinter>;

// The display name of a linter class without a name of its own: the class name without "Linter", split
// at its capitals ("InvalidSyntaxLinter" -> "Invalid Syntax").
QString nameForLinterClassName(const QString& className);

// The lint infos that apply to a language (null: none): a copy of its "Diagnostics" in the user's order,
// then, unless the language says "DiagnosticsDontUseBuiltins", the console-text entry (when no entry of
// type 2 or 3 exists) and one entry per automatic built-in linter whose type no entry has. Made afresh on
// every call.
QVariantList lintInfoArrayForLanguage(const LanguageDefinition* language, const BuiltinLinterTable& builtins);

} // namespace qv

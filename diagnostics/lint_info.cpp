/*
 * Reads single fields out of lint info maps, whose values are untyped, and builds the list of
 * linters that applies to a language. The list is put together in steps, each looking at what is
 * already there: the language's own entries first, then the console-text entry, then the built-in
 * linters. An entry of the user's thus keeps the default of the same type out.
 */
#include "diagnostics/lint_info.h"

#include "languages/language_definition.h"

#include <algorithm>

namespace qv {

int lintInfoType(const LintInfo& info)
{
    // A value that does not convert also reads as 0, which is a type of its own, CompileScript.
    return info.value(LintInfoKey::Type).toInt();
}

int lintInfoOutputMode(const LintInfo& info)
{
    return info.value(LintInfoKey::OutputMode).toInt();
}

unsigned lintInfoUpdateMode(const LintInfo& info)
{
    return info.value(LintInfoKey::UpdateMode).toUInt();
}

unsigned lintInfoOptions(const LintInfo& info)
{
    return info.value(LintInfoKey::Options).toUInt();
}

QString lintInfoUUID(const LintInfo& info)
{
    return info.value(LintInfoKey::Uuid).toString();
}

QString lintInfoTrimmedCommand(const LintInfo& info)
{
    return info.value(LintInfoKey::Command).toString().trimmed();
}

bool isConsoleLintType(int type)
{
    return type == LintType::ConsoleText || type == LintType::ConsoleHighlight;
}

QString nameForLinterClassName(const QString& className)
{
    QString base = className;
    // Every occurrence goes, not only one at the end.
    base.remove(QStringLiteral("Linter"));
    QString name;
    for (qsizetype i = 0; i < base.size(); ++i) {
        const QChar c = base.at(i);
        // A space goes only before a capital that follows a non-capital, so a run of capitals
        // stays whole: "JSONLinter" gives "JSON".
        if (i > 0 && c.isUpper() && !base.at(i - 1).isUpper())
            name += QLatin1Char(' ');
        name += c;
    }
    return name;
}

QVariantList lintInfoArrayForLanguage(const LanguageDefinition* language, const BuiltinLinterTable& builtins)
{
    // A null language starts with an empty list and still gets the defaults below.
    QVariantList infos = language ? language->arrayValue(LanguageKey::Diagnostics) : QVariantList();
    if (language && language->boolValue(LanguageKey::DiagnosticsDontUseBuiltins))
        return infos;
    // The list is captured by reference, so each call sees the entries appended so far.
    const auto hasType = [&infos](auto predicate) {
        return std::any_of(infos.cbegin(), infos.cend(),
            [&predicate](const QVariant& info) { return predicate(lintInfoType(info.toMap())); });
    };
    if (!hasType(isConsoleLintType)) {
        infos.append(QVariantMap { { LintInfoKey::Type, LintType::ConsoleText },
            { LintInfoKey::UpdateMode, LintUpdate::OnRun }, { LintInfoKey::OutputMode, LintOutputMode::UnixStyle },
            { LintInfoKey::Uuid, ConsoleTextLintUUID }, { LintInfoKey::Name, ConsoleTextLintName } });
    }
    // The map is walked in ascending type order. If the language lists types 1 and 102, the
    // console entry comes third, then the automatic linters except 102.
    for (const auto& [type, linter] : builtins) {
        if (linter.suppressAutomaticUse || hasType([type = type](int t) { return t == type; }))
            continue;
        // The type number doubles as the UUID, such as "103", so an entry keeps its identity
        // although the list is rebuilt on each call.
        infos.append(QVariantMap { { LintInfoKey::Type, type },
            { LintInfoKey::UpdateMode, LintUpdate::OnEdit | LintUpdate::OnRun },
            { LintInfoKey::Uuid, QString::number(type) }, { LintInfoKey::Name, linter.name } });
    }
    return infos;
}

} // namespace qv

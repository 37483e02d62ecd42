#include "syntax/grammar/grammar_pattern_check.h"

#include "foundation/onig_regexp.h"

namespace qv {

namespace {

QString withBackReferencesFilledIn(const QString& pattern)
{
    QString filled;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        // Escapes are consumed in pairs, so `</\1>` becomes `</x>` while an escaped backslash
        // followed by a digit, `\\1`, stays as it is. A lone backslash at the end is copied
        // unchanged, for the compiler to judge.
        if (pattern[i] == u'\\' && i + 1 < pattern.size()) {
            if (pattern[i + 1] >= u'1' && pattern[i + 1] <= u'9')
                filled += QLatin1Char('x');
            else
                filled += pattern.mid(i, 2);
            ++i;
            continue;
        }
        filled += pattern[i];
    }
    return filled;
}

} // namespace

bool isGrammarPatternKey(const QString& key)
{
    return key == QStringLiteral("match") || key == QStringLiteral("begin") || key == QStringLiteral("end")
        || key == QStringLiteral("while") || key == QStringLiteral("firstLineMatch");
}

Result<void> checkGrammarPattern(const QString& key, const QString& pattern)
{
    const bool refersToBegin = key == QStringLiteral("end") || key == QStringLiteral("while");
    auto compiled = OnigRegexp::compileWithError(
        refersToBegin ? withBackReferencesFilledIn(pattern) : pattern, OnigOption::CaptureGroup);
    if (!compiled)
        return compiled.error();
    return {};
}

std::optional<QString> firstBadGrammarPattern(const QVariant& grammar, const QString& where)
{
    if (grammar.typeId() == QMetaType::QVariantList) {
        const QVariantList list = grammar.toList();
        for (qsizetype i = 0; i < list.size(); ++i)
            if (auto bad = firstBadGrammarPattern(list[i], where + QStringLiteral("[%1]").arg(i)))
                return bad;
        return std::nullopt;
    }
    if (grammar.typeId() != QMetaType::QVariantMap)
        return std::nullopt;
    const QVariantMap map = grammar.toMap();
    // QVariantMap iterates in key order, so the first failure is the first by sorted key, not by
    // position in the file.
    for (auto it = map.begin(); it != map.end(); ++it) {
        const QString path = where + QLatin1Char('/') + it.key();
        // A pattern key whose value is a list or map is walked like the other keys.
        if (isGrammarPatternKey(it.key()) && it.value().typeId() == QMetaType::QString) {
            if (auto checked = checkGrammarPattern(it.key(), it.value().toString()); !checked)
                return QStringLiteral("%1 does not compile: %2").arg(path, checked.error().message);
            continue;
        }
        if (auto bad = firstBadGrammarPattern(it.value(), path))
            return bad;
    }
    return std::nullopt;
}

} // namespace qv

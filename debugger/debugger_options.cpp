/*
 * Parses a script's options in one pass: trims the answer, splits it at commas, splits each item
 * at its first "=" and converts the value to a number where its characters allow.
 */
#include "debugger/debugger_options.h"

namespace qv {

namespace {

bool onlyCharacters(const QString& text, QStringView allowed)
{
    for (QChar c : text)
        if (!allowed.contains(c))
            return false;
    return true;
}

QVariant optionValue(QString value)
{
    // The word forms become digits first and then take the integer branch, so "y" ends as the
    // number 1 and not as text.
    if (value.isEmpty())
        value = QStringLiteral("0");
    else if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0
        || value.compare(QLatin1String("y"), Qt::CaseInsensitive) == 0)
        value = QStringLiteral("1");
    else if (value.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0
        || value.compare(QLatin1String("n"), Qt::CaseInsensitive) == 0)
        value = QStringLiteral("0");
    // Only the characters are tested here. A value such as "1-2" therefore counts as a number,
    // fails to convert and gives 0.
    if (onlyCharacters(value, u"0123456789-")) {
        bool ok = false;
        const qlonglong number = value.toLongLong(&ok);
        return ok ? QVariant(number) : QVariant(0LL);
    }
    if (onlyCharacters(value, u"0123456789-.")) {
        bool ok = false;
        const double number = value.toDouble(&ok);
        return ok ? QVariant(number) : QVariant(0.0);
    }
    return value;
}

QString trimmedOfBlanksAndTabs(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    while (start < end && blank(text[start]))
        ++start;
    while (end > start && blank(text[end - 1]))
        --end;
    return text.mid(start, end - start);
}

} // namespace

QVariantMap parseDebuggerOptions(const QString& answer)
{
    QVariantMap options;
    const QString trimmed = trimmedOfBlanksAndTabs(answer);
    for (const QString& item : trimmed.split(QLatin1Char(','))) {
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        if (equals <= 0)
            continue;
        // "a=b=c" gives key "a" with the text "b=c". When a key is repeated, its last value wins.
        options.insert(item.left(equals), optionValue(item.mid(equals + 1)));
    }
    return options;
}

} // namespace qv

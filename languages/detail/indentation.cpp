/*
 * Works out how a text is indented from its leading blanks, and rewrites those blanks from one
 * mode to another by way of a column count.
 */
#include "languages/detail/indentation.h"

#include <QStringList>

#include <numeric>

namespace qv::detail {

TabMode guessTabMode(const QString& text, TabMode fallback)
{
    int spacesWidth = 0;
    for (const QStringView line : QStringView(text).split(u'\n')) {
        if (line.startsWith(u'\t'))
            return TabMode { false, fallback.width };
        qsizetype spaces = 0;
        while (spaces < line.size() && line[spaces] == u' ')
            ++spaces;
        // A line of blanks only says nothing about indentation.
        if (spaces == 0 || spaces == line.size())
            continue;
        // The common divisor of the widths is taken as one level: lines indented by 4, 8 and 6
        // give 2. The clamp below turns 1 into 2 and 12 into 8.
        spacesWidth = std::gcd(spacesWidth, int(spaces));
    }
    if (spacesWidth == 0)
        return fallback;
    return TabMode { true, std::clamp(spacesWidth, 2, 8) };
}

QString convertIndentation(const QString& text, TabMode from, TabMode to)
{
    if (from == to || from.width <= 0 || to.width <= 0)
        return text;
    QStringList lines = text.split(QLatin1Char('\n'));
    for (QString& line : lines) {
        qsizetype end = 0;
        int columns = 0;
        // A tab moves to the next multiple of the old width: at width 4, two spaces and a tab make
        // 4 columns, not 6.
        for (; end < line.size() && (line[end] == u' ' || line[end] == u'\t'); ++end)
            columns = line[end] == u'\t' ? (columns / from.width + 1) * from.width : columns + 1;
        if (end == 0)
            continue;
        // Ten columns at an old width of 4 are two levels with two left over: two tabs and two
        // spaces, or six spaces at a new width of 2.
        const int levels = columns / from.width;
        const int rest = columns % from.width;
        const QString indentation = to.softTabs ? QString(levels * to.width + rest, QLatin1Char(' '))
                                                : QString(levels, QLatin1Char('\t')) + QString(rest, QLatin1Char(' '));
        line.replace(0, end, indentation);
    }
    return lines.join(QLatin1Char('\n'));
}

} // namespace qv::detail

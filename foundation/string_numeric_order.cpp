/*
 * Walks both strings in step and compares case-folded units, except where both have a digit: there
 * the two whole runs are compared as numbers and passed together.
 */
#include "foundation/string_numeric_order.h"

namespace qv {

int compareIgnoringCaseNumerically(QStringView a, QStringView b)
{
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype endA = i;
            qsizetype endB = j;
            while (endA < a.size() && a[endA].isDigit())
                ++endA;
            while (endB < b.size() && b[endB].isDigit())
                ++endB;
            QStringView digitsA = a.sliced(i, endA - i);
            QStringView digitsB = b.sliced(j, endB - j);
            // Without leading zeros the longer run is the larger number, so no conversion is
            // needed that could overflow. One digit stays, so "000" becomes "0".
            while (digitsA.size() > 1 && digitsA.front() == u'0')
                digitsA = digitsA.sliced(1);
            while (digitsB.size() > 1 && digitsB.front() == u'0')
                digitsB = digitsB.sliced(1);
            if (digitsA.size() != digitsB.size())
                return digitsA.size() < digitsB.size() ? -1 : 1;
            if (const int c = digitsA.compare(digitsB))
                return c;
            // Equal values may differ in length, as in "01" and "1", so each side moves by its own
            // run.
            i = endA;
            j = endB;
            continue;
        }
        const char16_t x = a[i].toCaseFolded().unicode();
        const char16_t y = b[j].toCaseFolded().unicode();
        if (x != y)
            return x < y ? -1 : 1;
        ++i;
        ++j;
    }
    if (i < a.size())
        return 1;
    return j < b.size() ? -1 : 0;
}

} // namespace qv

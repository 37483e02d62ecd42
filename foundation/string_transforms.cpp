/*
 * Builds changed copies of short texts, measures common ends and picks unused numbered names,
 * working on UTF-16 units rather than whole characters unless a step pairs surrogates itself. The
 * public prefix and suffix functions share one counting loop, the two reversals share another, and
 * the list form of the numbering function hands a lookup to the form that takes a predicate.
 * Several functions return the argument itself when nothing changes, so the result shares its
 * data. Tables built on first use are function-local constants that are not written again, and no
 * other state is kept between calls.
 */
#include "foundation/string_transforms.h"

#include "foundation/character_set.h"
#include "foundation/detail/english_spelling.h"
#include "foundation/string_words.h"

#include <QSet>
#include <QTextBoundaryFinder>
#include <QUuid>
#include <algorithm>
#include <array>
#include <limits>

namespace qv {

QString stringWithUUID()
{
    // QUuid writes its hex digits in lower case, so the upper-casing is what gives the promised
    // form.
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString stringWithInteger(qint64 value)
{
    // Built once, on the first call; returning an entry shares its data instead of allocating a
    // new string.
    static const std::array<QString, 10> digits = [] {
        std::array<QString, 10> result;
        for (int i = 0; i < 10; ++i)
            result[size_t(i)] = QString::number(i);
        return result;
    }();
    if (value >= 0 && value <= 9)
        return digits[size_t(value)];
    return QString::number(value);
}

// Text that is not a number gives 0, so a caller cannot tell "abc" from "0". Values outside 64
// bits stop at the nearest limit instead of wrapping.
qint64 fastIntegerValue(QStringView text)
{
    if (text.isEmpty())
        return 0;
    // A lone sign or letter ends here as 0, and so does a digit outside ASCII, in line with the
    // loop below.
    if (text.size() == 1)
        return text[0].isDigit() && text[0].unicode() < 128 ? text[0].unicode() - u'0' : 0;
    qsizetype i = 0;
    while (i < text.size() && (text[i].isSpace()))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
        negative = text[i++] == u'-';
    qint64 value = 0;
    constexpr qint64 Max = std::numeric_limits<qint64>::max();
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        const int digit = text[i].unicode() - u'0';
        // Tested before multiplying, because signed overflow is undefined. After
        // 922337203685477580 a digit 7 still fits and gives exactly the maximum; an 8 takes this
        // exit, which also yields the right minimum for "-9223372036854775808".
        if (value > (Max - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : Max;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

QString stringByCapitalizingFirstCharacter(const QString& text)
{
    if (text.isEmpty())
        return {};
    // The string form of toUpper can lengthen the text: "ßa" becomes "SSa". A surrogate on its own
    // has no upper case, so a first letter stored as a pair stays as it is.
    return QString(text[0]).toUpper() + text.mid(1);
}

QString stringByCapitalizingFirstCharacterIfEnglishWord(const QString& text)
{
    if (text.isEmpty() || text[0].isUpper())
        return text;
    // Marks count as part of the word, so a letter followed by a combining accent does not end it.
    static const CharacterSet letters([](char32_t c) { return QChar::isLetter(c) || QChar::isMark(c); });
    // Anchored makes the run start at the first unit or fail, so a text opening with a digit or
    // quote is left alone.
    const Range run = rangeOfCharactersFromSet(text, letters, StringSearchOption::Anchored, Range { 0, text.size() });
    if (!run.isValid() || run.location != 0 || run.length < 2)
        return text;
    // Only a blank or the end may follow the word: "hello, all" and "don't" come back unchanged.
    if (run.end() < text.size() && text[run.end()] != u' ')
        return text;
    const QString word = text.left(run.length);
    // The remainder is lower-cased before the lookup, so "hELLO there" can become "Hello there" if
    // the dictionary has "Hello".
    const QString capitalized = stringByCapitalizingFirstCharacter(word.toLower());
    if (capitalized.size() != word.size() || !detail::isKnownEnglishWord(capitalized))
        return text;
    return capitalized + text.mid(run.length);
}

void loadEnglishWordsInBackground()
{
    detail::loadEnglishDictionaryInBackground();
}

QString titlecaseString(const QString& text)
{
    static const QSet<QString> minorWords {
        QStringLiteral("a"),
        QStringLiteral("an"),
        QStringLiteral("the"),
        QStringLiteral("and"),
        QStringLiteral("but"),
        QStringLiteral("for"),
        QStringLiteral("at"),
        QStringLiteral("by"),
        QStringLiteral("from"),
        QStringLiteral("is"),
        QStringLiteral("of"),
        QStringLiteral("on"),
        QStringLiteral("in"),
        QStringLiteral("with"),
        QStringLiteral("to"),
    };
    // The finder walks `text` while the edits go to `result`; each edit must keep the length, or
    // the finder's positions would no longer fit.
    QString result = text;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end != -1; start = end, end = finder.toNextBoundary()) {
        const QStringView word = QStringView(text).mid(start, end - start);
        // The finder also reports the stretches of blanks and punctuation between words; these
        // hold no letter or digit and are passed over.
        const bool isWord = std::any_of(word.begin(), word.end(), [](QChar c) { return c.isLetterOrNumber(); });
        if (!isWord)
            continue;
        const QString lower = word.toString().toLower();
        if (minorWords.contains(lower)) {
            result.replace(start, word.size(), lower);
            continue;
        }
        // One unit that is not a lower-case letter, such as the digit in "mp3" or the capital in
        // "iPhone", keeps the word as written.
        const bool allLower = std::all_of(word.begin(), word.end(), [](QChar c) { return c.isLower(); });
        if (allLower) {
            const QString first = QString(word[0]).toUpper();
            // An upper-case form of another length would shift the later positions; keep such words.
            if (first.size() == 1)
                result[start] = first[0];
        }
    }
    return result;
}

QString stringByResolvingCamelCase(const QString& text)
{
    QString result;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        // Only a lower-case letter before the capital makes a split, so "parseURL" becomes "parse
        // URL" and the capitals stay together.
        if (c >= u'A' && c <= u'Z' && i > 0 && text[i - 1] >= u'a' && text[i - 1] <= u'z') {
            // `result` stays null until the first split, then takes over everything before it. For
            // "fooBar" that is "foo" at i = 3; a text without a split is never copied.
            if (result.isNull())
                result = text.left(i);
            result += QLatin1Char(' ');
        }
        if (!result.isNull())
            result += QChar(c);
    }
    return result.isNull() ? text : result;
}

namespace {

// Equal units counted from the starts of both ranges, or from their ends.
Index commonLength(
    QStringView text, QStringView other, StringSearchOptions options, Range range, Range otherRange, bool fromEnd)
{
    // This comes before the range checks, so with a null `other` even ranges outside the texts
    // give 0 and do not throw.
    if (other.isNull())
        return 0;
    checkRange(range, text.size());
    checkRange(otherRange, other.size());
    const bool ci = options.testFlag(StringSearchOption::CaseInsensitive);
    const Index n = std::min(range.length, otherRange.length);
    for (Index k = 0; k < n; ++k) {
        // Counting from the end, k = 0 is the last unit of each range and k grows towards the
        // front.
        const QChar a = text[fromEnd ? range.end() - 1 - k : range.location + k];
        const QChar b = other[fromEnd ? otherRange.end() - 1 - k : otherRange.location + k];
        // Case is folded unit by unit, so letters whose other case has a different length, such as
        // "ß" and "SS", do not match.
        if (a != b && !(ci && a.toLower() == b.toLower()))
            return k;
    }
    return n;
}

} // namespace

Index lengthOfCommonPrefixWithString(
    QStringView text, QStringView other, StringSearchOptions options, Range range, Range otherRange)
{
    return commonLength(text, other, options, range, otherRange, false);
}

Index lengthOfCommonSuffixWithString(
    QStringView text, QStringView other, StringSearchOptions options, Range range, Range otherRange)
{
    return commonLength(text, other, options, range, otherRange, true);
}

QString commonSuffixWithString(const QString& text, QStringView other, StringSearchOptions options)
{
    const Index k = lengthOfCommonSuffixWithString(
        text, other.isNull() ? QStringView(u"") : other, options, Range { 0, text.size() }, Range { 0, other.size() });
    // The units come from `text`, so its case wins: "FooBAR" and "xbar" compared without case give
    // "BAR".
    return text.right(k);
}

QString uniqueNumberedStringWithUsedStrings(const QString& text, const QStringList& used)
{
    // The lookup runs once per candidate, and a set spares walking the whole list each time.
    const QSet<QString> usedSet(used.begin(), used.end());
    return uniqueNumberedStringWithUsedStrings(text, [&usedSet](const QString& s) { return usedSet.contains(s); });
}

// Tries candidates until `isUsed` refuses one, so the predicate must return false at some point or
// the loop does not end. Each round numbers on from the previous candidate: with "file1" and
// "file1 2" both used, the result is "file1 3".
QString uniqueNumberedStringWithUsedStrings(const QString& text, const std::function<bool(const QString&)>& isUsed)
{
    QString candidate = text;
    while (isUsed(candidate)) {
        qsizetype digitsStart = candidate.size();
        while (digitsStart > 0 && candidate[digitsStart - 1].isDigit())
            --digitsStart;
        // Non-ASCII decimal digits count by their value; a number too large for 64 bits counts as none,
        // so the name gets " 2" rather than wrapping round to a used one.
        qint64 value = 0;
        for (qsizetype i = digitsStart; i < candidate.size(); ++i) {
            const int digit = candidate[i].digitValue();
            // The extra 1 leaves room for the value + 1 formed below.
            if (value > (std::numeric_limits<qint64>::max() - 1 - digit) / 10) {
                value = 0;
                break;
            }
            value = value * 10 + digit;
        }
        if (value == 0 || value == 1)
            candidate += QStringLiteral(" 2");
        else
            candidate = candidate.left(digitsStart) + stringWithInteger(value + 1);
    }
    return candidate;
}

namespace {

// Fills the result from the front while reading the source from its end. Each source unit is
// written exactly once, so `out` ends at n and no uninitialized unit remains.
QString reversed(const QString& text, bool mirror)
{
    const qsizetype n = text.size();
    QString result(n, Qt::Uninitialized);
    const QChar* source = text.constData();
    QChar* target = result.data();
    qsizetype out = 0;
    for (qsizetype i = n - 1; i >= 0; --i) {
        // Both halves are written in their old order and the index steps over the high one;
        // reversing them would leave two unpaired surrogates. An unpaired surrogate goes on as an
        // ordinary unit.
        if (source[i].isLowSurrogate() && i > 0 && source[i - 1].isHighSurrogate()) {
            target[out++] = source[i - 1];
            target[out++] = source[i];
            --i;
            continue;
        }
        QChar c = source[i];
        // Reversal alone would leave brackets facing the wrong way: "(a[b" gives "b]a)" here,
        // which closes what the source opened.
        if (mirror) {
            switch (c.unicode()) {
            case u'(':
                c = u')';
                break;
            case u')':
                c = u'(';
                break;
            case u'[':
                c = u']';
                break;
            case u']':
                c = u'[';
                break;
            case u'{':
                c = u'}';
                break;
            case u'}':
                c = u'{';
                break;
            case u'<':
                c = u'>';
                break;
            case u'>':
                c = u'<';
                break;
            default:
                break;
            }
        }
        target[out++] = c;
    }
    return result;
}

} // namespace

QString reversedString(const QString& text)
{
    return text.size() < 2 ? text : reversed(text, false);
}

QString reversedAndMirroredString(const QString& text)
{
    // No shortcut for short texts as above, since a single "(" must still become ")".
    return reversed(text, true);
}

// Copies the text while collapsing runs, and notes in `changed` whether the copy differs. Without
// `includingNewlines` a line break is an ordinary unit, so blanks on either side of it are inner
// runs and shrink to one each.
void trimAndNormalizeWhitespaceIncludingNewlines(QString& text, bool includingNewlines)
{
    const auto isWhite = [includingNewlines](QChar c) {
        return c == u' ' || c == u'\t' || (includingNewlines && (c == u'\n' || c == u'\r'));
    };
    const QStringView source = text; // reading through the view keeps the string from detaching
    QString result;
    result.reserve(source.size());
    bool changed = false;
    const qsizetype n = source.size();
    for (qsizetype i = 0; i < n;) {
        if (!isWhite(source[i])) {
            result += source[i++];
            continue;
        }
        const qsizetype start = i;
        while (i < n && isWhite(source[i]))
            ++i;
        // A run at either end adds nothing to the result; a text of white space alone therefore
        // becomes empty.
        if (start == 0 || i == n) {
            // Example: " a\t b " drops its first and last run and turns the tab and blank into one
            // blank, giving "a b".
            changed = true;
        } else if (i - start == 1 && source[start] == u' ') {
            result += QLatin1Char(' ');
        } else {
            // This covers a single tab or line break too: the length stays the same, but the text
            // still has to be written back.
            result += QLatin1Char(' ');
            changed = true;
        }
    }
    if (changed)
        text = result;
}

} // namespace qv

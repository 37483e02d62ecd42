/*
 * Splits command-line text into words, finds quoted parts, and converts strings into and out of
 * escaped forms. The splitting and quote-finding functions go from left to right and report a
 * quote left open; the escaping functions leave any surrounding quotes to the caller. Decoding
 * rewrites many escape styles, pass by pass, into those JSON knows, then lets Qt's JSON parser do
 * the final reading and falls back to the original text if that fails. The functions keep no state
 * between calls and return new values instead of changing the text they are given.
 */
#include "foundation/shell_words.h"

#include "foundation/character_set.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <functional>

namespace qv {

// Counts the escape characters directly before the index: an odd run escapes the character, an
// even run is made of escaped pairs. With one backslash before a quote the quote is escaped; with
// two it is not.
bool charEscapedAtIndex(QStringView text, Index index, char escapeChar)
{
    // The first character has nothing before it, and an escape character outside ASCII is never
    // matched.
    if (index <= 0 || index >= text.size() || static_cast<unsigned char>(escapeChar) > 0x7F)
        return false;
    Index run = 0;
    for (Index i = index - 1; i >= 0 && text[i] == QLatin1Char(escapeChar); --i)
        ++run;
    return run % 2 == 1;
}

namespace {

// Text that is all whitespace gives an empty string, because start then meets end.
QString trimmedOfWhitespace(const QString& word)
{
    const CharacterSet& white = CharacterSet::whitespaceCharacterSet();
    qsizetype start = 0;
    qsizetype end = word.size();
    while (start < end && white.contains(word[start].unicode()))
        ++start;
    while (end > start && white.contains(word[end - 1].unicode()))
        --end;
    return word.mid(start, end - start);
}

} // namespace

// Splits at unescaped spaces, tabs and quotes. For example, ls -l "my dir" gives ls, -l and my
// dir. A quote also ends the word before it, so a"b c"d gives three words: a, b c and d.
// `unclosedQuote` is written only when a quote is still open at the end, so the caller must
// initialize it.
QStringList argumentsArrayWithUnclosedQuote(const QString& text, QChar* unclosedQuote)
{
    QStringList arguments;
    QString word;
    QChar open;
    // Drops empty words, so repeated spaces and an empty pair of quotes add nothing. Whitespace at
    // the ends goes even when it was quoted or escaped.
    const auto finishWord = [&] {
        const QString trimmed = trimmedOfWhitespace(word);
        if (!trimmed.isEmpty())
            arguments << trimmed;
        word.clear();
    };
    const auto isStop = [](QChar c) { return c == u' ' || c == u'\t' || c == u'"' || c == u'\'' || c == u'\\'; };
    const qsizetype n = text.size();
    qsizetype i = 0;
    for (;;) {
        // Ordinary characters are copied as one run up to the next character that may have a
        // meaning.
        qsizetype j = i;
        while (j < n && !isStop(text[j]))
            ++j;
        word += QStringView(text).mid(i, j - i);
        if (j == n) {
            finishWord();
            if (!open.isNull() && unclosedQuote)
                *unclosedQuote = open;
            return arguments;
        }
        const QChar c = text[j];
        if (charEscapedAtIndex(text, j)) {
            word += c;
        } else if (c == u' ' || c == u'\t') {
            if (open.isNull())
                finishWord();
            else
                word += c;
        } else if (c == u'"' || c == u'\'') {
            // Only the same kind of quote closes; the other kind is ordinary text inside. A null
            // `open` stands for no open quote.
            if (c == open) {
                finishWord();
                open = QChar();
            } else if (!open.isNull()) {
                word += c;
            } else {
                finishWord();
                open = c;
            }
        }
        // An unescaped backslash only escapes the next character.
        i = j + 1;
    }
}

// Each range covers the text between the quotes, without them: a "b c" d gives start 3 and length
// 3. `unclosedQuote` is left as it was when every quote is closed.
QList<Range> quotedRangesWithUnclosedQuote(QStringView text, QChar& unclosedQuote)
{
    QList<Range> ranges;
    bool escaped = false;
    bool inDouble = false;
    bool inSingle = false;
    Index start = 0;
    for (Index i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // Toggling makes a pair of backslashes cancel out; the early continue keeps the state for
        // the next character, where any other character resets it.
        if (c == u'\\') {
            escaped = !escaped;
            continue;
        }
        if (c == u'"' && !escaped && !inSingle) {
            if (inDouble)
                ranges.append({ start, i - start });
            else
                start = i + 1;
            inDouble = !inDouble;
        } else if (c == u'\'' && !escaped && !inDouble) {
            if (inSingle)
                ranges.append({ start, i - start });
            else
                start = i + 1;
            inSingle = !inSingle;
        }
        escaped = false;
    }
    // An open quote's range runs to the end of the text: 'ab gives start 1 and length 2. At most
    // one of the two flags can be set, as neither kind opens inside the other.
    if (inDouble || inSingle) {
        ranges.append({ start, text.size() - start });
        unclosedQuote = inDouble ? QChar(u'"') : QChar(u'\'');
    }
    return ranges;
}

// The result belongs between single quotes in a shell command. Each quote closes the string, adds
// an escaped quote and reopens it, so it's becomes it'\''s.
QString stringByEscapingSingleQuotesInShellCommand(const QString& text)
{
    QString result = text;
    return result.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
}

// Works in one pass over the input, so the backslashes it adds are not escaped again. Both kinds
// of quote are escaped, though the caller wraps the result in single ones.
QString stringByEscapingSingleQuotedJavaScriptString(const QString& text)
{
    QString result;
    result.reserve(text.size() + 8);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        switch (c) {
        case u'\\':
            result += QLatin1String("\\\\");
            break;
        case u'\'':
            result += QLatin1String("\\'");
            break;
        case u'"':
            result += QLatin1String("\\\"");
            break;
        case u'\n':
            result += QLatin1String("\\n");
            break;
        case u'\r':
            result += QLatin1String("\\r");
            break;
        case u'\t':
            result += QLatin1String("\\t");
            break;
        case u'\b':
            result += QLatin1String("\\b");
            break;
        case u'\f':
            result += QLatin1String("\\f");
            break;
        case u'/':
            // "</script>" inside an inline script would end the script element.
            result += i > 0 && text[i - 1] == u'<' ? QLatin1String("\\/") : QLatin1String("/");
            break;
        default:
            if (c < 0x20 || c == 0x2028 || c == 0x2029)
                result += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
            else
                result += QChar(c);
        }
    }
    return result;
}

// Backslashes are escaped even when not listed. List each other character once, because every
// listing adds one more backslash before it.
QString stringByEscapingCharacters(const QString& text, QStringView characters)
{
    QString result = text;
    // This must come first; done later, it would double the backslashes that the loop adds.
    result.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    for (QChar c : characters)
        if (c != u'\\')
            result.replace(c, QString(QLatin1Char('\\')) + c);
    return result;
}

// ===== Decoding backslash escapes =====

namespace {

bool isHex(QChar c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

QString unicodeEscape(uint value)
{
    return QStringLiteral("\\u%1").arg(value, 4, 16, QLatin1Char('0'));
}

QString codePointEscape(uint code)
{
    if (QChar::requiresSurrogates(code))
        return unicodeEscape(QChar::highSurrogate(code)) + unicodeEscape(QChar::lowSurrogate(code));
    return unicodeEscape(code);
}

QString octalStyleEscape(uint value)
{
    return QStringLiteral("\\u00%1").arg(value, 2, 16, QLatin1Char('0'));
}

// One pass of the rewrite. `match` looks at the text at a backslash and returns the length it covers
// (0 for no match) and sets its replacement. A match whose backslash is itself escaped, in the text as
// rewritten so far, is kept as it is.
QString rewritePass(const QString& text, const std::function<qsizetype(QStringView, QString&)>& match)
{
    QString out;
    out.reserve(text.size());
    const QStringView view = text;
    qsizetype i = 0;
    while (i < view.size()) {
        if (view[i] != u'\\') {
            out += view[i++];
            continue;
        }
        QString replacement;
        const qsizetype length = match(view.mid(i), replacement);
        if (length == 0) {
            // Only the backslash is copied, so the next character is looked at afresh and may
            // itself begin a match.
            out += view[i++];
            continue;
        }
        // The run is counted in `out`, since earlier replacements decide what escapes this
        // backslash. For \\x41 the first backslash is already there, the run is 1, and \x41 stays
        // as text.
        qsizetype run = 0;
        for (qsizetype k = out.size() - 1; k >= 0 && out[k] == u'\\'; --k)
            ++run;
        out += run % 2 ? view.mid(i, length) : QStringView(replacement);
        i += length;
    }
    return out;
}

// Stops at the end of the text, at a non-hex character or after `max` digits, so callers need no
// bounds check of their own.
qsizetype hexRun(QStringView s, qsizetype from, qsizetype max)
{
    qsizetype k = from;
    while (k < s.size() && k - from < max && isHex(s[k]))
        ++k;
    return k - from;
}

// The passes share one string, each reading what the one before wrote. The first doubles the
// backslash of unknown escapes, so that later passes and the JSON parser take it as a literal
// character.
QString rewrittenAsJsonBody(const QString& text)
{
    // Simple escapes: a backslash stays literal unless JSON or a later pass knows its escape.
    QString s = rewritePass(text, [](QStringView m, QString& r) -> qsizetype {
        if (m.size() < 2)
            return 0;
        const QChar c = m[1];
        // These are left alone because JSON reads them itself or a later pass rewrites them.
        if (c == u'"' || c == u'b' || c == u'f' || c == u'n' || c == u'r' || c == u't' || c == u'x' || c == u'u'
            || c == u'U' || c == u'c' || (c >= u'0' && c <= u'9'))
            return 0;
        // A surrogate pair after the backslash is taken whole, so the replacement never splits it.
        const qsizetype length = c.isHighSurrogate() && m.size() > 2 && m[2].isLowSurrogate() ? 3 : 2;
        if (c == u'\\')
            r = m.left(2).toString();
        else if (c == u'a')
            r = QChar(0x07);
        else if (c == u'e')
            r = QChar(0x1B);
        else if (c == u'v')
            r = QChar(0x0B);
        else
            r = QLatin1Char('\\') + m.left(length).toString();
        return length;
    });
    // \x{H..} and \u{H..}: any code point, written as the \u form (a surrogate pair beyond U+FFFF, where
    // merely dropping the braces would split the digits after the fourth off as text).
    s = rewritePass(s, [](QStringView m, QString& r) -> qsizetype {
        if (m.size() < 4 || (m[1] != u'u' && m[1] != u'x') || m[2] != u'{')
            return 0;
        const qsizetype digits = hexRun(m, 3, m.size());
        if (digits == 0 || 3 + digits >= m.size() || m[3 + digits] != u'}')
            return 0;
        bool ok = false;
        // Eight hex digits are the most that fit a 32-bit uint. Longer runs, and values beyond the
        // last code point U+10FFFF, do not match.
        const uint code = digits <= 8 ? m.mid(3, digits).toUInt(&ok, 16) : 0;
        if (!ok || code > 0x10FFFF)
            return 0;
        r = codePointEscape(code);
        // The 4 counts the backslash, the letter and both braces, so \x{1F600} covers 9
        // characters.
        return 4 + digits;
    });
    // \xH to \xHHHH become \uHHHH.
    s = rewritePass(s, [](QStringView m, QString& r) -> qsizetype {
        if (m.size() < 3 || m[1] != u'x')
            return 0;
        const qsizetype digits = hexRun(m, 2, 4);
        if (digits == 0)
            return 0;
        r = QStringLiteral("\\u") + QString(4 - digits, QLatin1Char('0')) + m.mid(2, digits).toString();
        return 2 + digits;
    });
    // Octal \N to \NNN, read up to the first 8 or 9.
    s = rewritePass(s, [](QStringView m, QString& r) -> qsizetype {
        qsizetype digits = 0;
        while (digits < 3 && 1 + digits < m.size() && m[1 + digits] >= u'0' && m[1 + digits] <= u'9')
            ++digits;
        if (digits == 0)
            return 0;
        // \101 gives 1*64 + 0*8 + 1 = 65, the letter A. In \18 the value stops at 1, yet both
        // digits are consumed.
        uint value = 0;
        for (qsizetype k = 1; k <= digits && m[k] <= u'7'; ++k)
            value = value * 8 + uint(m[k].unicode() - u'0');
        r = octalStyleEscape(value);
        return 1 + digits;
    });
    // \UHHHHHHHH: one code point, as a surrogate pair beyond the Basic Multilingual Plane.
    s = rewritePass(s, [](QStringView m, QString& r) -> qsizetype {
        // Exactly eight digits are required; with fewer the text is left as it stands.
        if (m.size() < 10 || m[1] != u'U' || hexRun(m, 2, 8) != 8)
            return 0;
        bool ok = false;
        const uint code = m.mid(2, 8).toUInt(&ok, 16);
        if (!ok || code > 0x10FFFF)
            return 0;
        r = codePointEscape(code);
        return 10;
    });
    // \cX: a control character.
    s = rewritePass(s, [](QStringView m, QString& r) -> qsizetype {
        if (m.size() < 3 || m[1] != u'c' || m[2] < u'A' || m[2] > u'Z')
            return 0;
        r = octalStyleEscape(uint(m[2].unicode() - 64));
        return 3;
    });

    // Quotes and control characters that no backslash escapes are made JSON-safe.
    QString body;
    body.reserve(s.size());
    // Tracks whether an odd number of backslashes comes right before the current character. An
    // already escaped quote must not get another backslash, which would end the JSON string early.
    bool escaped = false;
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s[i];
        if (c == u'\\') {
            body += c;
            if (i == s.size() - 1)
                break;
            escaped = !escaped;
            continue;
        }
        if (!escaped && c == u'"')
            body += QLatin1Char('\\');
        if (!escaped && c.unicode() < 0x20)
            body += octalStyleEscape(c.unicode());
        else
            body += c;
        escaped = false;
    }
    return body;
}

} // namespace

QString stringByUnescapingBackslashEscapes(const QString& text)
{
    const QString body = rewrittenAsJsonBody(text);
    QJsonParseError error;
    // The array wrapper gives the parser a document to read, with the string as its only element.
    const QJsonDocument document
        = QJsonDocument::fromJson(QByteArray("[\"") + body.toUtf8() + QByteArray("\"]"), &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return text;
    const QJsonArray array = document.array();
    if (array.size() != 1 || !array.first().isString())
        return text;
    return array.first().toString();
}

// Removes sequences in place and searches on from the same position. The flag is set when the text
// ends inside a sequence, which tells a caller reading in chunks that more may follow.
QString stringByRemovingANSIEscapeSequences(const QString& text, bool* endsWithIncompleteSequence)
{
    if (endsWithIncompleteSequence)
        *endsWithIncompleteSequence = false;
    constexpr char16_t Escape = 0x1B;
    qsizetype p = text.indexOf(QChar(Escape));
    if (p < 0)
        return text;
    QString w = text;
    const auto incomplete = [&] {
        if (endsWithIncompleteSequence)
            *endsWithIncompleteSequence = true;
    };
    const auto isFinal = [](QChar c) { return c.unicode() >= 0x40 && c.unicode() <= 0x7E; };
    while (p >= 0) {
        // An escape character at the very end has nothing after it to tell its kind, so it is
        // dropped and reported.
        if (p == w.size() - 1) {
            incomplete();
            w.truncate(p);
            return w;
        }
        if (w[p + 1] == u'[') {
            // Parameters run up to the first character from 0x40 to 0x7E, which ends the sequence.
            // For ESC[31m that is the m, and five characters are removed.
            qsizetype end = p + 2;
            while (end < w.size() && !isFinal(w[end]))
                ++end;
            if (end < w.size()) {
                w.remove(p, end - p + 1);
            } else {
                // Without a final character only ESC and the bracket go; the parameters stay in
                // the result as text.
                incomplete();
                w.remove(p, 2);
            }
        } else {
            // A two-character sequence goes as a whole. If the next character cannot end one, only
            // ESC is removed and that character is kept.
            w.remove(p, isFinal(w[p + 1]) ? 2 : 1);
        }
        // The removal moved the following text to p, so searching from p + 1 would miss an escape
        // that came directly after.
        p = w.indexOf(QChar(Escape), p);
    }
    return w;
}

} // namespace qv

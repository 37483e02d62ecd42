/*
 * Decides from a pattern's text alone, without running a search, whether a match could contain one
 * given ASCII character. A PatternReader walks the pattern once from left to right, and mayMatch()
 * asks literal(), escape() or characterClass() about each item, stopping at the first one outside
 * look-around that may match. The readers share one position, so each has to consume exactly its
 * own item or the next one starts in the wrong place. Whatever cannot be worked out counts as a
 * possible match, and false is given only after the whole pattern was read.
 */
#include "foundation/detail/pattern_character_test.h"

#include <vector>

namespace qv::detail {

namespace {

bool isAsciiDigit(char16_t ch)
{
    return ch >= '0' && ch <= '9';
}
bool isAsciiUpper(char16_t ch)
{
    return ch >= 'A' && ch <= 'Z';
}
bool isAsciiLower(char16_t ch)
{
    return ch >= 'a' && ch <= 'z';
}
bool isAsciiLetter(char16_t ch)
{
    return isAsciiUpper(ch) || isAsciiLower(ch);
}
bool isAsciiWord(char16_t ch)
{
    return isAsciiLetter(ch) || isAsciiDigit(ch) || ch == '_';
}
bool isHexDigit(char16_t ch)
{
    return isAsciiDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
}
bool isAsciiSpace(char16_t ch)
{
    // The range from \t to \r covers codes 9 to 13: tab, line feed, vertical tab, form feed and
    // carriage return.
    return ch == ' ' || (ch >= '\t' && ch <= '\r');
}
// ASCII cases lie 32 apart, so 'K' (75) gives 'k' (107) and the reverse. Anything but an ASCII
// letter comes back unchanged.
char16_t otherCase(char16_t ch)
{
    if (isAsciiUpper(ch))
        return ch + ('a' - 'A');
    if (isAsciiLower(ch))
        return ch - ('a' - 'A');
    return ch;
}

// What a piece of a pattern says about the character: whether it may match it, and whether it
// certainly does. Negation swaps the two, which keeps the answer conservative.
struct Answer {
    // With both members false, a default Answer is a definite no; zero-width escapes and
    // mismatched literals return it.
    bool may = false;
    bool must = false;

    static Answer exactly(bool matches) { return { matches, matches }; }
    static Answer unknown() { return { true, false }; }
    // Unknown stays unknown, as { true, false } becomes { !false, !true }. With `may` alone,
    // negating an uncertain item would rule the character out.
    Answer negated() const { return { !must, !may }; }
};

// The options in force at the current position. They are saved as a whole when a group opens, so
// that its end can undo every change made inside.
struct Flags {
    bool ignoreCase = false;
    bool extend = false;
    bool multiline = false;
};

// Good for one question: the position and the flags move on during mayMatch() and are not reset.
class PatternReader {
public:
    PatternReader(QStringView pattern, Flags flags, char16_t c)
        : m_pattern(pattern)
        , m_flags(flags)
        , m_c(c)
    {
    }

    // Alternation and repetition are not followed, because one item that may match is enough,
    // whichever branch holds it. For "a|[0-9]+" and '5', the literal says no, "|" is skipped and
    // the class says yes, so the answer is true before "+" is read.
    bool mayMatch()
    {
        struct Group {
            Flags saved;
            bool lookAround = false;
        };
        std::vector<Group> groups;
        // A count, since look-arounds nest: in "(?=a(?!b)c)" the inner ")" must not end the outer
        // one.
        int lookAroundDepth = 0;

        while (!atEnd()) {
            const char16_t ch = next();
            // Applies between items only. Inside a class, characterClass() reads the characters
            // itself, so a space there still counts.
            if (m_flags.extend && isAsciiSpace(ch))
                continue;
            if (m_flags.extend && ch == '#') {
                while (!atEnd() && next() != '\n') { }
                continue;
            }
            Answer answer;
            switch (ch) {
            case '\\':
                answer = escape(false);
                break;
            case '[':
                answer = characterClass();
                break;
            case '.':
                answer = Answer::exactly(m_c != '\n' || m_flags.multiline);
                break;
            // None of these consumes a character. A quantifier needs no look back, as the item
            // before it has already been judged.
            case '|':
            case '*':
            case '+':
            case '?':
            case '^':
            case '$':
                continue;
            case '{':
                if (skipInterval())
                    continue;
                answer = literal(ch);
                break;
            case ')':
                if (groups.empty())
                    return true;
                // Also ends an unscoped "(?i)" that was met inside the group.
                m_flags = groups.back().saved;
                if (groups.back().lookAround)
                    --lookAroundDepth;
                groups.pop_back();
                continue;
            case '(': {
                // Saved before any option is read, so that the ")" of "(?i:a)b" brings back the
                // outer flags for `b`.
                Group group { m_flags, false };
                if (peek() == '*')
                    return true; // callouts and verbs: not worth knowing
                if (peek() == '?') {
                    ++m_pos;
                    // When the pattern ends after "(?", kind is 0. The last branch then steps back
                    // onto the "?", readOptions() rejects it and the answer is true.
                    const char16_t kind = atEnd() ? 0 : next();
                    if (kind == '#') {
                        // The closing parenthesis is consumed here, so no group is pushed for it.
                        while (!atEnd() && next() != ')') { }
                        continue;
                    }
                    if (kind == '=' || kind == '!') {
                        group.lookAround = true;
                    } else if (kind == '<' && (peek() == '=' || peek() == '!')) {
                        // Look-behind has to be told apart before the next branch, which would
                        // take "(?<=" for the start of a group name.
                        ++m_pos;
                        group.lookAround = true;
                    } else if (kind == '<' || kind == '\'') {
                        const char16_t close = kind == '<' ? '>' : '\'';
                        // The name must be skipped, or its letters would be judged as literals of
                        // the pattern.
                        while (!atEnd() && next() != close) { }
                    } else if (kind == ':' || kind == '>') {
                    } else {
                        // Steps back so that readOptions() sees this character as its first
                        // option.
                        --m_pos;
                        bool scoped = false;
                        if (!readOptions(&scoped))
                            return true;
                        if (!scoped)
                            continue; // "(?i)" holds to the end of the enclosing group
                    }
                }
                if (group.lookAround)
                    ++lookAroundDepth;
                groups.push_back(group);
                continue;
            }
            default:
                answer = literal(ch);
                break;
            }
            if (m_unsure && lookAroundDepth == 0)
                return true;
            m_unsure = false;
            // Items in a look-around are still read, to find where they end, but their answers are
            // dropped.
            if (answer.may && lookAroundDepth == 0)
                return true;
        }
        // Groups left open mean that the parentheses did not balance, so the walk has ruled
        // nothing out.
        return !groups.empty();
    }

private:
    bool atEnd() const { return m_pos >= m_pattern.size(); }
    char16_t next() { return m_pattern[m_pos++].unicode(); }
    char16_t peek(qsizetype ahead = 0) const
    {
        // Past the end this gives 0, so a comparison with a syntax character simply fails there.
        return m_pos + ahead < m_pattern.size() ? m_pattern[m_pos + ahead].unicode() : char16_t(0);
    }

    Answer literal(char16_t ch) const
    {
        if (ch == m_c)
            return Answer::exactly(true);
        if (m_flags.ignoreCase && isAsciiLetter(m_c)) {
            // Case folding reaches ASCII letters from a few other characters (the Kelvin sign, the
            // long s, ligatures); any non-ASCII character is taken to be one of them.
            if (otherCase(ch) == m_c || ch > 127)
                return Answer::unknown();
        }
        return {};
    }

    // A character written as an escape; remembered for ranges in classes.
    Answer codePoint(char32_t value)
    {
        m_lastCode = value;
        // Codes above 0xFFFF are passed on as 0xFFFF, which cannot equal an ASCII character but
        // still counts as non-ASCII when case is ignored. m_lastCode keeps the full value.
        return literal(value > 0xFFFF ? char16_t(0xFFFF) : static_cast<char16_t>(value));
    }

    // Reads up to `maxDigits` digits of `base`; false when there are none.
    bool number(int base, int maxDigits, char32_t* value)
    {
        // Stored in `value` even when no digit follows, so a bare "\x" yields code 0.
        char32_t result = 0;
        int digits = 0;
        while (digits < maxDigits && !atEnd()) {
            const char16_t ch = peek();
            int digit;
            if (isAsciiDigit(ch))
                digit = ch - '0';
            else if (ch >= 'a' && ch <= 'f')
                digit = ch - 'a' + 10;
            else if (ch >= 'A' && ch <= 'F')
                digit = ch - 'A' + 10;
            else
                break;
            // Stops without consuming the digit: "\08" is code 0, and the `8` is read next as a
            // literal.
            if (digit >= base)
                break;
            // In base 16, "41" gives 4, then 4 * 16 + 1 = 65, the letter A.
            result = result * base + digit;
            ++digits;
            ++m_pos;
        }
        *value = result;
        return digits > 0;
    }

    // "{digits}" after \x, \o: false (and the rest left unread) when it is not just that.
    bool bracedNumber(int base, char32_t* value)
    {
        if (peek() != '{')
            return false;
        ++m_pos;
        if (!number(base, 11, value) || peek() != '}')
            return false;
        ++m_pos;
        return true;
    }

    void skipBraced()
    {
        if (peek() != '{' && peek() != '<' && peek() != '\'')
            return;
        const char16_t close = peek() == '{' ? '}' : peek() == '<' ? '>' : '\'';
        while (!atEnd() && next() != close) { }
    }

    // The escape after a backslash. Anchors and other zero-width escapes answer "no"; whatever is
    // not understood answers "unknown".
    Answer escape(bool inClass)
    {
        if (atEnd())
            return Answer::unknown();
        const char16_t e = next();
        const char16_t c = m_c;
        char32_t value = 0;
        switch (e) {
        case 'A':
        case 'z':
        case 'Z':
        case 'B':
        case 'G':
        case 'K':
        case 'y':
        case 'Y':
            return inClass ? Answer::unknown() : Answer {};
        case 'b':
            // Outside a class this is a word boundary, inside one it is the backspace character.
            return inClass ? codePoint(0x08) : Answer {};
        case 'd':
            return Answer::exactly(isAsciiDigit(c));
        case 'D':
            return Answer::exactly(!isAsciiDigit(c));
        case 'w':
            return Answer::exactly(isAsciiWord(c));
        case 'W':
            return Answer::exactly(!isAsciiWord(c));
        case 's':
            return Answer::exactly(isAsciiSpace(c));
        case 'S':
            return Answer::exactly(!isAsciiSpace(c));
        case 'h':
            return Answer::exactly(isHexDigit(c));
        case 'H':
            return Answer::exactly(!isHexDigit(c));
        case 'N':
            return Answer::exactly(c != '\n');
        case 'O':
        case 'X':
            return Answer::exactly(true);
        case 'R':
            return Answer::exactly(c >= '\n' && c <= '\r');
        case 'p':
        case 'P':
        case 'k':
        case 'g':
            // The delimited name is consumed although the answer is already unknown, because a
            // class or a look-around reads on behind it.
            skipBraced();
            return Answer::unknown();
        case 't':
            return codePoint('\t');
        case 'n':
            return codePoint('\n');
        case 'r':
            return codePoint('\r');
        case 'f':
            return codePoint('\f');
        case 'v':
            return codePoint('\v');
        case 'a':
            return codePoint(0x07);
        case 'e':
            return codePoint(0x1B);
        case '0':
            // Up to two octal digits follow the zero: "\012" gives 1 * 8 + 2 = 10, the newline.
            number(8, 2, &value);
            return codePoint(value);
        case 'x':
            if (peek() == '{')
                return bracedNumber(16, &value) ? codePoint(value) : Answer::unknown();
            number(16, 2, &value);
            return codePoint(value);
        case 'u': {
            const qsizetype start = m_pos;
            // number() accepts fewer digits than the maximum, so the distance moved is checked to
            // insist on four.
            if (number(16, 4, &value) && m_pos - start == 4)
                return codePoint(value);
            return Answer::unknown();
        }
        case 'o':
            return bracedNumber(8, &value) ? codePoint(value) : Answer::unknown();
        case 'c':
            if (atEnd())
                return Answer::unknown();
            // Keeps the low five bits: "\cA" is 0x41 & 0x1F = 1.
            return codePoint(next() & 0x1F);
        case 'C':
            if (peek() != '-' || m_pos + 1 >= m_pattern.size())
                return Answer::unknown();
            // Passes the "-" and the character after it together, which leaves that character at
            // m_pos - 1.
            m_pos += 2;
            return codePoint(m_pattern[m_pos - 1].unicode() & 0x1F);
        default:
            break;
        }
        if (isAsciiDigit(e) || isAsciiLetter(e))
            return Answer::unknown(); // back-references, octal codes, escapes this reader does not know
        return codePoint(e);
    }

    // "[:name:]" inside a class, at the first "[".
    bool posixBracket(Answer* answer)
    {
        // Nothing is consumed when this returns false, so characterClass() can read the same text
        // as a nested class.
        if (peek() != ':')
            return false;
        const qsizetype close = m_pattern.indexOf(u":]", m_pos + 1);
        if (close < 0)
            return false;
        QStringView name = m_pattern.sliced(m_pos + 1, close - m_pos - 1);
        const bool negated = name.startsWith(u'^');
        if (negated)
            name = name.sliced(1);
        m_pos = close + 2;
        const char16_t c = m_c;
        // Stays as it is for a name not listed below, and negating it changes nothing.
        Answer result = Answer::unknown();
        if (name == u"alnum")
            result = Answer::exactly(isAsciiLetter(c) || isAsciiDigit(c));
        else if (name == u"alpha")
            result = Answer::exactly(isAsciiLetter(c));
        else if (name == u"ascii")
            result = Answer::exactly(c < 128);
        else if (name == u"blank")
            result = Answer::exactly(c == ' ' || c == '\t');
        else if (name == u"cntrl")
            result = Answer::exactly(c < 32 || c == 127);
        else if (name == u"digit")
            result = Answer::exactly(isAsciiDigit(c));
        else if (name == u"graph")
            result = Answer::exactly(c > 32 && c < 127);
        else if (name == u"print")
            result = Answer::exactly(c >= 32 && c < 127);
        else if (name == u"space")
            result = Answer::exactly(isAsciiSpace(c));
        else if (name == u"xdigit")
            result = Answer::exactly(isHexDigit(c));
        else if (name == u"word")
            result = Answer::exactly(isAsciiWord(c));
        else if (name == u"lower" || name == u"upper")
            result = m_flags.ignoreCase && isAsciiLetter(c)
                ? Answer::unknown()
                : Answer::exactly(name == u"lower" ? isAsciiLower(c) : isAsciiUpper(c));
        else if (name == u"punct")
            result = { c > 32 && c < 127 && !isAsciiWord(c), false };
        *answer = negated ? result.negated() : result;
        return true;
    }

    // One class item that stands for one character, for ranges: its code, or -1.
    struct ClassItem {
        Answer answer;
        long value = -1;
    };

    ClassItem classItem()
    {
        const char16_t ch = next();
        if (ch != '\\')
            return { literal(ch), ch };
        // Reset first, so that a set such as \d, which does not go through codePoint(), leaves -1
        // and cannot serve as the end of a range.
        m_lastCode = -1;
        const Answer answer = escape(true);
        return { answer, m_lastCode };
    }

    Answer range(long low, long high) const
    {
        if (low > high)
            return Answer::unknown(); // does not compile
        const char16_t c = m_c;
        if (c >= low && c <= high)
            return Answer::exactly(true);
        if (m_flags.ignoreCase && isAsciiLetter(c)) {
            // With "[a-z]" and 'K', code 75 lies outside 97 to 122 but 'k' (107) lies inside, so
            // the answer is unknown, not no. A range reaching past ASCII is treated likewise, in
            // line with literal().
            const char16_t other = otherCase(c);
            if ((other >= low && other <= high) || high > 127)
                return Answer::unknown();
        }
        return {};
    }

    // After "[": the class up to its "]".
    Answer characterClass()
    {
        const bool negated = peek() == '^';
        if (negated)
            ++m_pos;
        // A certain yes is neutral for "&&", as the certain no in `current` is for adding items.
        Answer intersection = Answer::exactly(true);
        Answer current;
        bool first = true;
        for (;;) {
            if (atEnd()) {
                m_unsure = true;
                return Answer::unknown();
            }
            const char16_t ch = peek();
            // A "]" right after "[" or "[^" is a member: "[]a]" holds both `]` and `a`.
            if (ch == ']' && !first) {
                ++m_pos;
                break;
            }
            first = false;
            if (ch == '&' && peek(1) == '&') {
                m_pos += 2;
                // In "[a-z&&[^aeiou]]" with 'e', the left part is a certain yes and the nested
                // class a certain no, so the two combine to no.
                intersection = { intersection.may && current.may, intersection.must && current.must };
                current = {};
                continue;
            }
            Answer item;
            if (ch == '[') {
                ++m_pos;
                if (!posixBracket(&item))
                    item = characterClass();
            } else {
                const ClassItem low = classItem();
                item = low.answer;
                // A "-" just before the closing bracket is a plain member, as in "[a-]"; the 0 is
                // what peek() gives past the end.
                if (peek() == '-' && peek(1) != ']' && peek(1) != 0) {
                    ++m_pos;
                    const ClassItem high = classItem();
                    item = low.value >= 0 && high.value >= 0 ? range(low.value, high.value) : Answer::unknown();
                }
            }
            current = { current.may || item.may, current.must || item.must };
        }
        const Answer result { intersection.may && current.may, intersection.must && current.must };
        // The "^" covers the whole class with all its "&&" parts, so it is applied last.
        return negated ? result.negated() : result;
    }

    // After "{": a repeat count such as {2}, {2,}, {,3}, {2,3} is skipped; false leaves "{" literal.
    bool skipInterval()
    {
        // A local index looks ahead, so m_pos is unmoved when the answer is false. "{,}" fails for
        // want of a digit.
        qsizetype i = m_pos;
        bool digits = false;
        while (i < m_pattern.size() && isAsciiDigit(m_pattern[i].unicode())) {
            ++i;
            digits = true;
        }
        if (i < m_pattern.size() && m_pattern[i] == ',') {
            ++i;
            while (i < m_pattern.size() && isAsciiDigit(m_pattern[i].unicode())) {
                ++i;
                digits = true;
            }
        }
        if (!digits || i >= m_pattern.size() || m_pattern[i] != '}')
            return false;
        m_pos = i + 1;
        return true;
    }

    // After "(?": option letters up to ")" (the rest of the group) or ":" (a scoped group, whose
    // outer flags the caller saved). False for anything unknown.
    bool readOptions(bool* scoped)
    {
        // A "-" switches off the letters after it: "(?i-m:" sets ignoreCase and clears multiline.
        bool on = true;
        while (!atEnd()) {
            const char16_t ch = next();
            switch (ch) {
            case '-':
                on = false;
                break;
            case 'i':
                m_flags.ignoreCase = on;
                break;
            case 'x':
                m_flags.extend = on;
                break;
            case 'm':
                m_flags.multiline = on;
                break;
            // Accepted and passed over without a change to m_flags.
            case 'W':
            case 'D':
            case 'S':
            case 'P':
            case 'a':
            case 'I':
            case 'L':
                break;
            case 'y':
                skipBraced();
                break;
            case ')':
                *scoped = false;
                return true;
            case ':':
                *scoped = true;
                return true;
            default:
                return false;
            }
        }
        return false;
    }

    // Only a view, so the pattern's text has to outlive the reader.
    QStringView m_pattern;
    qsizetype m_pos = 0;
    Flags m_flags;
    char16_t m_c;
    bool m_unsure = false; // the last item could not be read to its end
    // The code of the last escape that stood for a single character, handed from codePoint() to
    // classItem(); -1 when there was none.
    long m_lastCode = -1;
};

} // namespace

bool patternMayMatchCharacter(QStringView pattern, bool ignoreCase, bool extend, bool multiline, char16_t c)
{
    // The character tests above cover ASCII only, so nothing is ruled out for other characters.
    if (c > 127)
        return true;
    PatternReader reader(pattern, { ignoreCase, extend, multiline }, c);
    return reader.mayMatch();
}

} // namespace qv::detail

/*
 * Evaluates a textual expression against a map of values and keeps two results apart: std::nullopt
 * means that the text could not be evaluated, an invalid QVariant means nil. A cursor moves
 * through the text, and each operand is folded into an accumulator through combine(), without
 * operator precedence. Groups, bracketed messages, the right side of && and ||, and conditional
 * branches each get a fresh Evaluator on a slice of the same text, sharing the values by
 * reference. A failure in a part that is evaluated fails the whole expression.
 */
#include "preferences/logical_expression.h"

#include "platform/key_value_coding.h"
#include "platform/property_list.h"

#include <cmath>
#include <limits>

namespace qv::LogicalExpression {

namespace {

using Result = std::optional<QVariant>;

enum class Kind { Integer, Floating, Other };

Kind kindOf(const QVariant& value)
{
    // Nil counts as the integer 0, so nil + 5 gives 5; isNumber() still tells the two apart.
    if (!value.isValid())
        return Kind::Integer;
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float)
        return Kind::Floating;
    return PropertyList::isNumber(value) ? Kind::Integer : Kind::Other;
}

bool isNumber(const QVariant& value)
{
    return value.isValid() && kindOf(value) != Kind::Other;
}

// Keeps the 64 bits of an unsigned value, so 0xFFFFFFFFFFFFFFFF becomes -1. Nil gives 0.
qint64 integer(const QVariant& value)
{
    if (value.metaType().id() == QMetaType::ULongLong || value.metaType().id() == QMetaType::ULong)
        return qint64(value.toULongLong());
    return value.toLongLong();
}

// Truth results are the integers 1 and 0, not bool variants, so they can go on into arithmetic: (3
// > 2) + 1 gives 2.
QVariant boolean(bool b)
{
    return QVariant(qint64(b ? 1 : 0));
}

// Truth for "&&" and "||": a floating number by its integer part.
bool logicalTruth(const QVariant& value)
{
    switch (kindOf(value)) {
    case Kind::Integer:
        return integer(value) != 0;
    case Kind::Floating:
        // 0.5 truncates to 0 and is false here, while isTrue() takes it as true.
        return std::trunc(value.toDouble()) != 0;
    case Kind::Other:
        return true;
    }
    return false;
}

bool objectsEqual(const QVariant& a, const QVariant& b)
{
    // Nil equals only nil: nil == 0 is false although kindOf() puts nil among the integers.
    if (!a.isValid() || !b.isValid())
        return !a.isValid() && !b.isValid();
    if (isNumber(a) && isNumber(b)) {
        // Comparing as integers keeps large values exact: 9007199254740993 and 9007199254740992
        // would become the same double.
        if (kindOf(a) == Kind::Integer && kindOf(b) == Kind::Integer)
            return integer(a) == integer(b);
        return a.toDouble() == b.toDouble();
    }
    if (isNumber(a) != isNumber(b))
        return false;
    return a == b;
}

// Conditional is matched like an operator but resolved in runNormal(). Plus and Minus have no
// entry in the table below because runNormal() reads them itself.
enum class Op {
    None,
    And,
    Or,
    NotEqual,
    Equal,
    ShiftLeft,
    ShiftRight,
    GreaterEqual,
    Greater,
    LessEqual,
    Less,
    BitAnd,
    BitOr,
    BitXor,
    Multiply,
    Divide,
    Remainder,
    Conditional,
    Plus,
    Minus
};

struct OperatorText {
    const char* text;
    Op op;
};

// Longest first, so that "&&" is not read as "&".
constexpr OperatorText Operators[] = {
    { "&&", Op::And },
    { "||", Op::Or },
    { "!=", Op::NotEqual },
    { "==", Op::Equal },
    { "<<", Op::ShiftLeft },
    { ">>", Op::ShiftRight },
    { ">=", Op::GreaterEqual },
    { ">", Op::Greater },
    { "<=", Op::LessEqual },
    { "<", Op::Less },
    { "&", Op::BitAnd },
    { "|", Op::BitOr },
    { "^", Op::BitXor },
    { "*", Op::Multiply },
    { "/", Op::Divide },
    { "%", Op::Remainder },
    { "?", Op::Conditional },
};

// Applies op to the accumulator a and the new operand r; std::nullopt means that their kinds or
// values do not suit op.
Result combine(const QVariant& a, const QVariant& r, Op op)
{
    const Kind ka = kindOf(a), kr = kindOf(r);
    const bool bothNumbers = ka != Kind::Other && kr != Kind::Other;
    const bool bothIntegers = ka == Kind::Integer && kr == Kind::Integer;
    switch (op) {
    case Op::None:
    case Op::Conditional:
        return r;
    case Op::And:
        return boolean(logicalTruth(a) && logicalTruth(r));
    case Op::Or:
        return boolean(logicalTruth(a) || logicalTruth(r));
    case Op::Equal:
        return boolean(objectsEqual(a, r));
    case Op::NotEqual:
        return boolean(!objectsEqual(a, r));
    case Op::Greater:
    case Op::GreaterEqual:
    case Op::Less:
    case Op::LessEqual: {
        if (!bothNumbers)
            return std::nullopt;
        // Mixed operands compare as doubles. With a NaN the result is unordered, and each of the
        // four tests gives 0.
        const auto order = bothIntegers ? (integer(a) <=> integer(r)) : (a.toDouble() <=> r.toDouble());
        switch (op) {
        case Op::Greater:
            return boolean(order > 0);
        case Op::GreaterEqual:
            return boolean(order >= 0);
        case Op::Less:
            return boolean(order < 0);
        default:
            return boolean(order <= 0);
        }
    }
    case Op::Plus:
    case Op::Minus:
    case Op::Multiply:
    case Op::Divide: {
        if (!bothNumbers)
            return std::nullopt;
        if (bothIntegers) {
            // Unsigned arithmetic wraps instead of overflowing.
            const quint64 x = quint64(integer(a)), y = quint64(integer(r));
            switch (op) {
            case Op::Plus:
                return QVariant(qint64(x + y));
            case Op::Minus:
                return QVariant(qint64(x - y));
            case Op::Multiply:
                return QVariant(qint64(x * y));
            default:
                // Default stands for Divide. Only an integer zero divisor fails; the floating
                // division below gives infinity or NaN instead.
                if (integer(r) == 0)
                    return std::nullopt;
                // The smallest qint64 divided by -1 does not fit in qint64; the unsigned negation
                // wraps it back to itself.
                if (integer(r) == -1)
                    return QVariant(qint64(0 - x));
                return QVariant(integer(a) / integer(r));
            }
        }
        const double x = a.toDouble(), y = r.toDouble();
        switch (op) {
        case Op::Plus:
            return QVariant(x + y);
        case Op::Minus:
            return QVariant(x - y);
        case Op::Multiply:
            return QVariant(x * y);
        default:
            return QVariant(x / y);
        }
    }
    case Op::Remainder:
        if (!bothIntegers || integer(r) == 0)
            return std::nullopt;
        // The remainder by -1 is 0 for each integer; the shortcut avoids the overflow of the
        // smallest qint64 % -1.
        if (integer(r) == -1)
            return QVariant(qint64(0));
        return QVariant(integer(a) % integer(r));
    case Op::BitAnd:
    case Op::BitOr:
    case Op::BitXor:
    case Op::ShiftLeft:
    case Op::ShiftRight: {
        if (!bothIntegers)
            return std::nullopt;
        const qint64 x = integer(a), y = integer(r);
        switch (op) {
        case Op::BitAnd:
            return QVariant(x & y);
        case Op::BitOr:
            return QVariant(x | y);
        case Op::BitXor:
            return QVariant(x ^ y);
        case Op::ShiftLeft:
            // Only the low six bits of the count are used, so 1 << 65 gives 2 and a count outside
            // 0 to 63 cannot make the shift undefined.
            return QVariant(qint64(quint64(x) << (y & 63)));
        default:
            return QVariant(x >> (y & 63));
        }
    }
    }
    return std::nullopt;
}

// Decides how far a name reaches. The dot makes $a.b one path. Since % also belongs to names, a
// remainder needs a space before it: $n % 2 divides, $n%2 looks up the key "n%2".
bool isIdentifierCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u'$' || c == u'%' || c == u'.';
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

QString unescape(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != u'\\' || i + 1 == text.size()) {
            out += c;
            continue;
        }
        const QChar next = text[++i];
        switch (next.unicode()) {
        case u'n':
            out += u'\n';
            break;
        case u't':
            out += u'\t';
            break;
        case u'r':
            out += u'\r';
            break;
        case u'0':
            out += QChar(0);
            break;
        default:
            out += next;
        }
    }
    return out;
}

// Evaluates one slice of text in a single pass. Text and values are only referred to, so both must
// outlive the object, and m_pos counts from the start of this slice.
class Evaluator {
public:
    Evaluator(QStringView text, const QVariantMap& values, bool bracket)
        : m_text(text)
        , m_values(values)
        , m_bracket(bracket)
    {
    }

    // A non-null argumentEnd makes runNormal() stop at an argument separator and receives an index
    // within this slice; bracket mode leaves it untouched.
    Result run(qsizetype* argumentEnd) { return m_bracket ? runBracket() : runNormal(argumentEnd); }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // Past the end this yields a null character, so looking ahead needs no bounds check.
    QChar peek(qsizetype ahead = 0) const { return m_pos + ahead < m_text.size() ? m_text[m_pos + ahead] : QChar(); }
    void skipSpace()
    {
        while (!atEnd() && peek().isSpace())
            ++m_pos;
    }
    bool startsWith(QLatin1StringView s) const { return m_text.mid(m_pos).startsWith(s); }

    Result sub(QStringView text, bool bracket, qsizetype* argumentEnd = nullptr) const
    {
        return Evaluator(text, m_values, bracket).run(argumentEnd);
    }

    // Step by step, left to right (see the header).
    Result runNormal(qsizetype* argumentEnd)
    {
        // Holds the result so far. hasA tells a nil result from no operand yet, while pending,
        // nots and complement wait for the next operand and are cleared once it is folded in.
        QVariant a;
        bool hasA = false;
        Op pending = Op::None;
        int nots = 0;
        bool complement = false;

        auto takeOperand = [&](Result r) -> bool {
            if (!r)
                return false;
            QVariant value = *r;
            // An even count still normalises: !!5 gives 1, not 5.
            if (nots > 0) {
                const bool truth = isTrue(value);
                value = boolean(nots % 2 ? !truth : truth);
            }
            // The complement comes after the negations, so ~!0 gives ~1, which is -2.
            if (complement) {
                if (kindOf(value) != Kind::Integer)
                    return false;
                value = QVariant(~integer(value));
            }
            if (pending == Op::None && hasA)
                return false;
            const Result combined = combine(a, value, hasA ? pending : Op::None);
            if (!combined)
                return false;
            a = *combined;
            hasA = true;
            pending = Op::None;
            nots = 0;
            complement = false;
            return true;
        };

        for (;;) {
            skipSpace();
            // Empty text ends here with a still invalid, which is nil and not a failure.
            if (atEnd()) {
                if (argumentEnd)
                    *argumentEnd = m_text.size();
                return a;
            }
            const QChar c = peek();
            // The index reported is that of the last separator in the run: 1 for "1, 2" and 2 for
            // "1,, 2".
            if (pending == Op::None && argumentEnd && (c == u':' || c == u',')) {
                while (!atEnd() && (peek() == u':' || peek() == u','))
                    ++m_pos;
                *argumentEnd = m_pos - 1;
                return a;
            }
            // Has to come before the test for a lone "!", which would count the first character of
            // "!=" as a negation.
            if (pending == Op::None && hasA && startsWith(QLatin1StringView("!="))) {
                m_pos += 2;
                pending = Op::NotEqual;
                if (!takeOperand(readOperand()))
                    return std::nullopt;
                continue;
            }
            if (c == u'!') {
                ++nots;
                ++m_pos;
                continue;
            }
            if (c == u'~') {
                complement = !complement;
                ++m_pos;
                continue;
            }
            // A leading sign becomes arithmetic on 0, so -$x is 0 - x. After an operator such as *
            // the sign is left to readOperand(), which takes it only before a digit: 2 * -3 works,
            // 2 * -$x fails.
            if (pending == Op::None && (c == u'+' || c == u'-')) {
                if (!hasA) {
                    a = QVariant(qint64(0));
                    hasA = true;
                }
                pending = c == u'+' ? Op::Plus : Op::Minus;
                ++m_pos;
                if (!takeOperand(readOperand()))
                    return std::nullopt;
                continue;
            }
            // After an operand only an operator may follow. The next pass reads its right side,
            // without precedence: 2 + 3 * 4 is first 5, then 20.
            if (pending == Op::None && hasA) {
                bool matched = false;
                for (const OperatorText& o : Operators) {
                    if (startsWith(QLatin1StringView(o.text))) {
                        m_pos += qsizetype(qstrlen(o.text));
                        pending = o.op;
                        matched = true;
                        break;
                    }
                }
                if (!matched)
                    return std::nullopt;
                continue;
            }
            // The right side is the whole rest of the text, so 0 && 0 || 1 groups as 0 && (0 || 1)
            // and gives 0. It is evaluated even when a already settles the answer, so a failure
            // there still fails the expression.
            if (pending == Op::And || pending == Op::Or) {
                qsizetype innerEnd = 0;
                const qsizetype start = m_pos;
                const Result r = sub(m_text.mid(start), false, argumentEnd ? &innerEnd : nullptr);
                m_pos = m_text.size();
                if (!takeOperand(r))
                    return std::nullopt;
                // innerEnd counts from the slice: in "1 && 0, 2" the slice starts at 5 and stops
                // at 1, giving 6.
                if (argumentEnd)
                    *argumentEnd = start + innerEnd;
                return a;
            }
            if (pending == Op::Conditional) {
                if (argumentEnd)
                    *argumentEnd = m_text.size();
                return conditional(a);
            }
            if (!takeOperand(readOperand()))
                return std::nullopt;
        }
    }

    // A then "?": the branch that A's truth picks; the conditional takes the rest of the text.
    Result conditional(const QVariant& a)
    {
        skipSpace();
        // 0.5 counts as true here, unlike under && and ||; nil is false and text is true.
        const bool truth = a.isValid() && (isNumber(a) ? a.toDouble() != 0 : true);
        // The short form a ?: b returns a itself, not 1, when a is true.
        if (peek() == u':') {
            if (truth)
                return a;
            return sub(m_text.mid(m_pos + 1), m_bracket);
        }
        const qsizetype colon = findBranchColon();
        if (colon < 0)
            return std::nullopt;
        // Only the chosen branch is evaluated, so the other may hold text that would fail.
        if (truth)
            return sub(m_text.mid(m_pos, colon - m_pos), m_bracket);
        return sub(m_text.mid(colon + 1), m_bracket);
    }

    // The first index from the position, outside string literals, where found(character, depth) holds;
    // depth counts the open/close pairs around it, updated before the test. -1 when none (or a literal
    // is unterminated).
    template <typename Found> qsizetype scan(QChar open, QChar close, Found found) const
    {
        int depth = 0;
        for (qsizetype i = m_pos; i < m_text.size(); ++i) {
            const QChar c = m_text[i];
            if (c == u'"') {
                i = stringEnd(i);
                if (i < 0)
                    return -1;
                continue;
            }
            if (c == open)
                ++depth;
            else if (c == close)
                --depth;
            if (found(c, depth))
                return i;
        }
        return -1;
    }

    // The ":" that ends a conditional's first branch: parentheses are skipped, brackets are not.
    qsizetype findBranchColon() const
    {
        // The first such colon wins, so a conditional inside the first branch needs parentheses,
        // while one in the second does not: 0 ? 1 : 0 ? 2 : 3 gives 3.
        return scan(u'(', u')', [](QChar c, int depth) { return c == u':' && depth <= 0; });
    }

    // The index of the quote that closes the string literal opening at `open`; -1 when unterminated.
    qsizetype stringEnd(qsizetype open) const
    {
        for (qsizetype i = open + 1; i < m_text.size(); ++i) {
            if (m_text[i] == u'\\')
                ++i;
            else if (m_text[i] == u'"')
                return i;
        }
        return -1;
    }

    // The cursor must stand on the opening character, which raises the depth to 1; the close that
    // brings it back to 0 is the match.
    qsizetype matching(QChar open, QChar close) const
    {
        return scan(open, close, [close](QChar c, int depth) { return c == close && depth == 0; });
    }

    // Reads one operand and leaves the cursor just after it. Digits are tested before identifiers,
    // whose characters include digits, and the hexadecimal prefix before both.
    Result readOperand()
    {
        skipSpace();
        if (atEnd())
            return std::nullopt;
        const QChar c = peek();
        if (c == u'(' || c == u'[') {
            const qsizetype close = matching(c, c == u'(' ? u')' : u']');
            if (close < 0)
                return std::nullopt;
            const QStringView inner = m_text.mid(m_pos + 1, close - m_pos - 1);
            m_pos = close + 1;
            return sub(inner, c == u'[' ? true : m_bracket);
        }
        if (c == u'0' && (peek(1) == u'x' || peek(1) == u'X')) {
            m_pos += 2;
            const qsizetype start = m_pos;
            while (!atEnd() && QStringLiteral("0123456789abcdefABCDEF").contains(peek()))
                ++m_pos;
            if (m_pos == start)
                return std::nullopt;
            bool ok = false;
            // A value above 64 bits fails here, whereas a decimal number that is too large becomes
            // a double.
            const quint64 value = m_text.mid(start, m_pos - start).toULongLong(&ok, 16);
            return ok ? Result(QVariant(value)) : std::nullopt;
        }
        if (c.isDigit() || ((c == u'+' || c == u'-') && peek(1).isDigit()))
            return readNumber();
        if (c == u'"' || (c == u'@' && peek(1) == u'"')) {
            const qsizetype open = c == u'@' ? m_pos + 1 : m_pos;
            const qsizetype close = stringEnd(open);
            if (close < 0)
                return std::nullopt;
            m_pos = close + 1;
            return QVariant(unescape(m_text.mid(open + 1, close - open - 1)));
        }
        if (isIdentifierCharacter(c)) {
            const qsizetype start = m_pos;
            while (!atEnd() && isIdentifierCharacter(peek()))
                ++m_pos;
            return identifier(m_text.mid(start, m_pos - start));
        }
        return std::nullopt;
    }

    Result readNumber()
    {
        const qsizetype start = m_pos;
        if (peek() == u'+' || peek() == u'-')
            ++m_pos;
        while (!atEnd() && peek().isDigit())
            ++m_pos;
        const QChar next = peek();
        // An exponent counts only after a point: 1.5e3 gives 1500, but 1e3 ends after the 1, and
        // the leftover e3 fails because it is no operator.
        if (next != u'.' && next != u'f' && next != u'F') {
            bool ok = false;
            const qint64 value = m_text.mid(start, m_pos - start).toLongLong(&ok);
            // Beyond the range of qint64 the digits are read as a double, as with
            // 9223372036854775808.
            if (ok)
                return QVariant(value);
            return QVariant(m_text.mid(start, m_pos - start).toDouble());
        }
        if (next == u'.') {
            ++m_pos;
            while (!atEnd() && peek().isDigit())
                ++m_pos;
        }
        if ((peek() == u'e' || peek() == u'E')
            && (peek(1).isDigit() || ((peek(1) == u'+' || peek(1) == u'-') && peek(2).isDigit()))) {
            m_pos += 2;
            while (!atEnd() && peek().isDigit())
                ++m_pos;
        }
        const double value = m_text.mid(start, m_pos - start).toDouble();
        if (peek() == u'f' || peek() == u'F')
            ++m_pos;
        return QVariant(value);
    }

    // An unknown plain word fails, but an unknown $ name gives nil.
    Result identifier(QStringView name) const
    {
        if (name.startsWith(u'$')) {
            // $a.b.c looks up a in the values, then follows b and c by key. The walk stops at the
            // first nil, so a missing link gives nil.
            const QList<QStringView> parts = name.mid(1).split(u'.');
            QVariant value = m_values.value(parts.first().toString());
            for (qsizetype i = 1; i < parts.size() && value.isValid(); ++i)
                value = KeyValueCoding::valueForKey(value, parts[i].toString());
            return value;
        }
        if (name == u"YES" || name == u"true")
            return QVariant(qint64(1));
        if (name == u"NO" || name == u"false")
            return QVariant(qint64(0));
        if (name == u"nil" || name == u"NULL")
            return QVariant();
        return std::nullopt;
    }

    // "[receiver selector: argument ...]": assembled, never sent.
    Result runBracket()
    {
        skipSpace();
        if (atEnd())
            return std::nullopt;
        if (peek().isLetter() || peek() == u'_') {
            const qsizetype start = m_pos;
            while (!atEnd() && isIdentifierCharacter(peek()))
                ++m_pos;
            const Result keyword = identifier(m_text.mid(start, m_pos - start));
            // A named receiver (the first responder, the key window, the application, a class) would be
            // sent the message, which expressions never do.
            if (!keyword || keyword->isValid())
                return std::nullopt;
        } else {
            const Result receiver = readOperand();
            if (!receiver || receiver->isValid())
                return std::nullopt;
        }
        // The message of a nil receiver: its arguments must still evaluate.
        for (;;) {
            skipSpace();
            if (atEnd())
                return QVariant();
            const QChar c = peek();
            if (isWordCharacter(c)) {
                while (!atEnd() && isWordCharacter(peek()))
                    ++m_pos;
            } else if (c == u':' || c == u',') {
                while (!atEnd() && (peek() == u':' || peek() == u','))
                    ++m_pos;
                qsizetype end = 0;
                const qsizetype start = m_pos;
                // The slice runs to the end of the message; evaluation stops at the next
                // separator, and end tells how far it got.
                if (!sub(m_text.mid(start), false, &end))
                    return std::nullopt;
                m_pos = start + end;
                if (m_pos < m_text.size() && m_pos >= start) {
                    // Back to the start of the separator run the argument stopped at.
                    while (m_pos > start && (m_text[m_pos - 1] == u':' || m_text[m_pos - 1] == u','))
                        --m_pos;
                }
                // Without progress the loop could not end, so this fails unless a separator is
                // waiting.
                if (m_pos <= start && !atEnd() && !(peek() == u':' || peek() == u','))
                    return std::nullopt;
            } else {
                return std::nullopt;
            }
        }
    }

    QStringView m_text;
    const QVariantMap& m_values;
    bool m_bracket;
    qsizetype m_pos = 0;
};

} // namespace

// Truth as "!" sees it: nil and zero are false, a fraction such as 0.5 is true, and so is each
// non-number, even empty text.
bool isTrue(const QVariant& value)
{
    switch (kindOf(value)) {
    case Kind::Integer:
        return integer(value) != 0;
    case Kind::Floating:
        return value.toDouble() != 0.0;
    case Kind::Other:
        return true;
    }
    return false;
}

// With isMethodCall, text is the inside of a bracketed message without its brackets, and
// argumentEnd is not written.
std::optional<QVariant> evaluate(QStringView text, const QVariantMap& values, bool isMethodCall, qsizetype* argumentEnd)
{
    return Evaluator(text, values, isMethodCall).run(argumentEnd);
}

} // namespace qv::LogicalExpression

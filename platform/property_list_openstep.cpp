// The older text form of property lists: { key = value; }, ( a, b ), "quoted" or bare strings, <hex data>.
// Comments (// and /* */) are allowed between tokens. A file whose top level is a list of "key = value;"
// entries without braces (a strings file) reads as a dictionary.

#include "platform/detail/property_list_p.h"
#include "platform/property_list.h"

#include <QStringDecoder>

namespace qv::PropertyList {

namespace {

// Turns the bytes of a text property list into a QVariant tree of maps, lists, strings and byte
// arrays by recursive descent. The bytes are first decoded to a QString, and the reader then walks
// that text with one index shared by its methods. Nested values go back through readValue, which
// picks a branch from the next character and carries the depth. A read step that returns false has
// already recorded the error with its line and column, so read() can hand it on. Numbers have no
// form of their own here and come out as strings.
bool isBareChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '$'
        || u == '/' || u == ':' || u == '.' || u == '-';
}

// Returns -1 for a character that is not a hex digit. readData treats that as an error, while the
// \U escape takes it as the end of the number.
int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    return -1;
}

// A byte order mark in either order selects UTF-16, and the decoder takes the endianness from it.
// Everything else is tried as UTF-8 first.
QString decodeText(const QByteArray& data)
{
    if (data.startsWith("\xFF\xFE") || data.startsWith("\xFE\xFF")) {
        QStringDecoder decoder(QStringDecoder::Utf16);
        return decoder.decode(data);
    }
    // Stateless makes a sequence cut off at the end of the data count as an error instead of being
    // held back for a next call, so such input also falls through to Latin-1.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() converts only when its result is turned into a QString, so hasError() has to be
    // asked after this line.
    QString text = decoder.decode(data);
    // Older files may be in an 8-bit encoding; reading them as Latin-1 keeps every byte.
    return decoder.hasError() ? QString::fromLatin1(data) : text;
}

// Serves one parse: the position and the error are never reset. Methods that call peek() must have
// ruled out atEnd() first.
class OpenStepReader {
public:
    OpenStepReader(const QByteArray& data, const QString& sourceName) : m_text(decodeText(data)), m_source(sourceName)
    {
    }

    Result<QVariant> read()
    {
        if (!skipSpace())
            return *m_error;
        // Input that is empty or holds just white space and comments is an empty dictionary, not
        // an error.
        if (atEnd())
            return QVariant(QVariantMap());
        QVariant root;
        const qsizetype start = m_pos;
        // One string of lookahead tells a strings file from a lone string: "a = 1;" becomes a map,
        // while "hello" alone becomes a string value.
        if (peek() != u'{' && peek() != u'(' && peek() != u'<') {
            // A strings file: bare "key = value;" entries at the top level.
            QString first;
            if (!readString(first) || !skipSpace())
                return *m_error;
            if (!atEnd() && peek() == u'=') {
                // The key was read only to look past it, so go back and let readEntries read it
                // again as the first entry.
                m_pos = start;
                QVariantMap map;
                if (!readEntries(map, 0, false))
                    return *m_error;
                return QVariant(map);
            }
            m_pos = start;
        }
        if (!readValue(root, 0) || !skipSpace())
            return *m_error;
        if (!atEnd())
            return fail(QStringLiteral("unexpected '%1' after the property list").arg(peek()));
        return root;
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    QChar peek() const { return m_text.at(m_pos); }

    Error fail(const QString& message) { return failAt(m_pos, message); }

    Error failAt(qsizetype pos, const QString& message)
    {
        qint64 line = 1;
        qsizetype lineStart = 0;
        for (qsizetype i = 0; i < pos && i < m_text.size(); ++i) {
            if (m_text.at(i) == u'\n') {
                ++line;
                lineStart = i + 1;
            }
        }
        m_error = detail::malformedAt(m_source, line, pos - lineStart + 1, message);
        return *m_error;
    }

    // Lets a bool method record an error and leave in one return statement.
    bool failed(const QString& message)
    {
        fail(message);
        return false;
    }

    // Skips white space and comments; fails only on an unterminated block comment.
    bool skipSpace()
    {
        while (!atEnd()) {
            const QChar c = peek();
            if (c.isSpace()) {
                ++m_pos;
            } else if (c == u'/' && m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == u'/') {
                // Stops on the line feed itself, which the outer loop then skips as white space.
                while (!atEnd() && peek() != u'\n')
                    ++m_pos;
            } else if (c == u'/' && m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == u'*') {
                const qsizetype end = m_text.indexOf(u"*/", m_pos + 2);
                if (end < 0)
                    return failed(QStringLiteral("unterminated comment"));
                m_pos = end + 2;
            } else {
                // A '/' that opens no comment is left in place, since it may begin a bare string
                // such as a path.
                break;
            }
        }
        return true;
    }

    // Skips white space and comments, then consumes c. The text in what only completes the error
    // message.
    bool expect(QChar c, const char* what)
    {
        if (!skipSpace())
            return false;
        if (atEnd())
            return failed(QStringLiteral("missing '%1' %2 at end of input").arg(c).arg(QLatin1String(what)));
        if (peek() != c)
            return failed(QStringLiteral("expected '%1' %2, found '%3'").arg(c).arg(QLatin1String(what)).arg(peek()));
        ++m_pos;
        return true;
    }

    bool readValue(QVariant& out, int depth)
    {
        // Checked before any recursion, so hostile or damaged nesting cannot exhaust the stack.
        // The root has depth 0, and a value at exactly MaxDepth is still accepted.
        if (depth > MaxDepth)
            return failed(QStringLiteral("nesting deeper than %1 levels").arg(MaxDepth));
        if (!skipSpace())
            return false;
        if (atEnd())
            return failed(QStringLiteral("missing value at end of input"));
        const QChar c = peek();
        if (c == u'{') {
            ++m_pos;
            QVariantMap map;
            if (!readEntries(map, depth, true))
                return false;
            out = map;
            return true;
        }
        if (c == u'(') {
            ++m_pos;
            QVariantList list;
            if (!readElements(list, depth))
                return false;
            out = list;
            return true;
        }
        if (c == u'<')
            return readData(out);
        QString text;
        if (!readString(text))
            return false;
        out = text;
        return true;
    }

    // Entries "key = value;" up to '}' (braced) or the end of input.
    bool readEntries(QVariantMap& map, int depth, bool braced)
    {
        for (;;) {
            if (!skipSpace())
                return false;
            if (atEnd()) {
                // The end of input closes a strings file but not a braced dictionary. Without
                // braces a '}' is no terminator either; readString rejects it as a key.
                if (braced)
                    return failed(QStringLiteral("missing '}' at end of input"));
                return true;
            }
            if (braced && peek() == u'}') {
                ++m_pos;
                return true;
            }
            QString key;
            if (!readString(key) || !expect(u'=', "after a dictionary key"))
                return false;
            QVariant value;
            // The ';' is required after the last entry too.
            if (!readValue(value, depth + 1) || !expect(u';', "after a dictionary value"))
                return false;
            // A repeated key replaces the earlier value.
            map.insert(key, value);
        }
    }

    // Elements "a, b, c" up to ')', with an optional comma after the last.
    bool readElements(QVariantList& list, int depth)
    {
        for (;;) {
            if (!skipSpace())
                return false;
            if (atEnd())
                return failed(QStringLiteral("missing ')' at end of input"));
            if (peek() == u')') {
                ++m_pos;
                return true;
            }
            QVariant value;
            if (!readValue(value, depth + 1) || !skipSpace())
                return false;
            list.append(value);
            if (atEnd())
                return failed(QStringLiteral("missing ')' at end of input"));
            // After a comma the loop may meet ')' at once, so "(a, b,)" has two elements. "(a b)"
            // fails at b, and "(,)" fails because readValue finds no string at the comma.
            if (peek() == u',')
                ++m_pos;
            else if (peek() != u')')
                return failed(QStringLiteral("expected ',' or ')' in an array, found '%1'").arg(peek()));
        }
    }

    // White space may stand between any two digits, even within a byte, but comments are not
    // recognised here. "<>" gives an empty byte array.
    bool readData(QVariant& out)
    {
        const qsizetype start = m_pos;
        ++m_pos;
        QByteArray bytes;
        // Holds the first digit of a byte until its partner arrives; -1 means that none is
        // waiting.
        int high = -1;
        for (;;) {
            if (atEnd()) {
                failAt(start, QStringLiteral("unterminated data"));
                return false;
            }
            const QChar c = peek();
            if (c == u'>') {
                if (high >= 0)
                    return failed(QStringLiteral("odd number of hex digits in data"));
                ++m_pos;
                out = bytes;
                return true;
            }
            if (c.isSpace()) {
                ++m_pos;
                continue;
            }
            const int digit = hexValue(c);
            if (digit < 0)
                return failed(QStringLiteral("bad character '%1' in data").arg(c));
            if (high < 0) {
                high = digit;
            } else {
                // For "<4 1>", high is 4 and digit is 1, so the byte is (4 << 4) | 1 = 65.
                bytes.append(char((high << 4) | digit));
                high = -1;
            }
            ++m_pos;
        }
    }

    // Expects white space to be skipped already. A bare string must have at least one character,
    // so success always moves the position forward. Inside it "//" does not start a comment,
    // because '/' and ':' are bare characters.
    bool readString(QString& out)
    {
        if (atEnd())
            return failed(QStringLiteral("missing string at end of input"));
        const QChar c = peek();
        if (c == u'"' || c == u'\'')
            return readQuoted(out);
        const qsizetype start = m_pos;
        while (!atEnd() && isBareChar(peek()))
            ++m_pos;
        if (m_pos == start)
            return failed(QStringLiteral("unexpected '%1'").arg(c));
        out = m_text.mid(start, m_pos - start);
        return true;
    }

    // Only the quote character that opened the string closes it, so "it's" needs no escape. An
    // unterminated string is reported at its opening quote, not at the end of the input.
    bool readQuoted(QString& out)
    {
        const qsizetype start = m_pos;
        const QChar quote = peek();
        ++m_pos;
        out.clear();
        for (;;) {
            if (atEnd()) {
                failAt(start, QStringLiteral("unterminated string"));
                return false;
            }
            const QChar c = peek();
            ++m_pos;
            if (c == quote)
                return true;
            if (c != u'\\') {
                out.append(c);
                continue;
            }
            if (atEnd()) {
                failAt(start, QStringLiteral("unterminated string"));
                return false;
            }
            const QChar e = peek();
            ++m_pos;
            switch (e.unicode()) {
            case 'a': out.append(QChar(7)); break;
            case 'b': out.append(QChar(8)); break;
            case 'f': out.append(QChar(12)); break;
            case 'n': out.append(QChar(10)); break;
            case 'r': out.append(QChar(13)); break;
            case 't': out.append(QChar(9)); break;
            case 'v': out.append(QChar(11)); break;
            case 'U': {
                // \U followed by up to four hex digits: one UTF-16 unit.
                char16_t unit = 0;
                int digits = 0;
                // Stops early at a non-hex character. \U00e9 gives 14 * 16 + 9 = 233; a character
                // outside the basic plane takes two escapes, one for each surrogate.
                for (; digits < 4 && !atEnd() && hexValue(peek()) >= 0; ++digits, ++m_pos)
                    unit = char16_t(unit * 16 + hexValue(peek()));
                if (digits == 0)
                    return failed(QStringLiteral("\\U without hex digits"));
                out.append(QChar(unit));
                break;
            }
            default:
                if (e >= u'0' && e <= u'7') {
                    int value = e.unicode() - '0';
                    // The first octal digit is already consumed, so at most two more follow: \101
                    // gives (1 * 8 + 0) * 8 + 1 = 65. The largest, \777, is 511 and fits one
                    // UTF-16 unit.
                    for (int n = 1; n < 3 && !atEnd() && peek() >= u'0' && peek() <= u'7'; ++n, ++m_pos)
                        value = value * 8 + (peek().unicode() - '0');
                    out.append(QChar(char16_t(value)));
                } else {
                    out.append(e); // \\, \", \' and any other character stand for themselves
                }
            }
        }
    }

    QString m_text;
    QString m_source;
    // Index of the next unread UTF-16 unit.
    qsizetype m_pos = 0;
    std::optional<Error> m_error;
};

} // namespace

Result<QVariant> parseOpenStep(const QByteArray& data, const QString& sourceName)
{
    return OpenStepReader(data, sourceName).read();
}

} // namespace qv::PropertyList

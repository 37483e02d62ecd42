/*
 * Computes text from a format string by recursive descent over one position that the reading
 * methods share and advance. Plain text and escapes are copied, while a "$" leads to a variable, a
 * case change, a condition or a regex replacement, and the branches of a condition go back through
 * the same reader. Values come from the caller's callback; a replacement runs a second reader
 * whose callback answers from the regex match instead. A construct with an unknown separator gives
 * a literal "$", and reading resumes right after it.
 */
#include "syntax/grammar/format_string.h"

#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"

namespace qv {

namespace {

bool isNameCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

QString capitalized(const QString& value)
{
    if (value.isEmpty())
        return value;
    // The rest keeps its case: "fooBar" becomes "FooBar", where titlecased() gives "Foobar".
    return value.left(1).toUpper() + value.mid(1);
}

QString titlecased(const QString& value)
{
    QString result = value.toLower();
    bool atWordStart = true;
    for (QChar& c : result) {
        // Whatever is not a letter or digit starts a new word, the underscore included: "foo_bar
        // baz" becomes "Foo_Bar Baz".
        if (c.isLetterOrNumber()) {
            if (atWordStart)
                c = c.toUpper();
            atWordStart = false;
        } else {
            atWordStart = true;
        }
    }
    return result;
}

QString asciified(const QString& value)
{
    QString result;
    // Compatibility decomposition splits "é" into "e" and a combining mark; the mark is dropped
    // and the "e" stays. A character without an ASCII base, such as "ß", becomes "?".
    for (const QChar c : value.normalized(QString::NormalizationForm_KD)) {
        if (c.unicode() < 128)
            result += c;
        else if (!c.isMark())
            result += u'?';
    }
    return result;
}

// Reads one format-string stretch from `i` up to (not including) an unescaped stop character at this
// level, resolving every construct in it. Constructs are read whole, so their own separators never stop
// the stretch around them.
class FormatReader {
public:
    // The text is held as a view and the callback by reference, so both must outlive the reader.
    FormatReader(QStringView text, const FormatStringVariables& variables)
        : m_text(text)
        , m_variables(variables)
    {
    }

    QString read(qsizetype& i, QStringView stops)
    {
        QString result;
        // With empty `stops` no character ends the loop and it runs to the end of the text.
        while (i < m_text.size() && !stops.contains(m_text[i])) {
            const QChar c = m_text[i];
            // A backslash that ends the text has nothing to escape and is copied as it is.
            if (c == u'\\' && i + 1 < m_text.size()) {
                const QChar next = m_text[i + 1];
                result += next == u'n' ? QChar(u'\n') : next == u't' ? QChar(u'\t') : next;
                i += 2;
            } else if (c == u'$') {
                result += readVariable(i);
            } else {
                result += c;
                ++i;
            }
        }
        return result;
    }

private:
    std::optional<QString> value(const QString& name) const
    {
        // The callback is thus called with a non-empty name, which the group lookup in
        // readReplacement() relies on when it reads the first character.
        if (name.isEmpty())
            return std::nullopt;
        return m_variables(name);
    }

    QString readName(qsizetype& i) const
    {
        const qsizetype start = i;
        while (i < m_text.size() && isNameCharacter(m_text[i]))
            ++i;
        return m_text.sliced(start, i - start).toString();
    }

    // "$" at i: a variable or a construct; "$" followed by neither stays as written.
    QString readVariable(qsizetype& i)
    {
        const qsizetype start = i;
        ++i;
        if (i < m_text.size() && m_text[i] != u'{') {
            const QString name = readName(i);
            if (name.isEmpty())
                return QStringLiteral("$");
            return value(name).value_or(QString());
        }
        ++i; // "{"
        const QString name = readName(i);
        // Going back to just after the "$" turns the rest into ordinary text, so a top-level "${}"
        // comes out unchanged.
        if (name.isEmpty() || i >= m_text.size()) {
            i = start + 1;
            return QStringLiteral("$");
        }
        const QString current = value(name).value_or(QString());
        const QChar c = m_text[i];
        if (c == u'}') {
            ++i;
            return current;
        }
        if (c == u'/')
            return readReplacement(i, start, name);
        if (c != u':') {
            i = start + 1;
            return QStringLiteral("$");
        }
        ++i;
        if (i < m_text.size() && m_text[i] == u'/') {
            ++i;
            // An unknown transformation name leaves the value unchanged.
            const QString transform = readName(i);
            if (i < m_text.size() && m_text[i] == u'}')
                ++i;
            if (transform == u"upcase")
                return current.toUpper();
            if (transform == u"downcase")
                return current.toLower();
            if (transform == u"capitalize")
                return capitalized(current);
            if (transform == u"titlecase")
                return titlecased(current);
            if (transform == u"asciify")
                return asciified(current);
            return current;
        }
        // Without a sign the text is the fallback: "${1:else}" works like "${1:-else}".
        QChar kind = u'-';
        if (i < m_text.size() && (m_text[i] == u'+' || m_text[i] == u'?' || m_text[i] == u'-')) {
            kind = m_text[i];
            ++i;
        }
        // Both branches are read whichever is chosen, because `i` must end up past the whole
        // construct. A colon separates them for "?" and is plain text otherwise.
        const QString first = read(i, kind == u'?' ? u":}" : u"}");
        QString second;
        if (kind == u'?' && i < m_text.size() && m_text[i] == u':') {
            ++i;
            second = read(i, u"}");
        }
        if (i < m_text.size())
            ++i; // "}"
        // A missing value counts as empty. For an empty value "${1:?yes:no}" gives "no",
        // "${1:+text}" gives nothing and "${1:else}" gives "else".
        const bool empty = current.isEmpty();
        switch (kind.unicode()) {
        case u'+':
            return empty ? QString() : first;
        case u'?':
            return empty ? second : first;
        default:
            return empty ? first : current;
        }
    }

    // "${name/regex/format/options}", with i at the first "/".
    QString readReplacement(qsizetype& i, qsizetype start, const QString& name)
    {
        ++i;
        QString pattern;
        while (i < m_text.size() && m_text[i] != u'/') {
            if (m_text[i] == u'\\' && i + 1 < m_text.size()) {
                // An escaped slash loses its backslash, while other escapes keep theirs for the
                // regex engine: "a\/b\d" becomes "a/b\d".
                if (m_text[i + 1] != u'/')
                    pattern += u'\\';
                pattern += m_text[i + 1];
                i += 2;
            } else {
                pattern += m_text[i++];
            }
        }
        if (i >= m_text.size()) {
            i = start + 1;
            return QStringLiteral("$");
        }
        ++i;
        const qsizetype formatStart = i;
        {
            // Skip the format, resolving nothing, to find where it ends.
            const FormatStringVariables none = [](const QString&) { return std::nullopt; };
            // A nested "${1:/upcase}" is read whole, so its slash does not end the format.
            FormatReader(m_text, none).read(i, u"/");
        }
        if (i >= m_text.size()) {
            i = start + 1;
            return QStringLiteral("$");
        }
        const QStringView format = m_text.sliced(formatStart, i - formatStart);
        ++i;
        const qsizetype optionsStart = i;
        while (i < m_text.size() && m_text[i] != u'}')
            ++i;
        const QStringView options = m_text.sliced(optionsStart, i - optionsStart);
        if (i < m_text.size())
            ++i;

        // The value is looked up after `i` has passed the construct, so the skipping pass, which
        // has no values, covers the same text as the resolving one.
        const std::optional<QString> current = value(name);
        if (!current)
            return QString();
        OnigOptions flags;
        if (options.contains(u'i'))
            flags |= OnigOption::IgnoreCase;
        // In Oniguruma, Multiline is the option that lets the dot match newlines, hence "s" and
        // not "m".
        if (options.contains(u's'))
            flags |= OnigOption::Multiline;
        if (!options.contains(u'm'))
            flags |= OnigOption::SingleLine;
        if (options.contains(u'e'))
            flags |= OnigOption::Extend;
        const bool global = options.contains(u'g');
        const OnigRegexpPtr regex = OnigRegexp::compile(pattern, flags);
        // A pattern that does not compile leaves the value as it was.
        if (!regex)
            return *current;

        QString result;
        Index from = 0;
        const Index length = current->size();
        // Equality is allowed so that an empty match at the end counts: with "g", pattern "x*" and
        // format "-", the value "ab" becomes "-a-b-".
        while (from <= length) {
            const auto match = regex->search(QStringView(*current), Range(0, length), Range(from, length - from));
            if (!match)
                break;
            const Range r = match->bodyRange();
            result += current->mid(from, r.location - from);
            // Numbers select groups by index, and one past the last group gives empty text; other
            // names select named groups. The outer variables are not visible in the replacement
            // format.
            const FormatStringVariables groups = [&](const QString& variable) -> std::optional<QString> {
                if (variable.front().isDigit()) {
                    const Index group = variable.toLongLong();
                    return group < match->count() ? match->stringAt(group) : QString();
                }
                const QString text = match->stringForName(variable);
                return text.isNull() ? std::nullopt : std::optional<QString>(text);
            };
            qsizetype j = 0;
            result += FormatReader(format, groups).read(j, u"");
            from = r.end();
            // An empty match leaves `from` where it was found, so one character is copied and
            // stepped over; otherwise the search would find it again without end.
            if (r.length == 0) {
                if (from < length)
                    result += current->at(from);
                ++from;
            }
            if (!global)
                break;
        }
        // After an empty match at the end `from` is length + 1, which this test also excludes.
        if (from < length)
            result += current->mid(from);
        return result;
    }

    QStringView m_text;
    const FormatStringVariables& m_variables;
};

} // namespace

QString resolveFormatString(const QString& format, const FormatStringVariables& variables)
{
    // There is no stop character at the top level, so a "}" or "/" outside a construct is plain
    // text.
    qsizetype i = 0;
    return FormatReader(format, variables).read(i, u"");
}

} // namespace qv

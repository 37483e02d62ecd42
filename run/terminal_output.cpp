#include "run/terminal_output.h"

#include "foundation/string_lines.h"
#include "platform/text/attributed_string.h"
#include "platform/text/text_string.h"
#include "run/detail/terminal_sequence.h"

#include <QStringList>

#include <algorithm>
#include <optional>

namespace qv {

namespace {

using detail::kEscape;
constexpr char16_t kBell = 0x07;
constexpr char16_t kBackspace = 0x08;
constexpr char16_t kCarriageReturn = 0x0D;

// A bell counts as a control so that it is dropped whether or not its chunk holds another one: the
// same output must give the same text however the pipe cut it.
bool isControl(char16_t c)
{
    return c == kEscape || c == kBackspace || c == kCarriageReturn || c == kBell;
}

// Replaces every occurrence of `target` in `text` (and in `copy`, which holds the same characters) in one
// pass. Replacing in place moves the rest of the text once per match (or per batch of matches), which is
// quadratic in a chunk with a line terminator on every line. The replacement takes the attributes of the
// character before the match, as an in-place replacement would give it.
void replaceOccurrences(QString& text, MutableAttributedString* copy, QStringView target, QStringView replacement)
{
    qsizetype at = text.indexOf(target);
    if (at < 0)
        return;
    QString replaced;
    replaced.reserve(text.size());
    std::optional<AttributedStringValue> replacedCopy;
    if (copy)
        replacedCopy.emplace();
    qsizetype from = 0;
    const auto keep = [&](qsizetype end) {
        replaced += QStringView(text).sliced(from, end - from);
        if (copy && end > from)
            replacedCopy->appendAttributedString(copy->attributedSubstringFromRange({ from, end - from }));
    };
    for (; at >= 0; at = text.indexOf(target, from)) {
        keep(at);
        replaced += replacement;
        if (copy && !replacement.isEmpty())
            replacedCopy->appendAttributedString(
                AttributedStringValue(replacement.toString(), copy->attributesAtIndex(at > 0 ? at - 1 : 0, nullptr)));
        from = at + target.size();
    }
    keep(text.size());
    text = std::move(replaced);
    if (copy)
        copy->setAttributedString(*replacedCopy);
}

class Application {
public:
    Application(MutableTextString& target, QString& text, const TerminalOutputOptions& options)
        : m_target(target)
        , m_text(text)
        , m_options(options)
        , m_cap(options.columns > 0 ? options.columns : kMaxTerminalPadding)
    {
    }

    Index run(Index cursor)
    {
        m_cursor = cursor;
        padToCursor();
        m_lineStart = lineStartOf(m_cursor);
        m_logicalLineStart = m_lineStart;
        m_knownLineEnd = m_cursor;
        m_modifiedStart = m_lineStart;
        const char16_t* chars = reinterpret_cast<const char16_t*>(m_text.constData());
        const Index size = m_text.size();
        const bool hasControl = std::any_of(chars, chars + size, isControl);
        if (hasControl) {
            for (Index i = 0; i < size;) {
                const char16_t c = chars[i];
                if (c == kEscape) {
                    const detail::ControlSequence sequence
                        = detail::scanControlSequence(m_text, i, kMaxTerminalSequenceLength);
                    if (sequence.length == 0) {
                        ++i;
                        continue;
                    }
                    handleMatch(i, sequence);
                    i += sequence.length;
                } else if (c == kBell || c == kBackspace || c == kCarriageReturn) {
                    handleMatch(i, { 1, false, -1, c });
                    ++i;
                } else {
                    ++i;
                }
            }
        }
        if (m_consumed < size)
            flush(size);
        if (m_options.modifiedRange)
            *m_options.modifiedRange = { m_modifiedStart, m_target.length() - m_modifiedStart };
        return m_cursor;
    }

private:
    Index lineStartOf(Index location) const
    {
        Index start = 0;
        m_target.getLineStart(&start, nullptr, nullptr, { location, 0 });
        return start;
    }
    Index contentsEndOf(Index location) const
    {
        Index contentsEnd = 0;
        m_target.getLineStart(nullptr, nullptr, &contentsEnd, { location, 0 });
        return contentsEnd;
    }

    // Every edit at `location` may change what lies behind it; what lies before it stays, so an
    // edit on the cursor's line keeps the part of the line already known to hold no terminator.
    void edited(Index location)
    {
        if (location < m_logicalLineStart) {
            m_logicalLineStart = 0;
            m_knownLineEnd = 0;
        } else {
            m_knownLineEnd = std::min(m_knownLineEnd, location);
        }
    }

    // The start of the cursor's line, found by looking only at what changed since it was last known:
    // [m_logicalLineStart, m_knownLineEnd) holds no line terminator. Output that colours every
    // character of a long line stays linear.
    Index cursorLineStart()
    {
        if (m_cursor < m_logicalLineStart) {
            m_logicalLineStart = lineStartOf(m_cursor);
        } else if (m_cursor > m_knownLineEnd) {
            for (Index i = m_cursor; i > m_knownLineEnd; --i) {
                if (TextString::isLineSeparator(m_target.characterAtIndex(i - 1))) {
                    m_logicalLineStart = lineStartOf(m_cursor);
                    break;
                }
            }
        }
        m_knownLineEnd = m_cursor;
        return m_logicalLineStart;
    }

    void beep() const
    {
        if (m_options.representing && m_options.beep)
            m_options.beep();
    }

    void insertSpaces(Index location, Index count)
    {
        if (count <= 0)
            return;
        edited(location);
        m_target.replaceCharactersInRange({ location, 0 }, QString(count, u' '));
        if (m_options.representing && m_options.defaultAttributes)
            m_options.representing->addAttributes(*m_options.defaultAttributes, { location, count });
    }

    void padToCursor() { insertSpaces(m_target.length(), m_cursor - m_target.length()); }

    // Where a rightward move to `wanted` may go: anywhere inside the text, and past its end only up to
    // the cap of the cursor's row.
    Index clampToPadding(Index wanted) const
    {
        const Index length = m_target.length();
        if (wanted <= length)
            return wanted;
        return std::max(length, std::min(wanted, m_lineStart + m_cap));
    }

    // Writes a range of the new text at the cursor: over the characters from the cursor on (as many as
    // stand before the end of the text), the rest appended. The range holds no line terminator unless the
    // cursor stands at the end (flush() moves it there first).
    void write(Index location, Index length)
    {
        if (length <= 0)
            return;
        if (m_cursor < m_target.length()) {
            writePiece({ m_cursor, std::min(length, m_target.length() - m_cursor) }, location, length);
            m_cursor += length;
        } else {
            writePiece({ m_cursor, 0 }, location, length);
            m_cursor = m_target.length();
        }
    }

    void writePiece(Range targetRange, Index location, Index length)
    {
        edited(targetRange.location);
        if (MutableAttributedString* representing = m_options.representing) {
            if (m_options.attributedCopy)
                representing->replaceCharactersInRange(
                    targetRange, m_options.attributedCopy->attributedSubstringFromRange({ location, length }));
            else
                representing->replaceCharactersInRange(
                    targetRange, AttributedStringValue(m_text.mid(location, length)));
        } else {
            m_target.replaceCharactersInRange(targetRange, m_text.mid(location, length));
        }
    }

    // Only the stretch's first line is written at the cursor; a line break and all that follows it go to
    // the end of the text, wherever the stretch ends (a line feed must land in the same place whether
    // or not the chunk went on after it).
    void flush(Index end)
    {
        // Control characters are matches, so a stretch holds no carriage return: its first line
        // terminator, if any, is one unit long.
        const QStringView stretch = QStringView(m_text).sliced(m_consumed, end - m_consumed);
        const auto terminator = std::find_if(
            stretch.begin(), stretch.end(), [](QChar c) { return TextString::isLineSeparator(c.unicode()); });
        const Index contentsEnd = m_consumed + (terminator - stretch.begin());
        write(m_consumed, contentsEnd - m_consumed);
        m_consumed = contentsEnd;
        if (terminator != stretch.end()) {
            m_cursor = m_target.length();
            write(m_consumed, end - m_consumed);
            m_consumed = end;
        }
    }

    void handleMatch(Index location, const detail::ControlSequence& sequence)
    {
        if (m_consumed < location) {
            flush(location);
            m_lineStart = cursorLineStart();
        }
        if (m_options.columns > 0 && m_cursor - m_lineStart >= m_options.columns)
            m_lineStart += (m_cursor - m_lineStart) / m_options.columns * m_options.columns;
        const Index n = sequence.parameter;
        switch (sequence.final) {
        case kBell:
            beep();
            break;
        case kBackspace:
            if (m_cursor > m_lineStart)
                --m_cursor;
            break;
        case kCarriageReturn:
            m_cursor = m_lineStart;
            break;
        case u'G':
            m_cursor = n <= 0 ? m_lineStart : clampToPadding(m_lineStart + std::min(n, m_cap) - 1);
            break;
        case u'C':
            m_cursor = clampToPadding(m_cursor + std::min(n < 0 ? 1 : n, m_cap));
            break;
        case u'D':
            if (m_cursor > m_lineStart)
                m_cursor = std::max(m_lineStart, m_cursor - (n < 0 ? 1 : n));
            break;
        case u'J':
        case u'K':
            erase(sequence.final, n);
            break;
        default:
            break;
        }
        padToCursor();
        m_consumed = location + sequence.length;
    }

    void erase(char16_t final, Index n)
    {
        if (n <= 0) {
            const Index contentsEnd = contentsEndOf(m_cursor);
            edited(m_cursor);
            if (contentsEnd > m_cursor)
                m_target.deleteCharactersInRange({ m_cursor, contentsEnd - m_cursor });
        } else if (n == 1) {
            edited(m_lineStart);
            if (m_cursor > m_lineStart)
                m_target.deleteCharactersInRange({ m_lineStart, m_cursor - m_lineStart });
            m_cursor = std::min(m_cursor, m_lineStart);
        } else if (n == 2 && final == u'K') {
            // The whole line is blanked and the cursor keeps its column, as on a screen; earlier lines
            // stay (a progress bar's "\r ESC[2K" must not eat the output above it).
            const Index contentsEnd = std::max(contentsEndOf(m_cursor), m_lineStart);
            const Index column = std::clamp<Index>(m_cursor - m_lineStart, 0, contentsEnd - m_lineStart);
            edited(m_lineStart);
            m_target.deleteCharactersInRange({ m_lineStart, contentsEnd - m_lineStart });
            insertSpaces(m_lineStart, column);
            m_modifiedStart = std::min(m_modifiedStart, m_lineStart);
        }
    }

    MutableTextString& m_target;
    const QString& m_text;
    const TerminalOutputOptions& m_options;
    const Index m_cap;
    Index m_cursor = 0;
    Index m_lineStart = 0;
    Index m_logicalLineStart = 0;
    Index m_knownLineEnd = 0;
    Index m_modifiedStart = 0;
    Index m_consumed = 0;
};

} // namespace

const QStringList& terminalPrivateModes()
{
    static const QStringList modes = [] {
        QStringList list;
        for (const char* mode : { "[?2004h", "[?2004l", "[?1049h", "[?1049l", "[?25h", "[?25l", "[?s", "[?u" })
            list.append(QChar(kEscape) + QLatin1String(mode));
        return list;
    }();
    return modes;
}

Index addANSIEscapedString(
    MutableTextString& target, const QString& newText, Index cursorLocation, const TerminalOutputOptions& options)
{
    QString text = newText;
    if (text.contains(QChar(kEscape)) || text.contains(QChar(kCarriageReturn))) {
        replaceOccurrences(text, options.attributedCopy, u"\r\n", u"\n");
        if (text.contains(QStringView(u"\x1b[?")))
            for (const QString& mode : terminalPrivateModes())
                replaceOccurrences(text, options.attributedCopy, mode, u"");
    }
    if (options.representing)
        options.representing->beginEditing();
    Index cursor = cursorLocation;
    try {
        cursor = Application(target, text, options).run(cursorLocation);
    } catch (...) {
        if (options.representing)
            options.representing->endEditing();
        throw;
    }
    if (options.representing)
        options.representing->endEditing();
    return cursor;
}

Index addANSIEscapedString(
    QString& target, const QString& newText, Index cursorLocation, Index columns, Range* modifiedRange)
{
    QStringTextString text(std::move(target));
    TerminalOutputOptions options;
    options.columns = columns;
    options.modifiedRange = modifiedRange;
    const Index cursor = addANSIEscapedString(text, newText, cursorLocation, options);
    target = text.qString();
    return cursor;
}

} // namespace qv

/*
 * Cuts signatures and argument lists into pieces and builds placeholder templates or escaped text
 * from them. The two list cutters treat nesting differently: parameterListTemplate follows one
 * bracket pair with a running depth and still gives a result when the brackets do not balance,
 * while splitTopLevelList jumps over whole groups of the enabled kinds and gives up when one stays
 * open.
 */
#include "completion/support/completion_text_functions.h"

#include "foundation/character_set.h"
#include "foundation/string_words.h"

namespace qv {

QString substitutePlaceholderTokens(const QString& text, const QStringList& values, const QString& prefix)
{
    if (text.isNull() || values.isEmpty())
        return text;
    QString result = text;
    for (qsizetype i = 0; i < values.size(); ++i)
        result.replace(QStringLiteral("___%1%2___").arg(prefix).arg(i), values.at(i));
    return result;
}

namespace {

QString placeholder(const QString& piece)
{
    return QStringLiteral("<#") + piece + QStringLiteral("#>");
}

} // namespace

QString parameterListTemplate(const QString& text, Index start, Index length, QChar separator, QChar open, QChar close,
    const std::optional<QString>& ellipsis, const QString& format, const QString& joiner)
{
    // A range that reaches past the text is cut off at its end.
    const Index end = std::min<Index>(start + length, text.size());
    QStringList pieces;
    Index depth = 0;
    Index pieceStart = start;
    for (Index i = start; i < end; ++i) {
        const QChar c = text.at(i);
        if (!open.isNull() && c == open) {
            ++depth;
        } else if (!close.isNull() && c == close) {
            --depth;
        } else if (c == separator && depth == 0) {
            // With "," and parentheses, "int a, f(b, c)" is cut once, since the second comma
            // stands at depth 1.
            const QString piece = text.mid(pieceStart, i - pieceStart).trimmed();
            if (!piece.isEmpty())
                pieces.append(placeholder(piece));
            pieceStart = i + 1;
        }
    }
    // After a trailing separator pieceStart equals end, so the last piece is empty and is dropped.
    const QString last = pieceStart < end ? text.mid(pieceStart, end - pieceStart).trimmed() : QString();
    if (ellipsis && last == *ellipsis) {
        // The insertion point lies just before the closing "#>", so with the joiner ", " "<#int
        // b#>" becomes "<#int b, ...#>".
        if (!pieces.isEmpty())
            pieces.last().insert(pieces.last().size() - 2, joiner + *ellipsis);
        else
            pieces.append(placeholder(*ellipsis));
    } else if (!last.isEmpty()) {
        pieces.append(placeholder(last));
    }
    // Line feeds go last, so those from the pieces, the joiner and the format are removed
    // together.
    QString result = format.arg(pieces.join(joiner));
    result.remove(u'\n');
    return result;
}

bool findBracketGroup(const QString& text, QChar open, QChar close, Range* outRange, const CharacterSet* allowed,
    Range range)
{
    return parseNestedCharacters(text, open.unicode(), close.unicode(), outRange, range, allowed);
}

std::optional<QStringList> splitTopLevelList(
    const QString& text, bool parentheses, bool braces, bool squareBrackets, bool angleBrackets)
{
    QStringList pieces;
    const auto closingFor = [&](QChar c) -> QChar {
        if (parentheses && c == u'(')
            return u')';
        if (braces && c == u'{')
            return u'}';
        if (squareBrackets && c == u'[')
            return u']';
        if (angleBrackets && c == u'<')
            return u'>';
        return QChar();
    };
    const auto addPiece = [&](Index from, Index to) {
        const QString piece = text.mid(from, to - from).trimmed();
        if (!piece.isEmpty())
            pieces.append(piece);
    };
    const Index length = text.size();
    Index pieceStart = 0;
    Index i = 0;
    while (i < length) {
        const QChar c = text.at(i);
        if (c == u',') {
            addPiece(pieceStart, i);
            pieceStart = ++i;
            continue;
        }
        const QChar closing = closingFor(c);
        // A closing bracket without an opening one lands here too and counts as ordinary text.
        if (closing.isNull()) {
            ++i;
            continue;
        }
        // Finds the end of the group that opens at i. pieceStart stays where it is, so "f(a, b),
        // c" gives "f(a, b)" and "c".
        Index depth = 0;
        Index j = i;
        for (; j < length; ++j) {
            const QChar d = text.at(j);
            if (d == c) {
                ++depth;
            } else if (d == closing && --depth == 0) {
                break;
            }
        }
        if (j >= length)
            return std::nullopt;
        i = j + 1;
    }
    addPiece(pieceStart, length);
    return pieces;
}

QString escapeAngleBrackets(const QString& text)
{
    if (text.isNull())
        return text;
    QString result = text;
    // The order of the two replacements does not matter, because neither entity contains an angle
    // bracket.
    result.replace(u'<', QStringLiteral("&lt;"));
    result.replace(u'>', QStringLiteral("&gt;"));
    return result;
}

} // namespace qv

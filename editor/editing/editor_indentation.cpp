/*
 * Measures how lines are indented now and works out the level each ought to have. The existing
 * levels come from the text; the automatic ones are laid over them in passes: level scopes cut
 * into pieces, then shifts, then alignments, then lines inside strings, and last a floor of zero.
 * The order matters, because a later pass adds to or replaces what an earlier one set. The line
 * before the asked ones is measured too, so that the first asked line has something to build on.
 * Finished results go into a cache that is emptied as soon as the history index differs from the
 * one it was filled under.
 */
#include "editor/editing/editor_indentation.h"

#include "editor/editing/text_around.h"

#include "foundation/character_set.h"
#include "foundation/string_lines.h"

#include <algorithm>
#include <map>
#include <optional>

namespace qv {

// Matches on whole dotted parts: the prefix `indentation.level.0` accepts itself and
// `indentation.level.0.x`, but not `indentation.level.01`. The size test comes first so that the
// character behind the prefix is read only when there is one.
bool scopeNameMatchesPrefix(QStringView name, QStringView prefix)
{
    return name.startsWith(prefix) && (name.size() == prefix.size() || name[prefix.size()] == u'.');
}

namespace {

const QString Indentation = QStringLiteral("indentation");

// A stretch of one level scope between two places where the level starts afresh, or a stretch that
// shifts the lines it touches.
struct Piece {
    Range range;
    // Levels added to the lines inside, relative to the line where the piece starts.
    Index delta = 0;
    // Empty for the base piece, which stands in when no level piece covers the start of the
    // computed range.
    std::optional<IndentationScope> scope;
    // The piece stops at a checkpoint or an end marker, so the line holding its end is a closing
    // line even when the end falls exactly on the line's start.
    bool endsAtMarker = false;
    // Still to be settled: whether a piece that stops right behind a line terminator, with no
    // marker, counts as ending at one.
    bool checkPending = false;
};

// The innermost level scope holding `r` (the deepest among equal ranges).
const IndentationScope* innermostLevel(const QList<IndentationScope>& levels, Range r)
{
    const IndentationScope* best = nullptr;
    for (const IndentationScope& s : levels) {
        if (!s.range.contains(r))
            continue;
        // A candidate wins only by lying within the best so far, so of two scopes that overlap
        // without nesting the first in the list stays.
        if (!best || (best->range.contains(s.range) && (s.range != best->range || s.depth > best->depth)))
            best = &s;
    }
    return best;
}

// Scopes come from separate queries, so they are compared by value, not by address. Depth tells
// apart two scopes of the same name over the same range.
bool sameScope(const IndentationScope* a, const IndentationScope& b)
{
    return a && a->range == b.range && a->name == b.name && a->depth == b.depth;
}

} // namespace

// The scan stops at the end of the text, so an index there gives an empty range.
Range EditorIndentation::indentationRangeForLineStartingAtIndex(Index index) const
{
    const TextString& text = m_host.string();
    const Index length = text.length();
    Index end = index;
    while (end < length && isIndentationWhiteSpace(QChar(text.characterAtIndex(end))))
        ++end;
    return { index, end - index };
}

// An index outside the text is brought to its nearer end. The answer is 0 when the info has no
// line there or the line got no level.
Index EditorIndentation::autoIndentLevelForLineStartingAtIndex(Index index)
{
    TextAround text(m_host.string());
    index = std::clamp<Index>(index, 0, text.size());
    const Index end = index < text.size() ? text.lineContentsEnd(index) : index;
    const auto info = indentationInfo({ index, end - index }, true);
    const LineIndentation* line = info->lineAt(index);
    return line ? line->autoLevelOrZero() : 0;
}

std::shared_ptr<IndentationInfo> EditorIndentation::indentationInfo(Range requested, bool withAutoIndent)
{
    // Levels depend on the text, so results kept under another history index are dropped before
    // the lookup.
    if (m_cacheHistoryIndex != m_host.history().historyIndex()) {
        m_cache.clear();
        m_cacheHistoryIndex = m_host.history().historyIndex();
    }
    if (const auto cached = m_cache.find(requested); cached != m_cache.end())
        return cached->second;
    // Only the asked lines and the few the levels reach are read: a key asks this of its own line.
    TextAround text(m_host.string());
    const Index size = text.size();
    // A bad location becomes an empty range at the end of the text. The length is compared with
    // what is left behind the location rather than added to it, so a huge length cannot overflow.
    if (requested.location < 0 || requested.location > size)
        requested = { size, 0 };
    else if (requested.length < 0 || requested.length > size - requested.location)
        requested.length = size - requested.location;
    const Index firstLineStart = text.lineStart(requested.location);
    Index start = firstLineStart;
    // One line further back: pieces that start there use its existing level as their base, which
    // is how the first asked line gets a level.
    if (withAutoIndent && start > 0)
        start = text.lineStart(start - 1);
    // The range starts earlier but still ends where the request ends.
    const Range computed { start, requested.end() - start };
    auto info = std::make_shared<IndentationInfo>(text.indentation(computed, m_host.tabMode()));
    if (!withAutoIndent)
        return info;
    addAutoIndentLevels(text, *info, computed, firstLineStart);
    m_cache.emplace(requested, info);
    return info;
}

// Fills in the automatic levels of the lines in `info`. `computed` may begin one line before
// `firstLineStart`; from there on, pieces build on automatic levels instead of existing ones.
void EditorIndentation::addAutoIndentLevels(
    TextAround& text, IndentationInfo& info, Range computed, Index firstLineStart) const
{
    const EditorTabMode mode = m_host.tabMode();
    const Index size = text.size();
    // A line outside the info is measured on its own.
    const auto existingLevelAt = [&](Index index) {
        if (const LineIndentation* line = info.lineAt(index); line && index >= computed.location)
            return line->existingLevel;
        const IndentationInfo alone = text.indentation(text.lineRange(std::min(index, size)), mode);
        return alone.isEmpty() ? Index(0) : alone.lines().first().existingLevel;
    };
    const auto linesTouching = [&](Range r, const auto& visit) {
        // The last index that counts as touched. A line starting exactly where the range ends is
        // left out, except at the end of the text, where the final empty line belongs to the
        // range.
        const Index last = r.length == 0 ? r.location : (r.end() >= size ? r.end() : r.end() - 1);
        for (LineIndentation& line : info.lines())
            if (line.line.location <= last && (line.line.end() > r.location || line.line.location == last))
                visit(line);
    };

    // Level scopes, outermost first.
    const QList<IndentationScope> allLevels
        = m_host.scopes().scopes(Indentation, QStringLiteral("indentation.level"), computed);
    // Scopes named `indentation.level.0` make no pieces but stay in `allLevels`: a checkpoint or
    // end marker whose innermost level is such a scope does not cut the level around it.
    QList<IndentationScope> levels;
    for (const IndentationScope& s : allLevels)
        if (!scopeNameMatchesPrefix(s.name, u"indentation.level.0"))
            levels.append(s);
    // Outer scopes must come before inner ones, since an inner piece takes its base from a line
    // that the outer piece has already levelled.
    std::stable_sort(levels.begin(), levels.end(), [](const IndentationScope& a, const IndentationScope& b) {
        if (a.range.location != b.range.location)
            return a.range.location < b.range.location;
        if (a.range.length != b.range.length)
            return a.range.length > b.range.length;
        return a.depth < b.depth;
    });
    for (qsizetype i = levels.size() - 1; i >= 0; --i) {
        const Range r = levels[i].range;
        // An empty computed range counts as covered only by a scope that begins before it and ends
        // after it; touching the point is not enough.
        const bool coversAll = computed.length == 0 ? (r.location < computed.location && r.end() > computed.location)
                                                    : r.contains(computed);
        if (!coversAll)
            continue;
        for (qsizetype j = i - 1; j >= 0; --j) {
            const Range inner = levels[j].range;
            const bool within
                = inner.length == 0 ? (r.location < inner.location && inner.location < r.end()) : r.contains(inner);
            if (within) {
                levels.removeAt(j);
                // The removal moved the later entries down by one; this keeps `i` on the scope
                // being compared.
                --i;
            }
        }
    }

    QList<Piece> levelPieces, shiftPieces;
    const QList<IndentationScope> checkpoints
        = m_host.scopes().scopes(Indentation, QStringLiteral("indentation.checkpoint"), computed);
    for (const IndentationScope& scope : std::as_const(levels)) {
        const Index cutEnd = std::min(scope.range.end(), computed.end());
        if (cutEnd <= scope.range.location)
            continue;
        const Index delta = indentationLevelDeltaFromScopeName(scope.name);
        Index split = scope.range.location;
        // Negative levels open no block. They wait for the shift pass, where they lower the lines
        // they touch.
        if (delta < 0) {
            shiftPieces.append({ { split, cutEnd - split }, delta, scope, false, false });
            continue;
        }
        // Only checkpoints whose innermost level is this very scope cut it; those of nested blocks
        // are left to the nested scopes.
        QList<IndentationScope> own;
        for (const IndentationScope& c : checkpoints)
            if (c.range.location > split && c.range.location < cutEnd
                && sameScope(innermostLevel(allLevels, c.range), scope))
                own.append(c);
        std::sort(
            own.begin(), own.end(), [](const auto& a, const auto& b) { return a.range.location < b.range.location; });
        for (const IndentationScope& c : own) {
            // A scope over 10 to 50 with a checkpoint at 30 gives the pieces 10 to 30 and 30 to
            // 50. The checkpoint's line closes the first and is the base of the second.
            levelPieces.append({ { split, c.range.location - split }, delta, scope, true, true });
            split = c.range.location;
        }
        Piece last { { split, cutEnd - split }, delta, scope, false, true };
        for (const IndentationScope& end :
            m_host.scopes().scopes(Indentation, QStringLiteral("indentation.end"), { cutEnd - 1, 1 })) {
            if (end.range.length > 0 && end.range.contains(cutEnd - 1) && end.range.location >= split
                && sameScope(innermostLevel(allLevels, end.range), scope)) {
                // The piece stops in front of the end marker. With a scope from 10 to 50 and a
                // marker at 49, the length becomes 39, and the line holding index 49 is the
                // closing line.
                last.range.length = end.range.location - split;
                last.endsAtMarker = true;
                break;
            }
        }
        levelPieces.append(last);
    }
    const bool startCovered = std::any_of(levelPieces.begin(), levelPieces.end(),
        [&](const Piece& p) { return p.range.location <= computed.location && computed.location < p.range.end(); });
    // Without a level around the start, a base piece of delta 0 hands the level of the first
    // computed line on to those after it. It goes first so that the real pieces can overrule it.
    if (!startCovered)
        levelPieces.prepend({ computed, 0, std::nullopt, false, true });

    std::map<Index, Index> closingEnds; // line start -> end of the piece that set it as a closing line
    for (Piece& piece : levelPieces) {
        // Before the asked lines the text as it stands is the reference, so a block indented by
        // hand keeps its place. From there on the level already worked out counts, which depends
        // on the earlier pieces having been handled.
        const Index base = piece.range.location < firstLineStart
            ? existingLevelAt(piece.range.location)
            : (info.lineAt(piece.range.location) ? info.lineAt(piece.range.location)->autoLevelOrZero() : 0);
        const Index level = base + piece.delta;
        const Index pieceEnd = piece.range.end();
        for (LineIndentation& line : info.lines()) {
            // The line where a piece starts keeps its level; the piece affects the lines after it.
            // With a base of 2 and a delta of 1, the lines wholly inside get 3.
            if (line.line.location <= piece.range.location)
                continue;
            if (line.line.end() <= pieceEnd)
                line.autoLevel = level;
        }
        // The closing line holds the piece's end; it may lie past the asked lines.
        LineIndentation* closing = info.lineAt(pieceEnd);
        // A piece cut inside a line where the asked range ends (the base piece, or a level going on past the
        // cut) does not close there: that line is inside the level like the lines before it.
        const bool cutInsideLine = pieceEnd == computed.end() && !piece.endsAtMarker
            && (!piece.scope || piece.scope->range.end() > pieceEnd);
        if (cutInsideLine && closing && closing->line.location > piece.range.location
            && closing->line.location < pieceEnd) {
            closing->autoLevel = level;
            continue;
        }
        // No closing line to set: none was found, the piece opened on that same line, or the piece
        // ends past it with more text to follow.
        if (!closing || closing->line.location <= piece.range.location
            || (pieceEnd >= closing->line.end() && closing->line.end() < size))
            continue;
        const bool lastLine = closing->line.end() >= size;
        // A level that runs on to the end of the text without its end marker is open there: the final
        // empty line is inside it, not its closing line.
        if (pieceEnd == closing->line.location && lastLine && !piece.endsAtMarker && pieceEnd >= size)
            continue;
        // A piece that ends at a line's start without a marker was not closed by that line, so the
        // line keeps the level it has.
        if (pieceEnd == closing->line.location && !lastLine && !piece.endsAtMarker) {
            if (piece.checkPending && closing->line.location < computed.end() && pieceEnd > 0
                && isLineTerminator(text.at(pieceEnd - 1).unicode())) {
                piece.endsAtMarker
                    = piece.scope && piece.scope->range.location <= pieceEnd && pieceEnd < piece.scope->range.end();
                piece.checkPending = false;
            }
            if (!piece.endsAtMarker)
                continue;
        }
        // When several pieces end on one line, as with `})`, the one that ends first decides. An
        // outer piece handled earlier is overruled by an inner one with a smaller end.
        if (const auto set = closingEnds.find(closing->line.location);
            set != closingEnds.end() && set->second <= pieceEnd)
            continue;
        // A word in front of the piece's end means that the line still holds content of the block.
        // With a base of 2 and a delta of 1, a line of `foo }` gets 3 and a lone `}` goes back to
        // 2. The marker itself is not looked at, as the piece stops before it.
        bool word = false;
        for (Index k = closing->line.location; k < pieceEnd && !word; ++k)
            word = CharacterSet::wordCharacterSet().contains(text.at(k).unicode());
        closing->autoLevel = word ? level : level - piece.delta;
        closingEnds[closing->line.location] = pieceEnd;
    }

    for (const IndentationScope& s : m_host.scopes().scopes(Indentation, QStringLiteral("indentation.shift"), computed))
        shiftPieces.append({ s.range, indentationLevelDeltaFromScopeName(s.name), s, false, false });
    // Shifts come after the levels and add up where they overlap, while `autoShift` keeps just the
    // last delta. The newline command reads it to tell a shifted line from one indented by hand.
    for (const Piece& piece : std::as_const(shiftPieces)) {
        if (piece.delta == 0)
            continue;
        linesTouching(piece.range, [&](LineIndentation& line) {
            line.autoLevel = line.autoLevelOrZero() + piece.delta;
            line.autoShift = piece.delta;
        });
    }

    QList<IndentationScope> aligns = m_host.scopes().scopes(Indentation, QStringLiteral("indentation.align"), computed);
    std::sort(aligns.begin(), aligns.end(), [](const auto& a, const auto& b) {
        return a.range.location != b.range.location ? a.range.location < b.range.location
                                                    : a.range.length < b.range.length;
    });
    // Sets just the line on which the scope, cut to the computed range, begins. The result
    // replaces what levels and shifts gave that line.
    for (const IndentationScope& scope : std::as_const(aligns)) {
        const Range cut = intersectionRange(scope.range, computed);
        if (cut.length == 0)
            continue;
        LineIndentation* alignLine = info.lineAt(cut.location);
        if (!alignLine)
            continue;
        // The fourth dotted part is the mode and the rest, joined again, its argument:
        // `indentation.align.X.scope-gt.foo.bar` gives the mode `scope-gt` and the argument
        // `foo.bar`. A shorter name leaves the mode empty and the line unaligned.
        const QStringList parts = scope.name.split(u'.');
        const QString modeName = parts.value(3);
        const QString argument = parts.size() > 4 ? parts.mid(4).join(u'.') : QString();
        std::optional<Index> reference;
        // Walks back to the nearest line that is not empty. The first line of the text is taken
        // even when empty, so that the walk ends with a reference.
        if (modeName == u"previous") {
            Index k = alignLine->line.location;
            while (k > 0) {
                const Index previous = text.lineStart(k - 1);
                const LineIndentation* known = previous >= computed.location ? info.lineAt(previous) : nullptr;
                const IndentationInfo alone = known
                    ? IndentationInfo()
                    : text.indentation(text.lineRange(previous), mode);
                const LineIndentation& line = known ? *known : alone.lines().first();
                k = previous;
                if (!line.emptyLine || previous == 0) {
                    reference = line.existingLevel;
                    break;
                }
            }
        } else if (modeName.startsWith(u"scope") && !argument.isEmpty()) {
            // Searches backwards in adjoining windows of 512, 512, 1024, 2048 and so on, each
            // widened to a line start, so that a near match stays cheap in a large file. The
            // search ends at the start of the text.
            const Index searchStart = cut.location;
            Index windowEnd = searchStart, size512 = 512;
            bool first = true;
            while (!reference) {
                const Index windowStart
                    = text.lineStart(std::max<Index>(0, windowEnd - (first ? 512 : size512)));
                if (!first)
                    size512 *= 2;
                first = false;
                QList<IndentationScope> found
                    = m_host.scopes().scopes(Indentation, argument, { windowStart, windowEnd - windowStart });
                std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
                    return a.range.location != b.range.location ? a.range.location > b.range.location
                                                                : a.range.length > b.range.length;
                });
                for (const IndentationScope& f : found) {
                    // The list runs from the latest start to the earliest, so the first scope that
                    // begins before the aligned position is the nearest one.
                    if (f.range.location < searchStart) {
                        reference = existingLevelAt(f.range.location);
                        break;
                    }
                }
                if (windowStart == 0)
                    break;
                windowEnd = windowStart;
            }
        }
        if (!reference)
            continue;
        const Index own = alignLine->existingLevel;
        // `scope-gt` acts only on a line now deeper than the reference, `scope-lt` only on a
        // shallower one. With a reference of 2, `scope-gt` moves a line at 4 but leaves one at 1
        // or 2 alone.
        if ((modeName == u"scope-gt" && own <= *reference) || (modeName == u"scope-lt" && own >= *reference))
            continue;
        alignLine->autoLevel = *reference + indentationLevelDeltaFromScopeName(scope.name);
    }

    // Lines that begin inside a multi-line string keep what they have; so does the line after one that
    // ends where a string scope ends when the string goes on there (not at the quote of a new string).
    const QString syntax = QStringLiteral("syntax");
    const auto stringGoesOnAt = [&](Index at) {
        for (const IndentationScope& s : m_host.scopes().scopes(syntax, QStringLiteral("string"), { at, 0 }))
            if (s.range.location <= at && at < s.range.end())
                return m_host.scopes()
                    .scopes(syntax, QStringLiteral("punctuation.definition.string.begin"), { at, 0 })
                    .isEmpty();
        return false;
    };
    // Runs after levels, shifts and alignments because it must overrule them: changing the leading
    // white space of such a line would change the string's contents.
    for (const IndentationScope& s : m_host.scopes().scopes(syntax, QStringLiteral("string"), computed)) {
        for (LineIndentation& line : info.lines()) {
            if (s.range.location < line.line.location && line.line.location < s.range.end())
                line.autoLevel = line.existingLevel;
            if (line.line.length > 0 && line.line.end() == s.range.end() && stringGoesOnAt(s.range.end()))
                if (LineIndentation* next = info.lineAt(s.range.end()); next && next != &line)
                    next->autoLevel = next->existingLevel;
        }
    }

    // Closings and shifts can go below the margin: a line at 0 with a shift of -1 would stay at
    // -1.
    for (LineIndentation& line : info.lines())
        if (line.autoLevel && *line.autoLevel < 0)
            line.autoLevel = 0;
}

} // namespace qv

/*
 * Works out which closing text should follow a typed opener, and whether a typed closer should
 * step over the character already there. The decision looks at the surrounding text, then at the
 * string scopes the insertion would create, then at the grammar's own pairs; some of these paths
 * end in a balance check that withholds a closer the text already has. Selectors are compiled once
 * and cached. For several selections, the first answer is stored as a record relative to its
 * range, so that later selections can reuse it when their text fits.
 */
#include "editor/view/auto_close.h"

#include "foundation/character_set.h"
#include "foundation/utf8_string.h"
#include "syntax/scope.h"
#include "syntax/scope_descriptor.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scoped_text_storage.h"

#include <QDebug>

#include <exception>

namespace qv {

namespace {

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\'' || c == u'`';
}

// An empty result sends the caller on to the grammar's pairs. Quotes close with themselves, so a
// double quote gives a double quote while ( gives ).
QString builtInCloser(const QString& s)
{
    if (s.size() != 1)
        return {};
    switch (s.front().unicode()) {
    case u'(':
        return QStringLiteral(")");
    case u'[':
        return QStringLiteral("]");
    case u'{':
        return QStringLiteral("}");
    case u'"':
    case u'\'':
    case u'`':
        return s;
    default:
        return {};
    }
}

// Builds the selector once for each pair of selector source and inserted text. The reference is to
// the selector object, not to the hash slot, so it stays valid when later entries make the hash
// grow.
const ScopeSelector& hypothetical(const QString& selector, const QString& insertion)
{
    static QHash<QPair<QString, QString>, ScopeSelector::Ptr> cache;
    ScopeSelector::Ptr& p = cache[{ selector, insertion }];
    if (!p)
        p = BracketMatcher::selector(selector).scopeSelectorWithHypotheticalInsertionString(insertion, false);
    return *p;
}

} // namespace

AutoCloser::AutoCloser(
    const ScopedTextStorage& storage, BracketMatcher::GrammarSupportAt grammarSupport, BracketDepthIndex* depthIndex)
    : m_storage(storage)
    , m_grammarSupport(std::move(grammarSupport))
    , m_depthIndex(depthIndex)
{
}

bool AutoCloser::mayFollowOpener(QChar c) const
{
    static const QString followers = QStringLiteral("]})><,:;");
    return c.isSpace() || followers.contains(c);
}

// A standard exception thrown while deciding ends in nullopt, so typing goes on without a closer.
std::optional<QString> AutoCloser::autoCloseString(const QString& typed, Range* range) const
{
    try {
        return decide(typed, range);
    } catch (const std::exception& e) {
        qWarning().noquote() << QStringLiteral("Caught exception in %1: %2")
                                    .arg(QStringLiteral("autoCloseStringForInsertionString:insertionRange:"),
                                        QString::fromUtf8(e.what()));
        return std::nullopt;
    }
}

std::optional<QString> AutoCloser::decide(const QString& s, Range* range) const
{
    const Index length = m_storage.length();
    const Index loc = range->location;
    const Index end = range->end();
    const auto at
        = [&](Index i) -> QChar { return i >= 0 && i < length ? QChar(m_storage.characterAtIndex(i)) : QChar(); };

    // 1. What follows must leave room for a closer.
    if (end < length && !(range->length == 1 && at(loc) == QChar(0xFFFC))) {
        // Typing ( before x gets no closer, while before ; it may. A quote that follows is
        // accepted if the same quote is typed, or if the two characters around the range's end
        // match as string.
        const QChar c = at(end);
        const bool quoteInString = isQuote(c)
            && ((s.size() == 1 && s.front() == c)
                || (end > 0
                    && m_storage.matchesScopeSelector(
                        BracketMatcher::selector(QStringLiteral("string")), { end - 1, 2 })));
        if (!mayFollowOpener(c) && !quoteInString)
            return std::nullopt;
    }
    // 2. A quote typed on a line whose string runs on closes that string.
    if (s.size() == 1 && isQuote(s.front())) {
        // Finds the first character of the line break after the range's end. A last line without a
        // break leaves terminator at the line's end, and the test is passed over.
        const Range line = m_storage.string().lineRangeForRange({ std::min(end, length), 0 });
        Index terminator = line.end();
        while (terminator > line.location && (at(terminator - 1) == u'\n' || at(terminator - 1) == u'\r'))
            --terminator;
        if (terminator < line.end() && terminator > 0) {
            // An odd number of backslashes escapes the line break, so a string that goes on there
            // is a deliberate continuation and does not hold back the closer. Two backslashes only
            // escape each other.
            Index backslashes = 0;
            while (at(terminator - 1 - backslashes) == u'\\')
                ++backslashes;
            if (backslashes % 2 == 0
                && m_storage.matchesScopeSelector(
                    BracketMatcher::selector(QStringLiteral("string")), { terminator, 1 }))
                return std::nullopt;
        }
    }
    // 3. The third quote of a triple-quoted string opener.
    if (s == QLatin1String("\"") && loc >= 2 && at(loc - 1) == u'"' && at(loc - 2) == u'"' && at(loc - 3) != u'"'
        && m_storage.matchesScopeSelector(
            BracketMatcher::selector(QStringLiteral("source.python punctuation.definition.string.**.python")),
            { loc - 1, 1 }))
        return QStringLiteral("\"\"\"");

    // 4-6. A built-in opener: a quote closes when the insertion would form a complete string.
    const QString closer = builtInCloser(s);
    if (!closer.isEmpty()) {
        // A bracket gets a second test below; a quote that forms no complete string goes on to the
        // grammar's pairs.
        const bool bracket = !isQuote(s.front());
        const ScopeSelector& strings = BracketMatcher::selector(QStringLiteral("string"));
        // Strings that already surround the insertion point would also appear in the hypothetical
        // result and could pass for the new one, so their starts are kept to rule them out.
        QList<Index> enclosingStarts;
        if (const auto result = m_storage.applyScopeSelector(strings, *range, end + 1)) {
            for (const ScopeDescriptor& d : result->allObjects()) {
                const Range r = d.range();
                // A string that stops exactly at the range's end counts as surrounding only at the
                // end of the text.
                const bool reachesPast = r.end() > end || (r.end() == end && end == length);
                if (reachesPast && (r.location < loc || (r.location == loc && range->length > 0 && r.end() > end)))
                    enclosingStarts.append(r.location);
            }
        }
        if (const auto result
            = m_storage.applyScopeSelector(hypothetical(QStringLiteral("string"), s + closer), *range, end)) {
            ScopeDescriptor deepest;
            bool found = false;
            for (const ScopeDescriptor& d : result->allObjects()) {
                if (enclosingStarts.contains(d.range().location))
                    continue;
                if (!found || d.depth() > deepest.depth()) {
                    deepest = d;
                    found = true;
                }
            }
            // The new string must end right after the closer: a quote typed at 10 with its
            // one-character closer needs an end of 12. Any other end means the closer did not
            // terminate it.
            if (found && deepest.range().location <= loc && deepest.range().end() == loc + s.size() + closer.size())
                return closer;
        }
        if (bracket) {
            // The scopes are judged as if opener and closer were already inserted. A bracket that
            // does not match here still has the grammar's pairs to try.
            const ScopeSelector& inSource = hypothetical(
                QStringLiteral(
                    "source|text|string|comment|variable|punctuation.definition.string|constant.character.escape|"
                    "meta.embedded=source|variable|string.interpolated|string.other.math.shell|"
                    "punctuation.definition.string|meta.embedded|text.tex"),
                s + closer);
            if (m_storage.matchesScopeSelector(inSource, *range))
                return balanceCheck(s, closer, *range);
        }
    }
    // 8. The grammar's own pairs.
    if (!m_grammarSupport)
        return std::nullopt;
    // The first pair with this opener settles the answer; later pairs with the same opener are not
    // tried.
    for (const QVariant& v : m_grammarSupport(loc).value(QStringLiteral("characterPairs")).toList()) {
        const QVariantMap pair = v.toMap();
        if (pair.value(QStringLiteral("open")).toString() != s)
            continue;
        const QString close = pair.value(QStringLiteral("close")).toString();
        QString scope = pair.value(QStringLiteral("autocloseScope")).toString();
        // A pair's autocloseScope takes precedence over its general scope. With either one, the
        // scope at the insertion point decides alone, without the balance check.
        if (scope.isEmpty())
            scope = pair.value(QStringLiteral("scope")).toString();
        if (!scope.isEmpty())
            return m_storage.matchesScopeSelector(BracketMatcher::selector(scope), { loc, 0 }) ? std::optional(close)
                                                                                               : std::nullopt;
        if (close.isEmpty())
            return std::nullopt;
        return balanceCheck(s, close, *range);
    }
    return std::nullopt;
}

// Withholds the closer when one that follows would pair with the new opener. In ;) with ( typed at
// 0, the depth is 0 when ) is met, so the answer is nullopt. In (;) with ( typed at 1, the depth
// starts at 1, ) lowers it to 0 and the closer is returned.
std::optional<QString> AutoCloser::balanceCheck(const QString& s, const QString& closer, Range range) const
{
    const Index length = m_storage.length();
    const Index loc = range.location;
    // Nothing follows at the end of the text, so no later closer can pair with the opener.
    if (loc >= length)
        return closer;
    // The count below compares single characters, so a longer opener passes this check only at the
    // end of the text.
    if (s.size() > 1)
        return std::nullopt;
    // Bounds the work for a keystroke; a closer beyond the limit is not seen.
    const Index limit = std::min(length, loc + ScanLimit);
    const QChar open = s.front();
    const QChar close = closer.front();
    // The depth from the start of the text, then a walk to the limit: a closer met at depth 0 or less
    // would pair with the new opener.
    BracketDepthIndex scratch;
    int depth = (m_depthIndex ? *m_depthIndex : scratch).depthBefore(m_storage, open, close, loc);
    const Range window(loc, limit - loc);
    const QList<Range> skip = BracketDepthIndex::skippedRanges(m_storage, window);
    qsizetype next = 0;
    const QString text = m_storage.string().toQString(window);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        const Index location = loc + i;
        // Characters in the replaced range are about to go, so they do not count.
        if ((c != open && c != close) || range.contains(location))
            continue;
        // The skip ranges are sorted and locations only grow, so one cursor serves the whole walk.
        while (next < skip.size() && skip[next].end() <= location)
            ++next;
        if (next < skip.size() && skip[next].contains(location))
            continue;
        if (c == open)
            ++depth;
        else if (depth-- <= 0)
            return std::nullopt;
    }
    return closer;
}

bool AutoCloser::shouldReplaceBracketAtIndex(Index index) const
{
    const Index length = m_storage.length();
    if (index < 0 || index >= length)
        return true;
    const QChar c(m_storage.characterAtIndex(index));
    if (isQuote(c)) {
        // A quote is stepped over only when the grammar marks it as string punctuation other than
        // an opening mark. The last part of the first scope's selector string tells the two apart.
        const ScopeSelector& punctuation = BracketMatcher::selector(QStringLiteral("punctuation.definition.string"));
        const auto result = m_storage.applyScopeSelector(punctuation, { index, 1 }, index + 1);
        if (!result || result->isEmpty())
            return false;
        const ScopeDescriptor first = result->firstScope();
        return first.name()
            && !QString::fromUtf8(first.selectorString())
                    .section(u' ', -1)
                    .startsWith(QLatin1String("punctuation.definition.string.begin"));
    }
    if (c == u')' || c == u']' || c == u'}') {
        const QChar open = c == u')' ? u'(' : c == u']' ? u'[' : u'{';
        const BracketMatcher matcher(m_storage, m_grammarSupport);
        const Index from = std::max<Index>(0, index - ScanLimit);
        const QString text = m_storage.string().substringWithRange({ from, index - from });
        // An opener of the same kind that lacks a partner needs the typed closer, so stepping over
        // would leave it open. In (() with the index at 2, the inner opener pairs with 2 but the
        // outer one has no partner, and the answer is false.
        for (qsizetype i = text.size() - 1; i >= 0; --i) {
            if (text[i] != open)
                continue;
            const BracketMatcher::Match m = matcher.partnerOfBracketAtIndex(from + i);
            if (m.isValidSourceBracket && m.partner == NotFound)
                return false;
        }
        return true;
    }
    if (c == u'>') {
        // The question is turned round: this > is stepped over if a < typed just after it would be
        // given a closer.
        Range after(index + 1, 0);
        return decide(QStringLiteral("<"), &after) == QStringLiteral(">");
    }
    return true;
}

// The insets tell how far the range shrank on each side and are negative where it grew: {10, 0}
// widened to {10, 1} gives 0 and -1. The storage must still hold the text that the later range
// refers to, since it is read here.
QVariantMap AutoCloseReplay::record(const QString& typed, Range before, Range after,
    const std::optional<QString>& answer, const ScopedTextStorage& storage)
{
    // A refusal is recorded too: without an autoCloseString, replay adds nothing for the same
    // typed text.
    if (!answer)
        return { { QStringLiteral("insertionString"), typed } };
    return { { QStringLiteral("insertionString"), typed }, { QStringLiteral("autoCloseString"), *answer },
        { QStringLiteral("insetLeft"), after.location - before.location },
        { QStringLiteral("insetRight"), before.end() - after.end() },
        { QStringLiteral("replacementString"), storage.string().substringWithRange(after) } };
}

std::optional<QString> AutoCloseReplay::replay(const QVariantMap& record, const QString& typed, Range* range,
    const ScopedTextStorage& storage, const std::function<std::optional<QString>(Range*)>& decideAlone)
{
    if (record.isEmpty())
        return std::nullopt;
    // The record speaks only for the text it was made for, so other typed text is decided afresh.
    if (record.value(QStringLiteral("insertionString")).toString() != typed)
        return decideAlone(range);
    if (!record.contains(QStringLiteral("autoCloseString")))
        return std::nullopt;
    const Index length = storage.length();
    // Applies the insets to this selection: with 0 and -1, {30, 0} becomes {30, 1}. The clamps
    // keep the range inside the text and its end from falling before its start.
    const Index start
        = std::clamp<Index>(range->location + record.value(QStringLiteral("insetLeft")).toLongLong(), 0, length);
    const Index end
        = std::clamp<Index>(range->end() - record.value(QStringLiteral("insetRight")).toLongLong(), start, length);
    const Range shifted(start, end - start);
    // Text to be replaced must equal what the first selection replaced; an empty range has nothing
    // to compare. The caller's range is written only after this test, so decideAlone receives it
    // unchanged.
    if (shifted.length > 0
        && storage.string().substringWithRange(shifted) != record.value(QStringLiteral("replacementString")).toString())
        return decideAlone(range);
    *range = shifted;
    return record.value(QStringLiteral("autoCloseString")).toString();
}

} // namespace qv

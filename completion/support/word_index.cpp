#include "completion/support/word_index.h"

#include "platform/text/text_string.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scopes_protocol.h"

#include <algorithm>

namespace qv {

namespace {

void add(WordCounts& into, const WordCounts& counts, int sign)
{
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        int& n = into[it.key()];
        n += sign * it.value();
        if (n <= 0)
            into.remove(it.key());
    }
}

bool isWordStart(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_';
}

// What "\w" takes: letters, marks, digits and connectors.
bool isWordCharacter(QChar c)
{
    if (c.unicode() < 0x80)
        return isWordStart(c) || (c >= u'0' && c <= u'9');
    return c.isLetterOrNumber() || c.isMark() || c.category() == QChar::Punctuation_Connector;
}

// Counts the words in `stretch` of `text` (which starts at `origin`); `enclosing` receives the word that
// encloses `exclude`.
void countWords(QStringView text, Index origin, Range stretch, Range exclude, WordCounts& counts, QString* enclosing)
{
    Index i = stretch.location - origin;
    const Index end = stretch.location + stretch.length - origin;
    while (i < end) {
        if (!isWordStart(text.at(i))) {
            ++i;
            continue;
        }
        Index j = i + 1;
        while (j < end && isWordCharacter(text.at(j)))
            ++j;
        const Index start = i + origin;
        const bool encloses = exclude.location != NotFound && start <= exclude.location
            && j + origin >= exclude.location + exclude.length;
        const QString word = text.mid(i, j - i).toString();
        if (encloses && enclosing)
            *enclosing = word;
        ++counts[word];
        i = j;
    }
}

} // namespace

WordIndex::WordIndex(Index length)
{
    m_blocks.push_back(Block { nextId(), Range(0, length), true, {} });
}

void WordIndex::textDidChange(Range oldRange, Index delta)
{
    std::lock_guard lock(m_lock);
    if (m_blocks.empty())
        return;
    const Index from = oldRange.location;
    const Index to = oldRange.location + oldRange.length;
    // The blocks the edit touches, those that end at its start and start at its end included: a line joined
    // or split at a block's edge is counted again whole.
    size_t first = 0;
    while (first + 1 < m_blocks.size() && m_blocks[first].range.location + m_blocks[first].range.length < from)
        ++first;
    size_t last = first;
    while (last + 1 < m_blocks.size() && m_blocks[last + 1].range.location <= to)
        ++last;
    Block merged { nextId(), m_blocks[first].range, true, std::move(m_blocks[first].counts) };
    const Index end = m_blocks[last].range.location + m_blocks[last].range.length;
    for (size_t i = first + 1; i <= last; ++i)
        add(merged.counts, m_blocks[i].counts, 1);
    merged.range.length = std::max<Index>(0, end + delta - merged.range.location);
    m_blocks.erase(m_blocks.begin() + qsizetype(first) + 1, m_blocks.begin() + qsizetype(last) + 1);
    m_blocks[first] = std::move(merged);
    for (size_t i = first + 1; i < m_blocks.size(); ++i)
        m_blocks[i].range.location += delta;
}

WordIndex::View WordIndex::view(Range range) const
{
    std::lock_guard lock(m_lock);
    View view;
    view.total = m_total;
    for (const Block& block : m_blocks) {
        const Index end = block.range.location + block.range.length;
        const bool holdsRange = range.location != NotFound && block.range.location <= range.location + range.length
            && range.location <= end;
        if (block.stale || holdsRange)
            view.stretches.append(Stretch { block.id, block.range, block.counts });
    }
    return view;
}

bool WordIndex::hasStaleStretches() const
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_blocks.begin(), m_blocks.end(), [](const Block& block) { return block.stale; });
}

void WordIndex::adopt(const QList<Counted>& counted)
{
    std::lock_guard lock(m_lock);
    for (const Counted& stretch : counted) {
        const auto found = std::find_if(
            m_blocks.begin(), m_blocks.end(), [&](const Block& block) { return block.id == stretch.id; });
        if (found == m_blocks.end() || stretch.pieces.isEmpty())
            continue;
        add(m_total, found->counts, -1);
        const Index origin = found->range.location;
        std::vector<Block> pieces;
        pieces.reserve(size_t(stretch.pieces.size()));
        for (const Piece& piece : stretch.pieces) {
            add(m_total, piece.counts, 1);
            pieces.push_back(Block { nextId(), Range(origin + piece.range.location, piece.range.length), false, piece.counts });
        }
        const auto at = m_blocks.erase(found);
        m_blocks.insert(at, std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    }
}

std::optional<WordIndex::Counts> WordIndex::count(const ScopesProtocol& scopes, const QList<Stretch>& stretches,
    Range exclude, const std::function<bool()>& cancelled)
{
    static const ScopeSelector::Ptr selector = ScopeSelector::compile(Scope, QStringLiteral("syntax"));
    const TextString& string = scopes.string();
    const Index length = string.length();
    Counts result;
    for (const Stretch& stretch : stretches) {
        if (cancelled && cancelled())
            return std::nullopt;
        const Range range = intersectionRange(stretch.range, Range(0, length));
        if (range.location != stretch.range.location || range.length != stretch.range.length)
            continue; // not of this version
        const QString text = string.substringWithRange(range);
        Counted counted { stretch.id, {} };
        Index pieceStart = 0;
        while (pieceStart < text.size() || (text.isEmpty() && counted.pieces.isEmpty())) {
            Index pieceEnd = std::min<Index>(text.size(), pieceStart + PieceLength);
            while (pieceEnd < text.size() && text.at(pieceEnd - 1) != u'\n')
                ++pieceEnd;
            const Range piece(range.location + pieceStart, pieceEnd - pieceStart);
            Piece counts { Range(pieceStart, piece.length), {} };
            if (piece.length > 0) {
                const std::optional<ScopeSelectorResult> selected = scopes.applyScopeSelector(*selector, piece);
                if (cancelled && cancelled())
                    return std::nullopt;
                if (selected) {
                    for (const Range& found : selected->ranges()) {
                        const Range within = intersectionRange(found, piece);
                        if (within.length > 0)
                            countWords(text, range.location, within, exclude, counts.counts, &result.enclosing);
                    }
                }
            }
            counted.pieces.append(std::move(counts));
            if (pieceEnd == pieceStart)
                break;
            pieceStart = pieceEnd;
        }
        result.stretches.append(std::move(counted));
    }
    return result;
}

QStringList WordIndex::words(const View& view, const Counts& counted)
{
    WordCounts all = view.total;
    for (const Stretch& stretch : view.stretches)
        add(all, stretch.counts, -1);
    for (const Counted& stretch : counted.stretches)
        for (const Piece& piece : stretch.pieces)
            add(all, piece.counts, 1);
    // The word being typed is not offered for its own occurrence.
    if (!counted.enclosing.isEmpty())
        add(all, WordCounts { { counted.enclosing, 1 } }, -1);
    QStringList words = all.keys();
    std::sort(words.begin(), words.end());
    return words;
}

} // namespace qv

#include "completion/support/word_index.h"

#include "completion/support/for_each_concurrently.h"
#include "platform/text/text_string.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scopes_protocol.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace qv {

namespace {

// Edits remembered for counts that come back late; a count older than these is taken only where its
// stretch was left alone.
constexpr size_t RememberedEdits = 4096;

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
    m_edits.push_back(Edit { ++m_version, oldRange, delta });
    if (m_edits.size() > RememberedEdits)
        m_edits.pop_front();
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
    return viewLocked(range);
}

WordIndex::View WordIndex::viewLocked(Range range) const
{
    View view;
    view.total = m_total;
    view.version = m_version;
    for (const Block& block : m_blocks) {
        const Index end = block.range.location + block.range.length;
        const bool holdsRange = range.location != NotFound && block.range.location <= range.location + range.length
            && range.location <= end;
        if (block.stale || holdsRange)
            view.stretches.append(Stretch { block.id, block.range, m_version, block.counts });
    }
    return view;
}

void WordIndex::setFirstCountRunning(bool running)
{
    {
        std::lock_guard lock(m_lock);
        m_firstCountRunning = running;
    }
    m_firstCounted.notify_all();
}

std::optional<WordIndex::View> WordIndex::viewOnceFirstCounted(
    quint64 version, Range range, const std::function<bool()>& cancelled) const
{
    std::unique_lock lock(m_lock);
    while (m_firstCountRunning) {
        if (cancelled && cancelled())
            return std::nullopt;
        m_firstCounted.wait_for(lock, std::chrono::milliseconds(10));
    }
    if (m_version != version)
        return std::nullopt;
    return viewLocked(range);
}

bool WordIndex::hasStaleStretches() const
{
    std::lock_guard lock(m_lock);
    return std::any_of(m_blocks.begin(), m_blocks.end(), [](const Block& block) { return block.stale; });
}

void WordIndex::adopt(const QList<Counted>& counted)
{
    // What each stretch adds up to, summed before the lock is taken: a first count brings every word of the
    // text, and the main thread's edits wait for the lock.
    std::vector<WordCounts> sums;
    sums.reserve(size_t(counted.size()));
    for (const Counted& stretch : counted) {
        WordCounts sum;
        for (const Piece& piece : stretch.pieces)
            add(sum, piece.counts, 1);
        sums.push_back(std::move(sum));
    }
    std::lock_guard lock(m_lock);
    for (qsizetype i = 0; i < counted.size(); ++i) {
        const Counted& stretch = counted.at(i);
        WordCounts& sum = sums[size_t(i)];
        if (stretch.pieces.isEmpty())
            continue;
        const auto found = std::find_if(
            m_blocks.begin(), m_blocks.end(), [&](const Block& block) { return block.id == stretch.id; });
        if (found == m_blocks.end()) {
            adoptCarried(stretch, sum);
            continue;
        }
        add(m_total, found->counts, -1);
        addToTotal(std::move(sum));
        const Index origin = found->range.location;
        std::vector<Block> pieces;
        pieces.reserve(size_t(stretch.pieces.size()));
        for (const Piece& piece : stretch.pieces)
            pieces.push_back(Block { nextId(), Range(origin + piece.range.location, piece.range.length), false, piece.counts });
        const auto at = m_blocks.erase(found);
        m_blocks.insert(at, std::make_move_iterator(pieces.begin()), std::make_move_iterator(pieces.end()));
    }
}

void WordIndex::addToTotal(WordCounts counts)
{
    if (m_total.isEmpty())
        m_total = std::move(counts);
    else
        add(m_total, counts, 1);
}

Range WordIndex::carriedToNow(Range range, quint64 version) const
{
    if (version == m_version)
        return range;
    if (m_edits.empty() || m_edits.front().version > version + 1)
        return Range::invalid();
    for (const Edit& edit : m_edits) {
        if (edit.version <= version)
            continue;
        const Index from = edit.oldRange.location;
        const Index to = edit.oldRange.location + edit.oldRange.length;
        // As for the blocks: an edit that ends at the piece's start or starts at its end changes a line of it.
        if (from <= range.location + range.length && to >= range.location)
            return Range::invalid();
        if (to < range.location)
            range.location += edit.delta;
    }
    return range;
}

void WordIndex::adoptCarried(const Counted& stretch, WordCounts sum)
{
    std::vector<const Piece*> left;
    std::vector<const Piece*> taken;
    for (const Piece& piece : stretch.pieces) {
        const Range now = carriedToNow(Range(stretch.origin + piece.range.location, piece.range.length), stretch.version);
        // Only a stale block that the index holds no counts for can be cut: the counts of one counted before
        // cannot be told apart by place.
        const auto into = now.location == NotFound || now.length == 0
            ? m_blocks.end()
            : std::find_if(m_blocks.begin(), m_blocks.end(), [&](const Block& block) {
                  return block.range.location <= now.location
                      && now.location + now.length <= block.range.location + block.range.length;
              });
        if (into == m_blocks.end() || !into->stale || !into->counts.isEmpty()) {
            left.push_back(&piece);
            continue;
        }
        taken.push_back(&piece);
        const Range whole = into->range;
        std::vector<Block> cut;
        if (now.location > whole.location)
            cut.push_back(Block { nextId(), Range(whole.location, now.location - whole.location), true, {} });
        cut.push_back(Block { nextId(), now, false, piece.counts });
        const Index end = whole.location + whole.length;
        if (now.location + now.length < end)
            cut.push_back(Block { nextId(), Range(now.location + now.length, end - now.location - now.length), true, {} });
        const auto at = m_blocks.erase(into);
        m_blocks.insert(at, std::make_move_iterator(cut.begin()), std::make_move_iterator(cut.end()));
    }
    // The total gains the pieces taken: the stretch's sum without those left, or those taken added one by
    // one, whichever is less work.
    if (left.size() <= taken.size()) {
        for (const Piece* piece : left)
            add(sum, piece->counts, -1);
        addToTotal(std::move(sum));
    } else {
        for (const Piece* piece : taken)
            add(m_total, piece->counts, 1);
    }
}

std::optional<WordIndex::Counts> WordIndex::count(const ScopesProtocol& scopes, const QList<Stretch>& stretches,
    Range exclude, const std::function<bool()>& cancelled)
{
    static const ScopeSelector::Ptr selector = ScopeSelector::compile(Scope, QStringLiteral("syntax"));
    const TextString& string = scopes.string();
    const Index length = string.length();
    Counts result;
    // The pieces of every stretch of this version, cut at line ends, then counted together; each piece's
    // text is read only while it is counted, so that no more than the pieces being counted is held at once.
    struct Work {
        qsizetype stretch = 0;
        qsizetype piece = 0;
        Range range;
    };
    std::vector<Work> work;
    for (const Stretch& stretch : stretches) {
        if (cancelled && cancelled())
            return std::nullopt;
        const Range range = intersectionRange(stretch.range, Range(0, length));
        if (range.location != stretch.range.location || range.length != stretch.range.length)
            continue; // not of this version
        const qsizetype at = result.stretches.size();
        Counted counted { stretch.id, range.location, stretch.version, {} };
        const Index end = range.location + range.length;
        Index pieceStart = range.location;
        do {
            Index pieceEnd = std::min<Index>(end, pieceStart + PieceLength);
            while (pieceEnd < end && string.characterAtIndex(pieceEnd - 1) != u'\n')
                ++pieceEnd;
            counted.pieces.append(Piece { Range(pieceStart - range.location, pieceEnd - pieceStart), {} });
            if (pieceEnd > pieceStart)
                work.push_back(Work { at, counted.pieces.size() - 1, Range(pieceStart, pieceEnd - pieceStart) });
            pieceStart = pieceEnd;
        } while (pieceStart < end);
        result.stretches.append(std::move(counted));
    }

    std::vector<Piece*> pieces;
    pieces.reserve(work.size());
    for (const Work& item : work)
        pieces.push_back(&result.stretches[item.stretch].pieces[item.piece]);
    // The caller's cancellation stops the helpers too; only the caller may ask it.
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> stopped = false;
    std::mutex enclosingLock;
    forEachConcurrently(qsizetype(work.size()), 1, [&](qsizetype i) {
        if (cancelled && std::this_thread::get_id() == caller && cancelled())
            stopped = true;
        if (stopped.load(std::memory_order_relaxed))
            return;
        const Work& item = work[size_t(i)];
        const std::optional<ScopeSelectorResult> selected = scopes.applyScopeSelector(*selector, item.range);
        if (!selected)
            return;
        const QString text = string.substringWithRange(item.range);
        QString enclosing;
        for (const Range& found : selected->ranges()) {
            const Range within = intersectionRange(found, item.range);
            if (within.length > 0)
                countWords(text, item.range.location, within, exclude, pieces[size_t(i)]->counts, &enclosing);
        }
        if (!enclosing.isEmpty()) {
            std::lock_guard lock(enclosingLock);
            result.enclosing = enclosing;
        }
    });
    if (stopped || (cancelled && cancelled()))
        return std::nullopt;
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
    // In the order of the completion list's candidates (ignoring case, then by case), which then need no
    // sorting of their own; compared by their folded forms, which most words share with themselves.
    std::vector<std::pair<QString, QString>> keyed;
    keyed.reserve(size_t(all.size()));
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        keyed.emplace_back(it.key().toCaseFolded(), it.key());
    std::sort(keyed.begin(), keyed.end());
    QStringList words;
    words.reserve(qsizetype(keyed.size()));
    for (auto& [folded, word] : keyed)
        words.append(std::move(word));
    return words;
}

} // namespace qv

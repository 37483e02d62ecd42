#pragma once

#include "foundation/range_array.h"
#include "platform/detail/run_tree.h"
#include "platform/range.h"

#include <QRectF>
#include <QString>
#include <QVarLengthArray>

#include <atomic>
#include <concepts>
#include <cstdint>
#include <limits>
#include <memory>
#include <span>
#include <type_traits>
#include <vector>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace qv {

// The end of a run array's index space. The runs always cover [0, RunArrayEnd), so an array
// never needs to be told how long its text is.
inline constexpr Index RunArrayEnd = std::numeric_limits<Index>::max();

// How a value type behaves in a run array: which value is the empty one (what a new array holds
// everywhere; always the default-constructed T) and when two values are equal, which decides
// where runs merge.
template <typename T> struct RunValueTraits {
    static bool equal(const T& a, const T& b) { return a == b; }
    static bool isEmpty(const T& v) { return v == T {}; }
};

// Objects: both null, or both set and equal by value (by identity when the type has no ==).
template <typename U> struct RunValueTraits<std::shared_ptr<U>> {
    static bool equal(const std::shared_ptr<U>& a, const std::shared_ptr<U>& b)
    {
        if (a == b)
            return true;
        if constexpr (std::equality_comparable<U>)
            return a && b && *a == *b;
        else
            return false;
    }
    static bool isEmpty(const std::shared_ptr<U>& v) { return !v; }
};

// Rectangles compare exactly, not with QRectF's fuzzy ==.
template <> struct RunValueTraits<QRectF> {
    static bool equal(const QRectF& a, const QRectF& b)
    {
        return a.x() == b.x() && a.y() == b.y() && a.width() == b.width() && a.height() == b.height();
    }
    static bool isEmpty(const QRectF& v) { return equal(v, QRectF()); }
};

namespace detail {
// Destroys a large tree on a pool thread so that dropping an attribute array with many runs does
// not stall the caller. Values must therefore be destructible on any thread.
void releaseRunTreeInBackground(std::shared_ptr<void> tree);
QString runValueAddress(const void* p);
} // namespace detail

// One value of type T for every position of the index space [0, RunArrayEnd), stored as runs:
// maximal stretches of positions holding equal values. Equal neighbours merge on every write.
// Text attributes are kept per UTF-16 offset in run arrays; after a text edit the array follows
// with shiftValuesStartingAtIndex().
//
// Costs: a look-up near the previous one (the cursor) is constant; any other look-up or write is
// O(log n + runs touched). Copies share their runs until one side writes (the writer copies).
//
// Zero-length ranges can carry values of their own: setValue() over (L, 0) records the value in a
// companion array at position L, and walks report it as the range (L, 0) between the runs around
// L. A write over a non-empty range drops the zero-length values at its positions L ... L+N-1.
//
// Value references handed out by look-ups and walks point into the array and stay valid until
// its next write. An array is used by one thread at a time (look-ups move the cursor); copies
// may go to other threads.
//
// Misuse (a range with negative parts or passing RunArrayEnd) throws RangeException.
template <typename T, typename Traits = RunValueTraits<T>> class PrimitiveRunArray {
    using Tree = detail::RunTree<T>;
    using Run = typename Tree::Run;

public:
    using Value = T;
    using EqualFunction = bool (*)(const T&, const T&);

    PrimitiveRunArray() = default;

    PrimitiveRunArray(const PrimitiveRunArray& other)
        : m_tree(other.m_tree)
        , m_cursor(other.m_cursor)
        , m_zeros(other.m_zeros ? std::make_unique<PrimitiveRunArray>(*other.m_zeros) : nullptr)
        , m_zerosDisallowed(other.m_zerosDisallowed)
        , m_equal(other.m_equal)
    {
    }
    PrimitiveRunArray(PrimitiveRunArray&& other) noexcept { swap(other); }
    PrimitiveRunArray& operator=(PrimitiveRunArray other) noexcept
    {
        swap(other);
        return *this;
    }
    ~PrimitiveRunArray()
    {
        announceRelease();
        if (m_tree.use_count() == 1 && m_tree->runCount() > 100)
            detail::releaseRunTreeInBackground(std::move(m_tree));
    }

    void swap(PrimitiveRunArray& other) noexcept
    {
        std::swap(m_tree, other.m_tree);
        std::swap(m_cursor, other.m_cursor);
        std::swap(m_version, other.m_version);
        std::swap(m_zeros, other.m_zeros);
        std::swap(m_zerosDisallowed, other.m_zerosDisallowed);
        std::swap(m_equal, other.m_equal);
    }

    // ---- State

    // Runs that hold something: 0 for a fresh array; otherwise the number of runs minus the one
    // that reaches the end (1 for a single run with a non-empty value); plus the zero-length
    // values recorded.
    qsizetype count() const
    {
        const qsizetype runs = m_tree->runCount();
        qsizetype n = runs == 1 ? (Traits::isEmpty(m_tree->first().value()) ? 0 : 1) : runs - 1;
        return m_zeros ? n + m_zeros->count() : n;
    }

    // Number of stored runs, the last one included; at least 1.
    qsizetype runCount() const { return m_tree->runCount(); }

    // Whether the storage is still shared with a copy (for tests of the copy-on-write sharing).
    bool isSharedWith(const PrimitiveRunArray& other) const { return m_tree == other.m_tree; }

    bool allowsZeroLengthRanges() const { return !m_zerosDisallowed; }
    // Turning it off drops the zero-length values recorded so far.
    void setAllowsZeroLengthRanges(bool allow)
    {
        if (allow == allowsZeroLengthRanges())
            return;
        m_zerosDisallowed = !allow;
        m_zeros.reset();
    }
    // The companion that holds the values of zero-length ranges, or null.
    const PrimitiveRunArray* zeros() const { return m_zeros.get(); }

    // Replaces the value equality (and so where runs merge); null restores the traits' one.
    EqualFunction equalFunc() const { return m_equal; }
    void setEqualFunc(EqualFunction f) { m_equal = f; }
    bool valuesEqual(const T& a, const T& b) const { return m_equal ? m_equal(a, b) : Traits::equal(a, b); }
    static bool isEmptyValue(const T& v) { return Traits::isEmpty(v); }

    // ---- Look-up and walks

    // The value at index and, through effectiveRange, the whole run holding it. The companion is
    // not consulted.
    const T& valueAtIndex(Index index, Range* effectiveRange = nullptr) const
    {
        if (index < 0)
            throw RangeException(Range { index, 0 }, RunArrayEnd);
        const Run r = locate(index);
        if (effectiveRange)
            *effectiveRange = r.range();
        return r.value();
    }

    // f(const T& value, Range range, Range effectiveRange, bool& stop): every run of the range in
    // order, cut to the range (`range`) and whole (`effectiveRange`), with the zero-length values
    // between them. A walk survives writes made by f: it goes on at the position after the piece
    // it reported.
    template <typename F> void enumerateValuesInRange(Range range, F&& f) const
    {
        checkRunRange(range);
        walk(range, nullptr, f);
    }
    template <typename F> void enumerateValues(F&& f) const { walk({ 0, RunArrayEnd }, nullptr, f); }

    // f(Range range, Range effectiveRange, bool& stop): the runs (and zero-length values) that
    // hold `value`.
    template <typename F> void enumerateRangesOfValue(const T& value, Range range, F&& f) const
    {
        checkRunRange(range);
        walk(range, &value, [&f](const T&, Range r, Range e, bool& stop) { f(r, e, stop); });
    }
    template <typename F> void enumerateRangesOfValue(const T& value, F&& f) const
    {
        enumerateRangesOfValue(value, { 0, RunArrayEnd }, std::forward<F>(f));
    }

    // ---- Writes

    // Sets value over range; a zero-length range records it in the companion (ignored when
    // zero-length ranges are not allowed).
    void setValue(T value, Range range)
    {
        checkRunRange(range);
        if (range.length > 0) {
            primitiveSet(range, value);
            if (m_zeros) {
                m_zeros->primitiveSet(range, T {});
                dropEmptyCompanion();
            }
            return;
        }
        if (range.location == RunArrayEnd || m_zerosDisallowed)
            return;
        if (!m_zeros)
            m_zeros = std::make_unique<PrimitiveRunArray>();
        m_zeros->primitiveSet({ range.location, 1 }, value);
        dropEmptyCompanion();
    }

    // Sets values one after another from location: each (length, value) pair starts where the one
    // before ends. The same as setValue() for each non-empty pair in turn, in one pass over the runs.
    void setValues(Index location, std::span<const std::pair<Index, T>> values)
    {
        Index total = 0;
        for (const auto& [length, value] : values) {
            checkRunRange({ location + total, length });
            total += length;
        }
        if (total == 0)
            return;
        if (detach())
            m_cursor = {};
        m_cursor = m_tree->assignRuns(locate(location), location, values,
            [this](const T& a, const T& b) { return valuesEqual(a, b); });
        if (m_zeros) {
            m_zeros->primitiveSet({ location, total }, T {});
            dropEmptyCompanion();
        }
    }

    // Sets value at one position; zero-length values are left alone.
    void setValueAtIndex(T value, Index index)
    {
        checkRunRange({ index, 1 });
        primitiveSet({ index, 1 }, value);
    }

    void removeRange(Range range) { setValue(T {}, range); }

    // Empties every run (and zero-length value) holding value; the empty value removes nothing.
    void removeValue(const T& value)
    {
        if (Traits::isEmpty(value))
            return;
        const T target = value;
        enumerateRangesOfValue(target, [this](Range r, Range, bool&) {
            if (r.length > 0)
                primitiveSet(r, T {});
            else
                setValue(T {}, r);
        });
    }

    void removeAllValues()
    {
        announceRelease();
        m_tree = emptyTree();
        m_cursor = {};
        ++m_version;
        m_zeros.reset();
    }

    // Makes the receiver hold what other holds (sharing its runs until one side writes); the
    // receiver keeps its own equality.
    void setRunArray(const PrimitiveRunArray& other)
    {
        announceRelease();
        m_tree = other.m_tree;
        m_cursor = {};
        ++m_version;
        m_zeros = other.m_zeros ? std::make_unique<PrimitiveRunArray>(*other.m_zeros) : nullptr;
    }

    // Follows a text edit. delta > 0: delta positions are inserted at index; they hold the empty
    // value, and the values from index on move up (the last delta positions of the index space
    // fall off). delta < 0: the -delta positions before index are deleted (the first -delta
    // positions when index < -delta) and the values after them move down; the end of the index
    // space is refilled with the empty value. An array made of a single run is left as it is.
    void shiftValuesStartingAtIndex(Index index, Index delta)
    {
        if (delta == 0)
            return;
        if (index < 0 || delta == std::numeric_limits<Index>::min())
            throw RangeException(Range { index, 0 }, RunArrayEnd);
        if (m_zeros) {
            m_zeros->shiftValuesStartingAtIndex(index, delta);
            dropEmptyCompanion();
        }
        if (m_tree->runCount() == 1)
            return;
        if (delta < 0) {
            const Index d = -delta;
            const Index end = d <= index ? index : d;
            removePositions(end - d, d);
        } else if (index < RunArrayEnd) {
            insertPositions(index, std::min(delta, RunArrayEnd - index));
        }
    }

    // Follows an insertion of delta positions at index that take the value position `source` held
    // before it: the same as reading that value, shiftValuesStartingAtIndex(index, delta) and setting
    // the value over (index, delta). An insertion into the run holding source, or at either of its
    // ends, only lengthens that run. A deletion (delta < 0) is shiftValuesStartingAtIndex().
    void insertPositionsTakingValueAt(Index index, Index delta, Index source)
    {
        if (delta <= 0) {
            shiftValuesStartingAtIndex(index, delta);
            return;
        }
        if (!m_zeros && source >= 0 && index < RunArrayEnd - delta && source < RunArrayEnd - delta) {
            if (m_tree->runCount() == 1)
                return;
            const Run r = locate(source);
            if (r.start <= index && index <= r.end()) {
                detach();
                m_cursor = {};
                Tree& tree = *m_tree;
                cutEnd(delta);
                tree.addLength(tree.find(source), delta);
                return;
            }
        }
        const T value = valueAtIndex(source);
        shiftValuesStartingAtIndex(index, delta);
        setValue(value, { index, delta });
    }

    // ---- Comparison and sub-arrays

    // The values of range at their own positions (not moved to 0), the empty value elsewhere;
    // zero-length values at positions of the range (at its location for an empty range) too.
    PrimitiveRunArray subarrayWithRange(Range range) const
    {
        checkRunRange(range);
        const auto reachesOnlyInto = [&range](const PrimitiveRunArray& a) {
            return a.m_tree->last().start <= range.length && Traits::isEmpty(a.m_tree->last().value());
        };
        if (range.length == RunArrayEnd
            || (range.location == 0 && reachesOnlyInto(*this) && (!m_zeros || reachesOnlyInto(*m_zeros))))
            return *this;
        PrimitiveRunArray result;
        result.m_zerosDisallowed = m_zerosDisallowed;
        walkRuns(range, nullptr, [&result](const T& v, Range r, Range, bool&) {
            if (!Traits::isEmpty(v))
                result.primitiveSet(r, v);
        });
        if (m_zeros) {
            result.m_zeros = std::make_unique<PrimitiveRunArray>(
                m_zeros->subarrayWithRange({ range.location, std::max<Index>(range.length, 1) }));
            result.dropEmptyCompanion();
        }
        return result;
    }

    bool operator==(const PrimitiveRunArray& other) const
    {
        return this == &other || isEqualToRunArray(other, { 0, RunArrayEnd });
    }

    // Whether both hold equal values over range, with runs that, cut to the range, coincide, and
    // the same zero-length values there.
    bool isEqualToRunArray(const PrimitiveRunArray& other, Range range = { 0, RunArrayEnd }) const
    {
        checkRunRange(range);
        if (range.length == RunArrayEnd) {
            if (m_tree->runCount() != other.m_tree->runCount())
                return false;
            for (Run a = m_tree->first(), b = other.m_tree->first(); a;
                 a = m_tree->next(a), b = other.m_tree->next(b)) {
                if (a.length() != b.length() || !valuesEqual(a.value(), b.value()))
                    return false;
            }
            return companionsEqual(other, range);
        }
        bool equal = true;
        walkRuns(range, nullptr, [&](const T& v, Range piece, Range, bool& stop) {
            Range theirs;
            const T& w = other.valueAtIndex(piece.location, &theirs);
            if (!valuesEqual(v, w) || intersectionRange(theirs, range) != piece) {
                equal = false;
                stop = true;
            }
        });
        return equal && companionsEqual(other, { range.location, std::max<Index>(range.length, 1) });
    }

    // The parts of range where the two arrays hold values that `equal` (own value, other's value)
    // calls different, coalesced; by default the array's own value equality.
    template <typename Equal>
    RangeArray inequalRangesWithRunArray(const PrimitiveRunArray& other, Range range, Equal&& equal) const
    {
        QList<Range> ranges;
        enumerateValuesInRange(range, [&](const T& v, Range piece, Range, bool&) {
            Index pos = piece.location;
            while (pos < piece.end()) {
                Range theirs;
                const T& w = other.valueAtIndex(pos, &theirs);
                if (!equal(v, w))
                    ranges.append(intersectionRange(piece, theirs));
                pos = theirs.end();
            }
        });
        return RangeArray(std::move(ranges)).coalesceRanges();
    }
    RangeArray inequalRangesWithRunArray(const PrimitiveRunArray& other, Range range) const
    {
        return inequalRangesWithRunArray(other, range, [this](const T& a, const T& b) { return valuesEqual(a, b); });
    }

    // How many positions from the starts of mine (in the receiver) and theirs (in other) hold
    // equal values, zero-length values included.
    Index lengthOfCommonPrefixWithRunArray(const PrimitiveRunArray& other, Range mine, Range theirs) const
    {
        checkRunRange(mine);
        checkRunRange(theirs);
        const Index limit = std::min(mine.length, theirs.length);
        if (limit == 0)
            return 0;
        Range ra, rb;
        const T* va = &valueAtIndex(mine.location, &ra);
        const T* vb = &other.valueAtIndex(theirs.location, &rb);
        Index result = limit;
        for (Index k = 0;;) {
            if (va != vb && !valuesEqual(*va, *vb)) {
                result = k;
                break;
            }
            const Index ea = ra.end() - mine.location;
            const Index eb = rb.end() - theirs.location;
            k = std::min(ea, eb);
            if (k >= limit)
                break;
            if (ea == k)
                va = &valueAtIndex(mine.location + k, &ra);
            if (eb == k)
                vb = &other.valueAtIndex(theirs.location + k, &rb);
        }
        if (result > 0 && (m_zeros || other.m_zeros)) {
            result
                = std::min(result, onCompanions(other, [&](const PrimitiveRunArray& za, const PrimitiveRunArray& zb) {
                      return za.lengthOfCommonPrefixWithRunArray(
                          zb, { mine.location, result }, { theirs.location, result });
                  }));
        }
        return result;
    }

    // The mirror image: positions counted back from the ends of mine and theirs.
    Index lengthOfCommonSuffixWithRunArray(const PrimitiveRunArray& other, Range mine, Range theirs) const
    {
        checkRunRange(mine);
        checkRunRange(theirs);
        const Index limit = std::min(mine.length, theirs.length);
        if (limit == 0)
            return 0;
        const Index endA = mine.end(), endB = theirs.end();
        Range ra, rb;
        const T* va = &valueAtIndex(endA - 1, &ra);
        const T* vb = &other.valueAtIndex(endB - 1, &rb);
        Index result = limit;
        Index k = 0;
        for (;;) {
            if (va != vb && !valuesEqual(*va, *vb)) {
                result = k;
                break;
            }
            const Index da = endA - ra.location;
            const Index db = endB - rb.location;
            k = std::min(da, db);
            if (k >= limit)
                break;
            if (da == k)
                va = &valueAtIndex(endA - 1 - k, &ra);
            if (db == k)
                vb = &other.valueAtIndex(endB - 1 - k, &rb);
        }
        if (result > 0 && (m_zeros || other.m_zeros)) {
            result
                = std::min(result, onCompanions(other, [&](const PrimitiveRunArray& za, const PrimitiveRunArray& zb) {
                      return za.lengthOfCommonSuffixWithRunArray(
                          zb, { endA - result, result }, { endB - result, result });
                  }));
        }
        return result;
    }

    // Whether every piece of range (zero-length values included) holds a non-empty value. An
    // empty range without a zero-length value there answers false.
    bool containsRange(Range range) const
    {
        bool contains = true;
        enumerateValuesInRange(range, [&contains](const T& v, Range, Range, bool& stop) {
            if (Traits::isEmpty(v)) {
                contains = false;
                stop = true;
            }
        });
        return contains;
    }

    // A debugging aid: one line "{start-end} -> value" per run that holds something.
    QString description() const
    {
        QString body;
        Index covered = 0;
        walk({ 0, RunArrayEnd }, nullptr, [&](const T& v, Range r, Range, bool&) {
            covered += r.length;
            if (r.end() == RunArrayEnd && Traits::isEmpty(v))
                return;
            body += QStringLiteral("\n\t{%1-%2} -> ").arg(r.location).arg(r.end()) + describeValue(v);
        });
        if (covered != RunArrayEnd)
            body += QStringLiteral("\n *** ERROR *** ");
        QString text = QStringLiteral("PrimitiveRunArray (count: %1)").arg(count());
        if (!body.isEmpty())
            text += QStringLiteral(" {") + body + QStringLiteral("\n}");
        return text;
    }

    // ---- Several arrays at once

    // The values of all arrays at index, combined: none set gives the empty value, one set gives
    // it, two or more are passed (every array's value, in order, empty ones included) to
    // merge(std::span<const T>) -> T. effectiveRange receives the stretch around index over which
    // every array keeps its value. Any number of arrays may be passed.
    template <typename Merge>
    static T objectAtIndex(
        Index index, std::span<const PrimitiveRunArray* const> arrays, Range* effectiveRange, Merge&& merge)
    {
        QVarLengthArray<T, 8> values;
        values.reserve(arrays.size());
        Range effective { 0, RunArrayEnd };
        qsizetype set = 0;
        qsizetype lastSet = -1;
        for (const PrimitiveRunArray* array : arrays) {
            Range run;
            values.append(array->valueAtIndex(index, effectiveRange ? &run : nullptr));
            if (effectiveRange)
                effective = intersectionRange(effective, run);
            if (!Traits::isEmpty(values.back())) {
                ++set;
                lastSet = values.size() - 1;
            }
        }
        if (effectiveRange)
            *effectiveRange = effective;
        if (set == 0)
            return T {};
        if (set == 1)
            return values[lastSet];
        return merge(std::span<const T>(values.constData(), values.size()));
    }

    // A new array holding, over range, the merged values of arrays (see objectAtIndex).
    template <typename Merge>
    static PrimitiveRunArray runArrayByMergingRunArrays(
        std::span<const PrimitiveRunArray* const> arrays, Range range, Merge&& merge)
    {
        checkRunRange(range);
        PrimitiveRunArray result;
        Index pos = range.location;
        while (pos < range.end()) {
            Range effective;
            T value = objectAtIndex(pos, arrays, &effective, merge);
            effective = intersectionRange(effective, range);
            if (effective.length <= 0 || effective.location != pos)
                effective = { pos, std::max<Index>(effective.end() - pos, 1) };
            result.setValue(std::move(value), effective);
            pos = effective.end();
        }
        return result;
    }

    // f(std::span<const T> values, Range range, bool& stop): walks range in the pieces over which
    // no array changes its value, with every array's value there. The span is valid during the
    // call only.
    template <typename F>
    static void multiEnumerate(std::span<const PrimitiveRunArray* const> arrays, Range range, F&& f)
    {
        checkRunRange(range);
        std::vector<T> values(arrays.size());
        Index pos = range.location;
        bool stop = false;
        while (pos < range.end() && !stop) {
            Range piece = range;
            for (size_t i = 0; i < arrays.size(); ++i) {
                Range run;
                values[i] = arrays[i]->valueAtIndex(pos, &run);
                piece = intersectionRange(piece, run);
            }
            f(std::span<const T>(values), piece, stop);
            pos = piece.end();
        }
    }

    static void checkRunRange(Range range)
    {
        if (range.location < 0 || range.length < 0 || range.location > RunArrayEnd - range.length)
            throw RangeException(range, RunArrayEnd);
    }

protected:
    // Writes value over a non-empty range without touching the zero-length values there.
    void setRunValue(T value, Range range)
    {
        checkRunRange(range);
        primitiveSet(range, value);
    }

    // The walk over the runs alone, without zero-length values.
    template <typename F> void enumerateRunsInRange(Range range, F&& f) const
    {
        checkRunRange(range);
        walkRuns(range, nullptr, f);
    }

private:
    static QString describeValue(const T& v)
    {
        if constexpr (std::is_integral_v<T>)
            return QString::number(v);
        else if constexpr (std::is_same_v<T, QRectF>)
            return QStringLiteral("{{%1, %2}, {%3, %4}}").arg(v.x()).arg(v.y()).arg(v.width()).arg(v.height());
        else if constexpr (std::is_pointer_v<T>)
            return v ? detail::runValueAddress(v) : QStringLiteral("nil");
        else if constexpr (requires { v.get(); })
            return v ? detail::runValueAddress(v.get()) : QStringLiteral("nil");
        else
            return QStringLiteral("[value]");
    }

    // The run holding p, starting from the cursor when it is close: sequential look-ups cost a
    // few steps, far jumps descend the tree.
    Run locate(Index p) const
    {
        const Tree& tree = *m_tree;
        Run c = m_cursor;
        if (c) {
            if (p >= c.start) {
                for (int steps = 0; steps < 3 && c; ++steps, c = tree.next(c)) {
                    if (p < c.end())
                        return m_cursor = c;
                }
            } else {
                for (int steps = 0; steps < 3 && c; ++steps) {
                    c = tree.prev(c);
                    if (c && p >= c.start)
                        return m_cursor = c;
                }
            }
        }
        return m_cursor = tree.find(p);
    }

    // The fence in detach() pairs with the reference count's decrement when a copy lets go of shared
    // runs. The thread sanitizer models no fences, so under it every letting go also releases, and
    // detach() acquires, on the runs' address.
    void announceRelease() const
    {
#if defined(__SANITIZE_THREAD__)
        if (m_tree)
            __tsan_release(m_tree.get());
#endif
    }

    // Takes the runs for this array alone before a write. Returns whether they were copied.
    bool detach()
    {
        ++m_version;
        if (m_tree.use_count() == 1) {
            // A copy on another thread may just have let go of the runs: see its last reads.
            std::atomic_thread_fence(std::memory_order_acquire);
#if defined(__SANITIZE_THREAD__)
            __tsan_acquire(m_tree.get());
#endif
            return false;
        }
        announceRelease();
        m_tree = std::make_shared<Tree>(*m_tree);
        m_cursor = {};
        return true;
    }

    void dropEmptyCompanion()
    {
        if (m_zeros && m_zeros->count() == 0)
            m_zeros.reset();
    }

    // f(own companion, other's companion); a missing one stands for one without zero-length
    // values, so that an array without any compares like an array whose values lie elsewhere.
    template <typename F> auto onCompanions(const PrimitiveRunArray& other, F&& f) const
    {
        const PrimitiveRunArray none;
        return f(m_zeros ? *m_zeros : none, other.m_zeros ? *other.m_zeros : none);
    }

    bool companionsEqual(const PrimitiveRunArray& other, Range range) const
    {
        if (!m_zeros && !other.m_zeros)
            return true;
        return onCompanions(other, [range](const PrimitiveRunArray& za, const PrimitiveRunArray& zb) {
            return za.isEqualToRunArray(zb, range);
        });
    }

    // Writes value over range (length > 0), merging it with equal neighbours.
    void primitiveSet(Range range, const T& value)
    {
        if (range.length <= 0)
            return;
        Run r = locate(range.location);
        if (valuesEqual(r.value(), value) && r.end() >= range.end())
            return;
        if (detach())
            r = m_tree->find(range.location);
        m_cursor = m_tree->assign(r, range, value, [this](const T& a, const T& b) { return valuesEqual(a, b); });
    }

    // Joins r with equal runs on either side, then tidies its leaf; the cursor ends on the run.
    void mergeWithNeighbours(Run r)
    {
        m_cursor = m_tree->mergeNeighbours(r, [this](const T& a, const T& b) { return valuesEqual(a, b); });
    }

    // Deletes [at, at + d) and refills the end of the index space with the empty value.
    void removePositions(Index at, Index d)
    {
        if (at >= RunArrayEnd - d) {
            primitiveSet({ at, RunArrayEnd - at }, T {});
            return;
        }
        if (detach())
            m_cursor = {};
        Tree& tree = *m_tree;
        Run r = tree.find(at);
        if (r.start < at) {
            T head = r.value();
            const Index rest = r.end() - at;
            tree.addLength(r, -rest);
            r = tree.insertAfter(r, rest, std::move(head));
        }
        // The last run reaches the end, past at + d, so it is never removed whole here.
        for (Index left = d; left > 0;) {
            const Index length = r.length();
            if (length <= left) {
                left -= length;
                r = tree.erase(r);
            } else {
                tree.addLength(r, -left);
                left = 0;
            }
        }
        const Run last = tree.last();
        if (Traits::isEmpty(last.value()))
            tree.addLength(last, d);
        else
            tree.insertAfter(last, d, T {});
        m_cursor = {};
        mergeWithNeighbours(tree.find(at));
    }

    // Inserts d positions holding the empty value at `at`; the last d positions fall off.
    void insertPositions(Index at, Index d)
    {
        if (at >= RunArrayEnd - d) {
            primitiveSet({ at, RunArrayEnd - at }, T {});
            return;
        }
        detach();
        m_cursor = {};
        Tree& tree = *m_tree;
        cutEnd(d);
        const Run x = tree.find(at);
        tree.addLength(x, d);
        if (!Traits::isEmpty(x.value()))
            primitiveSet({ at, d }, T {});
    }

    // Drops the last d positions of the index space (the tree is detached).
    void cutEnd(Index d)
    {
        Tree& tree = *m_tree;
        for (Index cut = d; cut > 0;) {
            const Run last = tree.last();
            if (last.length() > cut) {
                tree.addLength(last, -cut);
                cut = 0;
            } else {
                cut -= last.length();
                tree.erase(last);
            }
        }
    }

    // The walk without zero-length values. Returns false when f stopped it.
    template <typename F> bool walkRuns(Range range, const T* filter, F&& f) const
    {
        if (range.length <= 0)
            return true;
        const Index end = range.end();
        Index pos = range.location;
        Run r = locate(pos);
        for (;;) {
            const Index pieceEnd = std::min(r.end(), end);
            if (!filter || valuesEqual(r.value(), *filter)) {
                const quint64 version = m_version;
                bool stop = false;
                f(r.value(), Range { pos, pieceEnd - pos }, r.range(), stop);
                if (stop)
                    return false;
                pos = pieceEnd;
                if (pos >= end)
                    return true;
                if (version != m_version) {
                    r = locate(pos);
                    continue;
                }
            } else {
                pos = pieceEnd;
                if (pos >= end)
                    return true;
            }
            r = m_tree->next(r);
            if (!r)
                return true;
        }
    }

    // The walk with the zero-length values of the companion reported between the runs.
    template <typename F> void walk(Range range, const T* filter, F&& f) const
    {
        if (range.length == 0) {
            if (range.location == RunArrayEnd)
                return;
            if (m_zeros) {
                const PrimitiveRunArray zeros = *m_zeros; // f may drop the companion
                zeros.walkRuns({ range.location, 1 }, filter, [&](const T& v, Range, Range, bool& stop) {
                    f(v, Range { range.location, 0 }, Range { range.location, 0 }, stop);
                });
            } else {
                // Without a companion a zero-length range holds the empty value; a walk for
                // another value finds nothing there.
                bool stop = false;
                const T empty {};
                if (!filter || valuesEqual(empty, *filter))
                    f(empty, Range { range.location, 0 }, Range { 0, RunArrayEnd }, stop);
            }
            return;
        }
        if (!m_zeros) {
            walkRuns(range, filter, f);
            return;
        }
        // Zero-length values are found inside runs of any value, so with a filter every run is
        // visited and only the matching pieces are reported.
        std::vector<std::pair<Index, T>> zeros;
        walkRuns(range, nullptr, [&](const T& v, Range piece, Range effective, bool& stop) {
            const bool report = !filter || valuesEqual(v, *filter);
            zeros.clear();
            if (m_zeros) {
                // Equal values at neighbouring positions share a companion run; each position
                // is a zero-length range of its own.
                m_zeros->walkRuns(piece, filter, [&zeros](const T& z, Range zp, Range, bool&) {
                    if (!Traits::isEmpty(z)) {
                        for (Index at = zp.location; at < zp.end(); ++at)
                            zeros.emplace_back(at, z);
                    }
                });
            }
            if (zeros.empty()) {
                if (report)
                    f(v, piece, effective, stop);
                return;
            }
            const T value = v; // f may write and move v
            Index pos = piece.location;
            for (const auto& [at, z] : zeros) {
                if (at > pos && report) {
                    f(value, Range { pos, at - pos }, effective, stop);
                    if (stop)
                        return;
                }
                f(z, Range { at, 0 }, Range { at, 0 }, stop);
                if (stop)
                    return;
                pos = at;
            }
            if (pos < piece.end() && report)
                f(value, Range { pos, piece.end() - pos }, effective, stop);
        });
    }

    // New and emptied arrays share one single-run tree, so making an array allocates nothing;
    // it is never written in place because this reference keeps it shared.
    static const std::shared_ptr<Tree>& emptyTree()
    {
        static const std::shared_ptr<Tree> tree = std::make_shared<Tree>(RunArrayEnd, T {});
        return tree;
    }

    std::shared_ptr<Tree> m_tree = emptyTree();
    mutable Run m_cursor;
    quint64 m_version = 0; // raised by every write, so that walks notice writes made by their closures
    std::unique_ptr<PrimitiveRunArray> m_zeros;
    bool m_zerosDisallowed = false;
    EqualFunction m_equal = nullptr;
};

// One object per position (null where there is none), compared by value.
template <typename T> using RunArray = PrimitiveRunArray<std::shared_ptr<const T>>;
// A list of objects per position.
template <typename T> using ObjectsRunArray = RunArray<QList<T>>;
using UIntegerRunArray = PrimitiveRunArray<quint64>;
using IntegerRunArray = PrimitiveRunArray<qint64>;
using RectRunArray = PrimitiveRunArray<QRectF>;

} // namespace qv

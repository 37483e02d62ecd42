#pragma once

#include "foundation/primitive_run_array.h"

#include <QList>
#include <QString>
#include <algorithm>
#include <memory>

namespace qv {

// The objects of one run of a RankedRunArray with their ranks, highest rank first (equal ranks in
// the order they were added); each object at most once.
template <typename T> struct RankedEntries {
    QList<T> objects;
    QList<quint64> ranks;

    friend bool operator==(const RankedEntries&, const RankedEntries&) = default;
};

// For every position, a list of objects with ranks: adding an object over a range keeps the
// highest rank per object and the list ordered by rank. The results of scope selectors are built
// on it. T needs == (objects are found by equality).
//
// Every write gives the runs it changes an entries list of their own, and two runs are equal only
// when they hold the very same list, so adjacent runs are in practice not merged even when their
// contents are equal. Shifts split runs without copying: the two parts share one list.
template <typename T> class RankedRunArray : public PrimitiveRunArray<std::shared_ptr<const RankedEntries<T>>> {
    using Entries = RankedEntries<T>;
    using Base = PrimitiveRunArray<std::shared_ptr<const Entries>>;

public:
    using EntriesPtr = std::shared_ptr<const Entries>;

    RankedRunArray() { this->setEqualFunc(&sameEntries); }

    // Adds object over range with rank; where it is already present with a higher or equal rank
    // nothing changes, with a lower one its rank is raised.
    void addObject(const T& object, Range range, quint64 rank = 1)
    {
        Base::checkRunRange(range);
        if (range.length == 0) {
            if (!this->allowsZeroLengthRanges())
                return;
            if (EntriesPtr changed = withObject(zeroLengthEntries(range.location), object, rank))
                Base::setValue(std::move(changed), range);
            return;
        }
        rewritePieces(range, [&](const EntriesPtr& entries) { return withObject(entries, object, rank); });
    }

    // Adds object with the rank given by each non-zero run of ranks (an integer run array).
    template <typename IntegerRunArray> void addObject(const T& object, const IntegerRunArray& ranks)
    {
        ranks.enumerateValues([&](const auto& rank, Range r, Range, bool&) {
            if (rank != 0 && r.length > 0)
                addObject(object, r, quint64(rank));
        });
    }

    // Removes object over range; runs left without objects keep an empty list.
    void removeObject(const T& object, Range range)
    {
        Base::checkRunRange(range);
        if (range.length == 0) {
            if (EntriesPtr changed = withoutObject(zeroLengthEntries(range.location), object))
                Base::setValue(std::move(changed), range);
            return;
        }
        rewritePieces(range, [&](const EntriesPtr& entries) { return withoutObject(entries, object); });
    }

    // Stores copies of objects and ranks (parallel lists) as the value of range.
    void setObjects(QList<T> objects, QList<quint64> ranks, Range range)
    {
        Base::setValue(std::make_shared<const Entries>(Entries { std::move(objects), std::move(ranks) }), range);
    }

    // The objects and ranks of the run holding index; empty lists where there are none.
    QList<T> objectsAtIndex(Index index, Range* effectiveRange = nullptr) const
    {
        const EntriesPtr& entries = this->valueAtIndex(index, effectiveRange);
        return entries ? entries->objects : QList<T>();
    }
    QList<quint64> ranksAtIndex(Index index, Range* effectiveRange = nullptr) const
    {
        const EntriesPtr& entries = this->valueAtIndex(index, effectiveRange);
        return entries ? entries->ranks : QList<quint64>();
    }

    // f(const QList<T>& objects, const QList<quint64>& ranks, Range range, Range effectiveRange,
    // bool& stop) for every run of range, runs without entries included.
    template <typename F> void enumerateObjectsInRange(Range range, F&& f) const
    {
        static const QList<T> noObjects;
        static const QList<quint64> noRanks;
        this->enumerateValuesInRange(range, [&f](const EntriesPtr& entries, Range r, Range e, bool& stop) {
            f(entries ? entries->objects : noObjects, entries ? entries->ranks : noRanks, r, e, stop);
        });
    }
    template <typename F> void enumerateObjects(F&& f) const
    {
        enumerateObjectsInRange({ 0, RunArrayEnd }, std::forward<F>(f));
    }

    // The objects of every run, in run order; an object in several runs occurs several times.
    QList<T> allObjects() const
    {
        QList<T> all;
        all.reserve(this->runCount() - 1);
        this->enumerateValues([&all](const EntriesPtr& entries, Range, Range, bool&) {
            if (entries)
                all.append(entries->objects);
        });
        return all;
    }

    // Whether every run of range holds at least one object.
    bool containsRange(Range range) const
    {
        bool contains = true;
        this->enumerateValuesInRange(range, [&contains](const EntriesPtr& entries, Range, Range, bool& stop) {
            if (!entries || entries->objects.isEmpty()) {
                contains = false;
                stop = true;
            }
        });
        return contains;
    }

    // Compares the contents of the runs, not the identity of their lists.
    bool isEqualToRunArray(const RankedRunArray& other, Range range = { 0, RunArrayEnd }) const
    {
        Base mine = *this;
        mine.setEqualFunc(nullptr);
        return mine.isEqualToRunArray(other, range);
    }
    bool operator==(const RankedRunArray& other) const { return this == &other || isEqualToRunArray(other); }

    RankedRunArray subarrayWithRange(Range range) const { return RankedRunArray(Base::subarrayWithRange(range)); }

    // "RankedRunArray (count: 2) {\n\t{0-5} -> A[7]  B[2]\n}"; describe(object) gives an object's text.
    template <typename Describe> QString description(Describe&& describe) const
    {
        QString body;
        this->enumerateValues([&](const EntriesPtr& entries, Range r, Range, bool&) {
            if (r.end() == RunArrayEnd && !entries)
                return;
            body += QStringLiteral("\n\t{%1-%2} -> ").arg(r.location).arg(r.end());
            if (!entries || entries->objects.isEmpty()) {
                body += QStringLiteral("nil");
                return;
            }
            for (qsizetype i = 0; i < entries->objects.size(); ++i) {
                if (i > 0)
                    body += QStringLiteral("  ");
                body += describe(entries->objects.at(i)) + QStringLiteral("[%1]").arg(entries->ranks.at(i));
            }
        });
        QString text = QStringLiteral("RankedRunArray (count: %1)").arg(this->count());
        if (!body.isEmpty())
            text += QStringLiteral(" {") + body + QStringLiteral("\n}");
        return text;
    }

private:
    explicit RankedRunArray(Base&& base)
        : Base(std::move(base))
    {
        this->setEqualFunc(&sameEntries);
    }

    static bool sameEntries(const EntriesPtr& a, const EntriesPtr& b) { return a == b; }

    EntriesPtr zeroLengthEntries(Index location) const
    {
        return this->zeros() ? this->zeros()->valueAtIndex(location) : EntriesPtr();
    }

    // Replaces the value of every run piece of range by change(old value) where it answers
    // something; the zero-length values of the range stay.
    template <typename Change> void rewritePieces(Range range, Change&& change)
    {
        QList<std::pair<Range, EntriesPtr>> pieces;
        this->enumerateRunsInRange(range, [&](const EntriesPtr& entries, Range r, Range, bool&) {
            if (EntriesPtr changed = change(entries))
                pieces.append({ r, std::move(changed) });
        });
        for (auto& [r, entries] : pieces)
            this->setRunValue(std::move(entries), r);
    }

    // entries with object at rank, or null when it already has that rank or a higher one.
    static EntriesPtr withObject(const EntriesPtr& entries, const T& object, quint64 rank)
    {
        Entries result = entries ? *entries : Entries();
        const qsizetype existing = result.objects.indexOf(object);
        if (existing >= 0) {
            if (result.ranks.at(existing) >= rank)
                return nullptr;
            result.objects.removeAt(existing);
            result.ranks.removeAt(existing);
        }
        // After every entry of a higher or equal rank.
        const auto at = std::partition_point(result.ranks.cbegin(), result.ranks.cend(), [rank](quint64 r) {
            return r >= rank;
        }) - result.ranks.cbegin();
        result.objects.insert(at, object);
        result.ranks.insert(at, rank);
        return std::make_shared<const Entries>(std::move(result));
    }

    // entries without object, or null when it does not hold it.
    static EntriesPtr withoutObject(const EntriesPtr& entries, const T& object)
    {
        const qsizetype existing = entries ? entries->objects.indexOf(object) : -1;
        if (existing < 0)
            return nullptr;
        Entries result = *entries;
        result.objects.removeAt(existing);
        result.ranks.removeAt(existing);
        return std::make_shared<const Entries>(std::move(result));
    }
};

} // namespace qv

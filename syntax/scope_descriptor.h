#pragma once

#include "platform/range.h"
#include "syntax/scope.h"

#include <QByteArray>
#include <QString>

#include <compare>
#include <cstdint>
#include <functional>
#include <memory>

namespace qv {

class ScopeName;

// An immutable snapshot of one scope: its name, its range when it was described, and the names of its
// ancestors. Selector results hold descriptors rather than scopes, because scopes move with edits and are
// replaced by re-parsing while results are stored, compared and handed to other threads.
//
// A value type with two forms. The packed form, made by fromScope() when the range has location <=
// MaxPackedLocation and length <= MaxPackedLength and the scope path has a slot in the process-wide path
// table, is one 64-bit word: length in bits 0-16, location in bits 17-34, path index in bits 35-51. It
// knows only the ancestors that appear in the path (names beginning with "!" do not). The concrete form
// holds the name, range and full ancestor list.
//
// Both forms count depth alike, as the number of ancestors that appear in the path, so the depth of a
// scope's descriptor does not depend on which form it got. A packed and a concrete descriptor of the same
// scope hash alike, and are equal when the scope has no "!" ancestors.
class ScopeDescriptor {
public:
    static constexpr Index MaxPackedLocation = 262143;
    static constexpr Index MaxPackedLength = 131071;

    // The null descriptor.
    ScopeDescriptor() = default;

    // Always the concrete form.
    static ScopeDescriptor scopeDescriptorWithName(const ScopeName* name, Range range, ScopeNameList ancestors);
    // The scope's name, current range and ancestors; packed when they fit.
    static ScopeDescriptor scopeDescriptorFromScope(const Scope& scope);

    bool isNull() const { return !m_packed && !m_concrete; }
    bool isPacked() const { return m_packed != 0; }
    // The 64-bit payload of a packed descriptor, 0 for the concrete form.
    std::uint64_t packedValue() const { return m_packed; }

    const ScopeName* name() const;
    Range range() const;
    // Outermost first. Packed descriptors answer the ancestors that appear in the path.
    ScopeNameList ancestors() const;
    // The number of ancestors that appear in the scope path (those not beginning with "!").
    Index depth() const;
    // The scope path: ancestors not beginning with "!", then the name, joined by single spaces (UTF-8).
    QByteArray selectorString() const;
    // Equal for a packed and a concrete descriptor of the same scope.
    std::size_t hash() const;

    // Location ascending; on equal locations the longer first.
    std::weak_ordering compareRanges(const ScopeDescriptor& other) const;
    // Location ascending, then length descending (enclosing first), then depth, then the names' texts:
    // sorting by it lists descriptors as a tree, each before the ones it encloses.
    static std::weak_ordering treeOrder(const ScopeDescriptor& a, const ScopeDescriptor& b);

    QString description() const;

    friend bool operator==(const ScopeDescriptor& a, const ScopeDescriptor& b);

private:
    struct Concrete;
    static std::uint64_t payload(Range range, std::uint64_t pathIndex);

    std::uint64_t m_packed = 0;
    std::shared_ptr<const Concrete> m_concrete;
};

} // namespace qv

template <>
struct std::hash<qv::ScopeDescriptor> {
    std::size_t operator()(const qv::ScopeDescriptor& d) const noexcept { return d.hash(); }
};

#pragma once

#include <QString>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// An interned, dotted scope name such as "string.quoted.double". Each distinct text exists as exactly one
// ScopeName for the life of the process, so names are handled as `const ScopeName*` and compared by
// identity. Names are never freed; they may be read from any thread without locks.
//
// Every name carries a sort number packing the sequence numbers of its first four components (16 bits
// each, saturating at 0xFFFF), so that "is X the same as Y or a dotted extension of it" is the integer test
// Y.sortNumber() <= X.sortNumber() < Y.higherSortNumber() (exact for names of at most four components
// and the first 65535 names).
class ScopeName {
public:
    ScopeName(const ScopeName&) = delete;
    ScopeName& operator=(const ScopeName&) = delete;

    // The interned name for the text; created and registered when new. Thread-safe: two threads asking
    // for the same new text get the same object.
    static const ScopeName* scopeNameWithString(QStringView text);
    static const ScopeName* scopeNameWithUTF8(std::string_view utf8);

    // A registered text answers its name; otherwise nullptr when the text holds a character that is not
    // a word character (letter, mark, number, "_") nor one of ".+-"; otherwise the interned name.
    static const ScopeName* scopeNameIfValidWithString(QStringView text);

    // The registered names whose UTF-8 text extends the prefix bytewise (the prefix itself excluded),
    // reduced; an empty prefix gives all names, reduced.
    static std::vector<const ScopeName*> allScopeNamesWithPrefix(std::string_view utf8Prefix);

    // Sorts by sort number and removes every name that is a component-wise extension of a kept one.
    static void reduceScopeNames(std::vector<const ScopeName*>& names);
    // The same by the components themselves, for lists that may hold names whose sort numbers saturated;
    // also removes repeated names. Quadratic: for short lists.
    static void reduceScopeNamesExactly(std::vector<const ScopeName*>& names);

    // The two special names registered first: "!u" (sequence 0), the name of an unnamed match, and "!e"
    // (sequence 1). Names that begin with "!" never appear in scope paths.
    static const ScopeName* unnamedMatchName();
    static const ScopeName* specialEName();

    const QString& text() const { return m_text; }
    const std::string& utf8() const { return m_utf8; }
    std::string_view utf8View() const { return m_utf8; }
    // True for the special names, whose text begins with "!".
    bool isSpecial() const { return !m_utf8.empty() && m_utf8.front() == '!'; }

    // The interned names of the dot-separated parts; a one-part name holds itself.
    std::span<const ScopeName* const> components() const { return m_components; }
    std::uint64_t sequenceNumber() const { return m_sequenceNumber; }
    std::uint64_t sortNumber() const { return m_sortNumber; }
    std::uint64_t higherSortNumber() const;
    // The string hash of the text (qHash of the QString), computed once.
    std::size_t hash() const { return m_hash; }

    // True when this is `other` or a component-wise extension of it ("a.b.c" is a kind of "a.b").
    bool isKindOfScopeName(const ScopeName* other) const;

    // A grammar may give one match several scope names at once, separated by spaces ("meta.function
    // entity.name.function"): the interned names of those parts, in order; empty for a name of one part.
    const std::vector<const ScopeName*>& parts() const { return m_parts; }
    // True when this name, or one of its parts, is a kind of `other`: what a selector naming `other`
    // looks for.
    bool hasPartOfKind(const ScopeName* other) const;
    // The registered names of several parts that have a part of the kind of `name` but are not a kind of
    // `name` themselves (a look-up by `name`'s place in the sort order misses them), reduced.
    static std::shared_ptr<const std::vector<const ScopeName*>> namesWithLaterPartOfKind(const ScopeName* name);

private:
    friend class ScopeNameRegistry;
    ScopeName(std::string_view utf8, std::vector<const ScopeName*> components, std::uint64_t sequenceNumber);

    std::string m_utf8;
    QString m_text;
    std::vector<const ScopeName*> m_components;
    std::vector<const ScopeName*> m_parts;
    std::uint64_t m_sequenceNumber;
    std::uint64_t m_sortNumber;
    std::size_t m_hash;
};

} // namespace qv

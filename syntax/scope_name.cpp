/*
 * Interns scope names in one mutex-guarded registry and answers prefix and "kind of" questions
 * about them. A text is looked up first; when it is new, its dotted components are registered
 * before it, because their sequence numbers make up its sort number. Each name goes into a hash
 * table for exact look-up and a byte-sorted vector for prefix look-up, and names of several
 * space-separated parts also go on a list of their own. The reduce functions then cut result lists
 * down to their most general names, by sort number or by comparing components.
 */
#include "syntax/scope_name.h"

#include <QHash>
#include <QStringView>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <unordered_map>

namespace qv {

namespace {

constexpr std::uint64_t FieldMax = 0xFFFF;

// Missing components leave zero fields, so a name sorts before its extensions: with "a" numbered 5
// and "b" numbered 9, "a" gets 5 << 48 and "a.b" gets (5 << 48) | (9 << 32). A dotted name's own
// sequence number plays no part in its sort number.
std::uint64_t sortNumberOf(const std::vector<const ScopeName*>& components, std::uint64_t ownSequence)
{
    if (components.size() <= 1)
        return std::min(ownSequence, FieldMax) << 48;
    std::uint64_t number = 0;
    for (std::size_t i = 0; i < 4 && i < components.size(); ++i)
        number |= std::min(components[i]->sequenceNumber(), FieldMax) << (48 - 16 * i);
    return number;
}

// Empty parts are dropped, so "a..b" gives "a" and "b". The results are views into the argument
// and must not outlive it.
std::vector<std::string_view> nonEmptyParts(std::string_view text)
{
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t dot = text.find('.', start);
        const std::size_t stop = dot == std::string_view::npos ? text.size() : dot;
        if (stop > start)
            parts.push_back(text.substr(start, stop - start));
        if (dot == std::string_view::npos)
            break;
        start = dot + 1;
    }
    return parts;
}

bool isValidNameText(QStringView text)
{
    // Checked as whole code points, so that a letter stored as a surrogate pair is judged as one
    // character. Spaces and "!" fail, while an empty text passes.
    for (const char32_t c : text.toUcs4()) {
        if (c == '_' || c == '.' || c == '+' || c == '-')
            continue;
        if (QChar::isLetterOrNumber(c) || QChar::isMark(c))
            continue;
        return false;
    }
    return true;
}

} // namespace

// The process-wide name table. Allocated once and never destroyed, like the names it holds, so that
// threads still running at exit never see it torn down.
class ScopeNameRegistry {
public:
    static ScopeNameRegistry& shared()
    {
        static ScopeNameRegistry* registry = new ScopeNameRegistry;
        return *registry;
    }

    const ScopeName* find(std::string_view utf8)
    {
        std::lock_guard lock(m_mutex);
        return findLocked(utf8);
    }

    // The lock is released between the look-up and the creation. The mutex is not recursive, so
    // code already holding it must use the functions ending in Locked instead.
    const ScopeName* intern(std::string_view utf8)
    {
        if (const ScopeName* found = find(utf8))
            return found;
        std::lock_guard lock(m_mutex);
        return internLocked(utf8);
    }

    std::shared_ptr<const std::vector<const ScopeName*>> namesWithLaterPartOfKind(const ScopeName* name)
    {
        static const auto none = std::make_shared<const std::vector<const ScopeName*>>();
        // Spares callers the lock as long as no name of several parts exists. The acquire pairs
        // with the release store made when such a name is registered.
        if (m_multiPartCount.load(std::memory_order_acquire) == 0)
            return none;
        std::lock_guard lock(m_mutex);
        // Names of several parts come with grammars, not with text: the answer for a name holds until the
        // next one is registered.
        auto& cached = m_laterParts[name];
        // A null pointer marks an entry never filled in; its count of 0 alone would not show that.
        if (cached.second && cached.first == m_multiPart.size())
            return cached.second;
        std::vector<const ScopeName*> found;
        for (const ScopeName* multi : m_multiPart)
            if (!multi->isKindOfScopeName(name) && multi->hasPartOfKind(name))
                found.push_back(multi);
        ScopeName::reduceScopeNamesExactly(found);
        // Replacing the entry leaves earlier answers valid, since callers share ownership of the
        // vector they were given.
        cached = { m_multiPart.size(),
            found.empty() ? none : std::make_shared<const std::vector<const ScopeName*>>(std::move(found)) };
        return cached.second;
    }

    std::vector<const ScopeName*> withPrefix(std::string_view prefix)
    {
        std::vector<const ScopeName*> names;
        {
            std::lock_guard lock(m_mutex);
            if (prefix.empty()) {
                names = m_sorted;
            } else {
                // In byte order the names extending a prefix form one run directly after the
                // prefix itself. For "string" among "string", "string.quoted" and "text",
                // upper_bound skips the exact match and partition_point stops at "text".
                auto first = std::upper_bound(m_sorted.begin(), m_sorted.end(), prefix,
                                              [](std::string_view p, const ScopeName* n) { return p < n->utf8View(); });
                auto last = std::partition_point(first, m_sorted.end(), [prefix](const ScopeName* n) {
                    return n->utf8View().starts_with(prefix);
                });
                names.assign(first, last);
            }
        }
        // Runs outside the lock on a private copy, which is fine because names are immutable and
        // never freed.
        ScopeName::reduceScopeNames(names);
        return names;
    }

    const ScopeName* unnamed() const { return m_unnamed; }
    const ScopeName* specialE() const { return m_specialE; }

private:
    ScopeNameRegistry()
    {
        // Uses this object's own intern, as calling shared() here would re-enter the
        // initialisation of its static.
        m_unnamed = intern("!u");
        m_specialE = intern("!e");
    }

    // The caller holds m_mutex, also through the recursive calls below. Those pass pieces without
    // spaces, so the recursion goes one level deep.
    const ScopeName* internLocked(std::string_view utf8)
    {
        // Another thread may have created it since a look-up without the lock.
        if (const ScopeName* found = findLocked(utf8))
            return found;
        const std::vector<std::string_view> parts = nonEmptyParts(utf8);
        std::vector<const ScopeName*> components;
        // With fewer than two non-empty parts the list stays empty and the constructor makes the
        // name its own component; ".a" is therefore not a kind of "a".
        if (parts.size() >= 2) {
            components.reserve(parts.size());
            for (std::string_view part : parts) {
                const ScopeName* component = findLocked(part);
                // Components are created before the whole name: if all are new, "a.b" numbers "a"
                // n, "b" n + 1 and itself n + 2. Looking up each part in turn also makes "a.a" use
                // one "a" twice.
                components.push_back(component ? component : createLocked(part, {}));
            }
        }
        ScopeName* name = createLocked(utf8, std::move(components));
        // The dot split above ignores spaces: "meta.function entity.name" has the components
        // "meta", "function entity" and "name". Its separate scope names are found only through
        // m_parts, filled here before the lock is released.
        if (utf8.find(' ') != std::string_view::npos) {
            for (std::size_t start = 0; start < utf8.size();) {
                const std::size_t space = std::min(utf8.find(' ', start), utf8.size());
                if (space > start)
                    name->m_parts.push_back(internLocked(utf8.substr(start, space - start)));
                start = space + 1;
            }
            // Leading, trailing or doubled spaces can leave fewer than two parts. Clearing them
            // keeps the rule that parts() is either empty or holds at least two names.
            if (name->m_parts.size() < 2) {
                name->m_parts.clear();
            } else {
                m_multiPart.push_back(name);
                m_multiPartCount.store(m_multiPart.size(), std::memory_order_release);
            }
        }
        return name;
    }

    const ScopeName* findLocked(std::string_view utf8) const
    {
        auto it = m_table.find(utf8);
        return it == m_table.end() ? nullptr : it->second;
    }

    // The text must not be registered yet. The table size before insertion serves as the sequence
    // number, so numbers run from 0 without gaps in order of creation.
    ScopeName* createLocked(std::string_view utf8, std::vector<const ScopeName*> components)
    {
        auto* name = new ScopeName(utf8, std::move(components), m_table.size());
        // The key views the new name's own bytes, because the caller's view may point into a
        // temporary buffer.
        m_table.emplace(name->utf8View(), name);
        auto at = std::lower_bound(m_sorted.begin(), m_sorted.end(), name->utf8View(),
                                   [](const ScopeName* n, std::string_view t) { return n->utf8View() < t; });
        m_sorted.insert(at, name);
        return name;
    }

    std::mutex m_mutex; // guards m_table, m_sorted, m_multiPart and m_laterParts
    std::vector<const ScopeName*> m_multiPart; // the names of several parts, in the order made
    std::atomic<std::size_t> m_multiPartCount { 0 };
    // By name: namesWithLaterPartOfKind's answer and the count of m_multiPart it was made for.
    std::unordered_map<const ScopeName*, std::pair<std::size_t, std::shared_ptr<const std::vector<const ScopeName*>>>>
        m_laterParts;
    // Keys view the bytes of the (immortal) names themselves.
    std::unordered_map<std::string_view, const ScopeName*> m_table;
    std::vector<const ScopeName*> m_sorted; // ascending by UTF-8 bytes
    const ScopeName* m_unnamed = nullptr;
    const ScopeName* m_specialE = nullptr;
};

ScopeName::ScopeName(std::string_view utf8, std::vector<const ScopeName*> components, std::uint64_t sequenceNumber)
    : m_utf8(utf8)
    , m_text(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())))
    , m_components(std::move(components))
    , m_sequenceNumber(sequenceNumber)
{
    // Must come before the sort number is computed, and keeps components() from ever being empty.
    if (m_components.empty())
        m_components.push_back(this);
    m_sortNumber = sortNumberOf(m_components, m_sequenceNumber);
    m_hash = qHash(m_text);
}

const ScopeName* ScopeName::scopeNameWithString(QStringView text)
{
    // Names made while parsing (from captured text) are short and nearly always ASCII: their bytes are
    // made on the stack.
    std::array<char, 128> bytes;
    if (text.size() <= qsizetype(bytes.size())) {
        qsizetype i = 0;
        for (; i < text.size() && text[i].unicode() < 0x80; ++i)
            bytes[std::size_t(i)] = char(text[i].unicode());
        // Reached only if the whole text was ASCII; at the first other character the loop stops
        // and the general conversion below takes over.
        if (i == text.size())
            return ScopeNameRegistry::shared().intern(std::string_view(bytes.data(), std::size_t(i)));
    }
    const QByteArray utf8 = text.toUtf8();
    return ScopeNameRegistry::shared().intern(std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

const ScopeName* ScopeName::scopeNameWithUTF8(std::string_view utf8)
{
    return ScopeNameRegistry::shared().intern(utf8);
}

const ScopeName* ScopeName::scopeNameIfValidWithString(QStringView text)
{
    const std::string utf8 = text.toUtf8().toStdString();
    ScopeNameRegistry& registry = ScopeNameRegistry::shared();
    // The look-up comes before the check, so a registered text such as "!u" is answered although
    // its "!" would be rejected.
    if (const ScopeName* found = registry.find(utf8))
        return found;
    if (!isValidNameText(text))
        return nullptr;
    return registry.intern(utf8);
}

std::vector<const ScopeName*> ScopeName::allScopeNamesWithPrefix(std::string_view utf8Prefix)
{
    return ScopeNameRegistry::shared().withPrefix(utf8Prefix);
}

void ScopeName::reduceScopeNames(std::vector<const ScopeName*>& names)
{
    std::stable_sort(names.begin(), names.end(),
                     [](const ScopeName* a, const ScopeName* b) { return a->sortNumber() < b->sortNumber(); });
    std::vector<const ScopeName*> kept;
    kept.reserve(names.size());
    for (const ScopeName* name : names) {
        // After sorting, extensions follow their base, so comparing with the last kept name is
        // enough. With "string" numbered 5, everything from 5 << 48 up to but not including 6 <<
        // 48 is dropped after it, repeats included.
        if (!kept.empty() && name->sortNumber() < kept.back()->higherSortNumber())
            continue;
        kept.push_back(name);
    }
    names = std::move(kept);
}

void ScopeName::reduceScopeNamesExactly(std::vector<const ScopeName*>& names)
{
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    // The predicate reads this copy because erase_if moves elements within names while it runs.
    // The result stays in address order, which carries no meaning for callers.
    const std::vector<const ScopeName*> all = names;
    std::erase_if(names, [&](const ScopeName* name) {
        return std::any_of(all.begin(), all.end(),
            [&](const ScopeName* other) { return other != name && name->isKindOfScopeName(other); });
    });
}

const ScopeName* ScopeName::unnamedMatchName()
{
    return ScopeNameRegistry::shared().unnamed();
}

const ScopeName* ScopeName::specialEName()
{
    return ScopeNameRegistry::shared().specialE();
}

std::uint64_t ScopeName::higherSortNumber() const
{
    switch (m_components.size()) {
    case 1:
        // Adding one to a saturated top field would wrap the number to 0, so the largest value
        // serves as the bound instead.
        return (m_sortNumber >> 48) >= FieldMax ? ~std::uint64_t(0) : m_sortNumber + (std::uint64_t(1) << 48);
    case 2:
        return m_sortNumber + (std::uint64_t(1) << 32);
    case 3:
        return m_sortNumber + (std::uint64_t(1) << 16);
    default:
        // Four or more components fill every field, so the interval holds a single value, which
        // longer names share with their first four components.
        return m_sortNumber + 1;
    }
}

// The whole name is tested first, which also covers names of one part, whose m_parts is empty.
bool ScopeName::hasPartOfKind(const ScopeName* other) const
{
    return isKindOfScopeName(other)
        || std::any_of(m_parts.begin(), m_parts.end(), [&](const ScopeName* part) { return part->isKindOfScopeName(other); });
}

std::shared_ptr<const std::vector<const ScopeName*>> ScopeName::namesWithLaterPartOfKind(const ScopeName* name)
{
    return ScopeNameRegistry::shared().namesWithLaterPartOfKind(name);
}

bool ScopeName::isKindOfScopeName(const ScopeName* other) const
{
    if (other == this)
        return true;
    if (!other || m_components.size() < other->m_components.size())
        return false;
    // Components are interned, so comparing pointers compares whole words: "string.quoted.double"
    // is a kind of "string.quoted", but "stringy" is not a kind of "string". The size check above
    // keeps the comparison within this name's components.
    return std::equal(other->m_components.begin(), other->m_components.end(), m_components.begin());
}

} // namespace qv

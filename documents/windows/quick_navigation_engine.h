#pragma once

#include <QString>

#include <cstdint>
#include <functional>

namespace qv {

// One result of the quick-navigation panel.
struct SearchResult {
    QString identifier; // unique per provider
    QString title; // fuzzy-matched
    QString subtitle;
    QString url; // opened when chosen
    qint64 priority = 0; // higher first
    std::uint16_t fuzzySearchRank = 0;
};

// The quick-navigation engine as a provider of results sees it. Main thread only, except the generators,
// which it runs on its background queue.
class QuickNavigationEngine {
public:
    // Answers whether to go on.
    using ResultCallback = std::function<bool(const SearchResult&)>;
    // Run on the main thread before a search; answers whether the provider takes part.
    using Validator = std::function<bool()>;
    using Generator = std::function<void(const QString& query, const ResultCallback& result)>;

    virtual ~QuickNavigationEngine() = default;

    // A provider with the same owner and key is replaced.
    virtual void addSearchProvider(
        const void* owner, const QString& key, int options, Validator validator, Generator generator)
        = 0;
    // Marks the provider's results incomplete; a shown search generates again.
    virtual void invalidateSearchProvider(const void* owner, const QString& key) = 0;
    // Removes every provider of the owner.
    virtual void removeSearchProvider(const void* owner) = 0;
};

} // namespace qv

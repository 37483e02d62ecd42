#pragma once

#include <QIcon>
#include <QList>
#include <QString>
#include <QUrl>

#include <cstdint>
#include <functional>
#include <memory>

class QObject;

namespace qv {

// One entry of the quick-navigation panel.
struct QuickNavSearchResult {
    struct Span {
        qsizetype location = 0;
        qsizetype length = 0;
        friend bool operator==(const Span&, const Span&) = default;
    };
    QString identifier; // results with one identifier are merged; empty: kept by itself
    QString title;
    QList<Span> titleSearchRanges; // empty: the whole title takes part in matching
    QList<Span> titleInfoRanges; // parts of the title drawn as secondary information (a shortcut)
    QString subtitle;
    QUrl url; // opened when chosen
    QIcon image;
    std::function<void()> block; // run when chosen
    qint64 priority = 0;
    std::uint16_t fuzzySearchRank = 0; // a rank the provider computed for the query; 0: the panel ranks
};

using QuickNavResultPtr = std::shared_ptr<const QuickNavSearchResult>;

// The quick-navigation engine: providers registered by owner and key, each a main-thread validator and a
// generator run on the engine's background threads, and the panel that shows their results. The
// engine itself belongs to the file browser's layer; until it is installed the defaults do nothing.
class QuickNavEngine {
public:
    enum Option : int {
        QueryDependent = 1, // the generator gets the query; regenerated when it changes
        RegenerateAfterCancel = 2,
        DropResultsBetweenSearches = 8,
        ValidateWhenPanelOpens = 16,
    };
    using Validator = std::function<bool()>;
    // Hands one result to the engine; false when the search is outdated and the generator should stop.
    using Emit = std::function<bool(QuickNavSearchResult)>;
    using Generator = std::function<void(const QString& query, const Emit& emit)>;
    // Main thread: the results collected so far (providers in registration order) and whether the
    // generation has finished.
    using Updater = std::function<void(const QList<QuickNavResultPtr>& results, bool finished)>;

    virtual ~QuickNavEngine() = default;
    // Replaces a provider registered before for the same owner and key. The provider goes away with its
    // owner.
    virtual void addSearchProvider(
        QObject* owner, const QString& key, int options, Validator validator, Generator generator)
    {
        Q_UNUSED(owner);
        Q_UNUSED(key);
        Q_UNUSED(options);
        Q_UNUSED(validator);
        Q_UNUSED(generator);
    }
    // Removes every provider of the owner.
    virtual void removeSearchProviders(QObject* owner) { Q_UNUSED(owner); }
    // Shows or hides the panel.
    virtual void toggle() { }
    // Whether there is a panel to show: Open Quickly is offered only then.
    virtual bool isAvailable() const { return false; }
};

} // namespace qv

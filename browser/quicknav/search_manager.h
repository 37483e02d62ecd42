#pragma once

#include "browser/quicknav/quick_nav_engine.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>

#include <memory>

namespace qv {

// What the engine shows its results in.
class SearchManagerUIController {
public:
    virtual ~SearchManagerUIController() = default;
    // Shows the panel when it is not the active window, hides it otherwise.
    virtual void toggle() = 0;
};

// The quick-navigation engine. Providers register on the main thread; each search text runs a
// generation: the validators run on the main thread, the generators that need to run start at once on
// the engine's pool and hand their results one at a time to the engine, which keeps each provider's
// results by identifier. While generators work, the updater gets the results collected so far at most
// ten times a second, then once with finished set. A new generation (or cancel) makes the running one
// stale: its updates never arrive and its generators are refused at their next result.
//
// Priorities above 999,999 are exclusive: once such a result arrives, results of lower priority are
// refused and the final update holds only those of the highest.
class SearchManager : public QObject, public QuickNavEngine {
    Q_OBJECT
public:
    static constexpr qint64 ExclusivePriority = 1000000;

    explicit SearchManager(QObject* parent = nullptr);
    ~SearchManager() override;

    // The provider goes away at the next generation once the owner has been destroyed.
    void addSearchProvider(
        QObject* owner, const QString& key, int options, Validator validator, Generator generator) override;
    void removeSearchProviders(QObject* owner) override;
    void toggle() override;
    bool isAvailable() const override { return m_controller || m_makeController; }

    // Providers of owners that are not QObjects: the owner removes them before it goes away.
    void addUnguardedSearchProvider(
        const void* owner, const QString& key, int options, Validator validator, Generator generator);
    void removeSearchProvider(const void* owner, const QString& key);
    void removeSearchProvidersOfOwner(const void* owner);
    // The provider runs again at the next generation.
    void invalidateSearchProvider(const void* owner, const QString& key);
    // Providers with DropResultsBetweenSearches lose their results and run again.
    void invalidateSearchProvidersBetweenSearches();
    // Runs the ValidateWhenPanelOpens validators; one that answers false silences its provider until the
    // search cycle ends. The validators must not call the engine.
    void noteWillOpenSearchWindow();
    // Ends the search cycle: the running generation becomes stale and the query is forgotten.
    void cancel();
    // An empty query answers at once with no results, finished.
    void generateWithQuery(const QString& query, Updater updater);
    // From the start of a generation until the final step of the latest one.
    bool isGenerating() const { return m_generating; }

    // The panel is made on first use.
    using ControllerFactory = std::function<std::unique_ptr<SearchManagerUIController>(SearchManager&)>;
    void setControllerFactory(ControllerFactory factory) { m_makeController = std::move(factory); }
    void setController(std::unique_ptr<SearchManagerUIController> controller);
    // Made now when there is none yet.
    SearchManagerUIController* controller();
    // The interval of interim updates, and of the one update when nothing changed for a second.
    static constexpr int UpdateIntervalMs = 100;
    static constexpr int QuietUpdateMs = 1000;

    struct Provider;
    struct Generation;
    struct Shared;

private:
    void addProvider(const void* owner, QObject* guard, const QString& key, int options, Validator validator,
        Generator generator);
    void startGenerator(const std::shared_ptr<Generation>& generation, const std::shared_ptr<Provider>& provider,
        const QString& query);
    void update(const std::shared_ptr<Generation>& generation, bool finished);
    void finishGeneration(const std::shared_ptr<Generation>& generation);

    std::shared_ptr<Shared> m_shared;
    QList<std::shared_ptr<Provider>> m_providers; // main thread; generations work on a copy
    std::shared_ptr<Generation> m_generation; // the latest
    bool m_generating = false;
    QTimer m_timer;
    QThreadPool m_pool;
    std::unique_ptr<SearchManagerUIController> m_controller;
    ControllerFactory m_makeController;
};

} // namespace qv

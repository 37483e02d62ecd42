/*
 * Collects results from registered providers for a query and hands them to an updater.
 * generateWithQuery starts a generation and runs on the thread pool those providers whose earlier
 * results cannot be reused; a timer delivers interim lists until the last generator ends and
 * finishGeneration sends the final one. Workers store results under the mutex of the shared state,
 * where the job number tells the current generation from a replaced or cancelled one.
 * Registration, timer and final updates belong to the main thread, since the provider list is
 * changed without the lock in places.
 */
#include "browser/quicknav/search_manager.h"

#include "foundation/crash_report.h"
#include "platform/exception_guard.h"
#include "platform/log.h"
#include "platform/main_thread.h"

#include <QHash>

#include <atomic>
#include <limits>
#include <mutex>
#include <optional>

namespace qv {

namespace {

// The results of one run of a provider.
struct ResultMap {
    // Unique within one provider only; the same identifier from two providers is left for the
    // ranking to settle.
    QHash<QString, QuickNavResultPtr> byIdentifier;
    QList<QuickNavResultPtr> anonymous; // results without identifier stand for themselves

    // The hash has no fixed order, so receivers must not rely on the order of the list.
    void appendTo(QList<QuickNavResultPtr>& results) const
    {
        for (const QuickNavResultPtr& result : byIdentifier)
            results.append(result);
        results.append(anonymous);
    }
};

const QString AdderMethod = QStringLiteral("generateWithQuery:updater:");

} // namespace

struct SearchManager::Shared {
    std::mutex mutex; // guards everything below and every provider's complete and results
    QString query;
    // The number of the current generation. Raising it makes older generations stale, and their
    // generators are told to stop at their next result.
    quint64 job = 0;
};

struct SearchManager::Provider {
    const void* owner = nullptr;
    QPointer<QObject> guard; // the owner, when it is a QObject
    // Tells an owner that never had a guard from one whose guard has become null.
    bool guarded = false;
    QString key;
    int options = 0;
    Validator validator;
    Generator generator;
    // Set when a run starts, not when it ends: it means that the next generation need not run the
    // provider.
    bool complete = false;
    std::shared_ptr<ResultMap> results; // null until the first run

    bool ownerIsGone() const { return guarded && !guard; }
};

struct SearchManager::Generation {
    quint64 job = 0;
    QElapsedTimer started;
    QList<std::shared_ptr<Provider>> providers;
    Updater updater;
    // Generators still to end; the one that lowers it to 0 ends the generation.
    std::atomic<int> pending { 0 };
    // Under the lock.
    qint64 highestPriority = std::numeric_limits<qint64>::min();
    bool quietUpdateDelivered = false;
    // Main thread.
    std::optional<qsizetype> deliveredCount;
};

namespace {

// Stores one result of a provider's run, or answers false when the run should stop.
bool addResult(SearchManager::Shared& shared, SearchManager::Provider& provider, ResultMap& map,
    SearchManager::Generation& generation, QuickNavResultPtr result);

} // namespace

SearchManager::SearchManager(QObject* parent)
    : QObject(parent)
    , m_shared(std::make_shared<Shared>())
{
    m_timer.setInterval(UpdateIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, [this] {
        if (m_generation)
            update(m_generation, false);
    });
}

SearchManager::~SearchManager()
{
    {
        std::lock_guard lock(m_shared->mutex);
        // Running generators now stop at their next result. The wait below is needed because their
        // tasks use this object.
        ++m_shared->job;
    }
    m_pool.waitForDone();
    // The panel may still hand the engine a last cancel while it goes.
    m_controller.reset();
}

void SearchManager::addSearchProvider(
    QObject* owner, const QString& key, int options, Validator validator, Generator generator)
{
    addProvider(owner, owner, key, options, std::move(validator), std::move(generator));
}

void SearchManager::addUnguardedSearchProvider(
    const void* owner, const QString& key, int options, Validator validator, Generator generator)
{
    addProvider(owner, nullptr, key, options, std::move(validator), std::move(generator));
}

void SearchManager::addProvider(
    const void* owner, QObject* guard, const QString& key, int options, Validator validator, Generator generator)
{
    // A second registration with the same owner and key replaces the first. A running generation
    // has its own list and keeps the old provider.
    for (qsizetype i = 0; i < m_providers.size(); ++i) {
        if (m_providers.at(i)->owner == owner && m_providers.at(i)->key == key) {
            m_providers.removeAt(i);
            break;
        }
    }
    auto provider = std::make_shared<Provider>();
    provider->owner = owner;
    provider->guard = guard;
    provider->guarded = guard != nullptr;
    provider->key = key;
    provider->options = options;
    provider->validator = std::move(validator);
    provider->generator = std::move(generator);
    m_providers.append(std::move(provider));
}

void SearchManager::removeSearchProviders(QObject* owner)
{
    removeSearchProvidersOfOwner(owner);
}

void SearchManager::removeSearchProvider(const void* owner, const QString& key)
{
    m_providers.removeIf([&](const std::shared_ptr<Provider>& p) { return p->owner == owner && p->key == key; });
}

void SearchManager::removeSearchProvidersOfOwner(const void* owner)
{
    // The current generation goes on listing the removed providers' results, since it holds its
    // own copy of the list.
    m_providers.removeIf([&](const std::shared_ptr<Provider>& p) { return p->owner == owner; });
}

void SearchManager::invalidateSearchProvider(const void* owner, const QString& key)
{
    std::lock_guard lock(m_shared->mutex);
    for (const std::shared_ptr<Provider>& provider : std::as_const(m_providers)) {
        if (provider->owner == owner && provider->key == key) {
            // The stored results stay listed until the next generation replaces them.
            provider->complete = false;
            return;
        }
    }
}

void SearchManager::invalidateSearchProvidersBetweenSearches()
{
    std::lock_guard lock(m_shared->mutex);
    for (const std::shared_ptr<Provider>& provider : std::as_const(m_providers)) {
        if (provider->options & DropResultsBetweenSearches) {
            // A generator still running holds its map by a shared pointer, so dropping the results
            // here does not pull it away.
            provider->results.reset();
            provider->complete = false;
        }
    }
}

void SearchManager::noteWillOpenSearchWindow()
{
    std::lock_guard lock(m_shared->mutex);
    for (const std::shared_ptr<Provider>& provider : std::as_const(m_providers)) {
        if (!(provider->options & ValidateWhenPanelOpens) || !provider->validator || provider->ownerIsGone())
            continue;
        // Called under the lock, which is not recursive: the validator must not call a method here
        // that takes it.
        if (!provider->validator()) {
            provider->results.reset();
            // Complete without results: generations skip the provider and list nothing for it.
            provider->complete = true;
        }
    }
}

void SearchManager::cancel()
{
    {
        std::lock_guard lock(m_shared->mutex);
        // With the query emptied, the same text searched again counts as a new query.
        m_shared->query.clear();
        ++m_shared->job;
        for (const std::shared_ptr<Provider>& provider : std::as_const(m_providers)) {
            if (provider->options & (QueryDependent | RegenerateAfterCancel))
                provider->complete = false;
        }
    }
    m_timer.stop();
    // Takes the lock itself, so it has to wait until the block above has released it.
    invalidateSearchProvidersBetweenSearches();
}

void SearchManager::generateWithQuery(const QString& query, Updater updater)
{
    // Answered before this method returns; a generation already running is left as it is.
    if (query.isEmpty()) {
        if (updater)
            updater({}, true);
        return;
    }
    auto generation = std::make_shared<Generation>();
    {
        std::lock_guard lock(m_shared->mutex);
        m_generating = true;
        // Going from "ma" to "mai" runs the query-dependent providers again, while completed ones
        // among the others keep their results, which are listed again for the new query.
        if (query != m_shared->query) {
            for (const std::shared_ptr<Provider>& provider : std::as_const(m_providers)) {
                if (provider->options & QueryDependent)
                    provider->complete = false;
            }
            m_shared->query = query;
        }
        generation->job = ++m_shared->job;
        m_providers.removeIf([](const std::shared_ptr<Provider>& p) { return p->ownerIsGone(); });
    }
    generation->started.start();
    // A copy, taken after providers of vanished owners were removed, so later registrations do not
    // alter this generation.
    generation->providers = m_providers;
    generation->updater = std::move(updater);
    m_generation = generation;

    QList<std::shared_ptr<Provider>> starting;
    for (const std::shared_ptr<Provider>& provider : std::as_const(generation->providers)) {
        if (provider->validator && !(provider->options & ValidateWhenPanelOpens) && !provider->validator()) {
            // Nothing to offer now: results of an earlier query or a closed document must not show.
            std::lock_guard lock(m_shared->mutex);
            provider->results.reset();
            // Left incomplete, unlike in noteWillOpenSearchWindow, so the provider can run as soon
            // as a later generation finds it valid.
            provider->complete = false;
            continue;
        }
        std::lock_guard lock(m_shared->mutex);
        if (provider->complete)
            continue;
        provider->complete = true;
        // A new map for each run, so results of the previous run disappear from the next update.
        provider->results = std::make_shared<ResultMap>();
        starting.append(provider);
    }
    // Set before the first generator starts; counting up while starting would let a quick one
    // reach 0 and end the generation early.
    generation->pending = int(starting.size());
    // Providers that do not depend on the query get an empty one, as their results are kept for
    // later queries.
    for (const std::shared_ptr<Provider>& provider : std::as_const(starting))
        startGenerator(generation, provider, (provider->options & QueryDependent) ? query : QString());
    m_timer.start();
    // Queued, so that the updater is not called before this method returns.
    if (starting.isEmpty())
        QMetaObject::invokeMethod(this, [this, generation] { finishGeneration(generation); }, Qt::QueuedConnection);
}

void SearchManager::startGenerator(
    const std::shared_ptr<Generation>& generation, const std::shared_ptr<Provider>& provider, const QString& query)
{
    std::shared_ptr<ResultMap> map;
    {
        std::lock_guard lock(m_shared->mutex);
        map = provider->results;
    }
    startOnThreadPool(m_pool, [this, shared = m_shared, generation, provider, map, query] {
        // Refers to data of this task, so a generator may call it only until it returns.
        const Emit emit = [&](QuickNavSearchResult result) {
            return addResult(*shared, *provider, *map, *generation,
                std::make_shared<const QuickNavSearchResult>(std::move(result)));
        };
        callCatchingExceptions(
            QStringLiteral("quick-navigation generator \"%1\"").arg(provider->key), [&] { provider->generator(query, emit); });
        // The atomic decrement lets exactly one thread see 0. Each started generator has to be
        // counted down here, or the final update would never be sent.
        if (--generation->pending == 0)
            QMetaObject::invokeMethod(
                this, [this, generation] { finishGeneration(generation); }, Qt::QueuedConnection);
    });
}

namespace {

bool addResult(SearchManager::Shared& shared, SearchManager::Provider& provider, ResultMap& map,
    SearchManager::Generation& generation, QuickNavResultPtr result)
{
    std::lock_guard lock(shared.mutex);
    if (generation.job != shared.job) {
        // Cut off: the provider runs again at a later generation.
        provider.complete = false;
        return false;
    }
    try {
        // The highest priority spans all providers of the generation. Once it reaches
        // ExclusivePriority, a lower result is refused and its generator told to stop, while an
        // equal or higher one is still taken.
        if (result->priority >= generation.highestPriority)
            generation.highestPriority = result->priority;
        else if (generation.highestPriority >= SearchManager::ExclusivePriority)
            return false;
        if (result->identifier.isEmpty()) {
            map.anonymous.append(std::move(result));
        } else {
            // On equal priority the later result wins: of priorities 3, 3 and 2 in that order, the
            // second stays.
            auto it = map.byIdentifier.find(result->identifier);
            if (it == map.byIdentifier.end())
                map.byIdentifier.insert(result->identifier, std::move(result));
            else if ((*it)->priority <= result->priority)
                *it = std::move(result);
        }
    } catch (const std::exception& e) {
        qCWarning(QuorvelLog).noquote()
            << QStringLiteral("Caught exception in %1: %2").arg(AdderMethod, QString::fromUtf8(e.what()));
        CrashReport::saveCrashReportWithException(e, QStringLiteral("-[SearchManager %1]").arg(AdderMethod));
        return false;
    }
    return true;
}

} // namespace

void SearchManager::update(const std::shared_ptr<Generation>& generation, bool finished)
{
    QList<QuickNavResultPtr> results;
    {
        std::lock_guard lock(m_shared->mutex);
        if (generation->job != m_shared->job)
            return;
        for (const std::shared_ptr<Provider>& provider : std::as_const(generation->providers)) {
            if (provider->results)
                provider->results->appendTo(results);
        }
        const bool quietDue
            = !generation->quietUpdateDelivered && generation->started.elapsed() >= QuietUpdateMs;
        // A tick with an unchanged count is skipped, except once after QuietUpdateMs. An unset
        // deliveredCount differs from 0, so the first tick delivers even an empty list.
        if (!finished && generation->deliveredCount == results.size() && !quietDue)
            return;
        // Lower results may have come in before the exclusive one and appear in interim updates;
        // the final list keeps those of the highest priority.
        if (finished && generation->highestPriority >= ExclusivePriority) {
            const qint64 highest = generation->highestPriority;
            results.removeIf([highest](const QuickNavResultPtr& r) { return r->priority != highest; });
        }
        if (quietDue)
            generation->quietUpdateDelivered = true;
    }
    // The lock is released by now, so the updater may call back into the engine.
    generation->deliveredCount = results.size();
    if (generation->updater)
        generation->updater(results, finished);
}

void SearchManager::finishGeneration(const std::shared_ptr<Generation>& generation)
{
    // A stale generation neither updates nor ends the current one's "generating".
    if (generation != m_generation)
        return;
    m_timer.stop();
    // A cancelled generation gets here too as long as no new one has begun: the flag is cleared,
    // and update() then refuses it by its job number.
    m_generating = false;
    update(generation, true);
}

void SearchManager::toggle()
{
    if (SearchManagerUIController* shown = controller())
        shown->toggle();
}

SearchManagerUIController* SearchManager::controller()
{
    // Made at the first use; without a factory it stays null and toggle() does nothing.
    if (!m_controller && m_makeController)
        m_controller = m_makeController(*this);
    return m_controller.get();
}

void SearchManager::setController(std::unique_ptr<SearchManagerUIController> controller)
{
    m_controller = std::move(controller);
}

} // namespace qv

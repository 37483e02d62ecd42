/*
 * Keeps a table of grammars by scope name and fills it on demand from indexed files and the user's
 * folder. A load claims its scope name, compiles the file, resolves its includes by loading the
 * grammars they name in the same chain, and publishes the whole chain at once when its outermost
 * grammar is finished. Readers take snapshots of the tables without m_lock, while a writer holds
 * m_lock from reading a table to storing the changed copy. Where locks nest, the order is m_lock,
 * then m_loadConditionLock, then m_fieldLock. A thread that finds a name claimed waits on the
 * condition, which both publishing and failing signal.
 */
#include "syntax/grammar/grammar_controller.h"

#include "foundation/crash_report.h"
#include "foundation/string_paths.h"
#include "platform/log.h"
#include "platform/main_thread.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "syntax/grammar/grammar_compiler.h"
#include "syntax/grammar/grammar_pattern_check.h"
#include "syntax/grammar/grammar_support_dictionary.h"
#include "syntax/grammar/line_parse_cache.h"
#include "syntax/scope_selector.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace qv {

namespace {

const QString kScopeName = QStringLiteral("scopeName");
const QString kName = QStringLiteral("name");
const QString kPath = QStringLiteral("path");
const QString kHideFromUser = QStringLiteral("hideFromUser");
const QString kFilename = QStringLiteral("filename");
const QString kFileTypes = QStringLiteral("fileTypes");

// The file as a grammar dictionary with its "path" set; empty when it is not one.
QVariantMap readGrammarFile(const QString& path)
{
    const auto read = PropertyList::readFile(path);
    if (!read)
        return {};
    // A property list that is not a dictionary turns into an empty map here, so it fails the scope
    // name test below like a dictionary without one.
    QVariantMap file = read->toMap();
    if (file.value(kScopeName).toString().isEmpty())
        return {};
    file.insert(kPath, path);
    return file;
}

// Builds a grammar in memory whose root has no inner rules, so text gets the scope name and
// nothing more. Both lists are made ready here because this grammar does not go through publish,
// which does that for loaded ones.
std::shared_ptr<Grammar> emptyGrammar(const QString& scopeName)
{
    auto grammar = std::make_shared<Grammar>();
    auto rootList = std::make_shared<GrammarPatternArray>();
    rootList->makeReadyForUse();
    auto root = std::make_shared<GrammarPattern>();
    root->setName(scopeName);
    // Matches the empty text at the position where matching starts, so the root applies without
    // consuming anything.
    root->setMatch(QStringLiteral("\\G"));
    root->setIdentifier(scopeName + QStringLiteral("/root"));
    root->setPatterns(rootList);
    grammar->rootPattern = root;
    grammar->rootPatternArray = std::make_shared<GrammarPatternArray>(GrammarPatternArray::Patterns { root });
    grammar->rootPatternArray->makeReadyForUse();
    grammar->info = { { kScopeName, scopeName }, { kName, scopeName }, { kHideFromUser, true } };
    grammar->loaded = true;
    return grammar;
}

// What the index says of a grammar of the bundle that its file may not: the file types and first-line
// pattern that select it (a file converted from elsewhere often has none of its own), whether it is
// listed, and where it injects. The file's own values come first.
void addIndexKeys(QVariantMap& file, const QVariantMap& entry)
{
    // The file's own types keep their place and the index adds those not yet there: a, b in the
    // file and b, c in the index give a, b, c.
    QStringList fileTypes = file.value(kFileTypes).toStringList();
    for (const QString& type : entry.value(kFileTypes).toStringList())
        if (!fileTypes.contains(type))
            fileTypes << type;
    if (!fileTypes.isEmpty())
        file.insert(kFileTypes, fileTypes);
    // Presence decides, not the value: a file that sets hideFromUser to false keeps false even
    // when the index says true.
    for (const QString& key : { QStringLiteral("firstLineMatch"), kHideFromUser, QStringLiteral("injectTo") })
        if (!file.contains(key) && entry.contains(key))
            file.insert(key, entry.value(key));
}

} // namespace

// Joins a folder and a single file name so that the result is a direct child of the folder:
// "a.plist" in "/g" gives "/g/a.plist", while "../a.plist", "..", an empty name or one with a null
// character gives a null string. Callers take an empty path to mean that there is no file.
QString childPathInFolder(const QString& folder, const QString& name)
{
    if (name.isEmpty() || name == u"." || name == u".." || name.contains(u'/') || name.contains(QChar(0)))
        return QString();
    return QDir(folder).filePath(name);
}

GrammarController::Folders GrammarController::defaultFolders()
{
    const QString shared = Paths::sharedSupportFolder();
    Folders folders;
    folders.grammarPath = QDir(shared).filePath(QStringLiteral("Grammars"));
    folders.indexPath = QDir(shared).filePath(QStringLiteral("Grammars.plist"));
    folders.userGrammarPath = QDir(Paths::supportFolder()).filePath(QStringLiteral("Grammars"));
    folders.grammarSupportPath = QDir(shared).filePath(QStringLiteral("GrammarSupport"));
    folders.grammarSupportIndexPath = QDir(shared).filePath(QStringLiteral("GrammarSupport.plist"));
    return folders;
}

GrammarController& GrammarController::sharedInstance()
{
    // Constructed on the first call, and C++ makes other threads calling at that moment wait. That
    // first call reads the index files and may create the user's grammar folder.
    static GrammarController controller(defaultFolders());
    return controller;
}

// Prepares lookups without compiling a grammar file: the two built-in grammars are entered in
// full, and the index only as entries that a later load turns into grammars.
GrammarController::GrammarController(Folders folders)
    : m_folders(std::move(folders))
{
    addEmptyGrammarWithName(QStringLiteral("text.plain"));
    addEmptyGrammarWithName(QStringLiteral("text.raw"));
    {
        // Grammars in the table are shared and treated as unchangeable, so the change is made to a
        // copy that then takes the original's place. The copy still points to the same rules.
        auto plain = std::make_shared<Grammar>(*m_grammars.value(QStringLiteral("text.plain")));
        plain->info.insert(kHideFromUser, false);
        plain->info.insert(kName, QStringLiteral("Plain Text"));
        auto raw = std::make_shared<Grammar>(*m_grammars.value(QStringLiteral("text.raw")));
        // Only the name changes here; hideFromUser stays true from emptyGrammar, so this one
        // remains hidden while plain text is shown.
        raw->info.insert(kName, QStringLiteral("Text (Raw)"));
        m_grammars.insert(QStringLiteral("text.plain"), plain);
        m_grammars.insert(QStringLiteral("text.raw"), raw);
    }
    // An index that can't be read is not an error: the table of unloaded grammars just stays
    // empty.
    if (const auto index = PropertyList::readFile(m_folders.indexPath)) {
        const QVariantMap entries = index->toMap();
        for (auto [scopeName, entry] : entries.asKeyValueRange())
            m_unloadedGrammars.insert(scopeName, entry.toMap());
    }
    m_grammarSupport
        = GrammarSupportDictionary::readIndex(m_folders.grammarSupportIndexPath, m_folders.grammarSupportPath);
    // An empty path means there is no user folder; userGrammarFiles makes the same test.
    if (!m_folders.userGrammarPath.isEmpty())
        QDir().mkpath(m_folders.userGrammarPath);
}

// Defined here, where LineParseCache is a complete type, which deleting it through the unique_ptr
// requires.
GrammarController::~GrammarController() = default;

LineParseCache* GrammarController::lineParseCacheForCurrentThread()
{
    // The one cache belongs to the main thread, which is why it is created and handed out without
    // a lock. Other threads get null and have to parse without it.
    if (!isMainThread())
        return nullptr;
    if (!m_lineParseCache)
        m_lineParseCache = std::make_unique<LineParseCache>();
    return m_lineParseCache.get();
}

// ---- Snapshots ----

QHash<QString, GrammarPtr> GrammarController::grammars() const
{
    return read(m_grammars);
}
QHash<QString, QVariantMap> GrammarController::unloadedGrammars() const
{
    return read(m_unloadedGrammars);
}
std::vector<GrammarInjection> GrammarController::injections() const
{
    // The stored list can be null, which counts as no injections. The result is a copy, so later
    // registrations don't alter it.
    const auto all = read(m_injections);
    return all ? *all : std::vector<GrammarInjection>();
}
QSet<QString> GrammarController::failedGrammars() const
{
    return read(m_failedGrammars);
}
QHash<QString, QString> GrammarController::loadingGrammarPaths() const
{
    return read(m_loadingGrammarPaths);
}

QStringList GrammarController::userGrammarProblems() const
{
    return read(m_userGrammarProblems);
}

bool GrammarController::hasLoadedInitialGrammars() const
{
    std::lock_guard guard(m_fieldLock);
    return m_hasLoadedInitialGrammars;
}

// ---- Lookups ----

GrammarPtr GrammarController::grammarWithName(const QString& scopeName, bool exactMatch, bool forceLoad)
{
    // The initial load has to come first: it publishes the user's grammars, so that the lookup
    // below finds them before an index entry of the same scope name is tried.
    if (forceLoad)
        loadInitialGrammars();
    GrammarPtr grammar = grammars().value(scopeName);
    if (!grammar) {
        if (forceLoad) {
            if (const QString path = grammarPathWithName(scopeName); !path.isEmpty())
                grammar = loadGrammarWithPath(path, scopeName);
        } else if (const auto entries = unloadedGrammars(); entries.contains(scopeName)) {
            // Without forceLoad the caller gets a description that holds the index entry but no
            // rules. It is not stored, so another call makes a new one and a later load is not
            // mistaken for done.
            auto entry = std::make_shared<Grammar>();
            entry->info = entries.value(scopeName);
            grammar = entry;
        }
    }
    // Drops the last part and tries again: "source.a.b.c" tries "source.a.b", then "source.a". Two
    // dots are required, so "source.a" is never shortened to "source".
    if (!grammar && !exactMatch && (scopeName.startsWith(u"source.") || scopeName.startsWith(u"text."))
        && scopeName.count(u'.') >= 2)
        return grammarWithName(scopeName.left(scopeName.lastIndexOf(u'.')), false, forceLoad);
    return grammar;
}

bool GrammarController::hasLoadedGrammarWithName(const QString& scopeName) const
{
    // Until the initial load has ended this is false even for the built-in grammars, which are in
    // the table from the start.
    return hasLoadedInitialGrammars() && grammars().contains(scopeName);
}

QString GrammarController::grammarPathWithName(const QString& scopeName)
{
    if (const auto grammar = grammars().value(scopeName); grammar && !grammar->path().isEmpty())
        return grammar->path();
    // An index entry settles the matter: if its file name is refused the result is empty, and the
    // user's folder is not searched.
    if (const auto entries = unloadedGrammars(); entries.contains(scopeName))
        return childPathInFolder(m_folders.grammarPath, entries.value(scopeName).value(kFilename).toString());
    return findUserGrammarWithName(scopeName);
}

QStringList GrammarController::userGrammarFiles() const
{
    if (m_folders.userGrammarPath.isEmpty())
        return {};
    const QDir folder(m_folders.userGrammarPath);
    QStringList paths;
    // Sorted by name, so that the order in which user grammars load does not depend on the file
    // system.
    for (const QString& name : folder.entryList(QDir::Files | QDir::Hidden, QDir::Name))
        paths.append(folder.filePath(name));
    return paths;
}

QString GrammarController::findUserGrammarWithName(const QString& scopeName)
{
    // Reads the user's files one after another until one declares the scope name, which costs a
    // parse of each file passed over. Files already loaded are skipped, since their grammars are
    // found in the table.
    const auto loaded = grammars();
    for (const QString& path : userGrammarFiles()) {
        const bool isLoaded = std::any_of(
            loaded.begin(), loaded.end(), [&](const GrammarPtr& g) { return isEqualToPath(g->path(), path); });
        if (isLoaded)
            continue;
        if (const auto read = PropertyList::readFile(path);
            read && read->toMap().value(kScopeName).toString() == scopeName)
            return path;
    }
    return QString();
}

GrammarPtr GrammarController::addEmptyGrammarWithName(const QString& scopeName)
{
    // The test and the insertion share one hold of the lock, so two callers asking for one name
    // get the same grammar. A grammar already there is returned as it is, even if it has rules.
    std::lock_guard lock(m_lock);
    if (auto existing = grammars().value(scopeName))
        return existing;
    GrammarPtr grammar = emptyGrammar(scopeName);
    auto all = grammars();
    all.insert(scopeName, grammar);
    store(m_grammars, std::move(all));
    return grammar;
}

GrammarPtr GrammarController::addExtendedGrammarWithName(const QString& scopeName)
{
    // Done before taking m_lock, because a load takes that lock itself and may wait for other
    // threads that need it. The loose match lets a name such as "source.a.b" build on "source.a".
    const GrammarPtr found = grammarWithName(scopeName, false, true);
    if (!found)
        return nullptr;
    std::lock_guard lock(m_lock);
    auto grammar = std::make_shared<Grammar>(*found);
    // The root rule is copied before it is renamed, because the grammar found still uses the
    // original under its own scope name.
    if (found->rootPattern) {
        auto root = found->rootPattern->copy();
        root->setName(scopeName);
        grammar->rootPattern = root;
    }
    grammar->info.insert(kScopeName, scopeName);
    grammar->info.insert(kHideFromUser, true);
    auto all = grammars();
    all.insert(scopeName, grammar);
    store(m_grammars, std::move(all));
    return grammar;
}

void GrammarController::setPathOfGrammarWithName(const QString& scopeName, const QString& path)
{
    std::lock_guard lock(m_lock);
    auto all = grammars();
    const GrammarPtr current = all.value(scopeName);
    if (!current)
        return;
    // A changed copy replaces the entry, so whoever already holds the old grammar goes on seeing
    // the old path.
    auto changed = std::make_shared<Grammar>(*current);
    changed->info.insert(kPath, path);
    all.insert(scopeName, changed);
    store(m_grammars, std::move(all));
}

// ---- Injections ----

void GrammarController::addInjection(
    const std::shared_ptr<GrammarPattern>& rule, const QString& scopeName, const QString& injectionSelector)
{
    if (auto entry = GrammarLoadContext::makeInjection(rule, scopeName, injectionSelector)) {
        // Must come before registering: once the entry is in the stored list, other threads can
        // get hold of it.
        entry->patterns->makeReadyForUse();
        registerInjections({ std::move(*entry) });
    }
}

void GrammarController::registerInjections(std::vector<GrammarInjection> entries)
{
    if (entries.empty())
        return;
    std::lock_guard lock(m_lock);
    // Entries without an origin are left out of this set, otherwise adding one from outside would
    // erase those added from outside before it.
    QSet<QString> origins;
    for (const auto& entry : entries)
        if (!entry.origin.isEmpty())
            origins.insert(entry.origin);
    auto all = injections();
    // A grammar loaded again replaces what its earlier load contributed.
    std::erase_if(all, [&](const GrammarInjection& entry) { return origins.contains(entry.origin); });
    for (auto& entry : entries) {
        // Compares the identity of the rule list, not its content: the same list may be registered
        // again under a different selector, but not twice under one.
        const bool duplicate = std::any_of(all.begin(), all.end(), [&](const GrammarInjection& other) {
            return other.patterns == entry.patterns && other.injectionSelector == entry.injectionSelector;
        });
        if (!duplicate)
            all.push_back(std::move(entry));
    }
    // Among injections of one rank the earlier wins: ordered by the grammar that made them, not by the
    // order grammars happened to load in. Entries added from outside come last, as added.
    std::stable_sort(all.begin(), all.end(), [](const GrammarInjection& a, const GrammarInjection& b) {
        // When exactly one origin is empty, the entry that has an origin goes first. Origins "b",
        // "" and "a" end up as "a", "b", "", and the stable sort keeps the given order within one
        // origin.
        if (a.origin.isEmpty() != b.origin.isEmpty())
            return b.origin.isEmpty();
        return a.origin < b.origin;
    });
    store(m_injections, std::make_shared<const std::vector<GrammarInjection>>(std::move(all)));
    // Cleared after the new list is stored; the other way round, a thread could fill the caches
    // again from the old list in between.
    std::lock_guard cacheLock(m_injectionSelectorCacheLock);
    m_injectionSelectorCache.clear();
    m_mergedInjectionLists.clear();
}

void GrammarController::enumeratePatternsInGrammar(
    const Grammar& grammar, const std::function<void(const std::shared_ptr<GrammarPattern>&, bool& stop)>& visit)
{
    // Holds rules and lists already met. Resolved includes can make a rule reachable from itself,
    // so without this the walk might not end.
    QSet<const void*> seen;
    bool stop = false;
    std::vector<std::shared_ptr<GrammarPatternArray>> lists;
    if (grammar.patterns)
        lists.push_back(grammar.patterns);
    std::function<void(const std::shared_ptr<GrammarPattern>&)> visitRule
        = [&](const std::shared_ptr<GrammarPattern>& rule) {
              // Once the visitor sets stop, the loops further up still run out, but each remaining
              // call returns here without visiting. Null rules, such as captures without one, end
              // here too.
              if (stop || !rule || seen.contains(rule.get()))
                  return;
              seen.insert(rule.get());
              visit(rule, stop);
              for (const auto& list : { rule->patterns(), rule->containedPatterns() })
                  if (list && !seen.contains(list.get())) {
                      seen.insert(list.get());
                      for (const auto& inner : list->patternsByPriority())
                          visitRule(inner);
                  }
              if (rule->captures())
                  for (const auto& capture : *rule->captures())
                      visitRule(capture);
          };
    for (const auto& list : lists) {
        seen.insert(list.get());
        for (const auto& rule : list->patternsByPriority())
            visitRule(rule);
    }
}

// ---- Loading ----

void GrammarController::loadInitialGrammars()
{
    // Evaluated under the lock the finishing thread holds when it sets the flag, so the wake-up
    // can't fall between the test and the sleep.
    const auto waitForInitialLoad = [this] {
        std::unique_lock locker(m_loadConditionLock);
        m_loadCondition.wait(locker, [this] { return hasLoadedInitialGrammars(); });
    };
    if (hasLoadedInitialGrammars())
        return;
    QList<std::pair<QString, QString>> loads;
    {
        std::unique_lock lock(m_lock);
        bool started;
        {
            // Reading and setting the flag under one lock makes exactly one caller the loader; the
            // others wait for it below.
            std::lock_guard guard(m_fieldLock);
            started = m_hasStartedLoadingInitialGrammars;
            m_hasStartedLoadingInitialGrammars = true;
        }
        if (started) {
            // The loader needs m_lock to claim and publish grammars, so waiting with it held would
            // block both threads for ever.
            lock.unlock();
            waitForInitialLoad();
            return;
        }
        for (auto [scopeName, entry] : unloadedGrammars().asKeyValueRange()) {
            // A grammar with an injection selector acts on text of other grammars, so it can't
            // wait until someone asks for it by name.
            if (entry.contains(QStringLiteral("injectionSelector"))
                || entry.value(QStringLiteral("loadImmediately")).toBool()) {
                const QString path = childPathInFolder(m_folders.grammarPath, entry.value(kFilename).toString());
                if (!path.isEmpty())
                    loads.append({ path, entry.value(kScopeName, scopeName).toString() });
            }
        }
        // In the same order whatever the order of the table: what a load makes first (names, rules) may
        // decide between equals later.
        std::sort(loads.begin(), loads.end(), [](const auto& a, const auto& b) { return a.second < b.second; });
        // User files come after the bundle's. Their empty scope name tells loadGrammar to read the
        // name from the file.
        for (const QString& path : userGrammarFiles())
            if (checkUserGrammarFile(path))
                loads.append({ path, QString() });
    }
    // Runs after m_lock is released, as loadGrammar takes it. It also must not go through
    // grammarWithName with forceLoad, which would come back here and wait for this very load.
    for (const auto& [path, scopeName] : loads)
        loadGrammarWithPath(path, scopeName);
    {
        // The flag is set even if some loads failed, so one bad file does not keep the waiting
        // threads from going on.
        std::lock_guard lock(m_lock);
        std::lock_guard locker(m_loadConditionLock);
        {
            std::lock_guard guard(m_fieldLock);
            m_hasLoadedInitialGrammars = true;
        }
        m_loadCondition.notify_all();
    }
}

// Tells whether a user file should be loaded, and records a message for the user if something is
// wrong with it. A bad pattern is reported but does not stop the load.
bool GrammarController::checkUserGrammarFile(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    // Hidden files are the system's, not grammars.
    if (name.startsWith(u'.'))
        return false;
    QString problem;
    const auto read = PropertyList::readFile(path);
    if (!read)
        problem = QStringLiteral("The syntax file “%1” is not a property list and was not loaded: %2")
                      .arg(name, read.error().message);
    else if (read->toMap().value(kScopeName).toString().isEmpty())
        problem = QStringLiteral("The syntax file “%1” has no scope name and was not loaded.").arg(name);
    else if (const auto bad = firstBadGrammarPattern(*read))
        problem = QStringLiteral("The syntax file “%1” has a pattern that does not compile; that rule never "
                                 "matches, the rest of the grammar works: %2")
                      .arg(name, *bad);
    if (problem.isEmpty())
        return true;
    qCWarning(QuorvelLog).noquote() << problem;
    std::lock_guard guard(m_fieldLock);
    m_userGrammarProblems << problem;
    // Of the three problems, only the bad pattern gives true here; the other two mean there is no
    // property list or no scope name to load under.
    return read && !read->toMap().value(kScopeName).toString().isEmpty();
}

GrammarPtr GrammarController::loadGrammarWithPath(const QString& path, const QString& scopeName)
{
    // Each outermost load starts with an empty table, and the loads its includes cause share it.
    // An empty table is how loadClaimedGrammar recognises the outermost one.
    RecursiveLoadingGrammars table;
    return loadGrammar(path, scopeName, table);
}

void GrammarController::broadcastLoadCondition()
{
    std::lock_guard locker(m_loadConditionLock);
    m_loadCondition.notify_all();
}

// Returns the grammar already loaded from this path, or claims the scope name and loads it, or
// waits for the thread that holds the claim. Null means there was no path, the file was not a
// grammar or the load failed. In a nested load the result may be unfinished and not yet published.
GrammarPtr GrammarController::loadGrammar(const QString& path, QString scopeName, RecursiveLoadingGrammars& table)
{
    if (path.isEmpty())
        return nullptr;
    QVariantMap file;
    if (scopeName.isEmpty()) {
        file = readGrammarFile(path);
        if (file.isEmpty())
            return nullptr;
        scopeName = file.value(kScopeName).toString();
    }

    // Claim the load, or wait for the thread that has.
    for (;;) {
        bool samePath = false;
        {
            // Looking for the grammar and entering the claim happen under one hold of m_lock,
            // otherwise two threads could both find the name free.
            std::lock_guard lock(m_lock);
            const auto loaded = grammars().value(scopeName);
            if (loaded && isEqualToPath(loaded->path(), path))
                return loaded;
            auto loading = loadingGrammarPaths();
            // A takeover breaks include cycles between threads. Say A and B include each other:
            // thread 1 loads A and waits for B, so the waiting count of A is 1. Thread 2, loading
            // B, needs A, sees the count and that A is not in its own table, and loads A itself
            // instead of waiting.
            const bool claimed = loading.contains(scopeName);
            // A thread that waits while loading this grammar itself would wait for us in turn: load it
            // here too.
            const bool takeOver
                = claimed && read(m_waitingLoadingGrammars).value(scopeName) > 0 && !table.contains(scopeName);
            if (!claimed || takeOver) {
                loading.insert(scopeName, path);
                store(m_loadingGrammarPaths, std::move(loading));
                break;
            }
            // Remembers whether the other thread loads the same file, because only then is its
            // result an answer to this call.
            samePath = isEqualToPath(loading.value(scopeName), path);
        }
        GrammarPtr result;
        bool claimReleased = false;
        {
            std::unique_lock locker(m_loadConditionLock);
            for (;;) {
                // Tested in this order under the condition's lock: the grammar is there, or its
                // load has failed, or the claim is gone with neither. The last happens when a
                // failing outermost load gives up its nested claims, and then this thread tries to
                // claim the name.
                if ((result = grammars().value(scopeName)))
                    break;
                if (failedGrammars().contains(scopeName))
                    break;
                if (!loadingGrammarPaths().contains(scopeName)) {
                    claimReleased = true;
                    break;
                }
                // Counts this thread as waiting for each grammar in its own chain, which is what
                // other threads read to decide on a takeover. An outermost load has an empty table
                // and so adds nothing.
                const auto adjustWaiting = [&](int delta) {
                    std::lock_guard guard(m_fieldLock);
                    for (auto it = table.begin(); it != table.end(); ++it)
                        m_waitingLoadingGrammars[it.key()] += delta;
                };
                adjustWaiting(1);
                // A bounded wait: a claim can also end without a broadcast reaching us first.
                m_loadCondition.wait_for(locker, std::chrono::milliseconds(200));
                adjustWaiting(-1);
                // Two threads that claimed the two ends of an include cycle at the same moment each saw
                // the other not yet waiting: once the holder of this claim waits for one of ours, go
                // back and take the load over, or both would wait for ever.
                if (read(m_waitingLoadingGrammars).value(scopeName) > 0 && !table.contains(scopeName)) {
                    claimReleased = true;
                    break;
                }
            }
        }
        if (claimReleased || !samePath)
            continue;
        return result;
    }

    // The scope names that have to be published with this grammar: itself and what its includes
    // reach. It is shared with the table entry, so that a grammar including this one can take the
    // names over.
    auto dependencies = std::make_shared<QSet<QString>>(QSet<QString> { scopeName });
    if (file.isEmpty()) {
        file = readGrammarFile(path);
        if (file.isEmpty()) {
            failedToLoadGrammarWithName(scopeName, table, table.isEmpty());
            return nullptr;
        }
        if (const QString declared = file.value(kScopeName).toString(); declared != scopeName) {
            // The index named the grammar differently from its file: the grammar goes under the file's
            // name, and those waiting for the index's name are told it failed.
            RecursiveLoadingGrammars none;
            failedToLoadGrammarWithName(scopeName, none, false);
            scopeName = declared;
            dependencies = std::make_shared<QSet<QString>>(QSet<QString> { scopeName });
        }
    }
    return loadClaimedGrammar(path, scopeName, std::move(file), dependencies, table);
}

// Compiles a claimed file and resolves its includes, loading the grammars they name through the
// same table. It publishes only if nothing in the table is unfinished, so in a nested load the
// grammar returned is usually left for the outermost load to publish.
GrammarPtr GrammarController::loadClaimedGrammar(const QString& path, const QString& scopeName, QVariantMap file,
    const std::shared_ptr<QSet<QString>>& dependencies, RecursiveLoadingGrammars& table)
{
    // Has to be read before this grammar is entered in the table, since afterwards the table is
    // never empty.
    const bool outermost = table.isEmpty();
    // The index adds its keys only to its own file; a user grammar of the same scope name loaded
    // from another path gets none of them.
    if (const QVariantMap entry = unloadedGrammars().value(scopeName);
        !entry.isEmpty() && isEqualToPath(childPathInFolder(m_folders.grammarPath, entry.value(kFilename).toString()), path))
        addIndexKeys(file, entry);
    try {
        auto grammar = std::make_shared<Grammar>();
        grammar->loaded = true;
        // A file without a name is called after the file: "a.b.plist" gives "a.b".
        if (!file.contains(kName))
            file.insert(kName, QFileInfo(path).completeBaseName());
        grammar->info.insert(kScopeName, scopeName);
        // Entered before the includes are resolved, so that an include leading back here finds
        // this unfinished grammar instead of starting another load of it.
        table.insert(scopeName, { false, grammar, dependencies });

        const auto grammarByName = [&](const QString& name) -> GrammarPtr {
            if (name == scopeName)
                return grammar;
            dependencies->insert(name);
            if (auto loaded = grammars().value(name))
                return loaded;
            // The grammar is in the current chain, perhaps unfinished in a cycle. Its dependencies
            // are taken over, so that what it has reached so far is published along with this one.
            if (const auto it = table.constFind(name); it != table.constEnd() && it->grammar) {
                dependencies->unite(*it->dependencies);
                return it->grammar;
            }
            // When no file is known for the name the path is empty, loadGrammar gives null and the
            // include gets no grammar.
            auto result = loadGrammar(grammarPathWithName(name), name, table);
            if (const auto it = table.constFind(name); it != table.constEnd() && it->dependencies)
                dependencies->unite(*it->dependencies);
            return result;
        };
        GrammarLoadContext context(grammar, grammarByName);
        context.compile(file);
        context.resolveIncludes();
        // Collected after the includes are resolved, so that the injected lists hold rules and not
        // unresolved includes.
        auto injections = context.injectionEntries();
        table[scopeName].finished = true;
        registerInjections(std::move(injections));
        // If A includes B, B is finished first while A is not, so nothing is published. When A is
        // finished too, both go out together, because B is in A's dependencies. Nested loads that
        // failed have been taken out of the table and don't hold this up.
        const bool allFinished
            = std::all_of(table.begin(), table.end(), [](const LoadingEntry& e) { return e.finished; });
        if (allFinished)
            publish(scopeName, dependencies, table);
        return grammar;
    } catch (const std::exception& exception) {
        const QString operation
            = QStringLiteral("-[GrammarController loadGrammarWithPath:scopeName:recursiveLoadingGrammars:]");
        qCWarning(QuorvelLog).noquote()
            << QStringLiteral("Caught exception in %1: %2").arg(operation, QString::fromUtf8(exception.what()));
        CrashReport::saveCrashReportWithException(exception, operation);
        // Only a failing outermost load releases the nested claims; after a nested failure the
        // outer load can still go on and publish the rest.
        failedToLoadGrammarWithName(scopeName, table, outermost);
        return nullptr;
    }
}

void GrammarController::publish(
    const QString& scopeName, const std::shared_ptr<QSet<QString>>& dependencies, RecursiveLoadingGrammars& table)
{
    dependencies->insert(scopeName);
    QHash<QString, GrammarPtr> ready;
    for (const QString& name : std::as_const(*dependencies)) {
        const auto it = table.constFind(name);
        // Names without an entry here need no finishing: they were published earlier or could not
        // be loaded.
        if (it == table.constEnd() || !it->grammar)
            continue;
        // Containers are spliced before the lists are made ready, because ready lists are left
        // alone. Both steps run before the grammars enter the shared table, where other threads
        // can find them.
        expandExtraContainersInGrammar(*it->grammar);
        makeGrammarReadyForUse(*it->grammar);
        ready.insert(name, it->grammar);
    }
    std::lock_guard lock(m_lock);
    for (const GrammarPtr& grammar : std::as_const(ready))
        if (grammar->ruleGraph
            && std::find(m_ruleGraphs.begin(), m_ruleGraphs.end(), grammar->ruleGraph) == m_ruleGraphs.end())
            m_ruleGraphs.push_back(grammar->ruleGraph);
    auto all = grammars();
    all.insert(ready);
    auto unloaded = unloadedGrammars();
    auto loading = loadingGrammarPaths();
    for (const QString& name : std::as_const(*dependencies)) {
        unloaded.remove(name);
        loading.remove(name);
    }
    // Waiting threads test these tables under this lock, so they see all three changes or none.
    // Otherwise one could find the claim gone but no grammar yet, and load the file again.
    std::lock_guard locker(m_loadConditionLock);
    store(m_grammars, std::move(all));
    store(m_unloadedGrammars, std::move(unloaded));
    store(m_loadingGrammarPaths, std::move(loading));
    m_loadCondition.notify_all();
}

void GrammarController::failedToLoadGrammarWithName(
    const QString& scopeName, RecursiveLoadingGrammars& table, bool releaseNestedClaims)
{
    std::lock_guard lock(m_lock);
    auto loading = loadingGrammarPaths();
    loading.remove(scopeName);
    // An outermost load that fails leaves nothing that could publish the grammars loaded inside it: their
    // claims go too, so that later requests load them afresh.
    if (releaseNestedClaims)
        for (auto it = table.begin(); it != table.end(); ++it)
            loading.remove(it.key());
    // Taken out after the loop above, which reads the table's keys. Left in, the entry would stay
    // unfinished and keep the outer load from publishing.
    table.remove(scopeName);
    std::lock_guard locker(m_loadConditionLock);
    store(m_loadingGrammarPaths, std::move(loading));
    // A name that already has a grammar keeps it and is not marked as failed. Otherwise the index
    // entry goes as well, so the grammar is no longer offered as one that could be loaded.
    if (!grammars().contains(scopeName)) {
        auto unloaded = unloadedGrammars();
        unloaded.remove(scopeName);
        store(m_unloadedGrammars, std::move(unloaded));
        auto failed = failedGrammars();
        failed.insert(scopeName);
        store(m_failedGrammars, std::move(failed));
    }
    // Wakes the waiting threads, which find the failure mark and return null, or find the claim
    // gone and try the load themselves.
    m_loadCondition.notify_all();
}

} // namespace qv

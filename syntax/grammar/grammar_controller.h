#pragma once

#include "syntax/grammar/grammar.h"
#include "syntax/scope.h"
#include "syntax/scope_selector_result.h"

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QVariantMap>

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace qv {

class LineParseCache;

class GrammarSupportDictionary;
class Scopes;
class ScopeSelector;
class UTF8String;

// Answers whether a selector matches at a place in the scopes of another key of the same text: the
// result over [location, location + length) and, in `answered`, the stretch over which its answer is
// complete. nullopt when it cannot answer for the selector's key.
using GrammarAssertionHandler = std::function<std::optional<ScopeSelectorResult>(
    const ScopeSelector& selector, Index location, Index length, Range* answered)>;

// `name` joined to `folder` when it is one plain path component (not empty, ".", ".." and without "/"
// or NUL); empty otherwise. Names that come from grammar files and indexes become paths only this way.
QString childPathInFolder(const QString& folder, const QString& name);

// The one registry of grammars: the grammars of the bundle (known through their index until first
// needed), the user's grammar files, every loaded grammar by scope name, the injections loaded grammars
// contribute, and the grammar support entries. Everything runs on any thread.
//
// Fields that several threads read are snapshots replaced whole, never changed in place, so readers take
// no registry lock. Loads of one grammar on several threads are coordinated: one thread loads, the
// others wait for its publication, and grammars that include each other are published together.
class GrammarController {
public:
    struct Folders {
        QString grammarPath; // the bundle's grammar files
        QString indexPath; // Grammars.plist
        QString userGrammarPath; // the user's grammar files
        QString grammarSupportPath;
        QString grammarSupportIndexPath; // GrammarSupport.plist
    };
    static Folders defaultFolders();

    static GrammarController& sharedInstance();
    // A registry of its own over the given folders (tests, tools).
    explicit GrammarController(Folders folders);
    ~GrammarController();
    GrammarController(const GrammarController&) = delete;
    GrammarController& operator=(const GrammarController&) = delete;

    const Folders& folders() const { return m_folders; }

    // -- Lookups --
    GrammarPtr grammarWithName(const QString& scopeName, bool forceLoad)
    {
        return grammarWithName(scopeName, true, forceLoad);
    }
    // With force load, the initial load runs first and a grammar not loaded yet is loaded; without it, a
    // grammar of the bundle not loaded yet is answered by its index entry (isLoaded() false). Without
    // exact match, "source.a.b" and "text.a.b" fall back to "source.a" and "text.a".
    GrammarPtr grammarWithName(const QString& scopeName, bool exactMatch, bool forceLoad);
    bool hasLoadedGrammarWithName(const QString& scopeName) const;
    // The grammar file of a scope name: the loaded grammar's, the index's, or a user grammar file that
    // declares it.
    QString grammarPathWithName(const QString& scopeName);
    // The grammar of the name, or a new one without rules whose root scope carries the name.
    GrammarPtr addEmptyGrammarWithName(const QString& scopeName);
    // A copy of the nearest grammar (inexact lookup) registered under the requested name; null when
    // there is none.
    GrammarPtr addExtendedGrammarWithName(const QString& scopeName);
    // Publishes a copy of the grammar with another file path (after an import).
    void setPathOfGrammarWithName(const QString& scopeName, const QString& path);

    // -- Grammars for files (grammar_controller_files.cpp) --
    // Gives the grammar scope name of the language with the uuid, or an empty string; set by the
    // language store so that a file's "Quorvel:Language" attribute can choose its grammar.
    using LanguageGrammarLookup = std::function<QString(const QString& languageUUID)>;
    void setLanguageGrammarLookup(LanguageGrammarLookup lookup);
    // The grammar of a file: its language or grammar attribute, then its name, then its first two lines;
    // loaded. Null when nothing names one or the file cannot be read.
    GrammarPtr grammarForFileAtPath(const QString& path);
    // Scope names whose "fileTypes" hold the extension, or a tail of the path that starts a component.
    // An empty extension of a file named ".name" is looked up as "name". The initial load runs first, so
    // that the user's grammars take part; they come first in the answer, then the other loaded grammars,
    // then the index, each by scope name.
    QStringList grammarNamesForFileExtension(const QString& extension, const QString& fullPath);
    // Scope names whose "firstLineMatch" matches the first or second line of the text, in the same order.
    QStringList grammarNamesForFileContents(const QString& text);
    // The first of the grammar's "fileTypes", or an empty string.
    QString fileExtensionForGrammarName(const QString& scopeName);
    // Display title to scope name of every grammar the user may choose; built once, emptied by imports.
    QMap<QString, QString> grammarList();
    // The titles of the grammar list in menu order: plain text first, then case-insensitively with
    // numbers by value.
    QStringList sortedGrammarTitles();
    // Loads the grammar file and copies it into the user grammar folder as "<name>.plist" (a free name
    // when that one is taken). Null, with the reason in `error` when given, when the file is no grammar
    // with a scope name or the copy fails.
    GrammarPtr importGrammarFileAtPath(const QString& path, QString* error = nullptr);

    // -- Injections --
    void addInjection(
        const std::shared_ptr<GrammarPattern>& rule, const QString& scopeName, const QString& injectionSelector);
    // Calls `visit` with every rule reachable from the grammar's top-level rules, once each, until it
    // sets its stop flag.
    static void enumeratePatternsInGrammar(
        const Grammar& grammar, const std::function<void(const std::shared_ptr<GrammarPattern>&, bool& stop)>& visit);

    // -- Loading --
    void loadInitialGrammars();
    // Loads a grammar file; the scope name, when given, is the one the file is expected to declare.
    // Null when the file is no grammar or the load fails.
    GrammarPtr loadGrammarWithPath(const QString& path, const QString& scopeName = QString());

    // -- Snapshots --
    QHash<QString, GrammarPtr> grammars() const;
    QHash<QString, QVariantMap> unloadedGrammars() const;
    std::vector<GrammarInjection> injections() const;
    QSet<QString> failedGrammars() const;
    QHash<QString, QString> loadingGrammarPaths() const;
    bool hasLoadedInitialGrammars() const;
    // What was wrong with the user's grammar files at the initial load, one message per file (a file that
    // is no property list or no grammar is left out; one with a pattern that does not compile is loaded,
    // that rule never matching). Each is logged once, when found.
    QStringList userGrammarProblems() const;

    const std::vector<std::shared_ptr<GrammarSupportDictionary>>& grammarSupport() const { return m_grammarSupport; }

    // -- Parsing --
    // Scopes of the whole string.
    std::unique_ptr<Scopes> parseString(const UTF8String& string, const GrammarPtr& grammar);
    // Scopes of the range, continuing the preceding scopes (those open at its start, outermost first).
    // `succeedingScopes`, when given, receives the scopes still open at the end, outermost first (the
    // caller's own objects for those it passed in). Without an assertion handler, rules with assertions
    // never match.
    std::unique_ptr<Scopes> parseString(const UTF8String& string, const GrammarPtr& grammar, Range range,
        const QList<ScopePtr>& precedingScopes, QList<ScopePtr>* succeedingScopes,
        IncludeVariables includeVariables, const GrammarAssertionHandler& assertionHandler);
    // The parse proper: into `scopes`, from the root list or the scopes on the stack, over the range.
    void parsePrimitive(const UTF8String& string, Scopes& scopes,
        const std::shared_ptr<GrammarPatternArray>& rootPatternArray, QList<ScopePtr>& scopeStack,
        Range range, Range lineRange, const IncludeVariables& includeVariables,
        const GrammarAssertionHandler& assertionHandler);
    // The rule list in force under the names: the list itself, or a copy with the injections whose
    // selectors match there (rank 0xFFFF above the list's rules, others below).
    std::shared_ptr<GrammarPatternArray> patternsWithInjections(const std::shared_ptr<GrammarPatternArray>& list,
        const ScopeNameList& nameStack, const IncludeVariables* includeVariables, Scopes* testScopes);

    // The lines this registry's parses on the main thread remember (see LineParseCache); null on any other
    // thread.
    LineParseCache* lineParseCacheForCurrentThread();

private:
    struct LoadingEntry {
        bool finished = false;
        std::shared_ptr<Grammar> grammar;
        std::shared_ptr<QSet<QString>> dependencies;
    };
    using RecursiveLoadingGrammars = QHash<QString, LoadingEntry>;

    GrammarPtr loadGrammar(const QString& path, QString scopeName, RecursiveLoadingGrammars& table);
    GrammarPtr loadClaimedGrammar(const QString& path, const QString& scopeName, QVariantMap file,
        const std::shared_ptr<QSet<QString>>& dependencies, RecursiveLoadingGrammars& table);
    void publish(
        const QString& scopeName, const std::shared_ptr<QSet<QString>>& dependencies, RecursiveLoadingGrammars& table);
    void failedToLoadGrammarWithName(
        const QString& scopeName, RecursiveLoadingGrammars& table, bool releaseNestedClaims);
    void registerInjections(std::vector<GrammarInjection> entries);
    void broadcastLoadCondition();
    QString findUserGrammarWithName(const QString& scopeName);
    // Every loaded grammar and index entry with its keys, in the order of the file lookups.
    void forEachCandidate(const std::function<void(const QString& scopeName, const QVariantMap& info)>& visit);
    bool isUserGrammarPath(const QString& path) const;
    // Whether the user's grammar file should be loaded; its problems are recorded and logged.
    bool checkUserGrammarFile(const QString& path);
    QStringList userGrammarFiles() const;

    // Snapshot fields, read and replaced under the field lock.
    template <typename T> T read(const T& field) const
    {
        std::lock_guard guard(m_fieldLock);
        return field;
    }
    template <typename T> void store(T& field, T value)
    {
        std::lock_guard guard(m_fieldLock);
        field = std::move(value);
    }

    Folders m_folders;
    mutable std::recursive_mutex m_lock; // the registry lock, taken before the load condition's lock
    std::mutex m_loadConditionLock;
    std::condition_variable m_loadCondition;
    mutable std::mutex m_fieldLock;

    // The rule graphs of every grammar published, kept for the registry's life (see GrammarRuleGraph).
    std::vector<std::shared_ptr<GrammarRuleGraph>> m_ruleGraphs; // under the registry lock
    QHash<QString, GrammarPtr> m_grammars;
    QHash<QString, QVariantMap> m_unloadedGrammars;
    // Replaced whole, never changed: a parse holds the list it read while it looks through it.
    std::shared_ptr<const std::vector<GrammarInjection>> m_injections;
    QHash<QString, QString> m_loadingGrammarPaths;
    QHash<QString, int> m_waitingLoadingGrammars;
    QSet<QString> m_failedGrammars;
    QStringList m_userGrammarProblems;
    bool m_hasStartedLoadingInitialGrammars = false;
    bool m_hasLoadedInitialGrammars = false;

    std::vector<std::shared_ptr<GrammarSupportDictionary>> m_grammarSupport;

    LanguageGrammarLookup m_languageGrammarLookup; // set once at start, before other threads ask
    std::optional<QMap<QString, QString>> m_grammarList; // main thread only

    // Injected lists per (rule list, name stack); emptied whenever the injections change.
    struct InjectionCacheEntry {
        ScopeNameList names;
        const GrammarPatternArray* list = nullptr;
        // The list's owner, so that another list made where a freed one stood is not taken for it.
        std::weak_ptr<const GrammarPatternArray> owner;
        std::shared_ptr<GrammarPatternArray> result; // null: the list itself
    };
    // Injected lists per list and injections merged into it, whatever the name stack: a grammar that
    // injects itself into its own regions makes a new name stack at every level, and a copy of the
    // merged list per level took gigabytes. The key: the list, then each injected list and its side.
    struct MergedInjectionEntry {
        std::weak_ptr<const GrammarPatternArray> list;
        std::vector<std::shared_ptr<GrammarPatternArray>> injected; // keeps the key's addresses in use
        std::shared_ptr<GrammarPatternArray> result;
    };
    static constexpr std::size_t MaxCachedInjectionLists = 4096;
    std::mutex m_injectionSelectorCacheLock;
    QHash<std::size_t, InjectionCacheEntry> m_injectionSelectorCache;
    std::map<std::vector<const void*>, MergedInjectionEntry> m_mergedInjectionLists;
    // Made on first need; it holds rules, so it goes with the registry.
    std::unique_ptr<LineParseCache> m_lineParseCache;
};

} // namespace qv

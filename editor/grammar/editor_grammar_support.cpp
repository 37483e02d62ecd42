/*
 * Works out which language settings apply at each place of a text, from support dictionaries
 * placed by scope selector or by grammar. Queries resolve the syntax scopes, compute the runs of
 * m_map that hold nothing yet, merge the dictionaries that meet in a run and store the merge back.
 * The comment and word-character queries build on that lookup at a single location. Because m_map
 * keeps its answers, it has to be invalidated from the place where the text or its scopes change.
 */
#include "editor/grammar/editor_grammar_support.h"

#include "foundation/crash_report.h"
#include "platform/log.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar/grammar_support_dictionary.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scoped_text_storage.h"

#include <QHash>

#include <algorithm>
#include <atomic>
#include <map>

namespace qv {

namespace {

const QString SyntaxKey = QStringLiteral("syntax");

// The first serial is 1. The counter is atomic, so two entries made at the same time still get
// different numbers.
std::uint64_t nextSerial()
{
    static std::atomic<std::uint64_t> serial { 0 };
    return ++serial;
}

QVariant mutableCopy(const QVariant& value)
{
    return value; // Qt containers copy on write: a stored value is already independent of its source
}

bool containsSameElement(const QVariantList& list, const QVariant& element)
{
    return std::any_of(list.begin(), list.end(), [&](const QVariant& v) { return v == element; });
}

// Earlier entries take precedence: for a key already present, lists gain the elements they lack,
// maps gain the missing keys, and the two word-character strings are joined. Other values stay as
// the first entry gave them, so the order of the entries matters.
QVariantMap mergeDictionaries(const QList<GrammarSupportEntryPtr>& entries)
{
    QVariantMap merged;
    for (const GrammarSupportEntryPtr& entry : entries) {
        for (auto it = entry->dictionary.constBegin(); it != entry->dictionary.constEnd(); ++it) {
            const QString& key = it.key();
            auto present = merged.find(key);
            if (present == merged.end()) {
                merged.insert(key, mutableCopy(it.value()));
                continue;
            }
            // The type of the value already merged decides how the later one is read. A later
            // value that does not convert to a list or map adds nothing.
            const QMetaType type = present->metaType();
            if (type.id() == QMetaType::QVariantList || type.id() == QMetaType::QStringList) {
                QVariantList list = present->toList();
                for (const QVariant& element : it.value().toList()) {
                    if (!containsSameElement(list, element))
                        list.append(element);
                }
                *present = list;
            } else if (type.id() == QMetaType::QVariantMap) {
                QVariantMap map = present->toMap();
                const QVariantMap more = it.value().toMap();
                for (auto m = more.constBegin(); m != more.constEnd(); ++m) {
                    if (!map.contains(m.key()))
                        map.insert(m.key(), m.value());
                }
                *present = map;
            } else if (key == QLatin1String("wordCharacters") || key == QLatin1String("wordStartCharacters")) {
                *present = QString(present->toString() + it.value().toString());
            } else if (key == QLatin1String("completionModule")) {
                // The first module stays under its own key and later ones are collected beside it:
                // A, B and C give completionModule A and completionModules [B, C].
                QVariantList modules = merged.value(QStringLiteral("completionModules")).toList();
                if (!modules.contains(it.value()))
                    modules.append(it.value());
                merged.insert(QStringLiteral("completionModules"), modules);
            }
        }
    }
    return merged;
}

// Process-wide merges keyed by the serials of their inputs. Serials are never reused, so a key cannot
// come to stand for other entries after the originals are gone.
class MergeCache {
public:
    static MergeCache& shared()
    {
        static MergeCache cache;
        return cache;
    }
    GrammarSupportEntryPtr find(const QString& key) const { return m_entries.value(key); }
    void insert(const QString& key, GrammarSupportEntryPtr entry)
    {
        // A full cache is emptied as a whole: with 1024 entries held, the next insertion starts
        // over. Runs that use a merged entry keep it alive through their own shared pointers.
        if (m_entries.size() >= Capacity)
            m_entries.clear();
        m_entries.insert(key, std::move(entry));
    }

private:
    static constexpr qsizetype Capacity = 1024;
    QHash<QString, GrammarSupportEntryPtr> m_entries;
};

// An empty result is handed on, and the callers treat it as no match.
std::optional<ScopeSelectorResult> apply(
    ScopedTextStorage& storage, const QString& selector, Range range, Index ensureTo)
{
    return storage.applyScopeSelector(*ScopeSelector::compile(selector, SyntaxKey), range, ensureTo);
}

QString scopeNameOf(const ScopeDescriptor& descriptor)
{
    const ScopeName* name = descriptor.name();
    return name ? name->text() : QString();
}

const QHash<QString, QString>& commentTokens()
{
    static const QHash<QString, QString> tokens { { "slash", "/" }, { "number-sign", "#" }, { "dash", "-" },
        { "apostrophe", "'" }, { "semicolon", ";" }, { "percentage", "%" }, { "exclamation", "!" }, { "asterisk", "*" },
        { "backslash", "\\" }, { "backtick", "`" }, { "dot", "." }, { "at-sign", "@" } };
    return tokens;
}

// Only the part before the first dot counts: "double-slash.doc" becomes "slash" taken twice, which
// gives "//". An unknown style gives an empty string, which callers skip.
QString tokenForCandidate(const QString& candidate)
{
    QString style = candidate.section(QLatin1Char('.'), 0, 0);
    int times = 1;
    if (style.startsWith(QLatin1String("double-"))) {
        style = style.mid(7);
        times = 2;
    } else if (style.startsWith(QLatin1String("triple-"))) {
        style = style.mid(7);
        times = 3;
    }
    const auto it = commentTokens().constFind(style);
    return it == commentTokens().constEnd() ? QString() : it->repeated(times);
}

// The comment-style candidates of a grammar, without the grammar's own name, in preference order.
QStringList orderedCandidates(
    const QString& grammarScopeName, const QStringList& ruleNames, const QString& existingStyle)
{
    const QStringList components = grammarScopeName.split(QLatin1Char('.'));
    QStringList candidates;
    for (QString name : ruleNames) {
        // The prefix is 13 characters long and is cut unchecked, so the rule names passed in must
        // start with it; defaultSources() collects only such names.
        name = name.mid(13); // "comment.line."
        // Components are taken off from the last one and stop at the first that does not fit;
        // component 0 is never tried. With a grammar "source.a.b", "double-slash.a.b" loses ".b",
        // then ".a", and "double-slash" remains.
        for (qsizetype c = components.size() - 1; c >= 1; --c) {
            const QString suffix = QLatin1Char('.') + components[c];
            if (!name.endsWith(suffix))
                break;
            name.chop(suffix.size());
        }
        if (!name.isEmpty() && !candidates.contains(name))
            candidates.append(name);
    }
    QStringList preferences { QStringLiteral("double-slash"), QStringLiteral("number-sign"),
        QStringLiteral("double-dash") };
    if (!existingStyle.isEmpty())
        preferences.prepend(existingStyle);
    // An exact match is looked for over the whole list before prefixes are tried, so a candidate
    // that only starts with an earlier preference cannot take the place of its own exact entry.
    // With no match the index is one past the last preference.
    const auto preferenceIndex = [&](const QString& candidate) -> qsizetype {
        const qsizetype exact = preferences.indexOf(candidate);
        if (exact >= 0)
            return exact;
        for (qsizetype i = 0; i < preferences.size(); ++i) {
            if (candidate.startsWith(preferences[i]))
                return i;
        }
        return preferences.size();
    };
    const auto multiplier = [](const QString& candidate) {
        return candidate.startsWith(QLatin1String("triple")) ? 2
            : candidate.startsWith(QLatin1String("double"))  ? 1
                                                             : 0;
    };
    // Names with a dot left in them go last, then preference decides, then the shorter repetition;
    // ties keep the rule order. Without an existing style, "semicolon" (0, 3, 0), "number-sign"
    // (0, 1, 0) and "double-slash" (0, 0, 1) come out in reverse.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const QString& a, const QString& b) {
        const auto key = [&](const QString& c) {
            return std::tuple(c.contains(QLatin1Char('.')) ? 1 : 0, preferenceIndex(c), multiplier(c));
        };
        return key(a) < key(b);
    });
    return candidates;
}

} // namespace

// Each call takes a new serial, even for an equal dictionary, so callers must keep and reuse the
// entry for cached merges to be found again.
GrammarSupportEntryPtr makeGrammarSupportEntry(QVariantMap dictionary)
{
    return std::make_shared<const GrammarSupportEntry>(GrammarSupportEntry { nextSerial(), std::move(dictionary) });
}

const GrammarSupportEntryPtr& emptyGrammarSupportEntry()
{
    static const GrammarSupportEntryPtr empty = makeGrammarSupportEntry({});
    return empty;
}

// Returns an input itself where no merging is needed, and otherwise a shared entry from the
// process-wide cache. The inputs must not be null.
GrammarSupportEntryPtr mergedGrammarSupport(const QList<GrammarSupportEntryPtr>& entries)
{
    if (entries.size() < 2)
        return entries.isEmpty() ? emptyGrammarSupportEntry() : entries.first();
    if (entries.size() == 2) {
        if (entries[0]->dictionary.isEmpty())
            return entries[1];
        if (entries[1]->dictionary.isEmpty())
            return entries[0];
    }
    QString key;
    QList<GrammarSupportEntryPtr> nonEmpty;
    for (const GrammarSupportEntryPtr& entry : entries) {
        if (entry->dictionary.isEmpty())
            continue;
        // The key keeps the order, because earlier entries win in a merge: "3,7," and "7,3," are
        // different results. The comma keeps serials 1 and 23 apart from 12 and 3.
        key += QString::number(entry->serial) + QLatin1Char(',');
        nonEmpty.append(entry);
    }
    MergeCache& cache = MergeCache::shared();
    if (GrammarSupportEntryPtr found = cache.find(key))
        return found;
    GrammarSupportEntryPtr merged = makeGrammarSupportEntry(mergeDictionaries(nonEmpty));
    cache.insert(key, merged);
    return merged;
}

namespace {

// The grammar controller's support dictionaries as entries, each made once its contents are known: an
// unread support file (Java's completions are megabytes) is read only when a text needs its language.
class ControllerSupportEntries {
public:
    static ControllerSupportEntries& shared()
    {
        static ControllerSupportEntries entries;
        return entries;
    }

    // The index entry of a dictionary whose file is unread, else the whole entry.
    QList<GrammarSupportEntryPtr> entries()
    {
        QList<GrammarSupportEntryPtr> entries;
        for (const auto& support : GrammarController::sharedInstance().grammarSupport()) {
            // The map is keyed by ownership, not by address, so a new dictionary at a reused
            // address gets its own record.
            Known& known = m_known[support];
            if (!known.placed && !known.whole) {
                const QVariantMap index = support->dictionary();
                // Only a dictionary that names a file and has not been read gets an index entry;
                // the others go straight to the whole one.
                if (index.contains(QStringLiteral("filename")) && !support->isLoaded()) {
                    known.placed = makeGrammarSupportEntry(index);
                    m_sourceOfPlaced.insert(known.placed.get(), support);
                }
            }
            // Read by another user of the dictionary meanwhile: the whole entry costs nothing more.
            if (known.placed && !known.whole && !support->isLoaded())
                entries.append(known.placed);
            else
                entries.append(whole(known, *support));
        }
        return entries;
    }

    // Turns an index entry into the whole one by way of its address. Entries that were not made
    // from an index come back unchanged, and so does an index entry whose dictionary no longer
    // exists.
    GrammarSupportEntryPtr complete(const GrammarSupportEntryPtr& entry)
    {
        const auto found = m_sourceOfPlaced.constFind(entry.get());
        if (found == m_sourceOfPlaced.constEnd())
            return entry;
        const std::shared_ptr<GrammarSupportDictionary> support = found->lock();
        if (!support)
            return entry;
        return whole(m_known[support], *support);
    }

private:
    // Both can be set, once a file has been read after its index entry was handed out; placed is
    // kept because m_sourceOfPlaced is keyed by its address.
    struct Known {
        GrammarSupportEntryPtr placed, whole;
    };

    static GrammarSupportEntryPtr whole(Known& known, GrammarSupportDictionary& support)
    {
        // Made once per dictionary, so its serial stays the same and earlier merges with it are
        // found in the cache.
        if (!known.whole) {
            QVariantMap dictionary;
            support.enumerateKeysAndObjects([&](const QString& k, const QVariant& v, bool&) { dictionary.insert(k, v); });
            known.whole = makeGrammarSupportEntry(std::move(dictionary));
        }
        return known.whole;
    }

    // Entries are kept for the process, so the addresses of placed entries stay theirs.
    std::map<std::weak_ptr<GrammarSupportDictionary>, Known, std::owner_less<std::weak_ptr<GrammarSupportDictionary>>>
        m_known;
    QHash<const GrammarSupportEntry*, std::weak_ptr<GrammarSupportDictionary>> m_sourceOfPlaced;
};

} // namespace

// Connects the class to the shared grammar controller. Each source is a function, so a caller can
// supply others; the code that uses them accepts an unset one.
EditorGrammarSupport::Sources EditorGrammarSupport::defaultSources()
{
    Sources sources;
    sources.entries = [] { return ControllerSupportEntries::shared().entries(); };
    sources.complete
        = [](const GrammarSupportEntryPtr& entry) { return ControllerSupportEntries::shared().complete(entry); };
    sources.commentLineRules = [](const QString& scopeName) -> std::optional<std::pair<QString, QStringList>> {
        const GrammarPtr grammar = GrammarController::sharedInstance().grammarWithName(scopeName, false, false);
        if (!grammar)
            return std::nullopt;
        QStringList names;
        GrammarController::enumeratePatternsInGrammar(*grammar, [&](const std::shared_ptr<GrammarPattern>& p, bool&) {
            // orderedCandidates() cuts this prefix by length, so names without it must not get
            // through.
            if (p->name() && p->name()->startsWith(QLatin1String("comment.line.")))
                names.append(*p->name());
        });
        return std::pair { grammar->scopeName(), names };
    };
    return sources;
}

EditorGrammarSupport::EditorGrammarSupport(ScopedTextStorage& storage, Sources sources)
    : m_storage(storage)
    , m_sources(std::move(sources))
{
}

// Drops what is stored from the location to the end; the next query there computes it again. The
// clamp to RunArrayEnd - 1 keeps the removed range at least one unit long.
void EditorGrammarSupport::invalidateFromLocation(Index location)
{
    const Index from = std::clamp<Index>(location, 0, RunArrayEnd - 1);
    m_map.removeRange({ from, RunArrayEnd - from });
}

void EditorGrammarSupport::clear()
{
    m_map.removeAllValues();
}

// Fills a run of m_map that holds no objects. Entries with a "scope" are placed by their own
// selector; those with "grammars" are gathered into one combined selector, so the storage is asked
// once for all of them.
void EditorGrammarSupport::computeRun(Range run)
{
    const Index l = run.location;
    const Index n = run.length;
    QStringList grammarNames;
    const QList<GrammarSupportEntryPtr> entries
        = m_sources.entries ? m_sources.entries() : QList<GrammarSupportEntryPtr>();
    // Only the entries that apply here are read whole.
    const auto whole = [&](const GrammarSupportEntryPtr& entry) {
        return m_sources.complete ? m_sources.complete(entry) : entry;
    };
    for (const GrammarSupportEntryPtr& entry : entries) {
        const QVariant grammars = entry->dictionary.value(QStringLiteral("grammars"));
        // The "grammars" key takes precedence: such an entry is placed by grammar alone and its
        // "scope" is not read.
        if (grammars.isValid()) {
            for (const QString& g : grammars.toStringList()) {
                if (!grammarNames.contains(g))
                    grammarNames.append(g);
            }
            continue;
        }
        const QString scope = entry->dictionary.value(QStringLiteral("scope")).toString();
        if (scope.isEmpty())
            continue; // placed nowhere
        if (const auto result = apply(m_storage, scope, run, l + n)) {
            result->enumerateMatches(run, [&](Range r, const ScopeSelectorResult::Entries& matches) {
                m_map.addObject(whole(entry), r, matches.front().rank);
            });
        }
    }
    // Covers the whole run even where nothing matched. Without it the run would still hold no
    // objects, and each query would compute it again.
    m_map.addObject(emptyGrammarSupportEntry(), run, 1);
    if (grammarNames.isEmpty())
        return;

    ScopeSelector::Ptr selector
        = ScopeSelector::compile(QStringLiteral("source|text=") + grammarNames.join(QLatin1Char('|')), SyntaxKey);
    // A match of the combined selector tells which grammar was found but not which entry asked for
    // it, so the name is compared with the prefixes of each entry. One match can add several
    // entries.
    const auto addGrammarEntries = [&](Range target, const ScopeSelectorResult::Entries& matches) {
        for (const ScopeSelectorResult::Entry& match : matches) {
            const QString name = scopeNameOf(match.descriptor);
            for (const GrammarSupportEntryPtr& entry : entries) {
                const QStringList grammars = entry->dictionary.value(QStringLiteral("grammars")).toStringList();
                if (std::any_of(grammars.begin(), grammars.end(),
                        [&](const QString& g) { return Scope::scopeNameMatchesScopePrefix(name, g); }))
                    m_map.addObject(whole(entry), target, match.rank);
            }
        }
    };
    if (n == 0) {
        // An answer that is present but empty is final: no listed grammar applies here. Only an
        // absent one leads to the costlier hypothetical insertion.
        if (const std::optional<ScopeSelectorResult::Entries> around = grammarsAroundLocation(*selector, l)) {
            addGrammarEntries(run, *around);
            return;
        }
        selector = selector->scopeSelectorWithHypotheticalInsertionString(QStringLiteral("a"), false);
    }
    const auto result = m_storage.applyScopeSelector(*selector, run, l + n);
    if (!result)
        return;
    // At a bare location the answer stands over the inserted "a".
    const Range queried = n == 0 ? Range(l, 1) : run;
    result->enumerateMatches(queried, [&](Range r, const ScopeSelectorResult::Entries& matches) {
        // The match over the inserted character is stored at the empty range that was asked about,
        // since that character is not in the text.
        addGrammarEntries(n == 0 ? Range(l, 0) : r, matches);
    });
}

// Returns nothing when the neighbouring characters cannot settle the question, and an empty list
// when they show that none of the grammars applies. The caller must keep the two apart.
std::optional<ScopeSelectorResult::Entries> EditorGrammarSupport::grammarsAroundLocation(
    const ScopeSelector& grammars, Index location) const
{
    // A character typed between two characters of a line that lie in the same grammars lies in them too;
    // one typed at the text's end lies in the grammars open there, not closed by an end of their own. Where
    // a grammar begins or ends at the location, at a line's start (where a typed character may decide
    // whether a block of lines goes on), at the text's start and after a grammar closed at the text's end,
    // the character is typed into a copy of the storage instead: the copy holds all of the text, and is made
    // again after every key at the caret.
    const Index length = m_storage.length();
    if (location <= 0 || location > length)
        return std::nullopt;
    const char16_t before = m_storage.string().characterAtIndex(location - 1);
    if (before == u'\n' || before == u'\r')
        return std::nullopt;
    // At location 5 of 10 this is {4, 2}, one character on each side; at location 10 it is {9, 1},
    // the last character alone.
    const Range pair { location - 1, location < length ? 2 : 1 };
    const std::optional<ScopeSelectorResult> result = m_storage.applyScopeSelector(grammars, pair, pair.end());
    if (!result)
        return std::nullopt;
    std::optional<ScopeSelectorResult::Entries> left, right;
    bool point = false;
    result->enumerateMatches(pair, [&](Range r, const ScopeSelectorResult::Entries& matches) {
        if (r.length == 0) {
            point = true;
            return;
        }
        // For location 5 a run {4, 1} sets only the left side, {5, 1} only the right, and {4, 2}
        // both.
        if (r.location <= location - 1)
            left = matches;
        if (r.end() > location)
            right = matches;
    });
    // An empty match means a scope without length lies at or beside the location, so the two
    // characters do not tell the whole story.
    if (point)
        return std::nullopt;
    if (location == length) {
        if (!left)
            return ScopeSelectorResult::Entries {};
        for (const ScopeSelectorResult::Entry& match : *left) {
            bool open = false;
            // The descriptor does not say whether its scope was closed, so the stored scope with
            // the same name and range is looked up. If none is found, it counts as closed and the
            // answer is left to the insertion.
            m_storage.enumerateScopesForKey(SyntaxKey, scopeNameOf(match.descriptor), pair, pair.end(),
                [&](const ScopePtr& scope, Index, bool& stop) {
                    if (scope->name() == match.descriptor.name() && scope->range() == match.descriptor.range()) {
                        open = scope->isUnclosed();
                        stop = true;
                    }
                });
            if (!open)
                return std::nullopt;
        }
        return left;
    }
    const auto descriptors = [](const std::optional<ScopeSelectorResult::Entries>& matches) {
        std::vector<ScopeDescriptor> found;
        if (matches)
            for (const ScopeSelectorResult::Entry& match : *matches)
                found.push_back(match.descriptor);
        return found;
    };
    // Names and ranges are compared, not ranks. A difference means a grammar starts or ends
    // exactly here, including two neighbouring stretches of the same grammar.
    if (descriptors(left) != descriptors(right))
        return std::nullopt;
    return right.value_or(ScopeSelectorResult::Entries {});
}

// Works in two passes over the range: the first computes the runs that hold nothing, the second
// merges and reports. Setting stop in the block ends the second pass, but the runs have been
// computed by then.
void EditorGrammarSupport::enumerateGrammarSupportInRange(
    Range range, const std::function<void(const QVariantMap&, Range, bool& stop)>& block)
{
    // The selectors read the syntax scopes, so these are completed first; the length is cut to
    // what the storage holds after the location.
    m_storage.resolveHolesForKey(
        SyntaxKey, { range.location, std::min(range.length, m_storage.length() - range.location) });
    const bool point = range.length == 0;
    // The runs are copied into a list because computeRun() and setObjects() change m_map, which
    // must not happen while it is being enumerated. Empty runs are kept only for a query at a bare
    // location.
    const auto runs = [&] {
        std::vector<std::pair<Range, QList<GrammarSupportEntryPtr>>> found;
        m_map.enumerateObjectsInRange(
            range, [&](const QList<GrammarSupportEntryPtr>& objects, const QList<quint64>&, Range r, Range, bool&) {
                if (point || r.length > 0)
                    found.emplace_back(r, objects);
            });
        return found;
    };
    for (const auto& [r, objects] : runs()) {
        if (objects.isEmpty())
            computeRun(r);
    }
    bool stop = false;
    for (const auto& [r, objects] : runs()) {
        GrammarSupportEntryPtr entry = emptyGrammarSupportEntry();
        if (objects.size() == 1) {
            entry = objects.first();
        } else if (objects.size() > 1) {
            entry = mergedGrammarSupport(objects);
            // Storing the merge as the run's only object lets the next query take the
            // single-object path. It keeps the first rank of the run, or 1 if there is none.
            m_map.setObjects({ entry }, { m_map.ranksAtIndex(r.location).value(0, 1) }, r);
        }
        block(entry->dictionary, r, stop);
        if (stop)
            return;
    }
}

QVariantMap EditorGrammarSupport::grammarSupportDictionaryForLocation(Index location)
{
    QVariantMap found;
    enumerateGrammarSupportInRange({ location, 0 }, [&](const QVariantMap& d, Range, bool& stop) {
        found = d;
        stop = true;
    });
    return found;
}

// Callers get an answer even when a lookup throws: the exception is logged and reported, and "//"
// is returned. Only exceptions derived from std::exception are caught.
QVariantMap EditorGrammarSupport::commentDictionaryForLocation(Index location)
{
    try {
        return commentDictionaryOrThrow(location);
    } catch (const std::exception& e) {
        qCWarning(QuorvelLog, "Caught exception in %s: %s", "commentDictionaryForLocation", e.what());
        CrashReport::saveCrashReportWithException(
            e, QStringLiteral("-[Editor(LanguageSupport) commentDictionaryForLocation:]"));
        return { { QStringLiteral("line"), QStringLiteral("//") } };
    }
}

// Tries four sources in turn: the punctuation of a comment the line already starts with, the
// support dictionary, the comment rules of the grammars around the line's start, and last "//".
// The dictionary is passed over when the line is already a comment, because the style in use
// matters more.
QVariantMap EditorGrammarSupport::commentDictionaryOrThrow(Index location)
{
    const QVariantMap fallback { { QStringLiteral("line"), QStringLiteral("//") } };
    const Index length = m_storage.length();
    const Range line = m_storage.string().lineRangeForRange({ std::clamp<Index>(location, 0, length), 0 });
    const Index s = line.location;
    const Index e = line.end();
    Index w = 0;
    while (s + w < e) {
        const char16_t c = m_storage.string().characterAtIndex(s + w);
        if (c != u' ' && c != u'\t')
            break;
        ++w;
    }

    QString existingStyle;
    bool existing = false;
    if (const auto comments = apply(m_storage, QStringLiteral("comment.line"), { s, e - s }, e)) {
        std::vector<ScopeDescriptor> scopes = comments->allObjects();
        const auto earliest = std::min_element(scopes.begin(), scopes.end(),
            [](const ScopeDescriptor& a, const ScopeDescriptor& b) { return a.compareRanges(b) < 0; });
        // Only a comment that starts no later than the first character after the blanks makes this
        // a commented line. In "  a; // b" the blanks end at 2 and the comment starts at 5, so the
        // line counts as code.
        if (earliest != scopes.end() && earliest->range().location <= s + w) {
            const Range comment = earliest->range();
            if (const auto punctuation
                = apply(m_storage, QStringLiteral("punctuation.definition.comment"), comment, comment.end())) {
                const Range first = punctuation->firstRange();
                // The marker is taken from the text itself, so the answer matches what is really
                // there, whatever the grammar prefers.
                if (first.isValid() && first.length > 0)
                    return { { QStringLiteral("line"), m_storage.string().substringWithRange(first) } };
            }
            existing = true;
            const QString name = scopeNameOf(*earliest);
            // Keeps the style alone: "comment.line.double-slash.x" gives "double-slash", which
            // orderedCandidates() then puts first.
            if (name.startsWith(QLatin1String("comment.line.")))
                existingStyle = name.mid(13).section(QLatin1Char('.'), 0, 0);
        }
    }
    if (!existing) {
        const QVariantMap support = grammarSupportDictionaryForLocation(s);
        const auto it = support.constFind(QStringLiteral("comments"));
        if (it != support.constEnd())
            return it->toMap();
    }

    std::vector<ScopeDescriptor> scopes;
    if (const auto all = apply(m_storage, QStringLiteral("*"), { s, 0 }, s))
        scopes = all->allObjects();
    // The deepest scope comes first, so an embedded language is asked before the one that contains
    // it.
    std::stable_sort(scopes.begin(), scopes.end(),
        [](const ScopeDescriptor& a, const ScopeDescriptor& b) { return a.depth() > b.depth(); });
    for (const ScopeDescriptor& scope : scopes) {
        const auto rules = m_sources.commentLineRules ? m_sources.commentLineRules(scopeNameOf(scope)) : std::nullopt;
        if (!rules)
            continue;
        const QStringList candidates = orderedCandidates(rules->first, rules->second, existingStyle);
        QString chosen;
        QString firstWithToken;
        for (const QString& candidate : candidates) {
            const QString token = tokenForCandidate(candidate);
            if (token.isEmpty())
                continue;
            if (firstWithToken.isEmpty())
                firstWithToken = token;
            // The existing style was sorted to the front, so the first candidate with a token is
            // taken without testing it.
            if (existing)
                break;
            const ScopeSelector::Ptr wouldComment = ScopeSelector::compile(QStringLiteral("comment"), SyntaxKey)
                                                        ->scopeSelectorWithHypotheticalInsertionString(token, false);
            // A rule may exist in the grammar and still not apply at this place, so each token is
            // tried as if typed at the line's start, and the first that yields a comment wins.
            if (m_storage.matchesScopeSelector(*wouldComment, { s, 0 })) {
                chosen = token;
                break;
            }
        }
        // When no token passes the test, the grammar's most preferred one is used. A grammar
        // without a known token leaves chosen empty, and the next scope outwards is tried.
        if (chosen.isEmpty())
            chosen = firstWithToken;
        if (!chosen.isEmpty())
            return { { QStringLiteral("line"), chosen } };
    }
    return fallback;
}

// Adds the language's own characters to the general word characters. For completion, extra sets
// are added too, each only where its scope selector matches; an extra without a scope applies
// everywhere.
CharacterSet EditorGrammarSupport::wordAndVariableCharacterSetForLocation(Index location, bool forCompletion)
{
    const QVariantMap support = grammarSupportDictionaryForLocation(location);
    QString wordCharacters = support.value(QStringLiteral("wordCharacters")).toString();
    QString startCharacters = support.value(QStringLiteral("wordStartCharacters")).toString();
    if (forCompletion) {
        for (const QVariant& element : support.value(QStringLiteral("completionExtraWordCharacters")).toList()) {
            const QVariantMap extra = element.toMap();
            const QString scope = extra.value(QStringLiteral("scope")).toString();
            if (!scope.isEmpty()) {
                const auto result = apply(m_storage, scope, { location, 0 }, location);
                // A rank of 0 is treated like no result: the selector does not match at this
                // location.
                if (!result || result->firstRank() == 0)
                    continue;
            }
            wordCharacters += extra.value(QStringLiteral("wordCharacters")).toString();
            startCharacters += extra.value(QStringLiteral("wordStartCharacters")).toString();
        }
    }
    CharacterSet set = CharacterSet::wordCharacterSet().united(CharacterSet::fromCharacters(wordCharacters));
    if (!startCharacters.isEmpty()) {
        const CharacterSet startSet = CharacterSet::fromCharacters(startCharacters);
        // Start characters have to be members of the set before they are restricted to the first
        // position of a match.
        set = set.united(startSet);
        set.setCharactersOnlyAllowedAsFirstInMatchedRanges(&startSet);
    }
    return set;
}

QString EditorGrammarSupport::toDebugString() const
{
    // Prints serials in place of dictionaries, so a run that shares an entry with another shows
    // the same number.
    return m_map.description([](const GrammarSupportEntryPtr& e) { return QString::number(e->serial); });
}

} // namespace qv

#pragma once

#include "foundation/character_set.h"
#include "foundation/ranked_run_array.h"
#include "platform/range.h"
#include "syntax/scope_selector_result.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace qv {

class ScopeSelector;
class ScopedTextStorage;

// One grammar support entry as the editor reads it, with a serial number that no other entry of the
// process ever has (merged entries get their own), so caches can key on serials safely.
struct GrammarSupportEntry {
    std::uint64_t serial = 0;
    QVariantMap dictionary;
};
using GrammarSupportEntryPtr = std::shared_ptr<const GrammarSupportEntry>;

GrammarSupportEntryPtr makeGrammarSupportEntry(QVariantMap dictionary);
// The entry of the empty dictionary (one for the process).
const GrammarSupportEntryPtr& emptyGrammarSupportEntry();

// Merges support entries, highest rank first: plain keys keep the higher-ranked value, lists gather the
// elements not already present, dictionaries gain the keys they lack (one level), "wordCharacters" and
// "wordStartCharacters" are joined, and further "completionModule" values collect under
// "completionModules". Merges of the same entries are shared process-wide. Main thread only.
GrammarSupportEntryPtr mergedGrammarSupport(const QList<GrammarSupportEntryPtr>& entries);

// Which grammar support applies where in an editor's text: per run of text, the entries that apply there,
// found from the "syntax" scopes and merged by rank, computed when first asked for and kept until the
// scopes change. On top of it: the line-comment token and the word characters at a location.
// Main thread only.
class EditorGrammarSupport {
public:
    struct Sources {
        // The support entries of the grammar controller, in its order. An entry may be only what says where
        // it applies (its support file not read yet): `complete` gives it whole.
        std::function<QList<GrammarSupportEntryPtr>()> entries;
        // The entry with everything its support file adds; without this function entries are whole.
        std::function<GrammarSupportEntryPtr(const GrammarSupportEntryPtr&)> complete;
        // For a scope name: the root scope name of its grammar (inexact lookup, no loading) and the names of
        // its rules that begin with "comment.line."; nullopt when no grammar is registered for it.
        std::function<std::optional<std::pair<QString, QStringList>>(const QString& scopeName)> commentLineRules;
    };
    // The grammar controller's entries and grammars.
    static Sources defaultSources();

    EditorGrammarSupport(ScopedTextStorage& storage, Sources sources = defaultSources());

    // Calls `block` for each run of uniform support in the range, in text order, until it sets stop.
    void enumerateGrammarSupportInRange(
        Range range, const std::function<void(const QVariantMap&, Range, bool& stop)>& block);
    QVariantMap grammarSupportDictionaryForLocation(Index location);
    // {"line": token} or the support's own "comments" value; never empty ("//" at worst).
    QVariantMap commentDictionaryForLocation(Index location);
    CharacterSet wordAndVariableCharacterSetForLocation(Index location, bool forCompletion = false);

    // Forgets what was computed from the location to the end of the text (the scopes there changed).
    void invalidateFromLocation(Index location);
    void clear();
    QString toDebugString() const;

private:
    void computeRun(Range run);
    // The matches of the grammars selector that a character typed at the location would lie in, read from
    // the scopes on both sides of it; nothing where only typing it into a copy can tell.
    std::optional<ScopeSelectorResult::Entries> grammarsAroundLocation(
        const ScopeSelector& grammars, Index location) const;
    QVariantMap commentDictionaryOrThrow(Index location);

    ScopedTextStorage& m_storage;
    Sources m_sources;
    RankedRunArray<GrammarSupportEntryPtr> m_map;
};

} // namespace qv

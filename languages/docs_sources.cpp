/*
 * Builds the list of documentation sources offered at a caret position, and keeps state about
 * sources in the user defaults. One function gathers the inputs; buildDocsSourceList then collects
 * the languages' enabled entries, ranks them by how well their scope fits the caret, thins out
 * those of other languages, adds the global ones, drops repeats and puts the document language's
 * own first. Ranks are written into the entry maps themselves, where the sort, the filter and
 * highestRankedDocsUUID read them.
 */
#include "languages/docs_sources.h"

#include "languages/language_controller.h"
#include "languages/language_entry_tables.h"

#include "docs/local_docs.h"
#include "platform/user_defaults.h"
#include "syntax/scope.h"
#include "syntax/scope_selector.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scopes.h"
#include "syntax/scopes_protocol.h"

#include <QSet>
#include <QUrl>

#include <algorithm>

namespace qv {

namespace {

const QString SyntaxKey = QStringLiteral("syntax");
const QString PlainTextGrammar = QStringLiteral("text.plain");

bool isScopeNameCharacter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'.'
        || c == u'_' || c == u'-' || c == u'+';
}

// The first run of scope-name characters in a selector ("(source.sql | x)" -> "source.sql").
QString firstScopeName(const QString& selector)
{
    qsizetype start = 0;
    while (start < selector.size() && !isScopeNameCharacter(selector[start]))
        ++start;
    qsizetype end = start;
    while (end < selector.size() && isScopeNameCharacter(selector[end]))
        ++end;
    return selector.mid(start, end - start);
}

// The effective scope of a language's entry without a Scope of its own: the language's grammar.
std::optional<QString> grammarScope(const LanguageDefinition& language, bool isDocumentLanguage)
{
    QString grammar = language.grammar();
    // Plain text would match everywhere: its entries count only in plain-text documents.
    if (grammar == PlainTextGrammar && !isDocumentLanguage)
        return std::nullopt;
    if (grammar == QLatin1String("text.html.basic"))
        grammar = QStringLiteral("text.html");
    return grammar;
}

std::uint16_t rankOf(const DocsEntry& entry)
{
    return std::uint16_t(entry.value(DocsKey::Rank).toUInt());
}

} // namespace

std::uint16_t rankDocsEntry(DocsEntry& entry, const ScopesProtocol& storage, Index caret, const QByteArray& caretScope)
{
    // A rank already in the entry is final, so ranking for another caret needs an entry that does
    // not carry one yet.
    if (const QVariant stored = entry.value(DocsKey::Rank); stored.isValid())
        return std::uint16_t(stored.toUInt());
    const QString scope = entry.value(DocsKey::EffectiveScope).toString();
    std::uint16_t rank = 0;
    if (scope.isEmpty()) {
        // No scope means the entry fits everywhere; 1 is the lowest rank that passes the threshold
        // for other languages.
        rank = 1;
    } else if (Scopes::scopeSelectorIsSimple(scope)) {
        const QByteArray selector = scope.toUtf8();
        // An empty caret scope leaves the rank at 0. After a failed match it is set back to 0,
        // whatever the call left in it.
        if (!caretScope.isEmpty()
            && !Scope::scopeStringMatchesSelector(std::string_view(caretScope.constData(), std::size_t(caretScope.size())),
                std::string_view(selector.constData(), std::size_t(selector.size())), &rank))
            rank = 0;
    } else {
        const ScopeSelector::Ptr selector = ScopeSelector::compile(scope, SyntaxKey);
        // A compound selector is applied to the one character at the caret. The first match that
        // starts at or before it gives the rank; the flag is needed because the enumeration may go
        // on.
        const Range character { caret, 1 };
        if (const std::optional<ScopeSelectorResult> result = storage.applyScopeSelector(*selector, character)) {
            bool found = false;
            result->enumerateMatches(character, [&](Range range, const ScopeSelectorResult::Entries& entries) {
                if (!found && range.location <= caret && !entries.empty()) {
                    rank = entries.front().rank;
                    found = true;
                }
            });
        }
        // After a match the compound selector gives way to its first plain scope name; without a
        // match it stays as it was.
        if (rank != 0)
            entry.insert(DocsKey::EffectiveScope, firstScopeName(scope));
    }
    // Stored even when it is 0, so that a later call returns it at the top.
    entry.insert(DocsKey::Rank, uint(rank));
    return rank;
}

DocsSourceList buildDocsSourceList(const DocsSourceInputs& inputs)
{
    DocsSourceList list;
    QList<DocsEntry>& docs = list.entries;
    for (const LanguageRef& language : inputs.languages) {
        const QString uuid = language->uuid();
        const bool isDocumentLanguage = uuid == inputs.documentLanguageUUID;
        for (const QVariant& item : language->arrayValue(LanguageKey::Docs)) {
            DocsEntry entry = item.toMap();
            if (!entry.value(EntryKey::Enabled).toBool())
                continue;
            // The scope is the entry's own, else the language's grammar, else no value, which
            // skips the entry. An empty grammar is still a value: it gives an empty scope, which
            // ranks 1.
            std::optional<QString> scope = entry.value(DocsKey::Scope).toString();
            if (scope->isEmpty())
                scope = grammarScope(*language, isDocumentLanguage);
            if (!scope)
                continue;
            entry.insert(DocsKey::EffectiveScope, *scope);
            entry.insert(DocsKey::Language, uuid);
            docs.append(entry);
        }
    }

    const auto ofDocumentLanguage = [&](const DocsEntry& entry) {
        return entry.value(DocsKey::Language).toString() == inputs.documentLanguageUUID;
    };
    // Without a text nothing is ranked here; entries that carry no rank then read as 0, and those
    // of other languages fall below the threshold.
    if (inputs.storage) {
        // The caret may sit just after the last character but no further: in a text of length 10,
        // 15 becomes 10 and -1 becomes 0.
        const Index caret = std::clamp<Index>(inputs.caret, 0, std::max<Index>(0, inputs.storage->string().length()));
        const QByteArray caretScope = inputs.storage->scopeStringForKey(SyntaxKey, caret);
        for (DocsEntry& entry : docs)
            rankDocsEntry(entry, *inputs.storage, caret, caretScope);
        // The threshold loop below relies on descending ranks. The stable sort keeps entries of
        // equal rank in language order.
        std::stable_sort(docs.begin(), docs.end(),
            [](const DocsEntry& a, const DocsEntry& b) { return rankOf(a) > rankOf(b); });
    }
    // Another language's sources stay only at the best rank found at the caret (at least 1).
    std::uint16_t threshold = 1;
    QList<DocsEntry> kept;
    for (const DocsEntry& entry : std::as_const(docs)) {
        if (ofDocumentLanguage(entry)) {
            kept.append(entry);
            continue;
        }
        const std::uint16_t rank = rankOf(entry);
        if (rank < threshold)
            continue;
        // After the sort, the first entry kept from another language sets the bar for the rest: 5,
        // 5, 3 keeps the two fives. The document language's entries stay at any rank and do not
        // move the bar.
        threshold = rank;
        kept.append(entry);
    }
    docs = kept;

    // Global sources are added after the filter, so they need no rank to stay. The preferred one
    // is reported only if it is enabled.
    for (const QVariant& item : inputs.globalDocs) {
        DocsEntry entry = item.toMap();
        if (!entry.value(EntryKey::Enabled).toBool())
            continue;
        const QString uuid = entry.value(EntryKey::Uuid).toString();
        if (inputs.preferredGlobalUUID && uuid == *inputs.preferredGlobalUUID) {
            list.preferredLookupUUID = uuid;
            list.preferredLookupUsesForeignScheme = usesForeignScheme(entry.value(EntryKey::URL).toString());
        }
        docs.append(entry);
    }

    // A source listed twice (the same uuid) is offered once, where it first appears. Names may repeat:
    // two bookmarks without a name are two bookmarks.
    QSet<QString> seen;
    QList<DocsEntry> unique;
    for (const DocsEntry& entry : std::as_const(docs)) {
        const QString uuid = entry.value(EntryKey::Uuid).toString();
        if (!uuid.isEmpty() && seen.contains(uuid))
            continue;
        seen.insert(uuid);
        unique.append(entry);
    }
    docs = unique;

    // Moves the document language's entries to the front whatever their rank; both groups keep
    // their inner order.
    std::stable_partition(docs.begin(), docs.end(), ofDocumentLanguage);
    return list;
}

DocsSourceInputs docsSourceInputs(const LanguageController& store, const UserDefaults& defaults,
    const QString& documentLanguageUUID, const ScopesProtocol* storage, Index caret)
{
    DocsSourceInputs inputs;
    inputs.languages = store.languages();
    inputs.documentLanguageUUID = documentLanguageUUID;
    // Only the pointer is kept, so the text must live until the list has been built.
    inputs.storage = storage;
    inputs.caret = caret;
    inputs.globalDocs = defaults.arrayForKey(DocsTable::GlobalDocsKey);
    // Left unset while the switch is off, so that no source is reported as preferred.
    if (defaults.boolForKey(DocsTable::UsePreferredGlobalDocsUUIDKey))
        inputs.preferredGlobalUUID = defaults.stringForKey(DocsTable::PreferredGlobalDocsUUIDKey);
    return inputs;
}

bool canLookUpInDocsSources(const DocsSourceList& list)
{
    return std::any_of(list.entries.cbegin(), list.entries.cend(), [](const DocsEntry& entry) {
        return isLookupDocsType(entry.value(EntryKey::Type).toInt()) && !docsDisplayName(entry).isEmpty();
    });
}

QString urlWithScheme(const QString& url)
{
    // "docs.local/x" gets the prefix, while "about:blank" has a scheme of its own and stays. A
    // scheme of one letter does not count.
    if (url.isEmpty() || url.contains(QLatin1String("://")) || QUrl(url).scheme().size() > 1)
        return url;
    return QStringLiteral("http://") + url;
}

QString docsDisplayName(const DocsEntry& entry)
{
    const QString name = entry.value(EntryKey::Name).toString();
    if (!name.isEmpty())
        return name;
    QString url = urlWithScheme(entry.value(EntryKey::URL).toString());
    // Braces are dropped before parsing, so "{docs}.local/x" gives "docs.local". An empty URL
    // gives an empty name, which canLookUpInDocsSources does not accept.
    url.remove(u'{').remove(u'}');
    return QUrl(url).host();
}

bool usesForeignScheme(const QString& url)
{
    const QString lower = url.toLower();
    const qsizetype colon = lower.indexOf(u':');
    if (colon <= 0)
        return false;
    // Parsing stops at the colon, so characters later in the URL that QUrl might reject cannot
    // hide the scheme.
    const QString scheme = QUrl(lower.left(colon + 1)).scheme();
    if (scheme.isEmpty())
        return false;
    return scheme != QLatin1String("http") && scheme != QLatin1String("https") && scheme != QLatin1String("file")
        && scheme != LocalDocsScheme;
}

QString highestRankedDocsUUID(const QList<DocsEntry>& docs, const QVariantList& identifiers,
    const QString& preferredUUID, const std::function<QDateTime(const QString& uuid)>& lastUsed)
{
    // Starting at 0 sends entries of rank 0 to the tie branch, where they need to be the preferred
    // one or have a valid date. If none does, the result is empty.
    std::uint16_t bestRank = 0;
    QString bestUUID;
    QDateTime bestDate;
    for (const DocsEntry& entry : docs) {
        const QString uuid = entry.value(EntryKey::Uuid).toString();
        if (!identifiers.contains(QVariant(uuid)))
            continue;
        const std::uint16_t rank = rankOf(entry);
        if (rank > bestRank) {
            bestRank = rank;
            bestUUID = uuid;
            bestDate = lastUsed(uuid);
        } else if (rank == bestRank) {
            if (!preferredUUID.isEmpty() && uuid == preferredUUID) {
                bestUUID = uuid;
                // On a tie, a later use wins, and a date wins over none. A higher rank above wins
                // without regard to dates.
                bestDate = lastUsed(uuid);
            } else if (const QDateTime date = lastUsed(uuid); date.isValid() && (!bestDate.isValid() || date > bestDate)) {
                bestUUID = uuid;
                bestDate = date;
            }
        }
    }
    return bestUUID;
}

QVariant DocsState::value(const QString& key, const QString& uuid) const
{
    const QVariantMap state = m_defaults.dictionaryForKey(DefaultsKey);
    // State without a uuid lies at the top level of the dictionary; state of one source lies in a
    // nested map under its uuid. A plain key must therefore not equal a uuid.
    if (uuid.isEmpty())
        return state.value(key);
    return state.value(uuid).toMap().value(key);
}

void DocsState::setValue(const QVariant& value, const QString& key, const QString& uuid)
{
    QVariantMap state = m_defaults.dictionaryForKey(DefaultsKey);
    QVariantMap& place = state;
    if (uuid.isEmpty()) {
        if (value.isValid())
            place.insert(key, value);
        else
            place.remove(key);
    } else {
        // The nested map is a copy, so it has to be put back under its uuid after the change. An
        // invalid value removes the key.
        QVariantMap source = state.value(uuid).toMap();
        if (value.isValid())
            source.insert(key, value);
        else
            source.remove(key);
        state.insert(uuid, source);
    }
    m_defaults.setObject(state, DefaultsKey);
}

} // namespace qv

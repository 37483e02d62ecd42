/*
 * Checks which documentation sources are offered for a place in a text, in what order, and which
 * of them is preferred. The tests fill DocsSourceInputs with languages and global sources built by
 * small helpers, pass them to buildDocsSourceList() and compare the uuids of the result.
 * FixedScopes plays the part of the text, so a test sets the scope at the caret without parsing
 * anything. The last tests cover the URL and name helpers, the choice among ranked sources, and
 * the state saved for each source.
 */
#include "languages/docs_sources.h"
#include "platform/text/text_string.h"
#include "platform/user_defaults.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

namespace qv {
namespace {

// A text whose scope at every position is one fixed path; compound selectors answer the rank given for
// their text.
class FixedScopes : public ScopesProtocol {
public:
    // Without ranks no compound selector ever matches. The text of m_string plays no part in the
    // answers below.
    explicit FixedScopes(QByteArray path, std::map<QString, std::uint16_t> compoundRanks = {})
        : m_path(std::move(path))
        , m_compoundRanks(std::move(compoundRanks))
        , m_string(QStringLiteral("select name from users"))
    {
    }
    const TextString& string() const override { return m_string; }
    QStringList scopesKeys() const override { return { QStringLiteral("syntax") }; }
    // Ranks are looked up by the selector's text, so a test must write the key exactly as that
    // text reads. A hit covers the whole range asked for, whatever the position; a miss is
    // reported as no result, not as rank 0.
    std::optional<ScopeSelectorResult> applyScopeSelector(const ScopeSelector& selector, Range range, Index) const override
    {
        const auto found = m_compoundRanks.find(selector.selector());
        if (found == m_compoundRanks.end())
            return std::nullopt;
        ScopeSelectorResult result;
        result.addObject(ScopeDescriptor(), range, found->second);
        return result;
    }
    void enumerateScopesForKey(const QString&, QStringView, Range, Index, const Scopes::ScopeBlock&) const override { }
    QByteArray scopeStringForKey(const QString&, Index) const override { return m_path; }

private:
    QByteArray m_path;
    std::map<QString, std::uint16_t> m_compoundRanks;
    QStringTextString m_string;
};

// The scope is left out altogether when empty, so such an entry has no "Scope" key instead of a
// blank one.
QVariantMap entry(const QString& uuid, const QString& name, int type = 0, const QString& scope = {}, bool enabled = true)
{
    QVariantMap entry { { "uuid", uuid }, { "Name", name }, { "Type", type }, { "URL", "https://example.org/{query}" },
        { "Enabled", enabled } };
    if (!scope.isEmpty())
        entry.insert(QStringLiteral("Scope"), scope);
    return entry;
}

// The uuid serves as the name too, which keeps the tables in the tests short.
LanguageRef language(const QString& uuid, const QString& grammar, const QVariantList& docs)
{
    return std::make_shared<LanguageDefinition>(QVariantMap {
        { "uuid", uuid }, { "Name", uuid }, { "Grammar", grammar }, { "Enabled", true }, { "Docs", docs } });
}

// Keeps the order of the list, so comparing the result checks the order as well as the choice.
QStringList uuids(const DocsSourceList& list)
{
    QStringList result;
    for (const DocsEntry& entry : list.entries)
        result << entry.value(QStringLiteral("uuid")).toString();
    return result;
}

// Python with an embedded SQL string, a plain-text language, HTML and a SQL language.
QList<LanguageRef> languages()
{
    // S2 is disabled and must not show up in any expected list, even where the SQL language
    // applies.
    return {
        language("text", "text.plain", { entry("T1", "Plain") }),
        language("sql", "source.sql", { entry("S1", "SQLite"), entry("S2", "Disabled", 0, {}, false) }),
        language("html", "text.html.basic", { entry("H1", "HTML") }),
        language("py", "source.python", { entry("P1", "Python"), entry("P2", "Search", 2) }),
    };
}

// The document's own sources come first in every case, and another language can only add to them.
// In the SQL case P1 and P2 lead and S1 follows; S2 is left out as disabled.
TEST(DocsSources, TheListFollowsTheScopeAtTheCaret)
{
    const struct {
        const char* what;
        const char* documentLanguage;
        QByteArray caretScope; // empty: no text storage
        QStringList expected;
    } cases[] = {
        { "plain Python code: Python's own, no other language", "py", "source.python", { "P1", "P2" } },
        { "an SQL string: SQL's source joins, Python's lead", "py", "source.python string.quoted.sql source.sql.embedded",
            { "P1", "P2", "S1" } },
        { "embedded HTML: the basic grammar stands for all HTML", "py", "source.python text.html.django", { "P1", "P2", "H1" } },
        { "no text storage: only the document's language", "py", "", { "P1", "P2" } },
        { "plain text counts only in a plain-text document", "text", "text.plain", { "T1" } },
        { "a plain-text language gives nothing elsewhere", "py", "source.python text.plain", { "P1", "P2" } },
    };
    for (const auto& c : cases) {
        // Declared before the inputs, which hold only a pointer to it.
        FixedScopes scopes(c.caretScope);
        DocsSourceInputs inputs;
        inputs.languages = languages();
        inputs.documentLanguageUUID = QString::fromLatin1(c.documentLanguage);
        // An empty scope leaves the storage unset, which is a different case from a text whose
        // scope is empty.
        if (!c.caretScope.isEmpty())
            inputs.storage = &scopes;
        EXPECT_EQ(uuids(buildDocsSourceList(inputs)), c.expected) << c.what;
    }
}

TEST(DocsSources, OnlyTheBestRankedForeignSourcesStay)
{
    // Two foreign languages both match at the caret; only the deeper, better match stays.
    const QList<LanguageRef> list {
        language("outer", "source.outer", { entry("O1", "Outer") }),
        language("inner", "source.inner", { entry("I1", "Inner"), entry("I2", "Inner Search", 2) }),
        language("doc", "source.doc", { entry("D1", "Own") }),
    };
    // All three grammars occur in the path, but the two foreign ones compete: "source.inner" lies
    // deeper than "source.outer", so O1 drops out. Both sources of the inner language stay, as
    // they match equally well. The document's own source does not take part in this contest and
    // stays in front.
    FixedScopes scopes("source.doc source.outer source.inner");
    DocsSourceInputs inputs;
    inputs.languages = list;
    inputs.documentLanguageUUID = QStringLiteral("doc");
    inputs.storage = &scopes;
    const DocsSourceList built = buildDocsSourceList(inputs);
    EXPECT_EQ(uuids(built), (QStringList { "D1", "I1", "I2" }));
    EXPECT_GT(built.entries[1].value("rank").toUInt(), 0u);
}

// The path names only "source.doc", so S1 can join only through the rank 3 given for its selector.
// The JS selector has no rank in the table, gets no result and is left out. The scope noted for S1
// is the first one in its selector, without the parenthesis.
TEST(DocsSources, ACompoundScopeIsRankedOverTheCaretAndNamedByItsFirstScope)
{
    const QList<LanguageRef> list {
        language("doc", "source.doc", { entry("D1", "Own") }),
        language("sql", "source.sql", { entry("S1", "SQL", 0, "(source.sql | meta.embedded.sql) - comment") }),
        language("js", "source.js", { entry("J1", "JS", 0, "source.js - string") }),
    };
    FixedScopes scopes("source.doc", { { "(source.sql | meta.embedded.sql) - comment", 3 } });
    DocsSourceInputs inputs;
    inputs.languages = list;
    inputs.documentLanguageUUID = QStringLiteral("doc");
    inputs.storage = &scopes;
    const DocsSourceList built = buildDocsSourceList(inputs);
    // Stops the test on a mismatch, because the next lines read the second entry.
    ASSERT_EQ(uuids(built), (QStringList { "D1", "S1" }));
    EXPECT_EQ(built.entries[1].value("scope").toString(), QStringLiteral("source.sql"));
    EXPECT_EQ(built.entries[1].value("rank").toUInt(), 3u);
}

// The first entry with a uuid wins: "Python" stays, while "Python again" and the global entry with
// the same uuid are dropped. Equal or empty names are no reason to drop anything. The global
// sources come after the language's own, and the disabled G2 is skipped.
TEST(DocsSources, RepeatsGoByUuidOnlyAndGlobalSourcesFollow)
{
    const QList<LanguageRef> list {
        language("py", "source.python",
            { entry("P1", "Python"), entry("P1", "Python again"), entry("B1", "", 1), entry("B2", "", 1),
                entry("N1", "Same"), entry("N2", "Same") }),
    };
    DocsSourceInputs inputs;
    inputs.languages = list;
    inputs.documentLanguageUUID = QStringLiteral("py");
    inputs.globalDocs = { entry("G1", "Global"), entry("P1", "Repeated globally"), entry("G2", "Off", 0, {}, false) };
    const DocsSourceList built = buildDocsSourceList(inputs);
    // Two bookmarks without a name, and two sources of one name, are all kept.
    EXPECT_EQ(uuids(built), (QStringList { "P1", "B1", "B2", "N1", "N2", "G1" }));
    EXPECT_EQ(built.entries[0].value("Name").toString(), QStringLiteral("Python"));
    // The last entry is the global G1, which belongs to no language and so must not carry this
    // key.
    EXPECT_FALSE(built.entries.last().contains(QStringLiteral("_language")));
}

// Web and file addresses are not foreign, whatever the case of their letters; other schemes such
// as "dash" and "x-help" are. No languages are needed, since the preferred source is looked up
// among the global ones.
TEST(DocsSources, APreferredGlobalSourceIsNotedWithItsScheme)
{
    const struct {
        const char* url;
        bool foreign;
    } cases[] = {
        { "https://example.org/?q={query}", false },
        { "HTTP://example.org/{query}", false },
        { "file:///usr/share/doc/{query}", false },
        { "dash://{query}", true },
        { "x-help:{query}", true },
        { "example.org/{query}", false }, // no scheme: http is put in front
    };
    for (const auto& c : cases) {
        QVariantMap global = entry("G1", "Global");
        global.insert(QStringLiteral("URL"), QString::fromLatin1(c.url));
        DocsSourceInputs inputs;
        inputs.globalDocs = { global };
        inputs.preferredGlobalUUID = QStringLiteral("G1");
        const DocsSourceList built = buildDocsSourceList(inputs);
        EXPECT_EQ(built.preferredLookupUUID, QStringLiteral("G1")) << c.url;
        EXPECT_EQ(built.preferredLookupUsesForeignScheme, c.foreign) << c.url;
    }
    // The same source without a preferred uuid: being in the list does not make it the preferred
    // one.
    DocsSourceInputs notPreferred;
    notPreferred.globalDocs = { entry("G1", "Global") };
    EXPECT_TRUE(buildDocsSourceList(notPreferred).preferredLookupUUID.isEmpty());
}

// An address with a scheme is returned as it is. The name of an unnamed source comes from the
// host, with the braces of a placeholder dropped: "{lang}.example.org" reads "lang.example.org".
TEST(DocsSources, UrlsAndDisplayNames)
{
    EXPECT_EQ(urlWithScheme(QStringLiteral("docs.python.org/3/?q={query}")), QStringLiteral("http://docs.python.org/3/?q={query}"));
    EXPECT_EQ(urlWithScheme(QStringLiteral("https://x.org")), QStringLiteral("https://x.org"));
    EXPECT_EQ(urlWithScheme(QStringLiteral("file:///tmp/a")), QStringLiteral("file:///tmp/a"));
    QVariantMap unnamed { { "Name", "" }, { "URL", "https://{lang}.example.org/search?q={query}" } };
    EXPECT_EQ(docsDisplayName(unnamed), QStringLiteral("lang.example.org"));
    unnamed.insert(QStringLiteral("URL"), QStringLiteral("file:///usr/share/doc/{query}"));
    EXPECT_EQ(docsDisplayName(unnamed), QString()) << "no host: not offered";
}

TEST(DocsSources, TheBestSourceFollowsRankThenTheContextThenLastUse)
{
    // Only the uuid and the rank are set; names and addresses have no say in this choice.
    const auto ranked = [](const QString& uuid, uint rank) {
        return DocsEntry { { "uuid", uuid }, { "rank", rank } };
    };
    const QList<DocsEntry> docs { ranked("A", 2), ranked("B", 2), ranked("C", 5), ranked("D", 0), ranked("E", 0) };
    const QDateTime now = QDateTime::currentDateTime();
    std::map<QString, QDateTime> used;
    // The count is checked first because indexing the map would insert an entry for an unknown
    // uuid. A source that was never used gives an invalid date. The map is captured by reference,
    // so the changes made between the checks below take effect.
    const auto lastUsed = [&](const QString& uuid) { return used.count(uuid) ? used[uuid] : QDateTime(); };
    const QVariantList all { "A", "B", "C", "D", "E" };

    EXPECT_EQ(highestRankedDocsUUID(docs, all, {}, lastUsed), QStringLiteral("C"));
    // The second argument limits the choice: C has rank 5 but is not among the candidates, and A
    // and B tie at 2.
    EXPECT_EQ(highestRankedDocsUUID(docs, { "A", "B" }, {}, lastUsed), QStringLiteral("A")) << "the first leads";
    used["B"] = now;
    EXPECT_EQ(highestRankedDocsUUID(docs, { "A", "B" }, {}, lastUsed), QStringLiteral("B")) << "used last";
    // Both have been used now. A minute before B, A still loses; a minute after, it wins.
    used["A"] = now.addSecs(-60);
    EXPECT_EQ(highestRankedDocsUUID(docs, { "A", "B" }, {}, lastUsed), QStringLiteral("B"));
    used["A"] = now.addSecs(60);
    EXPECT_EQ(highestRankedDocsUUID(docs, { "A", "B" }, {}, lastUsed), QStringLiteral("A"));
    // A was used last at this point, yet the source named by the context goes before it.
    EXPECT_EQ(highestRankedDocsUUID(docs, { "A", "B" }, QStringLiteral("B"), lastUsed), QStringLiteral("B"))
        << "the source the context names";
    EXPECT_EQ(highestRankedDocsUUID(docs, { "D", "E" }, {}, lastUsed), QString()) << "rank 0, never used: none";
    // One use is enough to make a source of rank 0 eligible.
    used["E"] = now;
    EXPECT_EQ(highestRankedDocsUUID(docs, { "D", "E" }, {}, lastUsed), QStringLiteral("E"));
}

// Values are kept per source or, without a uuid, at the top level. They are read back through a
// second UserDefaults on the same file, so they must have made the trip through the disk.
TEST(DocsSources, StateRoundTripsPerSourceAndAtTheTop)
{
    // Declared first so that it is destroyed last, after the defaults that use a file inside it.
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    DocsState state(defaults);
    const QDateTime when = QDateTime::fromString(QStringLiteral("2026-03-01T10:00:00Z"), Qt::ISODate);
    state.setValue(when, DocsState::LastUsed, QStringLiteral("A"));
    state.setValue(0.95, DocsState::ZoomLevel, QStringLiteral("A"));
    state.setValue(false, DocsState::Transparency, QStringLiteral("B"));
    state.setValue(true, DocsState::Suppress404Alert);
    ASSERT_TRUE(defaults.synchronize());

    UserDefaults reread(folder.filePath(QStringLiteral("defaults.plist")));
    DocsState again(reread);
    EXPECT_EQ(again.value(DocsState::LastUsed, QStringLiteral("A")).toDateTime(), when);
    EXPECT_DOUBLE_EQ(again.value(DocsState::ZoomLevel, QStringLiteral("A")).toDouble(), 0.95);
    // Compared as a QVariant, since toBool() would give false for a missing value as well.
    EXPECT_EQ(again.value(DocsState::Transparency, QStringLiteral("B")), QVariant(false));
    EXPECT_EQ(again.value(DocsState::Suppress404Alert), QVariant(true));
    EXPECT_FALSE(again.value(DocsState::ZoomLevel, QStringLiteral("B")).isValid());
    EXPECT_FALSE(again.value(DocsState::LastUsed).isValid()) << "a source's value is not a top-level one";

    // An invalid value removes the setting. Only the zoom level of A goes; its time of last use
    // must survive.
    again.setValue(QVariant(), DocsState::ZoomLevel, QStringLiteral("A"));
    EXPECT_FALSE(again.value(DocsState::ZoomLevel, QStringLiteral("A")).isValid());
    EXPECT_TRUE(again.value(DocsState::LastUsed, QStringLiteral("A")).isValid());
}

} // namespace
} // namespace qv

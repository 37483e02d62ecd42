/*
 * Checks how a text is cut into regions for a key that depends on another key's scopes, and how
 * those regions are then parsed. A text is first parsed with a C-like grammar under the "syntax"
 * key, a selector picks stretches from the resulting scopes, and ScopesDependencyRegions turns the
 * picks into labelled ranges, gaps to mask and restart points. The earlier tests read these
 * results directly; the later ones let a storage resolve its holes and inspect the calls that
 * reach a recording parser. Expected positions count UTF-16 units of the unmasked text, which
 * works because masking keeps lengths.
 */
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_dependency_regions.h"
#include "syntax/tests/scoped_text_storage_test_support.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString Syntax = QStringLiteral("syntax");
using Region = ScopesDependencyRegions::Region;

// A text whose "syntax" scopes are ready once it is constructed, because the dependencies under
// test pick from them. Members are built in declaration order and destroyed in reverse, so the
// parser exists before the constructor body needs it and outlives the storage.
struct DependencySource {
    InstalledParser<CLikeParser> parser;
    ScopedTextStorage storage;

    explicit DependencySource(const QString& text)
    {
        storage.replaceCharactersInRange({ 0, 0 }, text);
        // Adding the key only registers it with the text still to be parsed; the next call parses
        // the whole length before the constructor returns, so the tests need not wait.
        storage.addScopesForKey(Syntax, QStringLiteral("source.c"), {}, ScopesOption::LineHoles, {});
        storage.resolveHolesForKey(Syntax, { 0, storage.length() });
    }
};

// Builds a dependency whose selector is matched against the "syntax" scopes. With no grammar, the
// picked text stays in the dependent key's own grammar. Mode 1 makes picks end in restart points,
// and an empty provider leaves the given grammar name in force.
ScopesDependencyPtr dependency(const char* selector, std::optional<QString> grammar, qint64 mode = 0,
    ScopesDependency::GrammarNameProvider provider = {})
{
    auto d = std::make_shared<ScopesDependency>();
    d->selector = ScopeSelector::compile(QString::fromUtf8(selector), Syntax);
    d->grammarName = std::move(grammar);
    d->mode = mode;
    d->grammarNameProvider = std::move(provider);
    return d;
}

// The regions of the whole text when its quoted strings are picked, and the text with the gaps masked.
struct StringRegions {
    QList<Region> regions;
    std::optional<MutableUTF8String> masked;
};
// Takes regions and masked text from one computation, so the two can be compared. Both are
// returned by value, since the source and the regions object are gone on return.
StringRegions regionsOfStrings(const QString& text)
{
    DependencySource s(text);
    StringRegions result;
    const Range all { 0, text.size() };
    const ScopesDependencyRegions regions(s.storage, { dependency("string.quoted", QStringLiteral("text.str")) },
        QStringLiteral("source.own"), all, all, {});
    result.regions = regions.regions();
    result.masked = ScopesDependencyRegions::maskGaps(s.storage.string().utf8String(), regions.maskedGaps());
    return result;
}

} // namespace

TEST(ScopesDependencyRegions, AnUnpickedStretchBetweenTwoRegionsOfOneGrammarIsMaskedAndJoinsThem)
{
    // Strings at 2-6 and 13-17; "b\nxx\n" between them is picked by nothing.
    const QString text = QStringLiteral("a \"s1\" b\nxx\n\"s2\" c");
    const auto [regions, masked] = regionsOfStrings(text);

    ASSERT_EQ(regions.size(), 2);
    // The two units before the first string follow no picked region, so they keep the key's own
    // grammar and the rank of unpicked text.
    EXPECT_EQ(regions[0], (Region { { 0, 2 }, QStringLiteral("source.own"), 0xFFFF }));
    // One grammar instance from the first string through the gaps to the end.
    EXPECT_EQ(regions[1].label, QStringLiteral("text.str"));
    // The text has 18 units, so this is {2, 16}: neither the second string nor the tail after it
    // starts a region of its own.
    EXPECT_EQ(regions[1].range, Range(2, text.size() - 2));
    EXPECT_LT(regions[1].rank, 0xFFFF);

    ASSERT_TRUE(masked);
    const QString sub = QString(u'\x1A');
    // The leading "a " stays readable because it belongs to the other region. In the joined region
    // the line breaks survive, so lines keep their places: the space and "b" give two marks, "xx"
    // gives two more, and so does the tail.
    EXPECT_EQ(masked->toQString(),
        QStringLiteral("a \"s1\"") + sub + sub + QStringLiteral("\n") + sub + sub + QStringLiteral("\n\"s2\"") + sub
            + sub);
    EXPECT_EQ(masked->length(), text.size());
}

TEST(ScopesDependencyRegions, AMaskedGapKeepsEveryPositionWhateverItsCharacters)
{
    // Between the strings: a two-byte letter and a surrogate pair (two units), then a line of "é".
    const QString text = QStringLiteral("a \"s1\" \u00E9\U0001F600\n\u00E9\u00E9\r\n\"s2\" c");
    const std::optional<MutableUTF8String> masked = regionsOfStrings(text).masked;

    ASSERT_TRUE(masked);
    const QString sub = QString(u'\x1A');
    // The space, the letter and the two halves of the surrogate pair give four marks; the next
    // line's two letters give two. Both characters of the "\r\n" are kept.
    EXPECT_EQ(masked->toQString(),
        QStringLiteral("a \"s1\"") + sub.repeated(4) + QStringLiteral("\n") + sub.repeated(2)
            + QStringLiteral("\r\n\"s2\"") + sub.repeated(2));
    EXPECT_EQ(masked->length(), text.size());
    // A two-byte letter becomes a one-byte mark, so byte offsets shift although unit offsets do
    // not. Going from unit to byte and back proves that the masked string maps its own bytes.
    EXPECT_EQ(masked->utf16Offset(masked->utf8Offset(text.indexOf(QStringLiteral("\"s2")))),
        text.indexOf(QStringLiteral("\"s2")));
}

TEST(ScopesDependencyRegions, AProviderAnswerReplacesTheGrammarAndNilKeepsIt)
{
    const QString text = QStringLiteral("x \"s\" y");
    DependencySource s(text);
    const Range all { 0, text.size() };
    for (const bool answers : { true, false }) {
        SCOPED_TRACE(answers);
        // The expectations in here count only if the provider is called; the "text.other" round
        // proves that it is, as the label could not change otherwise.
        const auto provider = [answers](const QString& grammar, const QString& scope) -> std::optional<QString> {
            EXPECT_EQ(grammar, QStringLiteral("text.str"));
            EXPECT_EQ(scope, QStringLiteral("string.quoted"));
            return answers ? std::optional<QString>(QStringLiteral("text.other")) : std::nullopt;
        };
        const ScopesDependencyRegions regions(s.storage,
            { dependency("string.quoted", QStringLiteral("text.str"), 0, provider) }, QStringLiteral("source.own"), all,
            all, {});
        // Fatal on failure, because the next line reads the second region.
        ASSERT_GE(regions.regions().size(), 2);
        EXPECT_EQ(regions.regions()[1].label, answers ? QStringLiteral("text.other") : QStringLiteral("text.str"));
    }
}

TEST(ScopesDependencyRegions, ARestartDependencyEndsEachPickedRegionWithARestartPoint)
{
    // Two "commands" (comments) at 0-5 and 9-14, parsed with the key's own grammar.
    const QString text = QStringLiteral("/*a*/ b\n/*c*/ d\n");
    DependencySource s(text);
    const Range all { 0, text.size() };
    const ScopesDependencyRegions regions(s.storage, { dependency("comment.block", std::nullopt, 1) },
        QStringLiteral("source.shell"), all, all, {});

    // A restart point is keyed by the position just after a picked comment. The regions {0, 5},
    // {5, 8} and {13, 3} meet at these points and cover all 16 units.
    EXPECT_EQ(regions.restartPoints().keys(), (QList<Index> { 5, 13 }));
    ASSERT_EQ(regions.regions().size(), 3);
    EXPECT_EQ(regions.regions()[0], (Region { { 0, 5 }, QStringLiteral("source.shell"), 0xFFFF }));
    // The start position is appended to the label, which keeps neighbouring instances of one
    // grammar apart; grammarName() gives the name without that suffix.
    EXPECT_EQ(regions.regions()[1], (Region { { 5, 8 }, QStringLiteral("source.shell//5"), 0xFFFF }));
    EXPECT_EQ(regions.regions()[2], (Region { { 13, 3 }, QStringLiteral("source.shell//13"), 0xFFFF }));
    EXPECT_EQ(regions.regions()[2].grammarName(), QStringLiteral("source.shell"));
    EXPECT_TRUE(regions.maskedGaps().isEmpty()) << "nothing was picked by a grammar: no gaps";
}

namespace {

// Records each parse of a grammar other than the C one: its grammar, range, text and the stack it got.
class RegionRecordingParser : public CLikeParser {
public:
    struct Call {
        QString grammar;
        Range range;
        QString text;
        QList<ScopePtr> preceding;
    };
    std::vector<Call> calls;

    // Copies the text of the range before passing the call on, so the record holds the characters
    // as the parser gets them, masks included. The stack kept is the incoming one, not what ends
    // up in succeeding.
    std::unique_ptr<Scopes> parseString(const UTF8String& text, const QString& grammar, Range range,
        const QList<ScopePtr>& preceding, QList<ScopePtr>* succeeding, const std::optional<QVariantMap>& variables,
        const AssertionHandler& handler) override
    {
        if (grammar != u"source.c")
            calls.push_back({ grammar, range, text.toQString(range), preceding });
        return CLikeParser::parseString(text, grammar, range, preceding, succeeding, variables, handler);
    }
    // Makes a root for whatever grammar name is asked for, so invented names need no loaded
    // grammar. The root carries that name, which lets the tests tell whose instance a stack
    // belongs to.
    std::shared_ptr<GrammarPattern> rootPatternForGrammar(const QString& grammar) const override
    {
        auto root = std::make_shared<GrammarPattern>();
        root->setName(grammar);
        root->setIdentifier(grammar);
        return root;
    }
};

} // namespace

TEST(ScopesDependencyRegions, AKeyWithDependenciesIsParsedRegionByRegionOverMaskedGaps)
{
    InstalledParser<RegionRecordingParser> parser;
    ScopedTextStorage storage;
    const QString text = QStringLiteral("a \"s1\" b\nxx\n\"s2\" c");
    storage.replaceCharactersInRange({ 0, 0 }, text);
    storage.addScopesForKey(Syntax, QStringLiteral("source.c"), {}, ScopesOption::LineHoles, {});
    storage.addScopesForKey(QStringLiteral("indentation"), QStringLiteral("source.own"), {}, ScopesOption::LineHoles,
        { dependency("string.quoted", QStringLiteral("text.str")) });
    storage.resolveHolesInRange({ 0, storage.length() }, nullptr);

    // One call for the text before the first string and one for the joined rest; the C parse is
    // not recorded.
    ASSERT_EQ(parser->calls.size(), 2u);
    EXPECT_EQ(parser->calls[0].grammar, QStringLiteral("source.own"));
    EXPECT_EQ(parser->calls[0].range, Range(0, 2));
    EXPECT_EQ(parser->calls[1].grammar, QStringLiteral("text.str"));
    EXPECT_EQ(parser->calls[1].range, Range(2, text.size() - 2));
    const QString sub = QString(u'\x1A');
    EXPECT_EQ(parser->calls[1].text,
        QStringLiteral("\"s1\"") + sub + sub + u'\n' + sub + sub + QStringLiteral("\n\"s2\"") + sub + sub);

    // A region starting at the beginning of the text creates the root of its grammar instance.
    ASSERT_FALSE(parser->calls[0].preceding.isEmpty());
    const ScopePtr root = parser->calls[0].preceding.last();
    EXPECT_EQ(root->name()->text(), QStringLiteral("source.own"));
    // Still empty, because the root is made before its region is parsed.
    EXPECT_EQ(root->range(), Range(0, 0));
    EXPECT_EQ(root->rootScopeRank(), ScopesDependencyRegions::UnpickedRank);
    // The next instance is of another grammar at a lower rank: the first root does not continue into it.
    ASSERT_FALSE(parser->calls[1].preceding.isEmpty());
    EXPECT_EQ(parser->calls[1].preceding.last()->name()->text(), QStringLiteral("text.str"));
    EXPECT_TRUE(storage.scopesInfoForKey(QStringLiteral("indentation"))->holes().isEmpty());
}

TEST(ScopedTextStorageParseJob, APlaceholderParsesAsNeutralCharactersOfItsOwnLength)
{
    InstalledParser<RegionRecordingParser> parser;
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("a <#name#> \"s\"\n"));
    storage.addScopesForKey(QStringLiteral("plain"), QStringLiteral("source.x"), {}, ScopesOption::LineHoles, {});
    storage.resolveHolesInRange({ 0, storage.length() }, nullptr);
    ASSERT_EQ(parser->calls.size(), 1u);
    // "<#name#>" is eight units long, so eight marks replace it and the string after it still
    // starts at 11.
    EXPECT_EQ(parser->calls[0].text, QStringLiteral("a ") + QString(8, QChar(0x1A)) + QStringLiteral(" \"s\"\n"));
    const QList<ScopePtr> scopes = storage.scopesInfoForKey(QStringLiteral("plain"))->scopes().scopes();
    ASSERT_EQ(scopes.size(), 1);
    EXPECT_EQ(scopes[0]->range(), Range(11, 3)) << "the string keeps its position in the unmasked text";
}

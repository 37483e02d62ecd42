/*
 * Checks how a single grammar rule derives data from its texts: a variant of its match for "\G",
 * back-references, name variables, capture keys and the numbered groups whose text is read. Much
 * of this depends on several setters, so the tests call them in different orders, or again with
 * new values, and expect the derived data to follow. The last tests cover copying a rule and
 * parsing the one-line text form of an assertion.
 */
#include "syntax/grammar_pattern.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

std::optional<QString> variant(const QString& match)
{
    return GrammarPattern::replacedGAnchorMatchForMatch(match);
}

// The variant is for searches where "\G" must not match. A negative lookahead for it is then
// always true and is removed, while a plain "\G" becomes "\0^", a NUL followed by a line start,
// which cannot match. A match with neither gives no variant.
TEST(GrammarPattern, GAnchorVariants)
{
    const struct {
        QString match;
        std::optional<QString> expected;
    } cases[] = {
        { QStringLiteral("(?!\\G)foo"), QStringLiteral("foo") },
        { QStringLiteral("\\Gabc"), QStringLiteral("\\0^abc") },
        { QStringLiteral("abc"), std::nullopt },
        { QStringLiteral("(?!\\G)\\G"), QStringLiteral("\\0^") },
        // An escaped backslash before "G" is a literal backslash and a letter (LaTeX "\\Gamma").
        { QStringLiteral("\\\\Gamma"), std::nullopt },
        { QStringLiteral("\\\\\\Gx"), QStringLiteral("\\\\\\0^x") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(variant(c.match), c.expected) << c.match.toStdString();
}

TEST(GrammarPattern, SettingAMatchForgetsCompiledExpressions)
{
    GrammarPattern rule;
    rule.setMatch(QStringLiteral("a"));
    // The address only has to be non-null, so that nullptr afterwards proves the reset; it must
    // never be used as an expression. The same text is set again below, which shows that
    // setMatch() clears both pointers even when nothing changed.
    rule.setRegex(reinterpret_cast<const OnigRegexp*>(&rule));
    rule.setReplacedGAnchorRegex(reinterpret_cast<const OnigRegexp*>(&rule));
    rule.setMatch(QStringLiteral("a"));
    EXPECT_EQ(rule.regex(), nullptr);
    EXPECT_EQ(rule.replacedGAnchorRegex(), nullptr);
}

// Cuts each reference's range out of the match, so the expectations check location and length as
// well as the number of references.
QStringList backreferenceTexts(const GrammarPattern& rule)
{
    QStringList texts;
    for (const auto& reference : rule.backreferences())
        texts << rule.match()->mid(reference.range.location, reference.range.length);
    return texts;
}

TEST(GrammarPattern, BackreferencesByRuleKind)
{
    GrammarPattern end;
    end.setIsEndMatch(true);
    end.setMatch(QStringLiteral("\\1(?$tag)"));
    EXPECT_EQ(backreferenceTexts(end), QStringList({ QStringLiteral("\\1"), QStringLiteral("(?$tag)") }));
    // The flag changes after the match was set, and the list follows: "\1" refers to the begin
    // match only in an end rule, while "(?$tag)" counts in either kind.
    end.setIsEndMatch(false);
    EXPECT_EQ(backreferenceTexts(end), QStringList({ QStringLiteral("(?$tag)") }));

    GrammarPattern escaped;
    escaped.setIsEndMatch(true);
    // The expression is an escaped backslash followed by the digit 1, so there is no reference in
    // it.
    escaped.setMatch(QStringLiteral("\\\\1"));
    EXPECT_TRUE(escaped.backreferences().empty());

    GrammarPattern shapes;
    shapes.setIsEndMatch(true);
    // Only two of the four spellings count. Without braces the closing parenthesis is required, so
    // "(?$tag|" is skipped. The range of the braced form stops after the name, while that of the
    // plain form includes the parenthesis.
    shapes.setMatch(QStringLiteral("(?$tag|(?${tag)|(?${tag}|(?$tag)"));
    EXPECT_EQ(backreferenceTexts(shapes), QStringList({ QStringLiteral("(?${tag"), QStringLiteral("(?$tag)") }));
}

TEST(GrammarPattern, NameVariablesInString)
{
    // The variable standing later in the text is listed first. "${name}" starts at 10 and is 7
    // long with its braces; "$1" starts at 7 and is 2 long.
    auto variables = GrammarPattern::nameVariablesInString(u"entity.$1.${name}");
    ASSERT_EQ(variables.size(), 2u);
    EXPECT_EQ(variables[0], (NameVariable { QStringLiteral("name"), Range(10, 7) }));
    EXPECT_EQ(variables[1], (NameVariable { QStringLiteral("1"), Range(7, 2) }));

    EXPECT_TRUE(GrammarPattern::nameVariablesInString(u"\\$1").empty());

    // One conditional variable yields two entries, a marker followed by the group it tests, so the
    // size is not the number of variables written.
    variables = GrammarPattern::nameVariablesInString(u"${1:+text}");
    ASSERT_EQ(variables.size(), 2u);
    EXPECT_TRUE(variables[0].isMarker());
    EXPECT_EQ(variables[1].name, QStringLiteral("1"));
}

TEST(GrammarPattern, CaptureKeysFollowVariablesReferencesAndGroups)
{
    // Name and match in either order give the same captures.
    for (bool nameFirst : { true, false }) {
        GrammarPattern rule;
        if (nameFirst)
            rule.setName(QStringLiteral("entity.$2"));
        rule.setMatch(QStringLiteral("(a)(b)"));
        if (!nameFirst)
            rule.setName(QStringLiteral("entity.$2"));
        ASSERT_TRUE(rule.captures());
        // Only the group that the name uses gets a key; group 1 exists in the match but is not
        // listed. The value is the shared empty capture rule, compared by pointer.
        EXPECT_EQ(rule.captures()->keys(), QStringList({ QStringLiteral("2") }));
        EXPECT_EQ(rule.captures()->value(QStringLiteral("2")), GrammarPattern::emptyCapturePattern());
    }

    GrammarPattern marker;
    marker.setMatch(QStringLiteral("x"));
    marker.setName(QStringLiteral("!u$1"));
    // captures() stays null here instead of becoming an empty map, so callers have to test it
    // before use.
    EXPECT_FALSE(marker.captures());

    auto end = std::make_shared<GrammarPattern>();
    end->setIsEndMatch(true);
    end->setMatch(QStringLiteral("\\1"));
    end->addCaptures({ { QStringLiteral("3"), GrammarPattern::emptyCapturePattern() } });
    GrammarPattern begin;
    begin.setMatch(QStringLiteral("(?<word>\\w+)"));
    auto existing = std::make_shared<GrammarPattern>();
    begin.addCaptures({ { QStringLiteral("word"), existing } });
    // Setting the match again must not replace the capture rule already held for "word". setEnd()
    // then brings in "1" from the end's "\1" and "3" from the end's own captures.
    begin.setMatch(QStringLiteral("(?<word>\\w+)"));
    begin.setEnd(end);
    EXPECT_EQ(
        begin.captures()->keys(), QStringList({ QStringLiteral("1"), QStringLiteral("3"), QStringLiteral("word") }));
    EXPECT_EQ(begin.captures()->value(QStringLiteral("word")), existing);

    GrammarPattern none;
    none.addCaptures({});
    EXPECT_FALSE(none.captures());
}

TEST(GrammarPattern, CaptureKeyListAndNumberedTextsReadFollowTheRule)
{
    GrammarPattern rule;
    rule.setMatch(QStringLiteral("(a)(b)"));
    // Puts one capture rule under keys chosen for their spelling. They are listed in text order,
    // so "10" comes before "2", and "1a" counts as 0 because toInt() rejects the whole text.
    const auto keyed = [](const std::shared_ptr<GrammarPattern>& capture) {
        GrammarCaptures captures;
        for (const char* key : { "01", "10", "1a", "2", "word" })
            captures.insert(QString::fromLatin1(key), capture);
        return captures;
    };
    const auto named = std::make_shared<GrammarPattern>();
    named->setName(QStringLiteral("b.$3"));
    rule.addCaptures(keyed(named));
    const auto list = [&] {
        QStringList texts;
        for (const auto& key : rule.captureKeys())
            texts << QStringLiteral("%1=%2").arg(*key.key).arg(key.number);
        return texts;
    };
    // Numbers as QString::toInt reads them; -1 for a key that does not begin with a digit.
    EXPECT_EQ(list(), QStringList({ "01=1", "10=10", "1a=0", "2=2", "word=-1" }));
    // The key list was already read once, so this also checks that adding a capture refreshes it.
    rule.addCaptures({ { QStringLiteral("3"), GrammarPattern::emptyCapturePattern() } });
    EXPECT_EQ(list(), QStringList({ "01=1", "10=10", "1a=0", "2=2", "3=3", "word=-1" }));

    // Read: the name's variables, the captures' names, the end's back-references and content name.
    rule.setName(QStringLiteral("a.$1.${12:/upcase}"));
    auto end = std::make_shared<GrammarPattern>();
    end->setIsEndMatch(true);
    end->setMatch(QStringLiteral("\\4"));
    rule.setEnd(end);
    auto content = std::make_shared<GrammarPattern>();
    content->setName(QStringLiteral("c.$70"));
    rule.setContentName(content);
    // Asks the rule again on each call, so the same lambda shows the effect of a later setName().
    const auto read = [&] {
        std::vector<int> numbers;
        for (int n = 0; n < 80; ++n)
            if (GrammarPattern::numberIsRead(rule.numberedTextsRead(), n))
                numbers.push_back(n);
        return numbers;
    };
    // 1 and 12 come from the name, 3 from the captures' name and 4 from the end's back-reference.
    // Groups 2 and 10 have captures, but no text reads them.
    std::vector<int> expected { 1, 3, 4, 12 };
    for (int n = GrammarPattern::ReadNumberBits - 1; n < 80; ++n)
        expected.push_back(n); // 70 stands for every number from the last bit on
    EXPECT_EQ(read(), expected);
    // Only the numbers contributed by the old name disappear; those from the captures, the end and
    // the content name stay.
    rule.setName(QStringLiteral("plain"));
    expected.erase(
        std::remove_if(expected.begin(), expected.end(), [](int n) { return n == 1 || n == 12; }), expected.end());
    EXPECT_EQ(read(), expected);

    // A format-string back-reference reads from the region around its rule.
    EXPECT_FALSE(GrammarPattern::numberIsRead(GrammarPattern::numberedTextsReadInsideRegions(), 61));
    // The set belongs to the class and not to one rule, so the check above has to run before this
    // match is set.
    GrammarPattern inside;
    inside.setMatch(QStringLiteral("(?${tag}$61)")); // no other rule of the tests reads 61
    EXPECT_TRUE(GrammarPattern::numberIsRead(GrammarPattern::numberedTextsReadInsideRegions(), 61));
}

TEST(GrammarPattern, CopyIsShallowAndDistinct)
{
    GrammarPattern rule;
    rule.setIdentifier(QStringLiteral("g/1"));
    rule.setPatterns(std::make_shared<GrammarPatternArray>());
    rule.setRegex(reinterpret_cast<const OnigRegexp*>(&rule));
    // The copy is a new object, but it points to the same pattern list and the same compiled
    // expression as the source.
    const auto copy = rule.copy();
    EXPECT_NE(copy.get(), &rule);
    EXPECT_EQ(copy->identifier(), rule.identifier());
    EXPECT_EQ(copy->patterns(), rule.patterns());
    EXPECT_EQ(copy->regex(), rule.regex());
}

TEST(GrammarPatternAssertion, Parse)
{
    // The "$" makes the offset count from the end, and the sign stays with the number, giving -1.
    const auto full = GrammarPatternAssertion::parse(u"1 $ -1 <syntax> string.quoted");
    ASSERT_TRUE(full);
    EXPECT_EQ(full->group, QStringLiteral("1"));
    EXPECT_TRUE(full->offsetFromEnd);
    EXPECT_EQ(full->offset, -1);
    EXPECT_EQ(full->key, QStringLiteral("syntax"));
    EXPECT_EQ(full->selector, QStringLiteral("string.quoted"));

    EXPECT_FALSE(GrammarPatternAssertion::parse(u"1 ^ string"));
    const auto plain = GrammarPatternAssertion::parse(u"! ^ comment");
    ASSERT_TRUE(plain);
    EXPECT_TRUE(plain->negated);
    // A missing key is reported as a null string, not merely an empty one.
    EXPECT_TRUE(plain->key.isNull());
    // An assertion needs both an anchor and a selector: this text has no anchor, and the next has
    // a key but no selector.
    EXPECT_FALSE(GrammarPatternAssertion::parse(u"comment"));
    EXPECT_FALSE(GrammarPatternAssertion::parse(u"^ <syntax>"));
}

} // namespace
} // namespace qv

/*
 * Tests how a storage works out the attributes of its text from layers: those a delegate generates
 * for a key's scopes, those the client sets, persistent ones, and the storage's own font, text
 * colour and paragraph style. Reading a position makes the storage ask the delegate for what it
 * lacks and keep the composed result in cachedAttributes() until an edit or invalidation drops it.
 * The delegates here give known values and record when they are called, and the fixtures bind them
 * to a storage. The tests then check values, reported edits, what is composed again and, in large
 * texts, how much is kept.
 */
#include "platform/main_thread.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/tests/scoped_text_storage_test_support.h"

#include <gtest/gtest.h>

#include <mutex>
#include <random>

using namespace qv;
using namespace qv::test;

namespace {

const QString Syntax = QStringLiteral("syntax");
const QString Token = QStringLiteral("token");

// A delegate that colours every key's layer from a fixed table of attributes per key.
class ColouringDelegate : public RecordingDelegate {
public:
    // A key with no entry yields an empty dictionary, so a test sets just the layers it needs.
    QHash<QString, Attributes> perKey;
    int generated = 0;

    void scopedTextStorageSetScopesAttributes(ScopedTextStorage&, AttributesRunArray& attributes, const QString& key,
        Range range, const Scopes&, Range) override
    {
        ++generated;
        // The whole asked range gets one dictionary whatever its scopes are. It is a new object on
        // each call, so layers generated twice are equal in content but separate objects.
        attributes.setValue(std::make_shared<const Attributes>(perKey.value(key)), range);
    }
};

// A line of source with two keys that both declare colour and font style. Members are destroyed in
// reverse order, so the storage goes before the delegate whose address it was given.
struct ColouredStorage {
    InstalledParser<DigitsParser> parser;
    ColouringDelegate delegate;
    ScopedTextStorage storage;

    ColouredStorage()
    {
        storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("int x = 1;\n"));
        storage.setDelegate(&delegate);
        // Token declares the same names as Syntax with 2 against 1, and where both layers give a
        // colour, Token's is expected to win.
        const QHash<QString, int> syntax { { ForegroundColorAttributeName, 1 }, { QStringLiteral("FontStyle"), 1 } };
        const QHash<QString, int> token { { ForegroundColorAttributeName, 2 }, { QStringLiteral("FontStyle"), 2 } };
        storage.addScopesForKey(Syntax, QStringLiteral("source.c"), syntax, ScopesOption::LineHoles, {});
        storage.addScopesForKey(Token, std::nullopt, token, ScopesOption::ScopeWordHoles, {});
        // Holes are resolved over the whole text up front, so that the tests meet finished scopes
        // and not text still to be parsed.
        storage.resolveHolesInRange({ 0, storage.length() }, nullptr);
    }
};

} // namespace

TEST(ScopedTextStorageAttributes, TokenColourBeatsSyntaxUnlessItIsTheForeground)
{
    ColouredStorage s;
    s.delegate.perKey[Syntax] = { { ForegroundColorAttributeName, QColor(Qt::blue) } };
    s.delegate.perKey[Token] = { { ForegroundColorAttributeName, QColor(Qt::red) } };
    EXPECT_EQ(
        s.storage.attributesAtIndex(0, nullptr).value(ForegroundColorAttributeName).value<QColor>(), QColor(Qt::red));

    // A storage of its own: s has already composed index 0, and a change to its table would not by
    // itself drop that.
    ColouredStorage t;
    t.delegate.perKey[Syntax] = { { ForegroundColorAttributeName, QColor(Qt::blue) } };
    // A token colour equal to the storage's text colour counts as no colour at all, and the syntax
    // colour shows through.
    t.delegate.perKey[Token] = { { ForegroundColorAttributeName, t.storage.foregroundColor() } };
    EXPECT_EQ(
        t.storage.attributesAtIndex(0, nullptr).value(ForegroundColorAttributeName).value<QColor>(), QColor(Qt::blue));
}

TEST(ScopedTextStorageAttributes, FontStyleGivesBoldItalicAndUnderline)
{
    // fontStyle is a sum of bits: 4 underlines, 3 = 1 + 2 is bold with italic, and 5 = 4 + 1 is
    // bold and underlined, which leaves 1 for bold and 2 for italic.
    struct Case {
        int fontStyle;
        bool bold;
        bool italic;
        bool underline;
    };
    const Case cases[] = {
        { 4, false, false, true },
        { 3, true, true, false },
        { 5, true, false, true },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fontStyle);
        ColouredStorage s;
        s.delegate.perKey[Syntax] = { { QStringLiteral("FontStyle"), c.fontStyle } };
        const Attributes attributes = s.storage.attributesAtIndex(2, nullptr);
        // The underline attribute must be absent when its bit is not set, not present with a zero
        // value.
        EXPECT_EQ(attributes.contains(UnderlineStyleAttributeName), c.underline);
        // Without bold or italic the font is the base font that font fixing put in.
        const QFont font = attributes.value(FontAttributeName).value<QFont>();
        EXPECT_EQ(font.bold(), c.bold);
        EXPECT_EQ(font.italic(), c.italic);
    }
}

TEST(ScopedTextStorageAttributes, QueriesOutsideTheTextRaise)
{
    ColouredStorage s;
    // Positions run to length - 1; the length itself is already outside, and so is 0 in an empty
    // text.
    EXPECT_THROW(s.storage.attributesAtIndex(s.storage.length(), nullptr), RangeException);
    ScopedTextStorage empty;
    EXPECT_THROW(empty.attributesAtIndex(0, nullptr), RangeException);
}

TEST(ScopedTextStorageAttributes, WithoutDelegateKeysGiveEmptyAttributes)
{
    InstalledParser<DigitsParser> parser;
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("abc"));
    // The key declares the colour, but with no delegate its layer has nothing to give, and the
    // storage's own text colour is used.
    storage.addScopesForKey(Syntax, QStringLiteral("source.c"), { { ForegroundColorAttributeName, 1 } }, 0, {});
    storage.resolveHolesForKey(Syntax, { 0, 3 });
    storage.generateCachedAttributesInRange({ 0, 3 });
    Range effective;
    const Attributes attributes = storage.attributesAtIndex(1, &effective);
    EXPECT_EQ(attributes.value(ForegroundColorAttributeName).value<QColor>(), storage.foregroundColor());
    EXPECT_EQ(effective, Range(0, 3));
    EXPECT_TRUE(attributes.contains(ParagraphStyleAttributeName));
}

namespace {

// A storage without keys whose whole text has been composed, with a delegate that records reports.
struct PlainStorage {
    RecordingDelegate delegate;
    ScopedTextStorage storage;

    explicit PlainStorage(const QString& text)
    {
        storage.replaceCharactersInRange({ 0, 0 }, text);
        storage.setDelegate(&delegate);
        // Composed before the test starts, so that a later change has to patch or drop attributes
        // already there, and the delegate's reports show which of the two happened.
        storage.generateCachedAttributesInRange({ 0, storage.length() });
    }
};

} // namespace

TEST(ScopedTextStorageAttributes, ClientColourShowsOnlyWhereNoKeyDeclaresIt)
{
    ColouredStorage declared;
    declared.delegate.perKey[Syntax] = { { ForegroundColorAttributeName, QColor(Qt::blue) } };
    // The attributes are composed before the client adds green, so the edit must also leave the
    // composed blue in place.
    declared.storage.generateCachedAttributesInRange({ 0, declared.storage.length() });
    declared.storage.addAttribute(ForegroundColorAttributeName, QColor(Qt::green), { 0, 3 });
    EXPECT_EQ(declared.storage.attributesAtIndex(0, nullptr).value(ForegroundColorAttributeName).value<QColor>(),
        QColor(Qt::blue));

    PlainStorage p(QStringLiteral("hello world"));
    ScopedTextStorage& plain = p.storage;
    plain.addAttribute(ForegroundColorAttributeName, QColor(Qt::green), { 0, 5 });
    // Patched straight into the composed attributes.
    Range run;
    // Guards the dereference in the next check: a position that is not composed gives a null
    // pointer.
    ASSERT_TRUE(plain.cachedAttributes().valueAtIndex(2, &run));
    EXPECT_EQ(plain.cachedAttributes().valueAtIndex(2, &run)->value(ForegroundColorAttributeName).value<QColor>(),
        QColor(Qt::green));
    EXPECT_EQ(plain.attributesAtIndex(6, nullptr).value(ForegroundColorAttributeName).value<QColor>(),
        plain.foregroundColor());
}

TEST(ScopedTextStorageAttributes, SettingAttributesWithoutFontRegainsTheBaseFont)
{
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("hello world"));
    // Between beginEditing() and endEditing() the layer can be seen as it was set: the font is
    // gone because setAttributes() replaces the dictionary, and the paragraph style is left out at
    // once. endEditing() puts the base font back.
    storage.beginEditing();
    storage.setAttributes({ { KernAttributeName, 1.0 }, { ParagraphStyleAttributeName, 0 } }, { 0, 5 });
    Range run;
    EXPECT_FALSE(storage.extraAttributes().valueAtIndex(1, &run)->contains(FontAttributeName));
    EXPECT_FALSE(storage.extraAttributes().valueAtIndex(1, &run)->contains(ParagraphStyleAttributeName));
    storage.endEditing();
    const Attributes attributes = storage.attributesAtIndex(1, nullptr);
    EXPECT_EQ(attributes.value(FontAttributeName).value<QFont>(), storage.font());
    EXPECT_EQ(attributes.value(KernAttributeName).toDouble(), 1.0);
}

TEST(ScopedTextStorageAttributes, ColourChangesRedisplayAndLayoutChangesRelayout)
{
    PlainStorage p(QStringLiteral("hello world"));
    RecordingDelegate& delegate = p.delegate;
    ScopedTextStorage& storage = p.storage;

    delegate.clear();
    storage.addAttribute(ForegroundColorAttributeName, QColor(Qt::green), { 0, 5 });
    // Colour does not change the size of text, so the delegate is asked to draw again and no edit
    // is processed.
    EXPECT_EQ(delegate.redisplayed, std::vector<Range> { Range(0, 5) });
    EXPECT_TRUE(delegate.processed.empty());

    delegate.clear();
    // Kerning moves glyphs, so this is reported as an attribute edit over {6, 5}, and not also as
    // a redisplay.
    storage.addAttribute(KernAttributeName, 2.0, { 6, 5 });
    EXPECT_TRUE(delegate.redisplayed.empty());
    ASSERT_EQ(delegate.processed.size(), 1u);
    EXPECT_EQ(delegate.processed[0].attrsRange, Range(6, 5));

    // Removal shows at once: the composed attributes are dropped and the edit reported.
    delegate.clear();
    // Removal is asked over the whole text but reported for {6, 5}, the part that had the
    // attribute. Asked again, it finds nothing and reports nothing.
    storage.removeAttribute(KernAttributeName, { 0, storage.length() });
    EXPECT_FALSE(storage.attributesAtIndex(7, nullptr).contains(KernAttributeName));
    ASSERT_EQ(delegate.processed.size(), 1u);
    EXPECT_EQ(delegate.processed[0].attrsRange, Range(6, 5));
    delegate.clear();
    storage.removeAttribute(KernAttributeName, { 0, storage.length() });
    EXPECT_TRUE(delegate.processed.empty());
    EXPECT_TRUE(delegate.redisplayed.empty());
}

TEST(ScopedTextStorageAttributes, FontAndPersistentAttributesRecordOnlyRealChanges)
{
    PlainStorage p(QStringLiteral("hello"));
    RecordingDelegate& delegate = p.delegate;
    ScopedTextStorage& storage = p.storage;

    delegate.clear();
    // Both calls set what the storage already has, so neither may cause a report.
    storage.setFont(storage.font());
    storage.setPersistentAttributes(std::nullopt);
    EXPECT_TRUE(delegate.processed.empty());
    EXPECT_TRUE(delegate.redisplayed.empty());

    QFont bigger = storage.font();
    bigger.setPointSize(bigger.pointSize() + 5);
    storage.setFont(bigger);
    // The new font shows in text that was composed before the change, with no invalidation asked
    // for by the caller.
    EXPECT_EQ(storage.attributesAtIndex(0, nullptr).value(FontAttributeName).value<QFont>(), bigger);
    EXPECT_EQ(storage.fontWithFontStyle(bigger, 1).pointSize(), bigger.pointSize());

    const Attributes noLigatures { { LigatureAttributeName, 0 } };
    storage.setPersistentAttributes(noLigatures);
    EXPECT_EQ(storage.attributesAtIndex(3, nullptr).value(LigatureAttributeName).toInt(), 0);
    delegate.clear();
    storage.setPersistentAttributes(noLigatures);
    EXPECT_TRUE(delegate.processed.empty());
}

namespace {

// Answers the invalidation of a smaller range with the whole text, so that the storage has to drop
// more than it was asked to.
class WideningDelegate : public ColouringDelegate {
public:
    void scopedTextStorageUpdateParagraphStyleAttributeInRange(
        ScopedTextStorage& storage, Range, Range* invalidationRange) override
    {
        if (invalidationRange)
            *invalidationRange = { 0, storage.length() };
    }
};

} // namespace

TEST(ScopedTextStorageAttributes, ThemeInvalidationComposesAgain)
{
    ColouredStorage s;
    WideningDelegate widening;
    s.storage.setDelegate(&widening);
    widening.perKey[Syntax] = { { ForegroundColorAttributeName, QColor(Qt::blue) } };
    s.storage.generateCachedAttributesInRange({ 0, s.storage.length() });
    // A changed table alone does not reach what is already composed; the invalidation below is
    // what makes the storage ask again.
    widening.perKey[Syntax] = { { ForegroundColorAttributeName, QColor(Qt::red) } };
    // One character is named, but the delegate widens that to the whole text: positions 0 and 9
    // lie outside {2, 1} and lose their attributes too.
    s.storage.invalidateAllScopesAttributesInRange({ 2, 1 });
    Range run;
    EXPECT_FALSE(s.storage.scopesInfoForKey(Syntax)->scopesAttributes().valueAtIndex(0, &run));
    EXPECT_FALSE(s.storage.cachedAttributes().valueAtIndex(9, &run));
    EXPECT_EQ(
        s.storage.attributesAtIndex(9, nullptr).value(ForegroundColorAttributeName).value<QColor>(), QColor(Qt::red));
    // {5, 100} ends far past the 11 characters of the text. An attribute without a name is refused
    // with a different exception type.
    EXPECT_THROW(s.storage.invalidateAllScopesAttributesInRange({ 5, 100 }), RangeException);
    EXPECT_THROW(s.storage.addAttribute(QString(), 1, { 0, 1 }), std::invalid_argument);
}

TEST(ScopedTextStorageAttributes, SingleAttributesComeFromTheirOwnLayersWithoutComposing)
{
    ColouredStorage s;
    s.delegate.perKey[Syntax] = { { ForegroundColorAttributeName, QColor(Qt::blue) } };
    s.storage.setAttributes({ { QStringLiteral("Marker"), 7 } }, { 0, 3 });
    s.storage.setPersistentAttributes(Attributes { { QStringLiteral("Ligatures"), 0 } });
    s.delegate.generated = 0;

    // Effective ranges come from the layer that holds the attribute: the client run {0, 3} for
    // Marker, the whole text for a persistent one.
    Range effective;
    EXPECT_EQ(s.storage.attribute(QStringLiteral("Marker"), 1, &effective).toInt(), 7);
    EXPECT_EQ(effective, Range(0, 3));
    EXPECT_EQ(s.storage.attribute(QStringLiteral("Ligatures"), 5, &effective).toInt(), 0);
    EXPECT_EQ(effective, Range(0, s.storage.length())) << "persistent attributes hold for the whole text";
    EXPECT_TRUE(s.storage.attribute(ParagraphStyleAttributeName, 5, nullptr).isValid());
    EXPECT_EQ(s.delegate.generated, 0) << "no scope attributes were composed";

    // A name a key declares is composed.
    EXPECT_EQ(s.storage.attribute(ForegroundColorAttributeName, 5, nullptr).value<QColor>(), QColor(Qt::blue));
    EXPECT_GT(s.delegate.generated, 0);
    EXPECT_THROW(s.storage.attribute(QStringLiteral("Marker"), s.storage.length(), nullptr), RangeException);
}

TEST(ScopedTextStorageAttributes, LongestRangesJoinNeighboursThatComposeEqual)
{
    ColouredStorage s;
    s.delegate.perKey[Syntax] = { { ForegroundColorAttributeName, QColor(Qt::blue) } };
    // Marker over {4, 2} parts otherwise equal text into 0 to 4, 4 to 6 and 6 to 11, so the
    // longest run around 1 ends at 4.
    s.storage.setAttributes({ { QStringLiteral("Marker"), 7 } }, { 4, 2 });
    const Index length = s.storage.length();
    Range longest;
    s.storage.attributesAtIndex(1, &longest, { 0, length });
    EXPECT_EQ(longest, Range(0, 4));
    // The run around 8 is 6 to 11, and the limit of 7 to 9 cuts it at both ends. A position
    // outside the limit, as 8 is for {0, 3}, raises.
    s.storage.attributesAtIndex(8, &longest, { 7, 2 });
    EXPECT_EQ(longest, Range(7, 2)) << "cut to the limit";
    EXPECT_THROW(s.storage.attributesAtIndex(8, &longest, { 0, 3 }), RangeException);
}

TEST(ScopedTextStorageAttributes, SubstringsTakeOnlyWhatIsComposedUnlessForced)
{
    ColouredStorage s;
    s.delegate.perKey[Syntax] = { { ForegroundColorAttributeName, QColor(Qt::blue) } };
    // The text grows to 111 characters, so that the one read at 0 below does not compose it to the
    // end.
    s.storage.replaceCharactersInRange({ s.storage.length(), 0 }, QString(100, u'y'));
    s.storage.resolveHolesInRange({ 0, s.storage.length() }, nullptr);
    s.storage.attributesAtIndex(0, nullptr);
    Range composed;
    s.storage.cachedAttributes().valueAtIndex(0, &composed);
    ASSERT_LT(composed.end(), s.storage.length()) << "the test needs text never composed";

    s.delegate.generated = 0;
    // Without force nothing is generated: characters composed before keep their attributes, and
    // the others get the storage's default colour, font and paragraph style. With force the rest
    // is composed as well, and the last character comes out blue.
    const AttributedStringValue plain = s.storage.attributedSubstringFromRange({ 0, s.storage.length() });
    EXPECT_EQ(s.delegate.generated, 0);
    EXPECT_EQ(plain.qString(), s.storage.string().toQString());
    EXPECT_EQ(
        plain.attributesAtIndex(0, nullptr).value(ForegroundColorAttributeName).value<QColor>(), QColor(Qt::blue));
    const Attributes defaults = plain.attributesAtIndex(s.storage.length() - 1, nullptr);
    EXPECT_EQ(defaults.value(ForegroundColorAttributeName).value<QColor>(), s.storage.foregroundColor());
    EXPECT_EQ(defaults.value(FontAttributeName).value<QFont>(), s.storage.font());
    EXPECT_TRUE(defaults.contains(ParagraphStyleAttributeName));

    const AttributedStringValue forced = s.storage.attributedSubstringFromRange({ 0, s.storage.length() }, true);
    EXPECT_EQ(
        forced.attributesAtIndex(s.storage.length() - 1, nullptr).value(ForegroundColorAttributeName).value<QColor>(),
        QColor(Qt::blue));
}

// More combinations of layer values than compositions are remembered: each character has a dictionary of
// its own colour, and every one composes to its own colour, asked in order and again after the text's
// attributes were composed anew.
TEST(ScopedTextStorageAttributes, EveryCombinationOfManyComposesToItsOwnAttributes)
{
    class PerCharacterDelegate : public ColouringDelegate {
    public:
        void scopedTextStorageSetScopesAttributes(ScopedTextStorage&, AttributesRunArray& attributes,
            const QString& key, Range range, const Scopes&, Range) override
        {
            // Syntax gets a colour and the other key a Marker, both unique to the position, so
            // that 3000 positions give 3000 different pairs of layer values.
            for (Index i = range.location; i < range.end(); ++i) {
                Attributes own { { QStringLiteral("Marker"), int(i) } };
                if (key == Syntax)
                    own = { { ForegroundColorAttributeName, colourAt(i) } };
                attributes.setValue(std::make_shared<const Attributes>(own), { i, 1 });
            }
        }
        // Distinct for the positions used: 201 gives (1, 1, 9) and 2999 gives (199, 14, 9).
        static QColor colourAt(Index i) { return QColor(int(i % 200), int(i / 200), 9); }
    };
    ColouredStorage s;
    PerCharacterDelegate delegate;
    s.storage.setDelegate(&delegate);
    s.storage.replaceCharactersInRange({ 0, s.storage.length() }, QString(3000, QLatin1Char('x')));
    s.storage.resolveHolesInRange({ 0, s.storage.length() }, nullptr);
    // The first round ends by dropping the attributes, so the second composes from newly generated
    // dictionaries.
    for (int round = 0; round < 2; ++round) {
        for (Index i = 0; i < s.storage.length(); ++i) {
            ASSERT_EQ(s.storage.attributesAtIndex(i, nullptr).value(ForegroundColorAttributeName).value<QColor>(),
                PerCharacterDelegate::colourAt(i))
                << "at " << i << ", round " << round;
        }
        s.storage.invalidateAllScopesAttributesInRange({ 0, s.storage.length() });
    }
}

namespace {

// Colours each key in runs of its own period, which cross line ends, from a few shades (each run a
// dictionary of its own, so that neighbours may compose equal); gives every line a paragraph style of its
// own spacing; records what it is asked to generate.
class PatternDelegate : public RecordingDelegate {
public:
    // The requests in order, scopes by key and paragraph styles by attribute name, so that two
    // storages can be compared by what they asked.
    std::vector<std::pair<QString, Range>> asked;

    void scopedTextStorageSetScopesAttributes(ScopedTextStorage&, AttributesRunArray& attributes, const QString& key,
        Range range, const Scopes&, Range) override
    {
        asked.emplace_back(key, range);
        const Index period = key == Syntax ? 7 : 5;
        for (Index i = range.location; i < range.end();) {
            // Runs are cut at multiples of the period counted from the start of the text, not of
            // the range: with period 7, a range from 10 gets a first run to 14 in shade 1. A
            // position therefore has the same colour whichever range asks for it.
            const Index end = std::min(range.end(), (i / period + 1) * period);
            // Token shades 1 and 3 both give green 60. Shade 0 gives no colour and shade 2 gives
            // black, which expectComposed() counts as the text colour, so in both the syntax
            // colour shows.
            const int shade = int(i / period % 4);
            Attributes own;
            if (key == Syntax)
                own = { { ForegroundColorAttributeName, QColor(shade * 60, 0, 0) },
                    { FontStyleAttributeName, shade == 3 ? FontStyleBold : 0 } };
            else if (shade != 0)
                own = { { ForegroundColorAttributeName, QColor(0, shade % 2 * 60, 0) } };
            attributes.setValue(std::make_shared<const Attributes>(own), { i, end - i });
            i = end;
        }
    }
    void scopedTextStorageUpdateParagraphStyleAttributeInRange(
        ScopedTextStorage& storage, Range range, Range* invalidationRange) override
    {
        // Called with a pointer, the delegate is asked how far an invalidation must reach, and the
        // range stays as it is; with null, it has to set the styles.
        if (invalidationRange) {
            *invalidationRange = range;
            return;
        }
        asked.emplace_back(ParagraphStyleAttributeName, range);
        const QString text = storage.string().toQString();
        Index start = range.location;
        // A paragraph style belongs to the whole line, so a range that starts inside one goes back
        // to that line's start.
        while (start > 0 && text.at(start - 1) != u'\n')
            --start;
        while (start < range.end()) {
            const Index newline = text.indexOf(u'\n', start);
            // The line break belongs to its line; a last line without one ends with the text.
            const Index end = newline < 0 ? text.size() : newline + 1;
            ParagraphStyle style;
            // The spacing is the line's number modulo 3, counted from the line breaks before it,
            // so neighbouring lines differ and do not join into one run.
            style.lineSpacing = double(text.left(start).count(u'\n') % 3);
            storage.addAttribute(ParagraphStyleAttributeName, QVariant::fromValue(style), { start, end - start });
            start = end;
        }
    }
};

struct PatternedStorage {
    InstalledParser<DigitsParser> parser;
    PatternDelegate delegate;
    ScopedTextStorage storage;

    PatternedStorage()
    {
        QString text;
        // Line lengths jump between 0 and 22 (0, 7, 14, 21, 5 and so on), the first line being
        // empty, so that line ends fall at changing places within the colour runs. The text has
        // 486 characters.
        for (int line = 0; line < 40; ++line)
            text += QString(line * 7 % 23, QLatin1Char('a' + line % 26)) + u'\n';
        storage.replaceCharactersInRange({ 0, 0 }, text);
        storage.setDelegate(&delegate);
        storage.addScopesForKey(Syntax, QStringLiteral("source.c"), { { ForegroundColorAttributeName, 1 } },
            ScopesOption::LineHoles, {});
        storage.addScopesForKey(Token, std::nullopt,
            { { ForegroundColorAttributeName, 2 }, { FontStyleAttributeName, 2 } }, ScopesOption::ScopeWordHoles, {});
        storage.addScopesForKey(QStringLiteral("indentation"), std::nullopt, {}, 0, {});
        storage.resolveHolesInRange({ 0, storage.length() }, nullptr);
        storage.setAttributes({ { QStringLiteral("Marker"), 1 } }, { 30, 100 });
        storage.setAttributes({ { QStringLiteral("Marker"), 2 } }, { 200, 9 });
        storage.setPersistentAttributes(Attributes { { LigatureAttributeName, 0 } });
    }
    // What the layers compose to at i: the token colour where it is not the text colour, else the syntax
    // colour; the client marker; the line's paragraph style.
    static void expectComposed(const Attributes& attributes, Index i, int line)
    {
        // Worked out again from the position alone: at 22, token is 22 / 5 % 4 = 0 and gives no
        // colour, syntax is 22 / 7 % 4 = 3, and the colour is (180, 0, 0).
        const int token = int(i / 5 % 4), syntax = int(i / 7 % 4);
        EXPECT_EQ(attributes.value(ForegroundColorAttributeName).value<QColor>(),
            token % 2 ? QColor(0, 60, 0) : QColor(syntax * 60, 0, 0))
            << "at " << i;
        const int marker = i >= 30 && i < 130 ? 1 : i >= 200 && i < 209 ? 2 : 0;
        EXPECT_EQ(attributes.value(QStringLiteral("Marker")).toInt(), marker) << "at " << i;
        EXPECT_EQ(ParagraphStyle::fromAttributes(attributes).lineSpacing, line % 3) << "at " << i;
        EXPECT_EQ(attributes.value(LigatureAttributeName).toInt(), 0);
    }
    // The text must end in a line break, as the constructor's does: otherwise indexOf() gives -1,
    // end becomes 0 and the loop starts over.
    std::vector<Range> lines() const
    {
        std::vector<Range> lines;
        const QString text = storage.string().toQString();
        for (Index start = 0; start < text.size();) {
            const Index end = text.indexOf(u'\n', start) + 1;
            lines.push_back({ start, end - start });
            start = end;
        }
        return lines;
    }
};

} // namespace

// A line's runs asked for at once are what asking run by run answers, with the same generation asked of
// the delegate and the same composed runs left behind, whether the text was composed before or not: in
// places, runs composed already stand between stretches composed anew, within a line and at its ends, and
// some of them (7, 98, 126, 266) compose equal to the stretch before them. Ranges that start and end
// within stretches (pieces of 11 characters, asked from the last) are answered alike.
TEST(ScopedTextStorageAttributes, ALinesRunsAtOnceAreItsRunsAskedOneByOne)
{
    // Positions read one by one before the comparison starts, in both storages alike; the empty
    // list composes nothing ahead.
    const std::vector<std::vector<Index>> composedFirst { {}, { 0 }, { 57 }, { 203 },
        { 3, 7, 16, 58, 61, 75, 98, 120, 121, 126, 207, 250, 266 } };
    for (const bool pieces : { false, true }) {
        for (const std::vector<Index>& indexes : composedFirst) {
            SCOPED_TRACE(testing::Message() << (pieces ? "pieces, " : "lines, ")
                                            << (indexes.size() == 1 ? indexes.front() : Index(indexes.size())));
            // New storages for each case, since reading changes what is composed and a case must
            // not start from what another left.
            PatternedStorage atOnce, oneByOne;
            for (const Index composed : indexes) {
                atOnce.storage.attributesAtIndex(composed, nullptr);
                oneByOne.storage.attributesAtIndex(composed, nullptr);
            }
            const std::vector<Range> lines = atOnce.lines();
            std::vector<Range> ranges = lines;
            if (pieces) {
                // Ranges start at multiples of 11 and are put in front of each other, so the one
                // asked first is the last of the text, {484, 2}.
                ranges.clear();
                // From the end, so that a stretch's start lies before the range, not composed yet.
                for (Index start = 0; start < atOnce.storage.length(); start += 11)
                    ranges.insert(ranges.begin(), { start, std::min<Index>(11, atOnce.storage.length() - start) });
            }
            const auto lineAt = [&lines](Index i) {
                return int(std::find_if(lines.begin(), lines.end(), [i](Range line) { return line.contains(i); })
                    - lines.begin());
            };
            for (const Range range : ranges) {
                std::vector<AttributeRun> runs;
                atOnce.storage.getAttributeRuns(range, runs);
                // The runs are held against the formula first and against the other storage below:
                // agreement of the two storages alone would miss an error they share.
                for (const AttributeRun& run : runs) {
                    for (Index i = run.range.location; i < run.range.end(); ++i)
                        PatternedStorage::expectComposed(run.attributes, i, lineAt(i));
                }
                std::vector<AttributeRun> expected;
                for (Index position = range.location; position < range.end();) {
                    Range run;
                    // The run found may begin before position and end after the range, so the
                    // expected run starts at position and is cut at the range's end.
                    const Attributes attributes = oneByOne.storage.attributesAtIndex(position, &run);
                    const Index end = std::min(run.end(), range.end());
                    expected.push_back({ { position, end - position }, attributes });
                    position = end;
                }
                ASSERT_EQ(runs.size(), expected.size()) << "range at " << range.location;
                for (std::size_t i = 0; i < runs.size(); ++i) {
                    EXPECT_EQ(runs[i].range, expected[i].range) << "range at " << range.location;
                    EXPECT_EQ(runs[i].attributes, expected[i].attributes) << "at " << runs[i].range.location;
                }
                // Compared after each range and not once at the end, so that a failure names the
                // range where the caches part.
                ASSERT_TRUE(atOnce.storage.cachedAttributes().isEqualToRunArray(oneByOne.storage.cachedAttributes()))
                    << "after the range at " << range.location;
            }
            EXPECT_EQ(atOnce.delegate.asked, oneByOne.delegate.asked);
            const Attributes bold = atOnce.storage.attributesAtIndex(22, nullptr);
            ASSERT_EQ(bold.value(FontStyleAttributeName).toInt(), FontStyleBold) << "the fixture has bold text";
            EXPECT_TRUE(bold.value(FontAttributeName).value<QFont>().bold());
        }
    }
    PatternedStorage s;
    std::vector<AttributeRun> runs;
    // The range ends one past the text and raises; an empty range is allowed and gives no runs.
    EXPECT_THROW(s.storage.getAttributeRuns({ s.storage.length() - 2, 3 }, runs), RangeException);
    s.storage.getAttributeRuns({ 5, 0 }, runs);
    EXPECT_TRUE(runs.empty());
}

// Runs composed already are handed out as they are: after a layer changed over a few lines (and the edit
// was processed), only those lines are generated and composed again.
TEST(ScopedTextStorageAttributes, RunsAtOnceComposeAgainOnlyWhatALayerChangeTouched)
{
    for (const bool scopes : { false, true }) {
        SCOPED_TRACE(scopes);
        PatternedStorage s;
        const Range whole { 0, s.storage.length() };
        std::vector<AttributeRun> runs;
        s.storage.getAttributeRuns(whole, runs);
        // A copy, which also keeps the old dictionaries alive. Their addresses can then not be
        // taken by new ones, and comparing pointers below tells old from new.
        const AttributesRunArray before = s.storage.cachedAttributes();

        const std::vector<Range> lines = s.lines();
        const Range changed = unionRange(lines[10], lines[13]);
        s.delegate.asked.clear();
        // Dropping scope attributes makes the keys generate again; dropping the paragraph style
        // must ask for styles alone.
        if (scopes)
            s.storage.invalidateAllScopesAttributesInRange(changed);
        else
            s.storage.invalidateParagraphStyleAttributeInRange(changed);
        runs.clear();
        s.storage.getAttributeRuns(whole, runs);
        ASSERT_FALSE(s.delegate.asked.empty());
        for (const auto& [key, range] : s.delegate.asked) {
            EXPECT_TRUE(scopes || key == ParagraphStyleAttributeName) << qPrintable(key);
            EXPECT_EQ(intersectionRange(range, changed), range) << "generated outside the change";
        }
        Index recomposed = 0;
        for (Index i = 0; i < whole.length; ++i) {
            // Pointers are compared, not contents: an equal dictionary at a new address still
            // counts as composed again.
            const bool same = s.storage.cachedAttributes().valueAtIndex(i) == before.valueAtIndex(i);
            recomposed += same ? 0 : 1;
            EXPECT_TRUE(same || changed.contains(i)) << "composed again at " << i;
        }
        EXPECT_GT(recomposed, 0);
    }
}

namespace {

// What the client layer holds per character: the attribute edits applied position by position, with the
// base font that every processed edit fixes over its range.
struct ClientLayerModel {
    // One dictionary per character, with no runs, so that the model cannot share a mistake about
    // joining or splitting them.
    std::vector<Attributes> positions;
    QFont font;

    void insert(Index at, Index count)
    {
        // Inserted characters get the base font alone, not the client attributes beside them.
        positions.insert(positions.begin() + at, std::size_t(count), Attributes { { FontAttributeName, font } });
    }
    void remove(Range range)
    {
        positions.erase(positions.begin() + range.location, positions.begin() + range.end());
    }
    // Puts the base font back after the edit, so that setting another font or removing the font
    // still ends with the base font, as the storage's font fixing does.
    template <typename F> void apply(Range range, F&& f)
    {
        for (Index i = range.location; i < range.end(); ++i) {
            f(positions[std::size_t(i)]);
            positions[std::size_t(i)].insert(FontAttributeName, font);
        }
    }
};

} // namespace

// Random edits of text and client attributes: the client layer holds per character what the edits put
// there, and every character's composed attributes are those of a storage given the same text and client
// attributes from scratch.
TEST(ScopedTextStorageAttributes, RandomEditsKeepTheClientLayerAndComposeAsFromScratch)
{
    PlainStorage p(QStringLiteral("hello world\nsecond line\n\tthird one\nlast"));
    ScopedTextStorage& storage = p.storage;
    ClientLayerModel model { {}, storage.font() };
    model.insert(0, storage.length());
    const QList<QPair<QString, QVariant>> values { { KernAttributeName, 1.0 }, { KernAttributeName, 2.0 },
        { ForegroundColorAttributeName, QColor(Qt::green) }, { LigatureAttributeName, 0 },
        { FontAttributeName, QFont(QStringLiteral("Serif"), 20) } };
    // The fixed seed repeats the same numbers on each run. Taking the remainder instead of a
    // library distribution keeps them the same across standard libraries.
    std::mt19937 random(32);
    // Gives 0 to n - 1 and needs n above 0, which is why 1 is added where the count may be 0.
    const auto below = [&random](Index n) { return Index(random() % std::uint32_t(n)); };
    for (int step = 0; step < 400; ++step) {
        const Index length = storage.length();
        const Index at = below(length + 1);
        // at may equal the length, which inserts at the end and leaves an empty range. Ranges hold
        // at most 8 characters and stay within the text.
        const Range range { at, below(std::min<Index>(length - at, 8) + 1) };
        // Named, not bound: lambdas below capture them (Clang 14 cannot capture structured bindings).
        const auto& entry = values[below(values.size())];
        const auto& name = entry.first;
        const auto& value = entry.second;
        switch (below(6)) {
        case 0:
        case 1: {
            const QString text = below(4) == 0 ? QStringLiteral("\nab") : QStringLiteral("x");
            storage.replaceCharactersInRange({ at, 0 }, text);
            model.insert(at, text.size());
            break;
        }
        case 2:
            // At least 4 characters stay. continue leaves the whole step, checks included, since
            // nothing changed.
            if (range.length == 0 || length - range.length < 4)
                continue;
            storage.replaceCharactersInRange(range, QString());
            model.remove(range);
            break;
        case 3:
            if (range.length == 0)
                continue;
            storage.addAttribute(name, value, range);
            model.apply(range, [&](Attributes& a) { a.insert(name, value); });
            break;
        case 4:
            if (range.length == 0)
                continue;
            storage.removeAttribute(name, range);
            model.apply(range, [&](Attributes& a) { a.remove(name); });
            break;
        case 5:
            if (range.length == 0)
                continue;
            storage.setAttributes({ { name, value } }, range);
            model.apply(range, [&](Attributes& a) { a = { { name, value } }; });
            break;
        }
        ASSERT_EQ(model.positions.size(), std::size_t(storage.length()));
        for (Index i = 0; i < storage.length(); ++i) {
            const std::shared_ptr<const Attributes>& client = storage.extraAttributes().valueAtIndex(i);
            ASSERT_TRUE(client) << "step " << step << " at " << i;
            ASSERT_EQ(*client, model.positions[std::size_t(i)]) << "step " << step << " at " << i;
        }
        // The comparison from scratch runs at steps 19, 39 and so on, unless that step changed
        // nothing and was left above.
        if (step % 20 != 19)
            continue;
        RecordingDelegate scratchDelegate;
        ScopedTextStorage scratch;
        scratch.setDelegate(&scratchDelegate);
        scratch.replaceCharactersInRange({ 0, 0 }, storage.string().substringWithRange({ 0, storage.length() }));
        scratch.beginEditing();
        for (Index i = 0; i < scratch.length(); ++i)
            scratch.setAttributes(model.positions[std::size_t(i)], { i, 1 });
        scratch.endEditing();
        for (Index i = 0; i < storage.length(); ++i)
            ASSERT_EQ(storage.attributesAtIndex(i, nullptr), scratch.attributesAtIndex(i, nullptr))
                << "step " << step << " at " << i;
    }
}

// A letter typed inside a run of equal attributes takes them without a new dictionary: the client layer
// and the composed attributes keep the ones they held, and the layout hears of the edit alone (at a line's
// start also of the new character's attributes, which nothing composed before).
TEST(ScopedTextStorageAttributes, ALetterTypedInsideARunTakesItsAttributesAsTheyAre)
{
    PlainStorage p(QStringLiteral("first line\nsecond line\nthird line\n"));
    ScopedTextStorage& storage = p.storage;
    // Addresses of the dictionaries in use: the client run, and the composed run of the third
    // line, which starts at 23. The letters below all go in before it.
    const Attributes* client = storage.extraAttributes().valueAtIndex(14).get();
    const Attributes* composed = storage.cachedAttributes().valueAtIndex(30).get();
    const Attributes before = storage.attributesAtIndex(14, nullptr);
    struct Case {
        Index at;
        bool lineStart;
    };
    // The letters stay in the text, so later cases count in the text as grown: with three letters
    // in, 22 is inside the second line, whose line break has moved from 22 to 25.
    for (const Case c : { Case { 14, false }, Case { 15, false }, Case { 11, true }, Case { 22, false } }) {
        SCOPED_TRACE(c.at);
        p.delegate.clear();
        storage.replaceCharactersInRange({ c.at, 0 }, QStringLiteral("a"));
        ASSERT_EQ(p.delegate.processed.size(), c.lineStart ? 2u : 1u);
        EXPECT_EQ(p.delegate.processed[0].charRange, Range(c.at, 1));
        EXPECT_EQ(p.delegate.processed[0].attrsRange, Range(c.at, 1));
        EXPECT_EQ(p.delegate.processed[0].change, 1);
        if (c.lineStart) {
            // The second report is about attributes alone: it has no valid character range and no
            // change of length.
            EXPECT_FALSE(p.delegate.processed[1].charRange.isValid());
            EXPECT_EQ(p.delegate.processed[1].attrsRange, Range(c.at, 1));
            EXPECT_EQ(p.delegate.processed[1].change, 0);
        }
        EXPECT_TRUE(p.delegate.redisplayed.empty());
        Range run;
        EXPECT_EQ(storage.extraAttributes().valueAtIndex(c.at, &run).get(), client);
        // The client layer is still one run over the whole text; the letter did not split it.
        EXPECT_EQ(run, Range(0, storage.length()));
        EXPECT_EQ(storage.attributesAtIndex(c.at, nullptr), before);
        // The last letter of the third line, beyond the edits, still has the composed dictionary
        // that line had at the start.
        EXPECT_EQ(storage.cachedAttributes().valueAtIndex(storage.length() - 2).get(), composed);
    }
}

// Scope attributes generated again as equal dictionaries at new addresses compose to the dictionary they
// composed to before; different ones compose anew.
TEST(ScopedTextStorageAttributes, LayersGeneratedAgainAsEqualDictionariesComposeAsBefore)
{
    ColouredStorage s;
    s.delegate.perKey[Syntax] = { { ForegroundColorAttributeName, QColor(Qt::blue) } };
    const Range whole { 0, s.storage.length() };
    s.storage.generateCachedAttributesInRange(whole);
    const Attributes* composed = s.storage.cachedAttributes().valueAtIndex(2).get();
    const Attributes* generated = s.storage.scopesInfoForKey(Syntax)->scopesAttributes().valueAtIndex(2).get();

    s.storage.invalidateAllScopesAttributesInRange(whole);
    s.storage.generateCachedAttributesInRange(whole);
    // Shows that the layer really was generated again; otherwise the next check would prove
    // nothing.
    ASSERT_NE(s.storage.scopesInfoForKey(Syntax)->scopesAttributes().valueAtIndex(2).get(), generated);
    EXPECT_EQ(s.storage.cachedAttributes().valueAtIndex(2).get(), composed);

    s.delegate.perKey[Syntax] = { { ForegroundColorAttributeName, QColor(Qt::red) } };
    s.storage.invalidateAllScopesAttributesInRange(whole);
    s.storage.generateCachedAttributesInRange(whole);
    EXPECT_EQ(s.storage.attributesAtIndex(2, nullptr).value(ForegroundColorAttributeName).value<QColor>(),
        QColor(Qt::red));
}

// A walk over the whole of a large text leaves the composed attributes only around where it ended, and
// what was dropped composes again as it was, by position and run by run.
TEST(ScopedTextStorageAttributes, TheComposedCacheOfALargeTextKeepsABandAroundTheLastComposed)
{
    // A key whose colour changes at every character.
    struct AlternatingDelegate : RecordingDelegate {
        void scopedTextStorageSetScopesAttributes(ScopedTextStorage&, AttributesRunArray& attributes, const QString&,
            Range range, const Scopes&, Range) override
        {
            // Single-character runs from two shared dictionaries, red at even and blue at odd
            // positions. The pairs give length and value and are laid down one after another from
            // the start of the range.
            std::vector<std::pair<Index, std::shared_ptr<const Attributes>>> values;
            for (Index i = range.location; i < range.end(); ++i)
                values.push_back({ 1, i % 2 ? blue : red });
            attributes.setValues(range.location, values);
        }
        const std::shared_ptr<const Attributes> red
            = std::make_shared<const Attributes>(Attributes { { ForegroundColorAttributeName, QColor(Qt::red) } });
        const std::shared_ptr<const Attributes> blue
            = std::make_shared<const Attributes>(Attributes { { ForegroundColorAttributeName, QColor(Qt::blue) } });
    };
    const Index size = 300000;
    InstalledParser<DigitsParser> parser;
    AlternatingDelegate delegate;
    ScopedTextStorage storage;
    storage.replaceCharactersInRange({ 0, 0 }, QString(size, u'x'));
    storage.setDelegate(&delegate);
    storage.addScopesForKey(
        Syntax, QStringLiteral("source.c"), { { ForegroundColorAttributeName, 1 } }, ScopesOption::LineHoles, {});
    storage.resolveHolesInRange({ 0, size }, nullptr);
    const auto colourAt = [](Index i) { return i % 2 ? QColor(Qt::blue) : QColor(Qt::red); };

    storage.generateCachedAttributesInRange({ 0, size });
    const AttributesRunArray& cache = storage.cachedAttributes();
    // Each character is its own run, so a complete cache would hold 300000 runs; fewer than 100000
    // shows that parts were dropped.
    EXPECT_LT(cache.runCount(), size / 3);
    // What is kept lies around the part composed last, here the end of the text, and the start is
    // gone.
    EXPECT_TRUE(cache.valueAtIndex(size - 1));
    EXPECT_FALSE(cache.valueAtIndex(0));
    // The key's own layer, generated window by window, keeps a band too.
    const AttributesRunArray& layer = storage.scopesInfoForKey(Syntax)->scopesAttributes();
    EXPECT_LT(layer.runCount(), size / 2);
    EXPECT_TRUE(layer.valueAtIndex(size - 1));
    EXPECT_FALSE(layer.valueAtIndex(0));

    // The reads jump between the ends and the middle, across parts that were dropped and have to
    // be generated again.
    for (const Index i : { Index(0), Index(1), size / 2, size / 2 + 1, size - 2, size - 1 }) {
        SCOPED_TRACE(i);
        Range run;
        EXPECT_EQ(storage.attributesAtIndex(i, &run).value(ForegroundColorAttributeName).value<QColor>(), colourAt(i));
        EXPECT_EQ(run, Range(i, 1));
    }
    std::vector<AttributeRun> runs;
    // All 300000 runs are handed out although the cache ends with fewer than a third of them, so
    // the answer must not rest on what is still cached.
    storage.getAttributeRuns({ 0, size }, runs);
    ASSERT_EQ(Index(runs.size()), size);
    for (Index i = 0; i < size; ++i) {
        const AttributeRun& r = runs[std::size_t(i)];
        ASSERT_EQ(r.range, Range(i, 1)) << i;
        ASSERT_EQ(r.attributes.value(ForegroundColorAttributeName).value<QColor>(), colourAt(i)) << i;
    }
    EXPECT_LT(storage.cachedAttributes().runCount(), size / 3);
}

// In a large text, background parses (here in pieces) colour only where the key's layer holds attributes
// (around what was read last); the rest is coloured on the main thread when it is read, as it would have been.
TEST(ScopedTextStorageAttributes, BackgroundParsesOfALargeTextColourOnlyWhereTheLayerHoldsAttributes)
{
    // Paints red wherever it is asked and notes the ranges asked for off the main thread. The
    // mutex covers inBackground, which background calls append to and the test reads; red is fixed
    // at construction and needs none.
    struct ThreadNotingDelegate : RecordingDelegate {
        std::mutex lock;
        std::vector<Range> inBackground;
        void scopedTextStorageSetScopesAttributes(ScopedTextStorage&, AttributesRunArray& attributes, const QString&,
            Range range, const Scopes&, Range) override
        {
            if (!isMainThread()) {
                std::lock_guard guard(lock);
                inBackground.push_back(range);
            }
            attributes.setValue(red, range);
        }
        const std::shared_ptr<const Attributes> red
            = std::make_shared<const Attributes>(Attributes { { ForegroundColorAttributeName, QColor(Qt::red) } });
    };
    const Index size = 300000;
    const Index shown = 150000;
    InstalledParser<DigitsParser> parser;
    ThreadNotingDelegate delegate;
    ScopedTextStorage storage;
    QString text;
    while (text.size() < size)
        text += QStringLiteral("ab 12\n");
    storage.replaceCharactersInRange({ 0, 0 }, text.left(size));
    storage.setDelegate(&delegate);
    storage.addScopesForKey(Syntax, QStringLiteral("source.c"), { { ForegroundColorAttributeName, 1 } }, 0, {});
    // Shown before anything is parsed: the layer holds (empty) attributes around there only.
    storage.attributesAtIndex(shown, nullptr);
    storage.setResolvesHolesInBackground(true);
    storage.resolveHolesInBackground();
    // Keeps processing events until the first hole lies at or past the end of the text, which
    // means none is left. The checks below need the background parse finished.
    ASSERT_TRUE(processEventsUntil([&] { return storage.firstHoleLocation() >= storage.length(); }));

    {
        std::lock_guard guard(delegate.lock);
        ASSERT_FALSE(delegate.inBackground.empty());
        for (const Range r : delegate.inBackground) {
            // shown was the one place read before the parse, so the layer holds attributes near
            // it; 1000 characters either way is the margin allowed in a text of 300000.
            EXPECT_GE(r.location, shown - 1000);
            EXPECT_LE(r.end(), shown + 1000);
        }
    }
    // 0 and size - 1 were not coloured in the background, so reading them makes the delegate
    // colour them now.
    for (const Index i : { Index(0), shown, size - 1 }) {
        SCOPED_TRACE(i);
        EXPECT_EQ(storage.attributesAtIndex(i, nullptr).value(ForegroundColorAttributeName).value<QColor>(),
            QColor(Qt::red));
    }
}

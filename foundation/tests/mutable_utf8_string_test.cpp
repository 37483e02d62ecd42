/*
 * Checks a string that stores UTF-8 but is addressed in UTF-16 units, together with the offset map
 * that links the two. After an edit, `entries` of the string is compared with `freshEntries`, a
 * map built anew from the same bytes, so a badly patched map shows even when the text is right.
 * The random tests apply each edit to a QString mirror as well; both sides must stay in step, as
 * later positions are drawn from the mirror's length. Other tests cover copies that share bytes
 * and ranges that must be refused.
 */
#include "foundation/mutable_utf8_string.h"

#include <QByteArrayView>

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace qv {
namespace {

// Copies the entries out of the span, so that maps can be compared by value after the string they
// came from is gone.
std::vector<Index> entries(const UTF8String& s)
{
    auto map = s.offsetMap();
    return { map.begin(), map.end() };
}

std::vector<Index> freshEntries(const UTF8String& s)
{
    // Going through plain bytes carries nothing over from the edited string's own map. The
    // temporary lives until the full expression ends, by which time its entries have been copied.
    return entries(UTF8String::fromUtf8(s.utf8()));
}

TEST(MutableUTF8String, CopiesShareBytesUntilOneSideWrites)
{
    MutableUTF8String owner(QStringLiteral("xyz"));
    const MutableUTF8String first = owner;
    const UTF8String second = owner.mutableUTF8StringCopy();
    // Equal pointers, not just equal text, show that neither way of copying has duplicated the
    // bytes yet.
    EXPECT_EQ(first.bytes(), owner.bytes());
    EXPECT_EQ(second.bytes(), owner.bytes());

    // The one-byte x gives way to a two-byte character, so the owner must move to bytes of its
    // own. Both copies go on sharing the old ones.
    owner.replaceCharactersInRange({ 0, 1 }, QStringView(u"\u00E9"));
    EXPECT_EQ(owner.characterAt(0), 0x00E9);
    EXPECT_EQ(first.characterAt(0), u'x');
    EXPECT_EQ(second.characterAt(0), u'x');
    EXPECT_EQ(first.bytes(), second.bytes()) << "the copies still share the old bytes";
    EXPECT_NE(owner.bytes(), first.bytes());
}

TEST(MutableUTF8String, EditingACopyLeavesOwnerAndOtherCopies)
{
    MutableUTF8String owner(QStringLiteral("shared text"));
    MutableUTF8String a = owner;
    const MutableUTF8String b = owner;
    a.appendString(QStringView(u"!"));
    EXPECT_EQ(a, QStringView(u"shared text!"));
    EXPECT_EQ(owner, QStringView(u"shared text"));
    EXPECT_EQ(b, QStringView(u"shared text"));
    // Only `a` was written to, so the owner and `b` must still share. A detach on the wrong side
    // would leave the texts right but fail here.
    EXPECT_TRUE(owner.isSharedWith(b));
}

// Texts of several megabytes take their copies in memory advised differently from small ones; a copy
// still holds the text, and both sides grow and edit on their own.
TEST(MutableUTF8String, LargeCopiesKeepTheirTextAndGrowApart)
{
    QString text;
    // 6 << 20 is 6,291,456 UTF-16 units. Each line holds one two-byte character, so the UTF-8 form
    // is longer still and its map has an entry per line.
    text.reserve(6 << 20);
    while (text.size() < (6 << 20))
        text += QStringLiteral("line of text \u00E9\n");
    MutableUTF8String owner(text);
    MutableUTF8String copy = owner;
    owner.appendString(QStringView(u"end"));
    // Inserting five units at the front shifts each map entry of the copy by 5. The append that
    // follows then makes it outgrow its storage, and the map must survive both.
    copy.insertString(QStringView(u"start"), 0);
    copy.appendString(QString(3 << 20, QLatin1Char('x')));
    EXPECT_EQ(owner.toQString(), text + QStringLiteral("end"));
    EXPECT_EQ(copy.toQString(), QStringLiteral("start") + text + QString(3 << 20, QLatin1Char('x')));
    EXPECT_EQ(entries(copy), freshEntries(copy));
}

TEST(MutableUTF8String, ReplacingWithItselfReadsTheOldText)
{
    MutableUTF8String s(QStringLiteral("ab\u00E9"));
    s.replaceCharactersInRange({ 1, 0 }, s);
    EXPECT_EQ(s, QStringView(u"aab\u00E9b\u00E9"));
    EXPECT_EQ(entries(s), freshEntries(s));
}

TEST(MutableUTF8String, ReplacementPatchesTheMap)
{
    struct Case {
        const char* name;
        QString text;
        Range range;
        QString replacement;
        QString result;
        // In these cases the map holds the UTF-16 index of a character once for each byte beyond
        // its first. A two-byte character at 1 gives { 1 }, a three-byte one gives { 1, 1 }, and
        // plain ASCII gives none. In the last case a one-unit range becomes three units, so the
        // entries 1 and 3 move to 3 and 5.
        std::vector<Index> map;
    } cases[] = {
        { "ascii for euro", QStringLiteral("x\u20ACy"), { 1, 1 }, QStringLiteral("z"), QStringLiteral("xzy"), {} },
        { "e-acute for euro", QStringLiteral("x\u20ACy"), { 1, 1 }, QStringLiteral("\u00E9"),
            QStringLiteral("x\u00E9y"), { 1 } },
        { "insert into ascii", QStringLiteral("abc"), { 1, 0 }, QStringLiteral("\u4E2D"), QStringLiteral("a\u4E2Dbc"),
            { 1, 1 } },
        { "delete all non-ascii", QStringLiteral("\u00E9a\u00E9"), { 0, 3 }, QString(), QString(), {} },
        { "shift later entries", QStringLiteral("a\u00E9b\u00E9"), { 0, 1 }, QStringLiteral("xyz"),
            QStringLiteral("xyz\u00E9b\u00E9"), { 3, 5 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MutableUTF8String s(c.text);
        // Builds the map before the edit, so that there is one to patch. Otherwise it might first
        // be built from the finished text, and the patching would go untested.
        s.makeMap();
        s.replaceCharactersInRange(c.range, c.replacement);
        EXPECT_EQ(s, c.result);
        EXPECT_EQ(s.toQString(), c.result);
        EXPECT_EQ(entries(s), c.map);
    }
}

TEST(MutableUTF8String, RandomEditsKeepThePatchedMapEqualToAFreshOne)
{
    // Characters of one, two, three and four bytes, the last also being two UTF-16 units, so edits
    // change both lengths by differing amounts.
    const QString alphabet[] = { QStringLiteral("a"), QStringLiteral("\u00E9"), QStringLiteral("\u4E2D"),
        QString::fromUcs4(U"\U0001F600"), QStringLiteral("\n"), QStringLiteral("xyz") };
    std::mt19937 random(1234);
    MutableUTF8String s(QStringLiteral("start \u00E9 text"));
    QString mirror = s.toQString();
    // Captures the mirror by reference and so judges positions in the current text. A position
    // before a low surrogate moves back by one; the start and the end pass unchanged.
    auto boundary = [&](Index at) {
        // Never between the surrogates of a pair.
        if (at > 0 && at < mirror.size() && mirror.at(at).isLowSurrogate())
            --at;
        return at;
    };
    for (int i = 0; i < 10000; ++i) {
        const Index a = boundary(Index(random() % (mirror.size() + 1)));
        // The range is at most 7 units long and stops at the end of the text. As `a` is already a
        // boundary, stepping back from a later position cannot go below it, so b - a is never
        // negative.
        const Index b = boundary(a + Index(random() % std::min<Index>(8, mirror.size() - a + 1)));
        QString replacement;
        for (unsigned n = random() % 4; n > 0; --n)
            replacement += alphabet[random() % std::size(alphabet)];
        // Asking for the map only now and then lets edits meet both a map just requested and one
        // carried through earlier edits.
        if (i % 7 == 0)
            s.makeMap();
        s.replaceCharactersInRange({ a, b - a }, replacement);
        mirror.replace(a, b - a, replacement);
        ASSERT_EQ(s.length(), mirror.size());
        // Comparing the text and rebuilding the map cost time in proportion to the text, so they
        // run on every 97th edit and once after the loop. The length is checked each time.
        if (i % 97 == 0) {
            ASSERT_EQ(s.toQString(), mirror) << "edit " << i;
            ASSERT_EQ(entries(s), freshEntries(s)) << "edit " << i;
        }
    }
    EXPECT_EQ(s.toQString(), mirror);
    EXPECT_EQ(entries(s), freshEntries(s));
}

// The text with each lone surrogate half as U+FFFD.
QString withReplacedHalves(QString text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A high half needs a low one right after it, a low half needs a high one right before it,
        // and other units count as paired. Replacing during the loop is harmless: a high half is
        // replaced only when no low half follows, so no later test misses it.
        const bool paired = text.at(i).isHighSurrogate() ? i + 1 < text.size() && text.at(i + 1).isLowSurrogate()
            : text.at(i).isLowSurrogate()                ? i > 0 && text.at(i - 1).isHighSurrogate()
                                                         : true;
        if (!paired)
            text[i] = QChar::ReplacementCharacter;
    }
    return text;
}

TEST(MutableUTF8String, EditsThatSplitSurrogatePairsStayUTF8)
{
    // Edits at any UTF-16 offset, also between the halves of an emoji: each half left alone becomes
    // U+FFFD, one unit as it was, so lengths stay those of the UTF-16 text.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    // Besides whole characters, the pieces include the high and the low half of the emoji alone,
    // so replacements can themselves hold broken pairs.
    const QString alphabet[]
        = { QStringLiteral("a"), QStringLiteral("\u00E9"), emoji, emoji.left(1), emoji.mid(1), QStringLiteral("\n") };
    std::mt19937 random(4321);
    MutableUTF8String s(emoji + QStringLiteral("x") + emoji + emoji);
    QString mirror = s.toQString();
    for (int i = 0; i < 5000; ++i) {
        const Index a = Index(random() % (mirror.size() + 1));
        // Unlike in the previous test, the ends are not moved to character boundaries, so a range
        // may begin or end inside a pair.
        const Index b = a + Index(random() % std::min<Index>(5, mirror.size() - a + 1));
        QString replacement;
        for (unsigned n = random() % 3; n > 0; --n)
            replacement += alphabet[random() % std::size(alphabet)];
        // Rotates through the three kinds of replacement: UTF-16 text, a single byte and a UTF-8
        // string. An empty range leaves nothing to overwrite, so the single-byte turn then uses
        // the UTF-8 form.
        if (i % 3 == 0) {
            s.replaceCharactersInRange({ a, b - a }, replacement);
        } else if (i % 3 == 1 && b > a) {
            // Overwriting keeps the UTF-16 length, so the mirror receives one dash per unit of the
            // range, not per character.
            replacement = QString(b - a, u'-');
            s.replaceCharactersInRange({ a, b - a }, '-');
        } else {
            s.replaceCharactersInRange({ a, b - a }, UTF8String(replacement));
        }
        // Each part is repaired before joining. Repairing the joined text would let a high half at
        // the end of one part pair up with a low half at the start of the next, which the string
        // does not do.
        mirror
            = withReplacedHalves(mirror.left(a)) + withReplacedHalves(replacement) + withReplacedHalves(mirror.mid(b));
        ASSERT_EQ(s.length(), mirror.size()) << "edit " << i;
        // Surrogates have no valid UTF-8 encoding, so a half written out as it is would fail here
        // even with the right length.
        ASSERT_TRUE(QByteArrayView(s.bytes(), s.utf8Length()).isValidUtf8()) << "edit " << i;
        ASSERT_EQ(s.toQString(), mirror) << "edit " << i;
        // Both sides have equal length and are therefore cut back to 4 units in the same round,
        // which keeps the text short and pairs frequent. The cut may split a pair, so the mirror
        // is repaired again.
        if (mirror.size() > 40)
            mirror = withReplacedHalves(mirror.left(4));
        if (s.length() > 40)
            s.deleteCharactersInRange({ 4, s.length() - 4 });
        ASSERT_EQ(s.toQString(), mirror) << "edit " << i;
    }
    EXPECT_EQ(entries(s), freshEntries(s));
    // Building a string from UTF-16 text follows the same rule as editing: a lone half becomes
    // U+FFFD.
    EXPECT_EQ(UTF8String(emoji.left(1) + QStringLiteral("a")).toQString(), QStringLiteral("\uFFFDa"));
}

TEST(MutableUTF8String, OverwritingWithOneByteKeepsOffsets)
{
    MutableUTF8String s(QStringLiteral("x\u20ACy\u00E9z"));
    const Index zBefore = s.utf8Offset(4);
    Index hint = -1;
    s.replaceCharactersInRange({ 1, 1 }, ' ', &hint);
    EXPECT_EQ(hint, 0);
    EXPECT_EQ(s.length(), 5);
    EXPECT_EQ(s.toQString(), QStringLiteral("x y\u00E9z"));
    EXPECT_EQ(s.utf8Offset(4), zBefore - 2);
    EXPECT_EQ(entries(s), freshEntries(s));

    s.replaceCharactersInRange({ 4, 1 }, '-', &hint);
    EXPECT_EQ(hint, 1);
    EXPECT_EQ(s.toQString(), QStringLiteral("x y\u00E9-"));
    // A lone byte above the ASCII range is not valid UTF-8, so it is refused as a fill character.
    // The range below ends at 6, past the 5 units of the text.
    EXPECT_THROW(s.replaceCharactersInRange({ 0, 1 }, '\xE9'), std::invalid_argument);
    EXPECT_THROW(s.replaceCharactersInRange({ 4, 2 }, ' '), RangeException);
}

TEST(MutableUTF8String, ReplacesCharactersAndOccurrencesInARange)
{
    MutableUTF8String s(QStringLiteral("a b c"));
    s.replaceCharacter(' ', '-', { 0, 5 });
    EXPECT_EQ(s, QStringView(u"a-b-c"));
    MutableUTF8String t(QStringLiteral("a b c"));
    // The range is a location and a length: 2 to 5 covers "b c", so the first space stays.
    t.replaceCharacter(' ', '-', { 2, 3 });
    EXPECT_EQ(t, QStringView(u"a b-c"));

    MutableUTF8String u(QStringLiteral("\u00E9ab\u00E9ab ab"));
    // The first 6 units hold two occurrences; the third lies outside and stays. The replacement
    // contains the searched text itself, and it must not be found again. Each replacement also
    // adds 2 units, so the second occurrence moves from 4 to 6 and must still count as inside the
    // range.
    u.replaceOccurrencesOfString(UTF8String(QStringLiteral("ab")), UTF8String(QStringLiteral("<ab>")), { 0, 6 });
    EXPECT_EQ(u.toQString(), QStringLiteral("\u00E9<ab>\u00E9<ab> ab"));
    EXPECT_EQ(entries(u), freshEntries(u));
}

TEST(MutableUTF8String, EditsRejectRangesOutsideTheText)
{
    MutableUTF8String s(QStringLiteral("abc"));
    // The range starts inside the text but ends at 4, one past its length of 3. The insertion
    // below names a position past the end, and neither refused edit may leave a trace in the text.
    EXPECT_THROW(s.replaceCharactersInRange({ 2, 2 }, QStringView(u"x")), RangeException);
    EXPECT_THROW(s.insertString(QStringView(u"x"), 4), RangeException);
    EXPECT_EQ(s, QStringView(u"abc"));
}

} // namespace
} // namespace qv

/*
 * Checks how scopes over a text and the items of a colour theme become attributes such as colours,
 * backgrounds and font styles. Each test writes a small theme, opens a controller on it, lays out
 * scopes by hand or by parsing, and lets the colorer write to a run array or an attributed string.
 * Text and scopes have separate ranges of equal length, so a position in one may be shifted
 * against the other. Several tests compare a long range with the same positions coloured one by
 * one, because long ranges are worked through in stretches whose styles are shared.
 */
#include "foundation/color_extensions.h"
#include "platform/property_list.h"
#include "platform/text/attributed_string.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "preferences/syntax_colorer.h"
#include "syntax/grammar/tests/grammar_test_support.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scopes.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// An empty scope gives the item without a "scope" key, which holds the base colours of the theme.
// The others apply where their selector matches.
QVariantMap item(const QString& scope, const QVariantMap& settings)
{
    QVariantMap item { { "name", scope.isEmpty() ? QStringLiteral("Global") : scope }, { "settings", settings } };
    if (!scope.isEmpty())
        item.insert("scope", scope);
    return item;
}

struct ScopeSpec {
    QString path; // "source.c string.quoted": the last name is the scope's, the others its ancestors
    Range range;
};

std::unique_ptr<Scopes> makeScopes(const QList<ScopeSpec>& specs)
{
    auto scopes = std::make_unique<Scopes>();
    scopes->beginEditing();
    for (const ScopeSpec& spec : specs) {
        ScopeNameList names;
        for (const QString& part : spec.path.split(u' '))
            names.append(ScopeName::scopeNameWithString(part));
        // Taking the last name off leaves the ancestors in the list, outermost first. "source.c
        // string" thus makes the scope "string" with the one ancestor "source.c".
        const ScopeName* name = names.takeLast();
        scopes->addScope(Scope::scopeWithName(name, spec.range, names));
    }
    scopes->endEditing();
    return scopes;
}

class SyntaxColorerTest : public ::testing::Test {
protected:
    SyntaxColorerTest()
        : defaults(dir.filePath("UserDefaults.plist"))
    {
        // Only the two folders are created below. The two files named here are not written, so the
        // theme used is the one a test puts in the theme folder.
        locations = { dir.filePath("Themes"), dir.filePath("shipped"), dir.filePath("shipped/Default.tmTheme"),
            dir.filePath("shipped/DefaultThemeItems.plist") };
        QDir().mkpath(locations.themeDirectory);
        QDir().mkpath(locations.bundledThemeDirectory);
        // "T" is the name controllerWith gives its theme, which is how the controller comes to
        // select it. With separate themes off, this one setting decides.
        defaults.registerDefaults({ { "ColorTheme", "T" }, { "UseSeparateColorThemes", false } });
    }

    std::unique_ptr<ColorController> controllerWith(const QVariantList& items)
    {
        const QVariantMap theme { { "name", "T" }, { "uuid", "U-1" }, { "settings", items } };
        // The theme file is written before the controller is made, so the controller finds it on
        // opening.
        EXPECT_TRUE(PropertyList::writeFile(theme, locations.themeDirectory + "/T.tmTheme"));
        return std::make_unique<ColorController>(defaults, locations);
    }

    // Stands first because the defaults are built from its path, and it is destroyed last, after
    // the defaults.
    QTemporaryDir dir;
    UserDefaults defaults;
    ColorController::Locations locations;
};

// Gives an invalid colour when the position has no attributes or the key is missing, so a missing
// colour fails a comparison with a real one instead of crashing.
QColor colorAt(const AttributesRunArray& runs, Index index, const QString& key = ForegroundColorAttributeName)
{
    const auto attributes = runs.valueAtIndex(index);
    return attributes ? attributes->value(key).value<QColor>() : QColor();
}

TEST_F(SyntaxColorerTest, RunArrayLayersColoursByRankAndTheLaterItemWinsTies)
{
    // Colours with eight digits have their alpha last: "#0000FF80" is blue with alpha 0x80, and
    // "#00000000" is fully transparent. The two "string" items have the same selector, which makes
    // the tie in which the later one, green, has to win.
    const auto colors = controllerWith({ item({}, { { "foreground", "#FFFFFF" } }),
        item("source", { { "foreground", "#112233" } }), item("string", { { "foreground", "#FF0000" } }),
        item("string", { { "foreground", "#00FF00" } }), item("comment", { { "foreground", "#0000FF80" } }),
        item("keyword", { { "foreground", "#00000000" } }), item("constant", { { "background", "#00FF0080" } }),
        item("storage", { { "fontStyle", "bold underline" } }) });
    // With the text shifted by 5, "string" covers text 5 to 8, "comment" 9 to 12, "keyword" 13 to
    // 16, "constant" 17 and 18, and "storage" 19 and 20. From 21 to 24 there is "source" alone.
    const auto scopes
        = makeScopes({ { "source.c", { 0, 20 } }, { "source.c string", { 0, 4 } }, { "source.c comment", { 4, 4 } },
            { "source.c keyword", { 8, 4 } }, { "source.c constant", { 12, 2 } }, { "source.c storage", { 14, 2 } } });

    AttributesRunArray runs;
    // The old attribute reaches beyond both ends of the coloured range, so that clearing too much
    // or too little shows.
    runs.setValue(std::make_shared<const Attributes>(Attributes { { "Old", 1 } }), { 0, 30 });
    // Text positions 5..24 show scopes 0..19.
    SyntaxColorer::addAttributesToRunArray(runs, { 5, 20 }, scopes.get(), { 0, 20 }, true, *colors);

    EXPECT_EQ(colorAt(runs, 5), QColor(0, 255, 0)); // equal ranks: the later item
    EXPECT_EQ(runs.valueAtIndex(5)->value(ThemeForegroundSelectorAttributeName), "string");
    // Position 24 has only "source" beneath it, so its rank must be lower than that of the nested
    // "string".
    EXPECT_GT(runs.valueAtIndex(5)->value(ThemeForegroundRankAttributeName).toInt(),
        runs.valueAtIndex(24)->value(ThemeForegroundRankAttributeName).toInt());
    // Translucent blue over "source" below it.
    EXPECT_EQ(colorAt(runs, 9),
        ColorExtensions::blendWithColorUsingOverCompositing(QColor(0x11, 0x22, 0x33), QColor(0, 0, 255, 0x80)));
    EXPECT_EQ(colorAt(runs, 13), QColor(0x11, 0x22, 0x33)); // transparent: the colour below shows
    EXPECT_EQ(runs.valueAtIndex(13)->value(ThemeForegroundSelectorAttributeName), "source");
    EXPECT_EQ(colorAt(runs, 17, BackgroundColorAttributeName), QColor(0, 255, 0, 0x80)); // stays translucent
    EXPECT_FALSE(runs.valueAtIndex(17)->contains(FontStyleAttributeName));
    EXPECT_EQ(runs.valueAtIndex(19)->value(FontStyleAttributeName), FontStyleBold | FontStyleUnderline);
    EXPECT_FALSE(runs.valueAtIndex(24)->contains("Old")); // the range was reset
    EXPECT_TRUE(runs.valueAtIndex(25)->contains("Old")); // outside it nothing changed
    EXPECT_TRUE(runs.valueAtIndex(4)->contains("Old"));

    AttributesRunArray untouched = runs;
    // An empty range and missing scopes both leave the array as it is; not even the reset of old
    // attributes takes place.
    SyntaxColorer::addAttributesToRunArray(runs, { 5, 0 }, scopes.get(), { 0, 0 }, true, *colors);
    SyntaxColorer::addAttributesToRunArray(
        runs, { 5, 20 }, static_cast<const Scopes*>(nullptr), { 0, 20 }, true, *colors);
    EXPECT_TRUE(runs.isEqualToRunArray(untouched));
}

TEST_F(SyntaxColorerTest, RunArrayTranslucentColoursOverNothing)
{
    // No item matches "source" here, so the translucent blue has no scope colour below it and is
    // blended with the base white. The background has no base to blend with and keeps its alpha.
    const auto colors = controllerWith({ item({}, { { "foreground", "#FFFFFF" } }),
        item("comment", { { "foreground", "#0000FF80" }, { "background", "#FF000040" } }),
        item("string", { { "background", "#00FF00" } }) });
    const auto scopes = makeScopes({ { "source.c", { 0, 6 } }, { "source.c comment", { 0, 3 } } });
    AttributesRunArray runs;
    SyntaxColorer::addAttributesToRunArray(runs, { 0, 6 }, scopes.get(), { 0, 6 }, false, *colors);
    EXPECT_EQ(colorAt(runs, 0),
        ColorExtensions::blendWithColorUsingOverCompositing(QColor(255, 255, 255), QColor(0, 0, 255, 0x80)));
    EXPECT_EQ(colorAt(runs, 0, BackgroundColorAttributeName), QColor(255, 0, 0, 0x40));
    // Whether the base foreground is written depends on the whole range: position 4 gets it
    // because "comment" matched at 0 to 2. The second half of the test has no such match anywhere
    // and writes none.
    EXPECT_EQ(colorAt(runs, 4), QColor(255, 255, 255)); // a foreground item matched in the range: the base
    // The call asked for no theme information, so the selector is not recorded.
    EXPECT_FALSE(runs.valueAtIndex(0)->contains(ThemeForegroundSelectorAttributeName));

    // No foreground item matches anywhere: no foreground attribute at all.
    const auto plain = makeScopes({ { "source.c", { 0, 6 } }, { "source.c string", { 0, 3 } } });
    AttributesRunArray other;
    SyntaxColorer::addAttributesToRunArray(other, { 0, 6 }, plain.get(), { 0, 6 }, false, *colors);
    for (Index i = 0; i < 6; ++i)
        EXPECT_FALSE(other.valueAtIndex(i)->contains(ForegroundColorAttributeName)) << i;
    EXPECT_EQ(colorAt(other, 1, BackgroundColorAttributeName), QColor(0, 255, 0));
}

// A large range is coloured a stretch at a time; the result is the one of a single pass: a scope across a
// stretch's edge is one run, and a foreground item matched only late in the range still gives the text
// before it the base foreground.
TEST_F(SyntaxColorerTest, LargeRangesColourAsOnePass)
{
    const auto colors = controllerWith({ item({}, { { "foreground", "#FFFFFF" } }),
        item("string", { { "background", "#00FF00" } }), item("comment", { { "foreground", "#0000FF" } }) });
    // The scopes lie far apart: "string" covers 60000 to 69999 and "comment" 250000 to 250009. The
    // one foreground match therefore comes long after the first text has been styled.
    constexpr Index Length = 300000;
    const auto scopes = makeScopes({ { "source.c", { 0, Length } }, { "source.c string", { 60000, 10000 } },
        { "source.c comment", { 250000, 10 } } });
    AttributesRunArray runs;
    SyntaxColorer::addAttributesToRunArray(runs, { 0, Length }, scopes.get(), { 0, Length }, false, *colors);

    EXPECT_EQ(colorAt(runs, 0), QColor(255, 255, 255));
    EXPECT_EQ(colorAt(runs, 65536), QColor(255, 255, 255));
    Range run;
    // Asks for the run around a position in the middle of "string". It has to come back whole,
    // with its start at 60000, and not cut where a stretch ended.
    runs.valueAtIndex(65536, &run);
    EXPECT_EQ(run, (Range { 60000, 10000 }));
    EXPECT_EQ(colorAt(runs, 65536, BackgroundColorAttributeName), QColor(0, 255, 0));
    EXPECT_EQ(colorAt(runs, 250005), QColor(0, 0, 255));
    runs.valueAtIndex(0, &run);
    EXPECT_EQ(run, (Range { 0, 60000 }));
    runs.valueAtIndex(Length - 1, &run);
    // After "comment" ends at 250010, one run of 49990 positions reaches the end of the range.
    EXPECT_EQ(run, (Range { 250010, Length - 250010 }));
}

TEST_F(SyntaxColorerTest, FontStylesOfEqualRanksAreUnitedAndTheBestRankedNamedStyleDecides)
{
    // The two "string" items tie, so bold and italic are joined. "string.quoted" ranks higher and
    // names an empty style, which removes both. "keyword.control" ranks higher than "keyword" but
    // names no style, so the underline of the lower one remains.
    const auto colors = controllerWith({ item("string", { { "fontStyle", "bold" } }),
        item("string", { { "fontStyle", "italic" } }), item("string.quoted", { { "fontStyle", "" } }),
        item("keyword", { { "fontStyle", "underline" } }), item("keyword.control", { { "foreground", "#FF0000" } }) });
    const auto scopes = makeScopes({ { "source.c", { 0, 9 } }, { "source.c string", { 0, 3 } },
        { "source.c string.quoted", { 3, 3 } }, { "source.c keyword.control", { 6, 3 } } });

    AttributesRunArray runs;
    SyntaxColorer::addAttributesToRunArray(runs, { 0, 9 }, scopes.get(), { 0, 9 }, false, *colors);
    EXPECT_EQ(runs.valueAtIndex(0)->value(FontStyleAttributeName), FontStyleBold | FontStyleItalic);
    EXPECT_FALSE(runs.valueAtIndex(3)->contains(FontStyleAttributeName)); // the specific empty style wins
    EXPECT_EQ(runs.valueAtIndex(6)->value(FontStyleAttributeName), FontStyleUnderline); // the general one stays

    QFont font(QStringLiteral("Monospace"), 11);
    AttributedStringValue text(QStringLiteral("abcdefghi"));
    // With a font given and the style switch off, bold and italic are built into a copy of that
    // font, while underline becomes an attribute of its own.
    SyntaxColorer::colorAttributedString(text, { 0, 9 }, scopes.get(), { 0, 9 }, &font, false, false, *colors);
    const QFont first = text.attribute(FontAttributeName, 0, nullptr).value<QFont>();
    EXPECT_TRUE(first.bold() && first.italic());
    EXPECT_EQ(first.family(), font.family());
    const QFont quoted = text.attribute(FontAttributeName, 3, nullptr).value<QFont>();
    EXPECT_FALSE(quoted.bold() || quoted.italic());
    EXPECT_EQ(text.attribute(UnderlineStyleAttributeName, 6, nullptr), 1);
    EXPECT_FALSE(text.attribute(UnderlineStyleAttributeName, 0, nullptr).isValid());
    // Colour and style are decided separately: at this position the red comes from
    // "keyword.control" and the underline from "keyword".
    EXPECT_EQ(text.attribute(ForegroundColorAttributeName, 7, nullptr).value<QColor>(), QColor(255, 0, 0));

    // With the style attribute instead of fonts: the bits without underline, the font left alone.
    AttributedStringValue styled(QStringLiteral("abcdefghi"));
    // The switch is on now, so the bits go into the style attribute. Where underline is the only
    // style there is no such attribute, just the underline one.
    SyntaxColorer::colorAttributedString(styled, { 0, 9 }, scopes.get(), { 0, 9 }, &font, true, false, *colors);
    EXPECT_EQ(styled.attribute(FontStyleAttributeName, 0, nullptr), FontStyleBold | FontStyleItalic);
    EXPECT_FALSE(styled.attribute(FontStyleAttributeName, 6, nullptr).isValid());
    EXPECT_EQ(styled.attribute(UnderlineStyleAttributeName, 6, nullptr), 1);
    EXPECT_FALSE(styled.attribute(FontAttributeName, 0, nullptr).isValid());
}

// A long range is written in one pass from the styles of its stretches, which later calls share: every
// position must still get what it gets coloured alone, runs must stay merged, and an edit of the theme
// must show in the next call.
TEST_F(SyntaxColorerTest, RunArrayStretchesMatchPositionsColouredAloneAcrossThemeEdits)
{
    // "string.quoted" has a style but no colour and takes its red from "string". The half
    // transparent "punctuation" and the fully transparent "keyword" let colours below them take
    // part in the result.
    const auto colors = controllerWith({ item({}, { { "foreground", "#FFFFFF" } }),
        item("source", { { "foreground", "#112233" } }), item("string", { { "foreground", "#FF0000" } }),
        item("string.quoted", { { "fontStyle", "bold" } }), item("punctuation", { { "foreground", "#00FF0080" } }),
        item("comment", { { "foreground", "#0000FF" }, { "background", "#FF000040" } }),
        item("keyword", { { "foreground", "#00000000" } }) });
    // Nested scopes; "meta" and "variable" have no item, so their stretches take the default style. The
    // same styles come back in stretches apart from each other.
    const auto scopes = makeScopes({ { "source.c", { 0, 60 } }, { "source.c meta.function", { 5, 40 } },
        { "source.c meta.function string.quoted", { 10, 10 } },
        { "source.c meta.function string.quoted punctuation.begin", { 10, 1 } },
        { "source.c meta.function string.quoted punctuation.end", { 19, 1 } },
        { "source.c meta.function comment", { 22, 6 } }, { "source.c meta.function keyword", { 30, 4 } },
        { "source.c meta.function variable", { 34, 3 } }, { "source.c string", { 46, 4 } },
        { "source.c string.quoted", { 52, 3 } }, { "source.c keyword", { 56, 2 } } });
    const auto old = std::make_shared<const Attributes>(Attributes { { "Old", 1 } });

    // Colours the scopes once as a whole, shifted by 10 in the text, and once for each position
    // alone, then compares the dictionaries. It also checks the edges and the merging of runs, and
    // returns the whole array for closer checks by the caller.
    auto check = [&](bool information, const char* stage) -> AttributesRunArray {
        SCOPED_TRACE(stage);
        AttributesRunArray whole;
        // Covers 0 to 79 while the coloured part is 10 to 69, so 9 and 70 are the neighbours that
        // must still hold the very same dictionary object.
        whole.setValue(old, { 0, 80 });
        SyntaxColorer::addAttributesToRunArray(whole, { 10, 60 }, scopes.get(), { 0, 60 }, information, *colors);
        for (Index p = 0; p < 60; ++p) {
            AttributesRunArray alone;
            SyntaxColorer::addAttributesToRunArray(alone, { p, 1 }, scopes.get(), { p, 1 }, information, *colors);
            // Tested before both pointers are dereferenced. A fatal assertion cannot be used in a
            // function that returns a value, so the failure is added by hand and the loop goes on.
            if (!whole.valueAtIndex(10 + p) || !alone.valueAtIndex(p)) {
                ADD_FAILURE() << "no dictionary at " << p;
                continue;
            }
            EXPECT_EQ(*whole.valueAtIndex(10 + p), *alone.valueAtIndex(p)) << p;
        }
        EXPECT_EQ(whole.valueAtIndex(9), old);
        EXPECT_EQ(whole.valueAtIndex(70), old);
        std::shared_ptr<const Attributes> previous;
        whole.enumerateValues([&](const auto& value, Range run, Range, bool&) {
            // Compares the contents and not the pointers: two neighbouring runs with equal
            // dictionaries should have been one run, even if the dictionaries are separate
            // objects.
            EXPECT_FALSE(previous && value && *previous == *value) << "equal neighbours at " << run.location;
            previous = value;
        });
        return whole;
    };

    const AttributesRunArray first = check(false, "first theme");
    EXPECT_EQ(colorAt(first, 10 + 12), QColor(255, 0, 0));
    EXPECT_EQ(first.valueAtIndex(10 + 12)->value(FontStyleAttributeName), FontStyleBold);
    // Position 10 is the opening punctuation inside the quoted string, so half transparent green
    // lies over the red from "string", not over the colour of "source".
    EXPECT_EQ(colorAt(first, 10 + 10),
        ColorExtensions::blendWithColorUsingOverCompositing(QColor(255, 0, 0), QColor(0, 255, 0, 0x80)));
    EXPECT_EQ(colorAt(first, 10 + 6), QColor(0x11, 0x22, 0x33)); // "meta": the default style
    EXPECT_EQ(colorAt(first, 10 + 31), QColor(0x11, 0x22, 0x33)); // a transparent colour shows the one below
    EXPECT_EQ(colorAt(first, 10 + 24, BackgroundColorAttributeName), QColor(255, 0, 0, 0x40));
    // The same scopes again, now with selectors and ranks. Styles kept from the call without them
    // must not be handed out here.
    check(true, "with theme information");

    // The same selectors with other colours, and one selector made narrower.
    colors->editCurrentTheme([](ThemeDictionary& theme) {
        // Replaces the complete list of items, so "punctuation" and "keyword" lose theirs as well.
        // The controller stays the same object, which means that styles kept from the old theme
        // would show up in the checks below.
        theme.insert(ThemeDictionaries::SettingsKey,
            QVariantList { item({}, { { "foreground", "#FFFFFF" } }), item("source", { { "foreground", "#445566" } }),
                item("string.quoted", { { "foreground", "#00FFFF" } }),
                item("comment", { { "foreground", "#0000FF" } }) });
    });
    const AttributesRunArray edited = check(false, "edited theme");
    EXPECT_EQ(colorAt(edited, 10 + 12), QColor(0, 255, 255));
    // The new item for "string.quoted" has a colour but no style, so the former bold must be gone.
    EXPECT_FALSE(edited.valueAtIndex(10 + 12)->contains(FontStyleAttributeName));
    EXPECT_EQ(colorAt(edited, 10 + 47), QColor(0x44, 0x55, 0x66)); // plain "string" lost its item
    EXPECT_EQ(colorAt(edited, 10 + 6), QColor(0x44, 0x55, 0x66));
    EXPECT_FALSE(edited.valueAtIndex(10 + 24)->contains(BackgroundColorAttributeName));
    check(true, "edited theme with theme information");
}

// Stretches are styled by the set of scope answers over them, kept as scopes begin and end. Scopes of one
// path that overlap (a client's scopes), that end where another of their path begins, that recur apart,
// and ranges whose scopes are dense or sparse: every position must be coloured as when coloured alone.
TEST_F(SyntaxColorerTest, StretchesStyledBySetsOfAnswersMatchPositionsColouredAlone)
{
    // The last two selectors depend on more than the scope itself: "meta string" needs an ancestor
    // "meta", and "keyword - string" excludes keywords inside a string. The same scope name can
    // thus get different styles in different places.
    const auto colors = controllerWith({ item({}, { { "foreground", "#FFFFFF" } }),
        item("source", { { "foreground", "#112233" } }), item("string", { { "foreground", "#FF0000" } }),
        item("invalid", { { "background", "#FF000040" } }), item("markup.underline", { { "fontStyle", "underline" } }),
        item("meta string", { { "fontStyle", "bold" } }), item("keyword - string", { { "foreground", "#00FF00" } }) });
    // Two quoted strings meet at 25, and the same path comes back at 1100, far from the rest. The
    // strings at 40 and 90 have the path without "meta.block", so they are not bold, although the
    // first lies within the range of that block.
    auto scopes = makeScopes({ { "source.c", { 0, 1200 } }, { "source.c meta.block", { 10, 60 } },
        { "source.c meta.block string.quoted", { 20, 5 } }, { "source.c meta.block string.quoted", { 25, 5 } },
        { "source.c meta.block keyword", { 32, 4 } }, { "source.c string.quoted", { 40, 6 } },
        { "source.c string.quoted", { 90, 6 } }, { "source.c keyword", { 100, 3 } },
        { "source.c meta.block string.quoted", { 1100, 5 } } });
    scopes->beginEditing();
    // The first two ranges, 5 to 14 and 8 to 17, overlap under one name. When the first ends at 15
    // the second is still open, so the end of one scope must not end the style for both.
    for (const Range range : { Range { 5, 10 }, Range { 8, 10 }, Range { 22, 20 }, Range { 95, 10 } })
        scopes->addScope(Scope::manualScopeWithName(u"invalid.illegal", range, 0));
    scopes->addScope(Scope::manualScopeWithName(u"markup.underline.link", { 12, 30 }, 0));
    scopes->endEditing();

    for (const bool information : { false, true }) {
        // A screen's worth of dense scopes, the same again, and a long range of few scopes.
        for (const Range range : { Range { 0, 120 }, Range { 0, 120 }, Range { 3, 1197 } }) {
            AttributesRunArray whole;
            SyntaxColorer::addAttributesToRunArray(whole, range, scopes.get(), range, information, *colors);
            for (Index p = range.location; p < range.end(); ++p) {
                AttributesRunArray alone;
                SyntaxColorer::addAttributesToRunArray(alone, { p, 1 }, scopes.get(), { p, 1 }, information, *colors);
                const auto a = whole.valueAtIndex(p), b = alone.valueAtIndex(p);
                // Fatal on purpose: the first difference ends the test and names its place, where
                // a wrong stretch would otherwise report hundreds of positions.
                ASSERT_TRUE(a && b && *a == *b) << "at " << p << " in " << range.location << "+" << range.length;
            }
        }
    }
    AttributesRunArray runs;
    SyntaxColorer::addAttributesToRunArray(runs, { 0, 120 }, scopes.get(), { 0, 120 }, false, *colors);
    // Both overlapping "invalid" scopes hold their background until the later one ends.
    EXPECT_EQ(colorAt(runs, 16, BackgroundColorAttributeName), QColor(255, 0, 0, 0x40));
    EXPECT_EQ(colorAt(runs, 17, BackgroundColorAttributeName), QColor(255, 0, 0, 0x40));
    EXPECT_FALSE(runs.valueAtIndex(18)->contains(BackgroundColorAttributeName));
    EXPECT_EQ(runs.valueAtIndex(14)->value(FontStyleAttributeName).toInt(), FontStyleUnderline);
    // The underline scope reaches over this position as well, but styles are joined only between
    // equal ranks, so bold stands alone.
    EXPECT_EQ(runs.valueAtIndex(24)->value(FontStyleAttributeName).toInt(), FontStyleBold); // the better rank
    EXPECT_EQ(colorAt(runs, 33), QColor(0, 255, 0));
}

TEST_F(SyntaxColorerTest, AttributedStringLaysTranslucentColoursOverTheTextsOwnAndHonoursTheSwitch)
{
    const auto colors = controllerWith({ item({}, { { "foreground", "#FFFFFF" } }),
        item("comment", { { "foreground", "#0000FF80" } }), item("string", { { "background", "#00FF00" } }) });
    // The text range starts at 1, so "comment" covers text 1 to 4 and "string" text 5 and 6.
    // Positions 0 and 7 stay outside.
    const auto scopes
        = makeScopes({ { "source.c", { 0, 6 } }, { "source.c comment", { 0, 4 } }, { "source.c string", { 4, 2 } } });
    const QFont font(QStringLiteral("Monospace"), 11);
    // Builds the same text anew for each case, since colouring changes it in place. Only positions
    // 1 and 2 have a foreground of their own, while background and underline cover the whole text.
    auto prepared = [] {
        AttributedStringValue text(QStringLiteral("xabcdefx"));
        text.addAttribute(ForegroundColorAttributeName, QColor(0, 0, 0), { 1, 2 });
        text.addAttribute(BackgroundColorAttributeName, QColor(9, 9, 9), { 0, 8 });
        text.addAttribute(UnderlineStyleAttributeName, 1, { 0, 8 });
        return text;
    };

    AttributedStringValue text = prepared();
    SyntaxColorer::colorAttributedString(text, { 1, 6 }, scopes.get(), { 0, 6 }, &font, false, true, *colors);
    const QColor blue(0, 0, 255, 0x80);
    // The translucent blue is laid over the text's own black at 1. Position 3 has no colour of its
    // own, so the base white of the theme takes that part.
    EXPECT_EQ(text.attribute(ForegroundColorAttributeName, 1, nullptr).value<QColor>(),
        ColorExtensions::blendWithColorUsingOverCompositing(QColor(0, 0, 0), blue));
    EXPECT_EQ(text.attribute(ForegroundColorAttributeName, 3, nullptr).value<QColor>(),
        ColorExtensions::blendWithColorUsingOverCompositing(QColor(255, 255, 255), blue));
    EXPECT_EQ(text.attribute(ThemeForegroundSelectorAttributeName, 1, nullptr), "comment");
    EXPECT_EQ(text.attribute(BackgroundColorAttributeName, 5, nullptr).value<QColor>(), QColor(0, 255, 0));
    // The old background and underline are removed within the range even where the theme puts
    // nothing in their place.
    EXPECT_FALSE(text.attribute(BackgroundColorAttributeName, 1, nullptr).isValid());
    EXPECT_FALSE(text.attribute(UnderlineStyleAttributeName, 1, nullptr).isValid());
    EXPECT_TRUE(text.attribute(BackgroundColorAttributeName, 0, nullptr).isValid()); // outside the range
    EXPECT_TRUE(text.attribute(BackgroundColorAttributeName, 7, nullptr).isValid());

    AttributedStringValue empty = prepared();
    SyntaxColorer::colorAttributedString(empty, { 1, 0 }, scopes.get(), { 0, 0 }, &font, false, true, *colors);
    // An empty range must leave the text equal to a fresh one, without even the font added.
    EXPECT_TRUE(empty == prepared());

    // The fixture registers no value for this key, and the calls above did colour, so a missing
    // value counts as on. The change is made after the controller exists and has to apply to the
    // next call.
    defaults.setBool(false, "SyntaxHighlightingEnabled");
    AttributedStringValue off = prepared();
    SyntaxColorer::colorAttributedString(off, { 1, 6 }, scopes.get(), { 0, 6 }, &font, false, true, *colors);
    // Switched off, the colorer still sets the font and clears background and underline in the
    // range. The text's own foreground stays, and neither theme colours nor selectors are added.
    EXPECT_EQ(off.attribute(FontAttributeName, 4, nullptr).value<QFont>(), font);
    EXPECT_EQ(off.attribute(ForegroundColorAttributeName, 1, nullptr).value<QColor>(), QColor(0, 0, 0));
    EXPECT_FALSE(off.attribute(ForegroundColorAttributeName, 3, nullptr).isValid());
    EXPECT_FALSE(off.attribute(BackgroundColorAttributeName, 5, nullptr).isValid());
    EXPECT_FALSE(off.attribute(UnderlineStyleAttributeName, 5, nullptr).isValid());
    EXPECT_FALSE(off.attribute(ThemeForegroundSelectorAttributeName, 1, nullptr).isValid());
}

TEST_F(SyntaxColorerTest, StandAloneHighlightingParsesAndCanDropScopes)
{
    test::TestGrammars grammars;
    // A quoted string from one quote mark to the next, with a backslash and the character after it
    // as a nested scope.
    ASSERT_TRUE(grammars.load({ { "scopeName", "source.t" }, { "name", "T" },
        { "patterns",
            QVariantList { QVariantMap { { "begin", "\"" }, { "end", "\"" }, { "name", "string.quoted.t" },
                { "patterns",
                    QVariantList { QVariantMap { { "match", "\\\\." }, { "name", "constant.escape.t" } } } } } } } }));
    const auto colors = controllerWith({ item({}, { { "foreground", "#FFFFFF" } }),
        item("string", { { "foreground", "#FF0000" } }), item("constant", { { "foreground", "#0000FF" } }) });
    auto foregroundAt = [](const AttributedStringValue& text, Index i) {
        return text.attribute(ForegroundColorAttributeName, i, nullptr).value<QColor>();
    };

    // The characters are x, space, quote, a, backslash, n, b, quote. Position 3 is plain string
    // text, and position 4 is the backslash that starts the escape.
    AttributedStringValue text(QStringLiteral("x \"a\\nb\""));
    SyntaxColorer::syntaxHighlightString(text, "source.t", {}, {}, *colors, grammars.controller());
    EXPECT_EQ(foregroundAt(text, 0), QColor(255, 255, 255));
    EXPECT_EQ(foregroundAt(text, 3), QColor(255, 0, 0));
    EXPECT_EQ(foregroundAt(text, 4), QColor(0, 0, 255));
    EXPECT_TRUE(text.attribute(FontAttributeName, 0, nullptr).isValid());

    // Naming a scope in the list takes it out before colouring, so its item no longer applies and
    // the enclosing string shows through.
    AttributedStringValue dropped(QStringLiteral("x \"a\\nb\""));
    SyntaxColorer::syntaxHighlightString(
        dropped, "source.t", {}, { QStringLiteral("constant.escape.t") }, *colors, grammars.controller());
    EXPECT_EQ(foregroundAt(dropped, 4), QColor(255, 0, 0)); // coloured like the string around it

    // A scope name without a loaded grammar leaves the text exactly as it was, with no base colour
    // and no font.
    AttributedStringValue unknown(QStringLiteral("x"));
    SyntaxColorer::syntaxHighlightString(unknown, "source.none", {}, {}, *colors, grammars.controller());
    EXPECT_TRUE(unknown == AttributedStringValue(QStringLiteral("x")));
}

} // namespace
} // namespace qv

/*
 * Checks how key equivalents are turned into names for display and into Qt key sequences. One
 * string of modifier signs and a key character is rendered in two styles, Mac glyphs and Qt
 * shortcut text, and the recorder title builds on the second style while also telling placeholders
 * from real keys. The tests call static functions with literal input and need no setup.
 */
#include "keybindings/key_display_names.h"

#include <QList>

#include <gtest/gtest.h>

namespace qv {
namespace {

const QString Sep = QString(QChar(KeyDisplayNames::SequenceSeparator));

TEST(KeyDisplayNamesTest, GlyphNamesOfKeys)
{
    struct Case {
        QString key;
        QString glyphs;
        QString text;
    };
    // An upper-case letter implies Shift, so "@S" and "@$s" read the same. The output order of
    // modifiers is fixed whatever the input order: "@~^a" gives "⌃⌥⌘A". A modifier sign with
    // nothing after it, as in "@", is the key itself.
    const QList<Case> cases = {
        { "@s", QStringLiteral("⌘S"), "Ctrl+S" },
        { "@$s", QStringLiteral("⇧⌘S"), "Ctrl+Shift+S" },
        { "@S", QStringLiteral("⇧⌘S"), "Ctrl+Shift+S" },
        { "@~^a", QStringLiteral("⌃⌥⌘A"), "Ctrl+Alt+Meta+A" },
        { "@#5", QStringLiteral("⌘NumPad-5"), "Ctrl+Num+5" },
        { QStringLiteral("#\uF700"), QStringLiteral("▲"), "Num+Up" },
        { QStringLiteral("@\uF72C"), QStringLiteral("fn⌘▲"), "Ctrl+PgUp" },
        { QStringLiteral("\uF729"), QStringLiteral("fn◀\uFE0E"), "Home" },
        { QStringLiteral("$\uF704"), QStringLiteral("⇧F1"), "Shift+F1" },
        { "\r", QStringLiteral("↩\uFE0E"), "Return" },
        { "@", "@", "@" },
        { "@ ", QStringLiteral("⌘Space"), "Ctrl+Space" },
        { "^x" + Sep + "^s", QStringLiteral("⌃X ⌃S"), "Meta+X, Meta+S" },
        { QStringLiteral("~\uF746"), QStringLiteral("⌥Help"), "Alt+Help" },
        { QStringLiteral("\x01"), "Start of Heading", "Start of Heading" },
        { QStringLiteral("^\uF804"), QStringLiteral("⌃Click"), "Meta+Click" },
        { QStringLiteral("\uF803"), "Any Key", "Any Key" },
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KeyDisplayNames::displayName(c.key), c.glyphs) << c.key.toStdString();
        EXPECT_EQ(KeyDisplayNames::shortcutText(c.key), c.text) << c.key.toStdString();
    }
    // No key gives a null string, which is stricter than an empty one.
    EXPECT_TRUE(KeyDisplayNames::displayName({}).isNull());
}

TEST(KeyDisplayNamesTest, RecorderTitles)
{
    const QString alt = KeyDisplayNames::alternativesSeparator();
    const QString any(QChar(0xF803));
    const QString click(QChar(0xF804));
    struct Case {
        QString title;
        QString name;
        bool isMeta;
    };
    // Several alternatives read "Multiple", but Any Key next to ordinary keys covers them and is
    // shown alone. Next to a click it does not, so that pair is "Multiple" again. A leading
    // marker, as before "@s", is left out of the name.
    const QList<Case> cases = {
        { QString(QChar(0xF801)), "(none)", true },
        { "", "(none)", true },
        { QString(QChar(0xF802)) + "@s", "Ctrl+S", false },
        { QStringLiteral("@\uF727"), "Ctrl+Ins", false },
        { QStringLiteral("$\uF727"), "Shift+Ins", false },
        { "@$n", "Ctrl+Shift+N", false },
        { QStringLiteral("^x\uF8F0^s"), "Meta+X, Meta+S", false },
        { "a" + alt + "b", "Multiple", false },
        { any + alt + "a" + alt + "b", "Any Key", false },
        { any + alt + click, "Multiple", false },
    };
    for (const Case& c : cases) {
        // Starts as the opposite of the expected value, so a call that never writes the flag fails
        // the check.
        bool isMeta = !c.isMeta;
        EXPECT_EQ(KeyDisplayNames::recorderTitleDisplayName(c.title, "(none)", &isMeta), c.name)
            << c.title.toStdString();
        EXPECT_EQ(isMeta, c.isMeta) << c.title.toStdString();
    }
}

TEST(KeyDisplayNamesTest, KeySequencesOfFirstStep)
{
    EXPECT_EQ(KeyDisplayNames::keySequence("@$s"), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
    // A QKeySequence is built for the first step only; the "^s" that follows is dropped.
    EXPECT_EQ(KeyDisplayNames::keySequence("^x" + Sep + "^s"), QKeySequence(Qt::META | Qt::Key_X));
    EXPECT_EQ(KeyDisplayNames::keySequence(QStringLiteral("~\uF705")), QKeySequence(Qt::ALT | Qt::Key_F2));
    // Any Key corresponds to no single Qt key, so the result is empty.
    EXPECT_TRUE(KeyDisplayNames::keySequence(QString(QChar(0xF803))).isEmpty());
    EXPECT_TRUE(KeyDisplayNames::keySequence("").isEmpty());
}

} // namespace
} // namespace qv

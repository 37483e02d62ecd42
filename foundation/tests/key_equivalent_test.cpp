/*
 * Pins the text form of key strokes and its link to key codes, keyboard layouts and Qt events. A
 * stroke is written as modifier characters followed by its key; parsing splits it into key and
 * modifier mask, and normalising writes it back with the modifiers in a fixed order. The
 * candidates for a key press depend on the current layout, which is shared state, so a test that
 * sets it has to put it back. Tests that need xkb data skip themselves on machines without it.
 */
#include "foundation/key_equivalent.h"
#include "platform/event.h"
#include "platform/keyboard_layout_names.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

#include <random>

namespace qv {
namespace {

using namespace KeyEquivalents;
using namespace KeyModifier;

const QString Up = QString(QChar(KeyText::UpArrow));

// The destructor resets the shared layout even when a failed assertion leaves the test early.
struct UsLayoutScope {
    UsLayoutScope() { KeyboardLayout::setCurrent(KeyboardLayout::us()); }
    ~UsLayoutScope() { KeyboardLayout::setCurrent(nullptr); }
};

TEST(KeyEquivalent, WritesAndParsesStrokes)
{
    // The Command sign comes before the Shift sign, whatever the order in the input, as the "$@a"
    // check below shows.
    EXPECT_EQ(keyEquivalentStringForCharacters(QStringLiteral("s"), Command | Shift), QStringLiteral("@$s"));
    EXPECT_EQ(getKeyEquivalent(QStringLiteral("@$s")), (KeyEquivalent { QStringLiteral("s"), Command | Shift }));

    struct Case {
        const char* name;
        QString text;
        KeyEquivalent expected;
    };
    // A modifier character counts as a modifier only while a key still follows it. In "$$" the
    // first is Shift and the second the key, and a lone "$" is a key without modifiers. An arrow
    // key brings the numeric-pad modifier with it, which is why normalising drops a written "#"
    // before it.
    const Case cases[] = {
        { "two shift characters", QStringLiteral("$$"), { QStringLiteral("$"), Shift } },
        { "lone shift character", QStringLiteral("$"), { QStringLiteral("$"), 0 } },
        { "command then shift key", QStringLiteral("@$"), { QStringLiteral("$"), Command } },
        { "sequence gives first stroke", QStringLiteral("^x") + KeyText::SequenceSeparator + QStringLiteral("^s"),
            { QStringLiteral("x"), Control } },
        { "marker is skipped", QChar(KeyText::MarkerA) + QStringLiteral("~a"), { QStringLiteral("a"), Option } },
        { "arrow adds numeric pad", Up, { Up, NumericPad } },
        { "empty", QString(), { QString(), 0 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getKeyEquivalent(c.text), c.expected);
    }
    EXPECT_EQ(normalizedKeyEquivalentString(QStringLiteral("#") + Up), Up);
    EXPECT_EQ(normalizedKeyEquivalentString(QStringLiteral("$@a")), QStringLiteral("@$a"));
    EXPECT_FALSE(isValidKeyEquivalentString(QString()));
    EXPECT_FALSE(isValidKeyEquivalentString(QStringLiteral("")));
    EXPECT_TRUE(isValidKeyEquivalentString(QStringLiteral("$")));
}

TEST(KeyEquivalent, MenuKeysRejectPseudoKeys)
{
    // A click stands in the key's place in the text but is no key a menu can use, so the whole
    // stroke is refused, its Command included.
    EXPECT_EQ(getMenuOrButtonKeyEquivalent(QStringLiteral("@") + QChar(KeyText::SingleClick)), KeyEquivalent {});
    EXPECT_EQ(getMenuOrButtonKeyEquivalent(QStringLiteral("@s")), (KeyEquivalent { QStringLiteral("s"), Command }));
}

TEST(KeyEquivalent, ConvertKeepsMarkerAndChangesEveryStroke)
{
    const QString sep = KeyText::SequenceSeparator;
    const QString marker = QString(QChar(KeyText::MarkerA));
    // The new modifiers replace the old ones: "^x" loses its Control and becomes "@~x". The bare
    // "s" after the separator gets them too, and the marker stays in front.
    EXPECT_EQ(convertKeyEquivalentString(marker + QStringLiteral("^x") + sep + QStringLiteral("s"), Command | Option),
        marker + QStringLiteral("@~x") + sep + QStringLiteral("@~s"));
}

TEST(KeyEquivalent, KeyCodesOfTheUsLayout)
{
    // Code 0 is a real key, so failure needs its own value, NoKeyCode. Upper and lower case give
    // the same key, "!" gives the key that also types "1", and a text of two characters gives
    // none.
    EXPECT_EQ(keyCodeForString(QStringLiteral("a")), 0u);
    EXPECT_EQ(keyCodeForString(QStringLiteral("A")), 0u);
    EXPECT_EQ(keyCodeForString(QStringLiteral("!")), 18u);
    EXPECT_EQ(keyCodeForString(QStringLiteral("\r")), 36u);
    EXPECT_EQ(keyCodeForString(Up), 126u);
    EXPECT_EQ(keyCodeForString(QStringLiteral("\u00e9")), NoKeyCode);
    EXPECT_EQ(keyCodeForString(QStringLiteral("ab")), NoKeyCode);
}

TEST(KeyEquivalent, CandidatesOnTheUsLayout)
{
    UsLayoutScope us;
    // The order counts, since callers may take the first candidate. "@A" comes first because the
    // capital already carries the Shift; the forms that write the Shift out follow.
    EXPECT_EQ(keyEquivalentStringsForKeyCode(0, Command | Shift),
        (QStringList { QStringLiteral("@A"), QStringLiteral("@$a"), QStringLiteral("@$A") }));
    EXPECT_EQ(keyEquivalentStringsForKeyCode(1, Command), QStringList { QStringLiteral("@s") });

    const QStringList ret = keyEquivalentStringsForKeyCode(36, 0);
    EXPECT_TRUE(ret.contains(QStringLiteral("\r")));
    EXPECT_TRUE(ret.contains(QStringLiteral("\n")));

    // A digit is also offered with the numeric-pad modifier, so a binding for the keypad can
    // match.
    const QStringList digit = keyEquivalentStringsForKeyCode(18, Command);
    EXPECT_EQ(digit, (QStringList { QStringLiteral("@1"), QStringLiteral("@#1") }));

    // Shift-Tab types the back-tab character, which does not carry the Shift by itself.
    EXPECT_EQ(keyEquivalentStringsForKeyCode(48, Shift),
        (QStringList { QStringLiteral("$\t"), QStringLiteral("$") + QChar(0x19), QString(QChar(0x19)) }));
}

TEST(KeyEquivalent, EventsGiveTheirCandidates)
{
    UsLayoutScope us;
    // Qt's Control modifier is read as Command here, so the stroke starts with "@". The first
    // candidate parses to Command alone, because the capital "S" stands for the Shift.
    QKeyEvent ctrlShiftS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("S"));
    const QStringList keys = keyEquivalentStrings(&ctrlShiftS);
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_EQ(keys.first(), QStringLiteral("@S"));
    EXPECT_EQ(getKeyEquivalent(keys.first()), (KeyEquivalent { QStringLiteral("S"), Command }));
    EXPECT_TRUE(keys.contains(QStringLiteral("@$s")));

    QMouseEvent click(
        QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton, Qt::AltModifier);
    EXPECT_EQ(keyEquivalentStrings(&click), QStringList { QStringLiteral("~") + QChar(KeyText::SingleClick) });
    QEvent other(QEvent::FocusIn);
    // An event that is no key or click gives one empty string, not an empty list.
    EXPECT_EQ(keyEquivalentStrings(&other), QStringList { QString() });
}

TEST(KeyEquivalent, XkbLayoutTypesItsOwnCharacters)
{
    auto german = KeyboardLayout::xkb(QStringLiteral("de"));
    if (!german)
        GTEST_SKIP() << "no xkb keyboard data on this machine";
    // The key the US layout calls "z" types "y" on a German keyboard.
    EXPECT_EQ(german->characters(6, 0), QStringLiteral("y"));
    EXPECT_EQ(german->characters(6, Shift), QStringLiteral("Y"));
    // Command does not change the character the key types.
    EXPECT_EQ(german->characters(6, Command), QStringLiteral("y"));
    // The layout is set for one check and reset right after it, since later tests read the same
    // shared value.
    KeyboardLayout::setCurrent(german);
    EXPECT_EQ(keyEquivalentStringsForKeyCode(6, Command).first(), QStringLiteral("@y"));
    KeyboardLayout::setCurrent(nullptr);
}

TEST(KeyEquivalent, SessionLayoutDecidesWhatAKeyPressIs)
{
    // The key pressed is named by its place on the keyboard (the X key code of its evdev number); the
    // label on it comes from the session's layout, as Qt's own key does.
    struct Case {
        const char* configuration;
        std::uint32_t xkbKeycode;
        Qt::Key qtKey;
        QString expected;
    };
    // Key codes are evdev numbers plus 8, the X offset. Number 21 types "z" on a German layout and
    // "y" on a US one, and 16 types "a" on a French one. With "fr,us" the first layout counts.
    const Case cases[] = {
        { "XKBLAYOUT=\"de\"\n", 21 + 8, Qt::Key_Z, QStringLiteral("@z") },
        { "XKBLAYOUT=fr,us\n", 16 + 8, Qt::Key_A, QStringLiteral("@a") },
        { "Option \"XkbLayout\" \"us\"\n", 21 + 8, Qt::Key_Y, QStringLiteral("@y") },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.configuration);
        auto layout = KeyboardLayout::forNames(KeyboardLayoutSession::fromConfiguration(c.configuration));
        // Without xkb data the lookup falls back to the US layout, so the German and French rows
        // could not hold; the US row still can.
        if (layout->identifier() == QLatin1String("us") && c.expected != QLatin1String("@y"))
            GTEST_SKIP() << "no xkb keyboard data on this machine";
        KeyboardLayout::setCurrent(layout);
        // No text is passed, so the character has to come from the layout or from Qt's key.
        QKeyEvent press(QEvent::KeyPress, c.qtKey, Qt::ControlModifier, c.xkbKeycode, 0, 0);
        const QStringList keys = keyEquivalentStrings(&press);
        EXPECT_EQ(keys.value(0), c.expected);
        EXPECT_EQ(Event::fromQEvent(&press).keyEquivalentString(), keys.value(0));

        QKeyEvent shifted(QEvent::KeyPress, c.qtKey, Qt::ControlModifier | Qt::ShiftModifier, c.xkbKeycode, 0, 0);
        // With Shift there are several candidates, and the event's own string only has to be one
        // of them.
        EXPECT_TRUE(keyEquivalentStrings(&shifted).contains(Event::fromQEvent(&shifted).keyEquivalentString()));
    }
    KeyboardLayout::setCurrent(nullptr);
    EXPECT_EQ(KeyboardLayout::forNames({})->identifier(), QStringLiteral("us"));
    EXPECT_EQ(KeyboardLayout::forNames({ QStringLiteral("no-such-layout"), {} })->identifier(), QStringLiteral("us"));
}

TEST(KeyEquivalent, NormalisingTwiceGivesTheResultOfNormalisingOnce)
{
    const QString sep = KeyText::SequenceSeparator;
    const QString marker = QString(QChar(KeyText::MarkerA));
    // Key texts that would read back differently are refused.
    EXPECT_EQ(getKeyEquivalent(marker + marker + QStringLiteral("a")), KeyEquivalent {});
    EXPECT_EQ(getKeyEquivalent(QStringLiteral("@") + marker + QStringLiteral("a")), KeyEquivalent {});
    EXPECT_EQ(getKeyEquivalent(QStringLiteral("\u0F80@0")), KeyEquivalent {});
    EXPECT_FALSE(isValidKeyEquivalentString(QStringLiteral("\u0F80$0")));

    const QChar alphabet[]
        = { u'@', u'~', u'^', u'$', u'#', u'a', u'0', QChar(0x0F80), QChar(KeyText::MarkerA), QChar(KeyText::UpArrow) };
    // The fixed seed gives the same texts on each run, so a failure can be repeated. Texts have 0
    // to 5 characters drawn from modifiers, markers and keys.
    std::mt19937 random(17);
    for (int i = 0; i < 20000; ++i) {
        QString text;
        for (int n = int(random() % 6); n > 0; --n)
            text += alphabet[random() % std::size(alphabet)];
        const QString once = normalizedKeyEquivalentString(text);
        // The assertion stops at the first failing text and prints it.
        ASSERT_EQ(normalizedKeyEquivalentString(once), once) << qPrintable(text);
    }
}

} // namespace
} // namespace qv

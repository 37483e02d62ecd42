#include "foundation/key_equivalent.h"

#include <QKeyEvent>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace qv {
namespace {

using namespace KeyEquivalents;
using namespace KeyModifier;

const QString Up = QString(QChar(KeyText::UpArrow));

struct UsLayoutScope {
    UsLayoutScope() { KeyboardLayout::setCurrent(KeyboardLayout::us()); }
    ~UsLayoutScope() { KeyboardLayout::setCurrent(nullptr); }
};

TEST(KeyEquivalent, WritesAndParsesStrokes)
{
    EXPECT_EQ(keyEquivalentStringForCharacters(QStringLiteral("s"), Command | Shift), QStringLiteral("@$s"));
    EXPECT_EQ(getKeyEquivalent(QStringLiteral("@$s")), (KeyEquivalent{QStringLiteral("s"), Command | Shift}));

    struct Case {
        const char* name;
        QString text;
        KeyEquivalent expected;
    };
    const Case cases[] = {
        {"two shift characters", QStringLiteral("$$"), {QStringLiteral("$"), Shift}},
        {"lone shift character", QStringLiteral("$"), {QStringLiteral("$"), 0}},
        {"command then shift key", QStringLiteral("@$"), {QStringLiteral("$"), Command}},
        {"sequence gives first stroke", QStringLiteral("^x") + KeyText::SequenceSeparator + QStringLiteral("^s"),
         {QStringLiteral("x"), Control}},
        {"marker is skipped", QChar(KeyText::MarkerA) + QStringLiteral("~a"), {QStringLiteral("a"), Option}},
        {"arrow adds numeric pad", Up, {Up, NumericPad}},
        {"empty", QString(), {QString(), 0}},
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
    EXPECT_EQ(getMenuOrButtonKeyEquivalent(QStringLiteral("@") + QChar(KeyText::SingleClick)), KeyEquivalent{});
    EXPECT_EQ(getMenuOrButtonKeyEquivalent(QStringLiteral("@s")), (KeyEquivalent{QStringLiteral("s"), Command}));
}

TEST(KeyEquivalent, ConvertKeepsMarkerAndChangesEveryStroke)
{
    const QString sep = KeyText::SequenceSeparator;
    const QString marker = QString(QChar(KeyText::MarkerA));
    EXPECT_EQ(convertKeyEquivalentString(marker + QStringLiteral("^x") + sep + QStringLiteral("s"), Command | Option),
              marker + QStringLiteral("@~x") + sep + QStringLiteral("@~s"));
}

TEST(KeyEquivalent, KeyCodesOfTheUsLayout)
{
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
    EXPECT_EQ(keyEquivalentStringsForKeyCode(0, Command | Shift),
              (QStringList{QStringLiteral("@A"), QStringLiteral("@$a"), QStringLiteral("@$A")}));
    EXPECT_EQ(keyEquivalentStringsForKeyCode(1, Command), QStringList{QStringLiteral("@s")});

    const QStringList ret = keyEquivalentStringsForKeyCode(36, 0);
    EXPECT_TRUE(ret.contains(QStringLiteral("\r")));
    EXPECT_TRUE(ret.contains(QStringLiteral("\n")));

    const QStringList digit = keyEquivalentStringsForKeyCode(18, Command);
    EXPECT_EQ(digit, (QStringList{QStringLiteral("@1"), QStringLiteral("@#1")}));

    // Shift-Tab types the back-tab character, which does not carry the Shift by itself.
    EXPECT_EQ(keyEquivalentStringsForKeyCode(48, Shift),
              (QStringList{QStringLiteral("$\t"), QStringLiteral("$") + QChar(0x19), QString(QChar(0x19))}));
}

TEST(KeyEquivalent, EventsGiveTheirCandidates)
{
    UsLayoutScope us;
    QKeyEvent ctrlShiftS(QEvent::KeyPress, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier, QStringLiteral("S"));
    const QStringList keys = keyEquivalentStrings(&ctrlShiftS);
    ASSERT_FALSE(keys.isEmpty());
    EXPECT_EQ(keys.first(), QStringLiteral("@S"));
    EXPECT_EQ(getKeyEquivalent(keys.first()), (KeyEquivalent{QStringLiteral("S"), Command}));
    EXPECT_TRUE(keys.contains(QStringLiteral("@$s")));

    QMouseEvent click(QEvent::MouseButtonPress, QPointF(1, 1), QPointF(1, 1), Qt::LeftButton, Qt::LeftButton,
                      Qt::AltModifier);
    EXPECT_EQ(keyEquivalentStrings(&click), QStringList{QStringLiteral("~") + QChar(KeyText::SingleClick)});
    QEvent other(QEvent::FocusIn);
    EXPECT_EQ(keyEquivalentStrings(&other), QStringList{QString()});
}

TEST(KeyEquivalent, XkbLayoutTypesItsOwnCharacters)
{
    auto german = KeyboardLayout::xkb(QStringLiteral("de"));
    if (!german)
        GTEST_SKIP() << "no xkb keyboard data on this machine";
    // The key the US layout calls "z" types "y" on a German keyboard.
    EXPECT_EQ(german->characters(6, 0), QStringLiteral("y"));
    EXPECT_EQ(german->characters(6, Shift), QStringLiteral("Y"));
    EXPECT_EQ(german->characters(6, Command), QStringLiteral("y"));
    KeyboardLayout::setCurrent(german);
    EXPECT_EQ(keyEquivalentStringsForKeyCode(6, Command).first(), QStringLiteral("@y"));
    KeyboardLayout::setCurrent(nullptr);
}

} // namespace
} // namespace qv

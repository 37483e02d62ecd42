/*
 * Checks how keyboard layout and variant names are read from X11 rules strings, configuration text
 * and the environment. Where a source lists several groups separated by commas, the first one
 * counts.
 */
#include "platform/keyboard_layout_names.h"

#include <gtest/gtest.h>

#include <utility>

namespace qv {
namespace {

using namespace KeyboardLayoutSession;

TEST(KeyboardLayoutNames, ReadsTheFirstGroupOfEachSource)
{
    // Zero bytes part the fields, so the length is passed explicitly. The layout is the third
    // field and the variant the fourth: "de,us" gives "de" and "nodeadkeys," gives "nodeadkeys".
    const QByteArray x11("evdev\0pc105\0de,us\0nodeadkeys,\0grp:alt_shift_toggle\0", 49);
    EXPECT_EQ(fromXkbRulesNames(x11), (KeyboardLayoutNames { QStringLiteral("de"), QStringLiteral("nodeadkeys") }));
    EXPECT_EQ(fromXkbRulesNames(QByteArrayView("evdev\0pc105\0\0\0", 15)), KeyboardLayoutNames {});
    EXPECT_EQ(fromXkbRulesNames("garbage"), KeyboardLayoutNames {});

    struct Case {
        const char* text;
        KeyboardLayoutNames expected;
    };
    // Quotes are optional, and a commented-out line or empty text gives empty names.
    const Case cases[] = {
        { "XKBMODEL=\"pc105\"\nXKBLAYOUT=\"fr\"\nXKBVARIANT=\"\"\n", { QStringLiteral("fr"), {} } },
        { "XKBLAYOUT=de,us\nXKBVARIANT=neo,\n", { QStringLiteral("de"), QStringLiteral("neo") } },
        { "Section \"InputClass\"\n  Option \"XkbLayout\" \"gb\"\n  Option \"XkbVariant\" \"extd\"\nEndSection\n",
            { QStringLiteral("gb"), QStringLiteral("extd") } },
        { "# XKBLAYOUT=de\n", {} },
        { "", {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(fromConfiguration(c.text), c.expected);
    }
}

TEST(KeyboardLayoutNames, TheEnvironmentComesFirst)
{
    const QByteArray savedLayout = qgetenv("XKB_DEFAULT_LAYOUT");
    const QByteArray savedVariant = qgetenv("XKB_DEFAULT_VARIANT");
    qputenv("XKB_DEFAULT_LAYOUT", "ch,de");
    qputenv("XKB_DEFAULT_VARIANT", "fr");
    EXPECT_EQ(current(), (KeyboardLayoutNames { QStringLiteral("ch"), QStringLiteral("fr") }));
    // A null saved value means the variable was not set, so it is removed again instead of being
    // left empty.
    for (const auto& [name, saved] :
        { std::pair { "XKB_DEFAULT_LAYOUT", savedLayout }, { "XKB_DEFAULT_VARIANT", savedVariant } })
        saved.isNull() ? qunsetenv(name) : qputenv(name, saved);
}

} // namespace
} // namespace qv

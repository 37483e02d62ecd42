/*
 * Checks that a console's saved state survives conversion to a dictionary and back, that bad
 * entries are ignored, and that a stored type or web mode is applied when the document allows it.
 */
#include "run/console_state.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(ConsoleState, ComesBackFromItsDictionary)
{
    ConsoleState state;
    state.scopeSelector = QStringLiteral("stdout");
    state.filter = QStringLiteral("error");
    state.debuggerViewCollapsed = true;
    state.debuggerViewSuppressed = false;
    state.consoleViewCollapsed = false;
    state.consoleViewSuppressed = true;
    state.consoleType = 1;
    state.liveConsole = true;
    state.webResource = ConsoleState::WebResource { 3, QStringLiteral("http://localhost:8000"), QString(),
        QStringLiteral("12345"), true };
    const QVariantMap dictionary = state.toDictionary();
    EXPECT_EQ(dictionary.value(QStringLiteral("webResourceModeState")).toMap().value(QStringLiteral("mode")), 3);
    EXPECT_EQ(ConsoleState::fromDictionary(dictionary), state);
}

TEST(ConsoleState, MissingOrMistypedKeysChangeNothing)
{
    // Each key has a value of the wrong type: text for a number, a number for text, and text for a
    // map. All must fall back to the defaults, which are then written out as an empty dictionary.
    const ConsoleState empty = ConsoleState::fromDictionary({ { QStringLiteral("consoleType"), QStringLiteral("x") },
        { QStringLiteral("filter"), 4 }, { QStringLiteral("webResourceModeState"), QStringLiteral("no") } });
    EXPECT_EQ(empty, ConsoleState());
    EXPECT_TRUE(empty.toDictionary().isEmpty());
}

TEST(ConsoleState, TheConsoleTypeAndTheWebModeFollowWhatTheDocumentAllows)
{
    ConsoleState state;
    state.consoleType = 1;
    // The stored type is 1. Nothing is applied when 1 is already current or when the change is not
    // allowed; otherwise 1 is returned.
    EXPECT_EQ(state.consoleTypeToApply(1, true), std::nullopt);
    EXPECT_EQ(state.consoleTypeToApply(0, false), std::nullopt);
    EXPECT_EQ(state.consoleTypeToApply(0, true), 1);

    const ConsoleState::WebResource web { 3, QString(), QString(), QStringLiteral("77"), false };
    EXPECT_EQ(web.effectiveMode(false), 0);
    EXPECT_EQ(web.effectiveMode(true), 3);
    // Mode 9 is out of range and is brought down to 3.
    const ConsoleState clamped = ConsoleState::fromDictionary(
        { { QStringLiteral("webResourceModeState"), QVariantMap { { QStringLiteral("mode"), 9 } } } });
    EXPECT_EQ(clamped.webResource->mode, 3);
}

} // namespace
} // namespace qv

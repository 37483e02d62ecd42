/*
 * Checks two functions that need no widget: one turns a key press and the state of the console
 * into an action, the other turns pasted file URLs into shell words. The key test is a table in
 * which each row pairs a key, its modifiers and one of five contexts with the expected effect and
 * bytes. The same key appears under several contexts, because a selection, a debugger prompt or a
 * finished program changes who handles it.
 */
#include "run/console_keys.h"
#include "testsupport/qt_printers.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

constexpr auto Ctrl = Qt::ControlModifier;
constexpr auto Shift = Qt::ShiftModifier;
constexpr auto Alt = Qt::AltModifier;

// For sequences without a null character, since fromLatin1 stops reading at the first one.
ConsoleKeyAction bytes(const char* text)
{
    return { ConsoleKeyEffect::Insert, QString::fromLatin1(text) };
}
// Builds the string from a single character, so that byte(0x00) is one character long and not
// empty.
ConsoleKeyAction byte(char16_t c)
{
    return { ConsoleKeyEffect::Insert, QString(QChar(c)) };
}
// The default action leaves the key to the editor. It is a different result from Nothing, which
// the table expects for Ctrl+Shift+Z.
const ConsoleKeyAction editor {};
const ConsoleKeyAction nothing { ConsoleKeyEffect::Nothing, {} };
const ConsoleKeyAction stop { ConsoleKeyEffect::StopRun, {} };

TEST(ConsoleKeysTest, KeysBecomeTerminalBytesWhileAProgramRuns)
{
    // The fields are, in order, whether a program runs, whether it waits at a debugger prompt, the
    // prompt's position or NotFound, and the selection.
    const ConsoleKeyContext plain { true, false, NotFound, { 5, 0 } };
    const ConsoleKeyContext selected { true, false, NotFound, { 2, 3 } };
    // Caret 12 lies past the prompt position 10, and caret 4 in the next context lies before it;
    // that alone decides who gets Up and Down.
    const ConsoleKeyContext prompt { true, true, 10, { 12, 0 } };
    const ConsoleKeyContext beforePrompt { true, true, 10, { 4, 0 } };
    const ConsoleKeyContext finished { false, false, NotFound, { 5, 0 } };
    struct Case {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        ConsoleKeyContext context;
        ConsoleKeyAction action;
    };
    // A control byte is the low five bits of the character: C is 0x43 and gives 0x03, "[" is 0x5B
    // and gives 0x1B. Ctrl+Z is the exception, as it stops the run instead of sending 0x1A.
    const Case cases[] = {
        // clang-format off
        { "Ctrl+C sends ETX",            Qt::Key_C,            Ctrl,         plain,        byte(0x03) },
        { "Ctrl+C copies a selection",   Qt::Key_C,            Ctrl,         selected,     editor },
        { "Ctrl+Shift+C copies",         Qt::Key_C,            Ctrl | Shift, plain,        editor },
        { "Ctrl+Shift+V pastes",         Qt::Key_V,            Ctrl | Shift, plain,        editor },
        { "Ctrl+Shift+Z is nothing",     Qt::Key_Z,            Ctrl | Shift, plain,        nothing },
        { "Ctrl+Alt+C is the editor's",  Qt::Key_C,            Ctrl | Alt,   plain,        editor },
        { "Ctrl+A sends SOH",            Qt::Key_A,            Ctrl,         plain,        byte(0x01) },
        { "Ctrl+D sends EOT",            Qt::Key_D,            Ctrl,         plain,        byte(0x04) },
        { "Ctrl+Z stops",                Qt::Key_Z,            Ctrl,         plain,        stop },
        { "Ctrl+Z stops at a prompt",    Qt::Key_Z,            Ctrl,         prompt,       stop },
        { "Ctrl+C at a prompt",          Qt::Key_C,            Ctrl,         prompt,       editor },
        { "Ctrl+Space sends NUL",        Qt::Key_Space,        Ctrl,         plain,        byte(0x00) },
        { "Ctrl+[ sends ESC",            Qt::Key_BracketLeft,  Ctrl,         plain,        byte(0x1B) },
        { "Ctrl+\\ sends FS",            Qt::Key_Backslash,    Ctrl,         plain,        byte(0x1C) },
        { "Ctrl+] sends GS",             Qt::Key_BracketRight, Ctrl,         plain,        byte(0x1D) },
        { "Ctrl+^ sends RS",             Qt::Key_AsciiCircum,  Ctrl | Shift, plain,        byte(0x1E) },
        { "Ctrl+_ sends US",             Qt::Key_Underscore,   Ctrl | Shift, plain,        byte(0x1F) },
        { "Ctrl+Return is nothing",      Qt::Key_Return,       Ctrl,         plain,        nothing },
        { "Up sends ESC[A",              Qt::Key_Up,           {},           plain,        bytes("\x1b[A") },
        { "Down after the prompt",       Qt::Key_Down,         {},           prompt,       bytes("\x1b[B") },
        { "Up before the prompt moves",  Qt::Key_Up,           {},           beforePrompt, editor },
        { "Right sends ESC[C",           Qt::Key_Right,        {},           plain,        bytes("\x1b[C") },
        { "Left at a prompt moves",      Qt::Key_Left,         {},           prompt,       editor },
        { "Shift+Left selects",          Qt::Key_Left,         Shift,        plain,        editor },
        { "Up with a selection",         Qt::Key_Up,           {},           selected,     editor },
        { "Return sends CR",             Qt::Key_Return,       {},           plain,        byte(0x0D) },
        { "Shift+Enter sends CR",        Qt::Key_Enter,        Shift,        selected,     byte(0x0D) },
        { "Return at a prompt",          Qt::Key_Return,       {},           prompt,       editor },
        { "letters are typed",           Qt::Key_X,            {},           plain,        editor },
        { "no program: editor keys",     Qt::Key_C,            Ctrl,         finished,     editor },
        // clang-format on
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const ConsoleKeyAction action = consoleKeyAction({ row.key, row.modifiers }, row.context);
        // Compared as numbers, so that a failure prints readable values.
        EXPECT_EQ(int(action.effect), int(row.action.effect));
        EXPECT_EQ(action.bytes, row.action.bytes);
    }
}

TEST(ConsoleKeysTest, PastedFilesBecomeSingleQuotedShellWords)
{
    // Mend: a backslash before a newline would join the lines in the shell; single quotes keep it.
    const QList<QUrl> urls { QUrl::fromLocalFile(QStringLiteral("/tmp/my file (1).txt")),
        QUrl::fromLocalFile(QStringLiteral("/tmp/it's\nhere")), QUrl(QStringLiteral("https://example.org/x")) };
    // A quote inside a name closes the quoted word, adds an escaped quote and opens it again, so
    // it's becomes 'it'\''s'. The web URL is skipped, and each path is followed by a space.
    EXPECT_EQ(shellQuotedPathsForPaste(urls), QStringLiteral("'/tmp/my file (1).txt' '/tmp/it'\\''s\nhere' "));
    EXPECT_EQ(shellQuotedPathsForPaste({ QUrl(QStringLiteral("https://example.org/x")) }), QString());
}

} // namespace
} // namespace qv

/*
 * Turns a key press and the console's state into a value that tells the editor what to do, without
 * touching console or editor itself. consoleKeyAction() passes presses with Ctrl, with or without
 * Shift but without Alt or Meta, to controlKeyAction() and judges the rest by key. A default-built
 * action leaves the key to the editor. The checks run in order of precedence, so moving one
 * changes which rule wins.
 */
#include "run/console_keys.h"

#include "foundation/shell_words.h"

namespace qv {

namespace {

constexpr char16_t kEscape = 0x1B;

ConsoleKeyAction insert(char16_t byte)
{
    return { ConsoleKeyEffect::Insert, QString(QChar(byte)) };
}
ConsoleKeyAction insertSequence(char letter)
{
    return { ConsoleKeyEffect::Insert, QString(QChar(kEscape)) + u'[' + QLatin1Char(letter) };
}

ConsoleKeyAction controlKeyAction(const ConsoleKeyPress& press, const ConsoleKeyContext& context)
{
    const bool shift = press.modifiers.testFlag(Qt::ShiftModifier);
    const bool letter = press.key >= Qt::Key_A && press.key <= Qt::Key_Z;
    // Tested ahead of the prompt check, so Ctrl+Z stops the run even while a debugger prompt is
    // shown.
    if (letter && !shift && press.key == Qt::Key_Z)
        return { ConsoleKeyEffect::StopRun, {} };
    if (context.promptShown)
        return {};
    if (letter && shift)
        return press.key == Qt::Key_C || press.key == Qt::Key_V ? ConsoleKeyAction {}
                                                                : ConsoleKeyAction { ConsoleKeyEffect::Nothing, {} };
    if (letter) {
        if (press.key == Qt::Key_C && context.selection.length > 0)
            return {};
        // Qt's letter codes are consecutive, so Ctrl+C gives 67 - 65 + 1 = 3 and Ctrl+D gives 4.
        return insert(char16_t(press.key - Qt::Key_A + 1));
    }
    // Shifted key codes are listed beside the plain ones, since Qt reports Shift+2 as Key_At on a
    // US layout.
    switch (press.key) {
    case Qt::Key_Space:
    case Qt::Key_2:
    case Qt::Key_At:
        return insert(0x00);
    case Qt::Key_BracketLeft:
        return insert(0x1B);
    case Qt::Key_Backslash:
        return insert(0x1C);
    case Qt::Key_BracketRight:
        return insert(0x1D);
    case Qt::Key_6:
    case Qt::Key_AsciiCircum:
        return insert(0x1E);
    case Qt::Key_Minus:
    case Qt::Key_Underscore:
        return insert(0x1F);
    default:
        return { ConsoleKeyEffect::Nothing, {} };
    }
}

} // namespace

ConsoleKeyAction consoleKeyAction(const ConsoleKeyPress& press, const ConsoleKeyContext& context)
{
    if (!context.editable)
        return {};
    // Qt flags keypad keys with a modifier of their own; left in, it would keep a keypad arrow
    // from counting as plain.
    const Qt::KeyboardModifiers modifiers = press.modifiers & ~Qt::KeypadModifier;
    const bool control = modifiers.testFlag(Qt::ControlModifier);
    const bool alt = modifiers.testFlag(Qt::AltModifier);
    const bool meta = modifiers.testFlag(Qt::MetaModifier);
    if (control && !alt && !meta)
        return controlKeyAction(press, context);
    const bool plain = modifiers == Qt::NoModifier;
    const bool emptySelection = context.selection.length == 0;
    switch (press.key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
        // With promptStart 120, a caret at 119 is left to the editor, while one at 120 inserts ESC
        // [ A or ESC [ B.
        if (plain && emptySelection && (!context.promptShown || context.selection.end() >= context.promptStart))
            return insertSequence(press.key == Qt::Key_Up ? 'A' : 'B');
        return {};
    case Qt::Key_Right:
    case Qt::Key_Left:
        if (plain && emptySelection && !context.promptShown)
            return insertSequence(press.key == Qt::Key_Right ? 'C' : 'D');
        return {};
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!context.promptShown)
            return insert(u'\r');
        return {};
    default:
        return {};
    }
}

QString shellQuotedPathsForPaste(const QList<QUrl>& urls)
{
    QString text;
    for (const QUrl& url : urls)
        if (url.isLocalFile())
            text += u'\'' + stringByEscapingSingleQuotesInShellCommand(url.toLocalFile()) + QStringLiteral("' ");
    return text;
}

} // namespace qv

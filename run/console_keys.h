#pragma once

#include "platform/range.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <Qt>

namespace qv {

// What the console editor does with a key while a program runs: control keys and arrows become the
// bytes a terminal sends (inserted as typed input, which the console forwards to the program), Return
// sends a carriage return, Ctrl+Z stops the run. As in Linux terminals, Ctrl+letter sends the control
// byte, Ctrl+C copies instead when text is selected, Ctrl+Shift+C and Ctrl+Shift+V copy and paste, and
// Ctrl+Alt+letter keeps the editor's behaviour.

struct ConsoleKeyPress {
    int key = 0; // Qt::Key
    Qt::KeyboardModifiers modifiers;
};

// The console's state when the key arrives.
struct ConsoleKeyContext {
    bool editable = true; // the console takes typed input (a program runs)
    bool promptShown = false; // a debugger prompt is shown
    Index promptStart = NotFound;
    Range selection; // the selection (its end is the caret)
};

enum class ConsoleKeyEffect {
    EditorBehaviour, // the editor handles the key as usual
    Insert, // `bytes` are inserted as typed input at the end of the selection
    StopRun, // the runner stops the run
    Nothing,
};

struct ConsoleKeyAction {
    ConsoleKeyEffect effect = ConsoleKeyEffect::EditorBehaviour;
    QString bytes;
    friend bool operator==(const ConsoleKeyAction&, const ConsoleKeyAction&) = default;
};

ConsoleKeyAction consoleKeyAction(const ConsoleKeyPress& press, const ConsoleKeyContext& context);

// The text a paste of files inserts: each local file's path as one single-quoted shell word (so that
// spaces, quotes and even newlines in a name reach the program's shell intact), each followed by a
// space; empty when there are no local files (the editor pastes as usual).
QString shellQuotedPathsForPaste(const QList<QUrl>& urls);

} // namespace qv

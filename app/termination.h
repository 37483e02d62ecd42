#pragma once

#include <QString>

namespace qv {

class UserDefaults;

// The last work of a normal quit: every fifth launch the program's private temporary folder is
// removed (a fresh one made for this process always is), and the launch is recorded as having ended
// normally.
namespace Termination {

// The counter of launches not followed by a normal quit (see UnexpectedQuitCheck).
void applicationWillTerminate(UserDefaults& defaults, const QString& temporaryFolder, bool freshFolder = false);

// Removes the folder with everything in it, without following links, but only when it is a real
// folder of this user with mode 0700: anything else found at the path is left alone and logged.
// A missing folder is not touched. False when something was there and was not removed.
bool removePrivateFolder(const QString& path);

// A request to end the program from outside (SIGTERM, SIGINT, SIGHUP: the session ending, a kill)
// quits it as the Quit command does, so the last work above still runs. Installed first thing in main;
// a signal that comes before the application object exists is kept and handled once it runs.
void installSignalHandlers();
// Hands the signals kept so far, and every later one, to the application's quit.
void connectSignalsToApplication();

} // namespace Termination
} // namespace qv

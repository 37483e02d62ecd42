/*
 * Recognises a request for help and supplies the text to print, working on the plain argument
 * array so that no application object is needed.
 */
#include "app/command_line.h"

#include <cstring>

namespace qv {

// Compares whole arguments, so "--helpful" does not count as a request.
bool CommandLine::asksForHelp(int argc, const char* const* argv)
{
    // Index 0 holds the program's own name. With argc at 0 or 1 the loop does not run and the
    // answer is false.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return true;
    }
    return false;
}

// The adjacent literals join into a single string, so each line needs its own "\n". Columns are
// made of blanks: descriptions of arguments and options start after 18 characters, those of
// environment variables after 32. A longer name, such as the last one, pushes its first line
// further right while the lines below it keep to 32.
QString CommandLine::usage()
{
    return QStringLiteral(
        "Usage: quorvel [FILE | quorvel:LINK]...\n"
        "\n"
        "Quorvel, a code editor. One program runs per user: a later start hands its\n"
        "arguments to the running one and ends. Without arguments, the last session's\n"
        "windows come back, or a new document opens.\n"
        "\n"
        "Arguments:\n"
        "  FILE            a file to open (a path, or a file: URL). A path that does not\n"
        "                  exist yet opens a new, empty document that its first save\n"
        "                  writes there. A folder is shown in the window's file browser.\n"
        "  quorvel:LINK    a link of the program's own scheme: quorvel:///path/to/file,\n"
        "                  optionally with #LINE, #LINE:COLUMN or #LINE-LINE, or\n"
        "                  quorvel://NAME for the open document of that name.\n"
        "\n"
        "Options:\n"
        "  -h, --help      print this help and exit.\n"
        "\n"
        "Qt's own options (such as -platform, -display, -style) are accepted; other\n"
        "arguments that begin with \"-\" are ignored, except after \"--\", which makes every\n"
        "argument after it a file.\n"
        "\n"
        "Environment:\n"
        "  QV_RESOURCES_DIR              the folder of the shipped languages, themes and\n"
        "                                key bindings (default: ../share/quorvel beside\n"
        "                                the program).\n"
        "  QV_QUIT_AFTER_FIRST_PAINT     for start-up benchmarks: quit after the first\n"
        "                                paint, with timings on standard error.\n"
        "  QV_QUIT_AFTER_TEXT_PAINT      for opening benchmarks: quit once an editor\n"
        "                                holding text has painted, with its time on\n"
        "                                standard error.\n"
        "  QV_REPORT_PAINT_AFTER_HANDOVER  for benchmarks: print \"shown\" after each\n"
        "                                handed-over command line was shown.\n");
}

} // namespace qv

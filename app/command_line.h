#pragma once

#include <QString>

namespace qv {

// What the program's command line accepts, for `quorvel --help`. The command line itself is read by the
// URL handler (files and "quorvel:" links) and by Qt (its own options); this only answers for help,
// before anything is started, so that asking for it needs no display and opens no window.
struct CommandLine {
    // "-h" or "--help" among the arguments.
    static bool asksForHelp(int argc, const char* const* argv);
    // The usage text, ending in a line break.
    static QString usage();
};

} // namespace qv

#pragma once

#include <QString>

namespace qv::detail {

// Makes `into`, a private folder of the program's, hold a symbolic link to every entry of the folder
// `from` but the one named `except`, and nothing else besides that one: so that a private copy of a file
// written as `into/except` finds the file's neighbours by the names it would find them by beside the
// file. Links that already point where they should stay; every other entry of `into` goes (what a program
// left there, links to entries that went). Only `into` is written: no link is followed, and the names
// are the folder's own entries, each one path component. Costs what the folder's size costs: not for the
// main thread. False when either folder cannot be opened.
bool mirrorFolderNeighbours(const QString& from, const QString& into, const QString& except);

} // namespace qv::detail

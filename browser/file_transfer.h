#pragma once

#include <QString>
#include <QStringList>

namespace qv {

enum class TransferOperation { Copy, Move };

struct TransferResult {
    bool anySucceeded = false;
    bool anyFailed = false;
    // Where the last file went.
    QString lastTarget;
};

// The path itself when nothing is there, else the first free "<base> <n>.<extension>" beside it
// (notes.txt: notes 2.txt, notes 3.txt; archive.tar.gz: archive.tar 2.gz; Makefile: Makefile 2).
QString uniqueCopyDestinationPath(const QString& path);

// Moves or copies the files and folders into the folder, never over anything: an existing name, also one
// that appears while the transfer runs, leads to a numbered name. Moving an item into its own folder does
// nothing; copying it there makes a numbered copy. A move to another file system copies, then removes the
// original. Each failure is logged; the others go on.
TransferResult moveOrCopyPaths(const QStringList& sources, TransferOperation operation, const QString& destination);

// Whether both paths lie on one file system (false when either cannot be reached).
bool isOnSameFileSystem(const QString& path, const QString& other);

} // namespace qv

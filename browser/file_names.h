#pragma once

#include "platform/error.h"

#include <QString>

namespace qv {

// Names the browser gives to the items it makes: "untitled file.py", "untitled folder 2", "report copy.txt".

enum class UntitledKind { File, Folder };

// "untitled <kind>" followed by " <number>" from 2 on and ".<extension>" when there is one.
QString untitledName(UntitledKind kind, int number, const QString& extension);
// The first untitled name that nothing in the folder has.
QString freeUntitledPath(const QString& folder, UntitledKind kind, const QString& extension);
// "report.txt" -> "report copy.txt"; "Makefile" -> "Makefile copy".
QString duplicateName(const QString& name);
// Why a typed name cannot name an item in its folder ("/" would put it into another folder, NUL ends
// the name early), or an empty string when it can.
QString fileNameProblem(const QString& name);

// Makes an empty file that must not exist yet (O_CREAT|O_EXCL, never through a link); TargetExists when
// something is there already.
Result<void> createEmptyFile(const QString& path);

} // namespace qv

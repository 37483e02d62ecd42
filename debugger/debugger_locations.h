#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace qv {

// One frame of the locations JSON that a bundle's "where-parse" answers: "file", "line", "current",
// "thread", "frame_number", "stop_reason", "stop_type", "thread_description", "name", and "index" (its
// position after trimming), plus whatever else the bundle put there.
using DebuggerFrame = QJsonObject;
using DebuggerFrames = QList<DebuggerFrame>;

// The frames of one thread, as the frames list shows them.
struct DebuggerStackThread {
    QString name; // the thread key: the frames' "thread" as text, "0" when missing
    QString displayName;
    QString description; // the first "thread_description" of its frames
    DebuggerFrames frames; // by "frame_number"
};
using DebuggerStack = QList<DebuggerStackThread>;

// Where the program stands according to a list of frames, and why.
struct DebuggerCurrentLocation {
    quint64 line = 0; // 0: no current frame (or no line)
    std::optional<QString> otherFile; // the current frame's file when it is not the debugged file
    std::optional<DebuggerFrame> frame; // the current frame
    QString reason; // "stop_reason", trimmed
    QString stopType;
    std::optional<QString> thread; // the thread the reason belongs to
    qsizetype threadCount = 0; // distinct "thread" values among the frames
    // 1 a runtime error ("fatal", "error" or "signal"), 2 a pause.
    int annotationType() const;
};

namespace DebuggerLocations {

// Stacks longer than this keep their first FirstFramesKept and last LastFramesKept frames.
constexpr qsizetype MaxFrames = 1000;
constexpr qsizetype FirstFramesKept = 100;
constexpr qsizetype LastFramesKept = 50;

// The "error" of a first object that holds it; the message goes to the debugger log.
std::optional<QString> errorOf(const QJsonArray& frames);
// Drops the objects that hold only "error" (and anything that is no object), cuts long stacks, numbers
// the frames ("index") and turns "file" into a path (a "file" URL to its path, a value that is no text
// removed).
DebuggerFrames prepare(const QJsonArray& frames);
// The current frame's line in the debugged file, or its file as the other file (a relative path joined to
// `workingDirectory` when there is one); and the reason of the stop. `isDebuggedFile` tells whether a
// debugger path names the debugged file.
DebuggerCurrentLocation currentLocation(const DebuggerFrames& frames,
    const std::function<bool(const QString&)>& isDebuggedFile, const QString& workingDirectory);
// Whether the frame is where the program stands: "current" true, or a number other than 0 or a text
// such as "1" or "true", as some tools write it.
bool isCurrent(const DebuggerFrame& frame);
// The frame's "line" (a number or a numeric text); 0 when missing or negative.
quint64 lineOf(const DebuggerFrame& frame);
// "main" first, then keys compared case-insensitively with digit runs by value.
bool threadKeyLess(const QString& a, const QString& b);
// "thread 2" -> "Thread 2", "1" -> "Thread 1", "main" -> "Thread: main".
QString displayNameForThread(const QString& key);
QString threadKey(const DebuggerFrame& frame);
DebuggerStack buildStack(const DebuggerFrames& frames);

// Whether the path a debugger reports names `path`. Beyond equal paths, only for the debugged file: a
// relative path with its file name, or, for a debugged file inside `temporaryFolders` (an unsaved
// document's run copy), an absolute path with its file name in its folder or a folder below.
bool filePathFromDebuggerIsEqualToPath(const QString& debuggerPath, const QString& path,
    const QString& debuggedFilePath, const QStringList& temporaryFolders);

} // namespace DebuggerLocations

} // namespace qv

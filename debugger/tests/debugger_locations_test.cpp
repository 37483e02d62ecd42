/*
 * Tests how the JSON frame list of a debugger becomes a cleaned list, a stack grouped by thread
 * and a current location, and when a reported path counts as the debugged file. Most cases pass
 * JSON text through parse and prepare, and hand the prepared frames on to buildStack or
 * currentLocation. The path test at the end needs no frames, only paths and a list of temporary
 * folders. The tests share no state.
 */
#include "debugger/debugger_locations.h"

#include <QDir>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Malformed JSON gives an empty array, because fromJson then returns a null document; a typo in a
// literal therefore shows up as missing frames, not as a parse error.
QJsonArray parse(const char* json)
{
    return QJsonDocument::fromJson(json).array();
}

TEST(DebuggerLocations, LongStacksKeepTheirFirstHundredAndLastFiftyFramesNumberedAnew)
{
    QJsonArray frames;
    for (int i = 0; i < 1200; ++i)
        frames.append(QJsonObject { { "file", "/p/r.c" }, { "line", i + 1 }, { "name", QStringLiteral("f%1").arg(i) } });
    const DebuggerFrames kept = DebuggerLocations::prepare(frames);
    ASSERT_EQ(kept.size(), 150);
    for (int i = 0; i < 150; ++i) {
        EXPECT_EQ(kept[i].value("index").toInt(), i);
        // Places 0 to 99 hold f0 to f99. From place 100 on the name is 1050 + i, so place 100
        // holds f1150 and place 149 holds f1199, the last of the 1200.
        EXPECT_EQ(kept[i].value("name").toString(), QStringLiteral("f%1").arg(i < 100 ? i : 1050 + i));
    }
    // A thousand frames are kept whole.
    while (frames.size() > 1000)
        frames.removeLast();
    EXPECT_EQ(DebuggerLocations::prepare(frames).size(), 1000);
}

TEST(DebuggerLocations, ErrorObjectsAreNoFramesAndFilesBecomePaths)
{
    const QJsonArray frames = parse(R"([{"error":"no stack"},
        {"file":"file:///p/a%20b.c","line":3,"current":true},{"file":7,"line":1},"junk"])");
    EXPECT_EQ(DebuggerLocations::errorOf(frames), QStringLiteral("no stack"));
    const DebuggerFrames kept = DebuggerLocations::prepare(frames);
    // Of four entries two remain: the error object and the bare string are dropped, while the
    // object with a number as its file stays a frame.
    ASSERT_EQ(kept.size(), 2);
    // The file URL becomes a local path with its %20 decoded to a space.
    EXPECT_EQ(kept[0].value("file").toString(), QStringLiteral("/p/a b.c"));
    EXPECT_EQ(kept[0].value("index").toInt(), 0);
    // Only the unusable file value is removed, so the frame still takes its place in the stack.
    EXPECT_FALSE(kept[1].contains("file"));
    EXPECT_TRUE(DebuggerLocations::prepare(parse(R"([{"error":"x"}])")).isEmpty());
    EXPECT_EQ(DebuggerLocations::errorOf(parse(R"([{"file":"a"}])")), std::nullopt);
}

TEST(DebuggerLocations, ThreadsSortMainFirstThenByNumberWithTheirDisplayNames)
{
    // Thread names come as numbers and as text, and one frame has none. Main's frames arrive as
    // "10" and then "9", an order that sorting as text would keep, so c coming first proves a
    // numeric comparison.
    const DebuggerStack stack = DebuggerLocations::buildStack(DebuggerLocations::prepare(parse(R"([
        {"thread":2,"name":"a"},{"thread":"main","name":"b","frame_number":"10"},{"thread":"main","name":"c","frame_number":"9"},
        {"thread":"1","name":"d","thread_description":"worker"},{"name":"e"}])")));
    QStringList names;
    QStringList displayNames;
    for (const DebuggerStackThread& thread : stack) {
        names.append(thread.name);
        displayNames.append(thread.displayName);
    }
    // The frame without a thread is filed under "0", which sorts after main and before 1.
    EXPECT_EQ(names, (QStringList { "main", "0", "1", "2" }));
    EXPECT_EQ(displayNames, (QStringList { "Thread: main", "Thread 0", "Thread 1", "Thread 2" }));
    // Frame numbers compare by value; a frame without one is numbered by its place in its thread.
    EXPECT_EQ(stack[0].frames[0].value("name").toString(), QStringLiteral("c"));
    EXPECT_EQ(stack[1].frames[0].value("frame_number").toString(), QStringLiteral("0"));
    EXPECT_EQ(stack[2].description, QStringLiteral("worker"));

    // A name that already begins with "thread", in either case, gets no second prefix; a numeric
    // name gets "Thread " and another word gets "Thread: ".
    const struct {
        const char* key;
        const char* display;
    } cases[] = { { "thread 4", "Thread 4" }, { "Thread-7", "Thread-7" }, { "1.2", "Thread 1.2" }, { "worker", "Thread: worker" } };
    for (const auto& row : cases)
        EXPECT_EQ(DebuggerLocations::displayNameForThread(QLatin1String(row.key)), QLatin1String(row.display)) << row.key;
}

TEST(DebuggerLocations, TheCurrentFrameGivesTheLineOrTheOtherFileAndTheReason)
{
    auto isDebugged = [](const QString& path) { return path == QLatin1String("/p/main.c"); };
    DebuggerCurrentLocation here = DebuggerLocations::currentLocation(
        DebuggerLocations::prepare(parse(R"([{"file":"/p/lib.c","line":4},{"file":"/p/main.c","line":12,"current":true}])")),
        isDebugged, QString());
    // The frame marked current decides, not the first in the list, so the line is 12 and not 4.
    // Its file is the debugged one, so no other file is reported.
    EXPECT_EQ(here.line, 12u);
    EXPECT_EQ(here.otherFile, std::nullopt);
    EXPECT_EQ(here.annotationType(), 2);

    DebuggerCurrentLocation other = DebuggerLocations::currentLocation(
        DebuggerLocations::prepare(parse(R"([{"file":"lib/util.c","line":-3,"current":true,"stop_type":"signal","stop_reason":" SIGSEGV\n"}])")),
        isDebugged, QStringLiteral("/p"));
    // The relative file is resolved against the folder passed as the last argument, giving
    // /p/lib/util.c.
    EXPECT_EQ(other.otherFile, QStringLiteral("/p/lib/util.c"));
    // A negative line cannot be shown and becomes 0; the reason below loses its surrounding white
    // space.
    EXPECT_EQ(other.line, 0u);
    EXPECT_EQ(other.reason, QStringLiteral("SIGSEGV"));
    EXPECT_EQ(other.annotationType(), 1);

    // The current frame of thread 2 has no reason; another frame's reason and thread are taken.
    DebuggerCurrentLocation threads = DebuggerLocations::currentLocation(DebuggerLocations::prepare(parse(R"([
        {"file":"/p/main.c","line":5,"thread":"1","stop_reason":"breakpoint 1"},
        {"file":"/p/main.c","line":9,"thread":"2","current":true}])")),
        isDebugged, QString());
    EXPECT_EQ(threads.line, 9u);
    EXPECT_EQ(threads.reason, QStringLiteral("breakpoint 1"));
    EXPECT_EQ(threads.thread, QStringLiteral("1"));
    EXPECT_EQ(threads.threadCount, 2);

    // With no frame marked current no line is chosen, although the only frame lies in the debugged
    // file.
    EXPECT_EQ(DebuggerLocations::currentLocation(DebuggerLocations::prepare(parse(R"([{"file":"/p/main.c","line":5}])")),
                  isDebugged, QString())
                  .line,
        0u);
}

// An unsaved document runs from a copy in the program's private temporary folder: the debugger may
// report it by a path of its own with the same name there or in a folder below.
TEST(DebuggerLocations, TheRunCopyOfAnUnsavedDocumentCountsAsTheDebuggedFile)
{
    QTemporaryDir temporary;
    // Neither this file nor the run folder is created, so the comparison has to work on paths that
    // do not exist.
    const QString debugged = temporary.filePath(QStringLiteral("run/untitled.py"));
    const QStringList temporaryFolders { temporary.path() };
    const struct {
        QString reported;
        bool same;
    } cases[] = {
        { debugged, true },
        { temporary.filePath(QStringLiteral("run/build/untitled.py")), true },
        { QStringLiteral("untitled.py"), true },
        { temporary.filePath(QStringLiteral("untitled.py")), false }, // above its folder
        { QStringLiteral("/elsewhere/untitled.py"), false },
        { temporary.filePath(QStringLiteral("run/other.py")), false },
    };
    for (const auto& row : cases)
        EXPECT_EQ(DebuggerLocations::filePathFromDebuggerIsEqualToPath(row.reported, debugged, debugged, temporaryFolders),
            row.same)
            << row.reported.toStdString();
    // A saved file is only ever itself.
    EXPECT_FALSE(DebuggerLocations::filePathFromDebuggerIsEqualToPath(
        QStringLiteral("/x/build/main.c"), QStringLiteral("/x/main.c"), QStringLiteral("/x/main.c"), temporaryFolders));
    // A bare name without a folder is accepted for a saved file too, as it is for the unsaved copy
    // above.
    EXPECT_TRUE(DebuggerLocations::filePathFromDebuggerIsEqualToPath(
        QStringLiteral("main.c"), QStringLiteral("/x/main.c"), QStringLiteral("/x/main.c"), temporaryFolders));
}

} // namespace
} // namespace qv

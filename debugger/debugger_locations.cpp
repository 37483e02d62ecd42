/*
 * Turns loosely typed JSON frames into a trimmed, numbered list and derives from such a list the
 * current location, the reason of the stop and a stack grouped by thread. currentLocation() and
 * buildStack() both take a frame list and do not depend on each other. They read thread values
 * through textOf(), so a number and a text with the same digits name the same thread. Nothing is
 * kept between calls, and only the path comparison at the end consults the file system.
 */
#include "debugger/debugger_locations.h"

#include "foundation/string_numeric_order.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>

namespace qv {

namespace {

const QString FileKey = QStringLiteral("file");
const QString LineKey = QStringLiteral("line");
const QString CurrentKey = QStringLiteral("current");
const QString ThreadKey = QStringLiteral("thread");
const QString FrameNumberKey = QStringLiteral("frame_number");
const QString StopReasonKey = QStringLiteral("stop_reason");
const QString StopTypeKey = QStringLiteral("stop_type");
const QString ThreadDescriptionKey = QStringLiteral("thread_description");
const QString ErrorKey = QStringLiteral("error");
const QString IndexKey = QStringLiteral("index");

// Whole numbers are written without a fraction, so 3 and "3" give the same key, while 2.5 stays
// "2.5". Null, arrays and objects give an empty text.
QString textOf(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isDouble()) {
        const double number = value.toDouble();
        return number == double(qint64(number)) ? QString::number(qint64(number)) : QString::number(number);
    }
    if (value.isBool())
        return value.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return QString();
}

// An object that has "error" beside other fields is still a frame and stays in the list.
bool isErrorOnly(const QJsonObject& object)
{
    return object.size() == 1 && object.contains(ErrorKey);
}

QString pathOf(const QJsonValue& file)
{
    if (!file.isString())
        return QString();
    QString path = file.toString();
    if (path.startsWith(QLatin1String("file:")))
        path = QUrl(path).toLocalFile();
    return path;
}

int compareNatural(const QString& a, const QString& b)
{
    return compareIgnoringCaseNumerically(a, b);
}

bool isBelowOrIn(const QString& folder, const QString& ancestor)
{
    const QString a = QDir::cleanPath(ancestor);
    const QString f = QDir::cleanPath(folder);
    // The added slash keeps "/tmp/ab" from counting as inside "/tmp/a". The root folder already
    // ends with one, so it gets no second.
    return f == a || f.startsWith(a.endsWith(QLatin1Char('/')) ? a : a + QLatin1Char('/'));
}

} // namespace

int DebuggerCurrentLocation::annotationType() const
{
    return stopType == QLatin1String("fatal") || stopType == QLatin1String("error") || stopType == QLatin1String("signal")
        ? 1
        : 2;
}

namespace DebuggerLocations {

bool isCurrent(const DebuggerFrame& frame)
{
    const QJsonValue current = frame.value(CurrentKey);
    if (current.isBool())
        return current.toBool();
    if (current.isDouble())
        return current.toDouble() != 0;
    if (current.isString()) {
        const QString text = current.toString().trimmed().toLower();
        // A text that is no number converts to 0, so "no" or "false" ends up as not current.
        return text == QLatin1String("true") || text == QLatin1String("yes") || text.toLongLong() != 0;
    }
    return false;
}

quint64 lineOf(const DebuggerFrame& frame)
{
    const QJsonValue line = frame.value(LineKey);
    // Unreadable text and a missing value both come out as 0. Negative numbers are raised to 0
    // before the unsigned conversion, which would otherwise turn -1 into a huge line number.
    const qint64 value = line.isString() ? line.toString().trimmed().toLongLong() : qint64(line.toDouble());
    return quint64(std::max<qint64>(0, value));
}

std::optional<QString> errorOf(const QJsonArray& frames)
{
    // Looks at the raw array, because prepare() drops an object that holds nothing but the error.
    if (frames.isEmpty() || !frames.first().isObject() || !frames.first().toObject().contains(ErrorKey))
        return std::nullopt;
    return textOf(frames.first().toObject().value(ErrorKey));
}

DebuggerFrames prepare(const QJsonArray& array)
{
    DebuggerFrames frames;
    frames.reserve(std::min<qsizetype>(array.size(), MaxFrames));
    // The total has to be known before the second pass, since the start of the kept tail is
    // counted from the end.
    qsizetype count = 0;
    for (const QJsonValue& value : array)
        count += value.isObject() && !isErrorOnly(value.toObject());
    const bool cut = count > MaxFrames;
    qsizetype position = 0;
    for (const QJsonValue& value : array) {
        if (!value.isObject())
            continue;
        QJsonObject frame = value.toObject();
        if (isErrorOnly(frame))
            continue;
        const qsizetype at = position++;
        // With 1200 frames, positions 0 to 99 and 1150 to 1199 stay, 150 in all; exactly 1000
        // frames are left whole. Positions count real frames only, so skipped values do not shift
        // the cut.
        if (cut && at >= FirstFramesKept && at < count - LastFramesKept)
            continue;
        // The index is the place in the trimmed list: in the example of 1200 frames, position 1150
        // gets index 100. It replaces an "index" the bundle sent, and the pane uses it to find the
        // selected frame.
        frame.insert(IndexKey, frames.size());
        if (frame.contains(FileKey)) {
            const QJsonValue file = frame.value(FileKey);
            if (file.isString())
                frame.insert(FileKey, pathOf(file));
            else
                frame.remove(FileKey);
        }
        frames.append(std::move(frame));
    }
    return frames;
}

DebuggerCurrentLocation currentLocation(const DebuggerFrames& frames,
    const std::function<bool(const QString&)>& isDebuggedFile, const QString& workingDirectory)
{
    DebuggerCurrentLocation location;
    // The first current frame supplies the line and file, whereas the reason below comes from the
    // last one.
    const auto current = std::find_if(frames.cbegin(), frames.cend(),
        [](const DebuggerFrame& frame) { return isCurrent(frame); });
    if (current != frames.cend()) {
        location.frame = *current;
        QString path = current->value(FileKey).isString() ? QDir::cleanPath(pathOf(current->value(FileKey))) : QString();
        // A cleaned path of "." names a folder, so it is treated as no path.
        if (path == QLatin1String("."))
            path.clear();
        location.line = lineOf(*current);
        // Without a callback, the current frame's file counts as another file.
        if (!(isDebuggedFile && isDebuggedFile(path))) {
            if (!path.startsWith(QLatin1Char('/')) && !workingDirectory.isEmpty())
                path = QDir(workingDirectory).filePath(path);
            location.otherFile = path;
        }
    }

    QSet<QString> threads;
    for (const DebuggerFrame& frame : frames) {
        if (frame.contains(ThreadKey))
            threads.insert(textOf(frame.value(ThreadKey)));
    }
    location.threadCount = threads.size();
    std::optional<QString> reason;
    std::optional<QString> type;
    // Among the current frames the last decides.
    for (const DebuggerFrame& frame : frames) {
        if (!isCurrent(frame))
            continue;
        if (frame.contains(StopReasonKey)) {
            reason = textOf(frame.value(StopReasonKey));
            if (frame.contains(StopTypeKey))
                type = textOf(frame.value(StopTypeKey));
            if (frame.contains(ThreadKey))
                location.thread = textOf(frame.value(ThreadKey));
        } else {
            // A later current frame without a reason discards the earlier one, but a type or
            // thread already found is kept.
            reason.reset();
        }
    }
    // The fallback looks at all frames, current or not, and takes the first reason and the first
    // type it meets, which may come from different frames. A thread set above is not replaced.
    if (!reason || !type) {
        bool reasonFound = reason.has_value();
        for (const DebuggerFrame& frame : frames) {
            if (!reasonFound && frame.contains(StopReasonKey)) {
                reason = textOf(frame.value(StopReasonKey));
                reasonFound = true;
                if (!location.thread && frame.contains(ThreadKey))
                    location.thread = textOf(frame.value(ThreadKey));
            }
            if (!type && frame.contains(StopTypeKey))
                type = textOf(frame.value(StopTypeKey));
        }
    }
    if (!location.thread && location.frame && location.frame->contains(ThreadKey))
        location.thread = textOf(location.frame->value(ThreadKey));
    location.reason = reason.value_or(QString()).trimmed();
    location.stopType = type.value_or(QString());
    return location;
}

QString threadKey(const DebuggerFrame& frame)
{
    return frame.contains(ThreadKey) ? textOf(frame.value(ThreadKey)) : QStringLiteral("0");
}

bool threadKeyLess(const QString& a, const QString& b)
{
    // Compares where "main" occurs: "main" (0) sorts before "thread main" (7), and a key without
    // it (-1) after both. With equal positions the natural order decides, so "thread 2" precedes
    // "thread 10".
    const qsizetype mainA = a.indexOf(QLatin1String("main"), 0, Qt::CaseInsensitive);
    const qsizetype mainB = b.indexOf(QLatin1String("main"), 0, Qt::CaseInsensitive);
    if (mainA != mainB) {
        if (mainA < 0)
            return false;
        if (mainB < 0)
            return true;
        return mainA < mainB;
    }
    return compareNatural(a, b) < 0;
}

QString displayNameForThread(const QString& key)
{
    if (key.startsWith(QLatin1String("thread"), Qt::CaseInsensitive))
        return key.left(1).toUpper() + key.mid(1);
    // Dots are allowed so that "1.2" becomes "Thread 1.2". An empty key is not numeric and gets
    // the form with the colon.
    const bool numeric = !key.isEmpty() && std::all_of(key.cbegin(), key.cend(), [](QChar c) {
        return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.');
    });
    return (numeric ? QStringLiteral("Thread ") : QStringLiteral("Thread: ")) + key;
}

DebuggerStack buildStack(const DebuggerFrames& frames)
{
    // Maps a thread key to its position in the stack. Positions stay valid while the list grows,
    // unlike references to its elements.
    QHash<QString, qsizetype> threadOf;
    DebuggerStack stack;
    for (const DebuggerFrame& frame : frames) {
        const QString key = threadKey(frame);
        auto found = threadOf.find(key);
        if (found == threadOf.end()) {
            found = threadOf.insert(key, stack.size());
            stack.append({ key, displayNameForThread(key), QString(), {} });
        }
        DebuggerStackThread& thread = stack[found.value()];
        DebuggerFrame numbered = frame;
        // An unnumbered frame gets the count of frames its thread already has, so a thread's third
        // frame is "2". This has to happen before the append.
        if (!numbered.contains(FrameNumberKey))
            numbered.insert(FrameNumberKey, QString::number(thread.frames.size()));
        if (thread.description.isEmpty() && frame.contains(ThreadDescriptionKey))
            thread.description = textOf(frame.value(ThreadDescriptionKey));
        thread.frames.append(std::move(numbered));
    }
    for (DebuggerStackThread& thread : stack) {
        // Numbers compare by value, so 10 follows 9, and the stable sort leaves frames with equal
        // numbers in the order they arrived.
        std::stable_sort(thread.frames.begin(), thread.frames.end(), [](const DebuggerFrame& a, const DebuggerFrame& b) {
            return compareNatural(textOf(a.value(FrameNumberKey)), textOf(b.value(FrameNumberKey))) < 0;
        });
    }
    // Threads are sorted last because this makes the positions stored in threadOf meaningless.
    std::stable_sort(stack.begin(), stack.end(),
        [](const DebuggerStackThread& a, const DebuggerStackThread& b) { return threadKeyLess(a.name, b.name); });
    return stack;
}

bool filePathFromDebuggerIsEqualToPath(const QString& debuggerPath, const QString& path,
    const QString& debuggedFilePath, const QStringList& temporaryFolders)
{
    if (debuggerPath.isEmpty() || path.isEmpty())
        return false;
    if (QDir::cleanPath(debuggerPath) == QDir::cleanPath(path))
        return true;
    const QFileInfo reported(debuggerPath);
    const QFileInfo debugged(path);
    // Canonical paths see through symbolic links. Both files must exist, since a missing one has
    // an empty canonical path and two missing files would look equal.
    if (reported.isAbsolute() && reported.exists() && debugged.exists()
        && reported.canonicalFilePath() == debugged.canonicalFilePath())
        return true;
    // The looser matches below apply only when `path` is the debugged file itself.
    if (QDir::cleanPath(path) != QDir::cleanPath(debuggedFilePath))
        return false;
    // For "/x/a.py", a reported "./a.py" matches after cleaning, but "sub/a.py" does not.
    if (!reported.isAbsolute())
        return QDir::cleanPath(debuggerPath) == debugged.fileName();
    if (reported.fileName() != debugged.fileName())
        return false;
    const QString folder = debugged.absolutePath();
    const bool temporary = std::any_of(temporaryFolders.cbegin(), temporaryFolders.cend(),
        [&](const QString& temporaryFolder) { return !temporaryFolder.isEmpty() && isBelowOrIn(folder, temporaryFolder); });
    // With "/tmp" as a temporary folder and "/tmp/run/a.py" debugged, a reported
    // "/tmp/run/copy/a.py" matches.
    return temporary && isBelowOrIn(reported.absolutePath(), folder);
}

} // namespace DebuggerLocations

} // namespace qv

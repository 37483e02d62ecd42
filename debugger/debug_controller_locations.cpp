// Where the paused program stands: the frames of the "where-parse" answer, the current line marked in its
// document, the frames list, and switching frames.
#include "debugger/debug_controller.h"

#include "debugger/debugger_json.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/runner.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace qv {

namespace {

// Reads the debugger's "where" answer, decides which frame is current and marks its line in the
// debugged document or in another file's document. setLocations drives this: currentLocationOf
// supplies the position and its annotation, m_lastLocation keeps the result, substituteFrame looks
// for a neighbouring frame when the current one has no shown file, and showStack announces the
// list. selectStackFrame goes the other way: it sends the debugger a command or, if the script
// offers none, simulates the switch by feeding the kept frames back into setLocations. While
// m_simulatedFrame is not -1, m_realFrame holds the index of the frame the debugger itself stands
// in.
const QString CurrentKey = QStringLiteral("current");
const QString IndexKey = QStringLiteral("index");
const QString FileKey = QStringLiteral("file");
const QString FrameNumberKey = QStringLiteral("frame_number");
const QString ThreadKey = QStringLiteral("thread");

// Frame numbers may arrive as JSON numbers or as strings. Both become text here, so they can be
// compared and passed to the script: 3.0 gives "3", and a missing value gives an empty string.
QString textOf(const QJsonValue& value)
{
    if (value.isDouble())
        return QString::number(qint64(value.toDouble()));
    return value.toString();
}

using DebuggerLocations::isCurrent;
using DebuggerLocations::lineOf;

} // namespace

// An empty answer gives nullopt without a log entry, while unreadable JSON is logged. setLocations
// takes nullopt as "nothing new" and leaves the display alone.
std::optional<QJsonArray> DebugController::locationsFromJSONOutput(const QString& json)
{
    if (json.isEmpty())
        return std::nullopt;
    QString error;
    std::optional<QJsonArray> frames = readDebuggerJsonArray(json, &error);
    if (!error.isEmpty())
        m_script->log().appendError(
            QStringLiteral("Invalid JSON from debugger \"where\" command. Error: %1. JSON: %2").arg(error, json));
    return frames;
}

bool DebugController::filePathFromDebuggerIsEqualToPath(const QString& debuggerPath, const QString& path) const
{
    return DebuggerLocations::filePathFromDebuggerIsEqualToPath(
        debuggerPath, path, m_filePath, { Paths::privateTemporaryFolderPath() });
}

// Finds the current position among the frames and, if annotation is not null, composes the text
// shown beside the line. A reason found with the location comes first, then a breakpoint on that
// line, then the last user action.
DebuggerCurrentLocation DebugController::currentLocationOf(const DebuggerFrames& frames, QString* annotation)
{
    const QString workingDirectory
        = m_script->environment() ? m_script->environment()->value(QStringLiteral("PWD")) : QString();
    DebuggerCurrentLocation location = DebuggerLocations::currentLocation(
        frames, [this](const QString& path) { return filePathFromDebuggerIsEqualToPath(path, m_filePath); },
        workingDirectory);
    if (!annotation)
        return location;
    QString text = location.reason;
    if (text.isEmpty()) {
        std::optional<bool> temporary;
        // The lookup needs a known line, and another file's document must be open. An empty
        // document name means the debugged file.
        if (m_documents && location.line != 0) {
            const QString document = location.otherFile.value_or(QString());
            if (document.isEmpty() || m_documents->isFileOpen(document))
                temporary = m_documents->breakpointAtLine(document, location.line);
        }
        // True means a temporary breakpoint, false an ordinary one, and no value means none on
        // this line. A Step Over that lands on an ordinary breakpoint therefore reads "Stopped at
        // Breakpoint".
        if (temporary)
            text = *temporary ? QStringLiteral("Stopped at Temporary Breakpoint") : QStringLiteral("Stopped at Breakpoint");
        else if (m_lastAction == Action::StepOver)
            text = QStringLiteral("Step Over");
        else if (m_lastAction == Action::StepIn)
            text = QStringLiteral("Step In");
        else if (m_lastAction == Action::StepOut)
            text = QStringLiteral("Step Out");
        else
            text = QStringLiteral("Paused");
    }
    // The thread is named only if there are several, since with one the prefix would tell nothing.
    if (location.thread && location.threadCount > 1)
        text = DebuggerLocations::displayNameForThread(*location.thread) + QStringLiteral(": ") + text;
    *annotation = text;
    return location;
}

// Takes one "where" answer, real or replayed by selectStackFrame, and brings documents, frames
// list and kept state in line with it. False means there was no array, no frame was left, or
// substituteFrame has asked for another frame.
bool DebugController::setLocations(const std::optional<QJsonArray>& array)
{
    if (!array)
        return false;
    // An error entry is only logged; the frames are still prepared from the same array.
    if (const std::optional<QString> error = DebuggerLocations::errorOf(*array))
        m_script->log().appendError(QStringLiteral("Debugger \"where\" command error: %1").arg(*error));
    // Ends the hold that substituteFrame places on variables, so setJSONVariables accepts replies
    // again.
    m_skipVariablesUntilNewLocation = false;
    DebuggerFrames frames = DebuggerLocations::prepare(*array);
    // Makes selectStackFrameForFile return at once while documents are marked and tabs change
    // below, so no frame switch starts from half-updated state.
    m_disableStackSwitching = true;
    QString annotation;
    DebuggerCurrentLocation location = currentLocationOf(frames, &annotation);

    // A position is new when forced, when none is kept, or when its line is unknown (0); otherwise
    // file and line are compared with the kept ones.
    bool isNew = m_forceNewLocation || !m_lastLocation || location.line == 0;
    if (!isNew)
        isNew = !(m_lastLocation->file == location.otherFile && m_lastLocation->line == location.line);
    // Copied before a simulated frame can replace location, so m_lastLocation remembers the
    // position as the incoming frames marked it.
    const DebuggerCurrentLocation debuggersOwn = location;
    if (m_simulatedFrame != -1) {
        if (!isNew || m_forceNewLocation) {
            // The frame the user picked stays current.
            for (DebuggerFrame& frame : frames)
                frame.insert(CurrentKey, frame.value(IndexKey).toInteger() == m_simulatedFrame);
            // The current mark has moved to another frame, so position and annotation must be
            // worked out again.
            location = currentLocationOf(frames, &annotation);
        } else {
            m_simulatedFrame = -1;
            m_realFrame = -1;
            // The saved variables belong to the stop that has just been left.
            m_savedVariables.reset();
        }
    }
    // Forcing holds for one answer; the next is compared normally.
    m_forceNewLocation = false;

    // Annotation and location are kept for substituteFrame, which puts them on the line it chooses
    // instead.
    m_pendingAnnotation = annotation;
    m_pendingLocation = location;
    // This counts lines of the debugged file only, so it is 0 while the program stands in another
    // file.
    m_currentLine = location.otherFile ? 0 : location.line;
    // No value means nothing was marked, an empty string means the debugged document, and other
    // text is the path of the marked file.
    std::optional<QString> shownIn;
    bool substitute = false;
    bool selectFrame = true;
    if (location.otherFile && location.line != 0) {
        const QString other = *location.otherFile;
        if (m_documents)
            m_documents->clearHighlightedLine(QString());
        bool open = m_documents && m_documents->isFileOpen(other);
        // A file that is not open yet is opened only after selectStackFrameByClick has allowed it.
        if (!open && m_documents && m_shouldOpenExternalFilesForStack)
            open = m_documents->openFile(other);
        if (open) {
            // There is one alternate document at a time: the previous one loses its mark and its
            // role before the new one takes over.
            if (other != m_alternateFile) {
                clearAlternateDocument();
                m_alternateFile = other;
                m_documents->setAlternateFile(other, true);
            }
            m_documents->selectTab(other);
            m_documents->highlightLine(other, location.line, annotation, location.annotationType(), true);
            m_shownLocation = ShownLocation { other, location.line, annotation, location.annotationType() };
            shownIn = other;
        } else {
            substitute = true;
            // Once external files may be opened for the stack, the debugger is not asked to leave
            // the frame; only a nearby line is marked.
            selectFrame = !m_shouldOpenExternalFilesForStack;
        }
    } else if (location.line != 0) {
        if (m_documents) {
            m_documents->highlightLine(QString(), location.line, annotation, location.annotationType(),
                isNew || m_shouldOpenExternalFilesForStack);
            // Removes the mark in the other file, so that two documents do not both show a current
            // line.
            if (!m_alternateFile.isEmpty())
                m_documents->clearHighlightedLine(m_alternateFile);
            // Only a new position brings the tab forward, so a repeated answer does not pull the
            // user away from another document.
            if (isNew)
                m_documents->selectTab(QString());
        }
        m_shownLocation = ShownLocation { std::nullopt, location.line, annotation, location.annotationType() };
        shownIn = QString();
    } else {
        // With no known line there is nothing to mark for this frame, so a neighbour is looked
        // for.
        substitute = true;
        selectFrame = !m_shouldOpenExternalFilesForStack;
    }
    m_disableStackSwitching = false;
    // Must be stored before substituteFrame runs, because that writes highlightedLineDocument into
    // it.
    m_lastLocation = LastLocation { debuggersOwn.line, debuggersOwn.otherFile, frames, shownIn, std::nullopt };

    DebuggerStack stack = DebuggerLocations::buildStack(frames);
    if (substitute) {
        // substituteFrame searches m_stack, so the new stack has to be in place first. If it
        // returns false it has already emitted stackChanged, and showStack is skipped.
        m_stack = std::move(stack);
        if (!substituteFrame(selectFrame))
            return false;
        showStack(m_stack);
        return !frames.isEmpty();
    }
    showStack(stack);
    return !frames.isEmpty();
}

// The current frame stands in no shown file: the nearest frame of its thread in the debugged file or the
// alternate document's file is marked instead. With frame selection the debugger is asked to switch to
// it (false: the next "where" shows it as current).
bool DebugController::substituteFrame(bool selectFrame)
{
    // The old marks go first, so that nothing stays marked if no neighbour is found.
    m_currentLine = 0;
    m_shownLocation.reset();
    if (m_documents) {
        m_documents->clearHighlightedLine(QString());
        if (!m_alternateFile.isEmpty())
            m_documents->clearHighlightedLine(m_alternateFile);
    }
    for (const DebuggerStackThread& thread : std::as_const(m_stack)) {
        const auto current = std::find_if(thread.frames.cbegin(), thread.frames.cend(),
            [](const DebuggerFrame& frame) { return isCurrent(frame); });
        // Only the first thread that holds a current frame is considered; every path after this
        // check leaves the loop.
        if (current == thread.frames.cend())
            continue;
        const qsizetype n = current - thread.frames.cbegin();
        // Gives the position of the thread's first frame in the given file, or -1. An empty path,
        // as when there is no alternate document, matches nothing.
        auto firstIn = [&](const QString& path) -> qsizetype {
            if (path.isEmpty())
                return -1;
            for (qsizetype i = 0; i < thread.frames.size(); ++i) {
                if (filePathFromDebuggerIsEqualToPath(thread.frames[i].value(FileKey).toString(), path))
                    return i;
            }
            return -1;
        };
        const qsizetype debugged = firstIn(m_filePath);
        const qsizetype alternate = firstIn(m_alternateFile);
        // If only one of the two files occurs in the thread, its first frame is taken, even one
        // before the current frame n. If both occur, only frames from n onwards count and the
        // nearer wins: with n = 0, debugged = 3 and alternate = 1, the alternate is chosen. With n
        // = 2, debugged = 1 and alternate = 4, the debugged one drops out and 4 is chosen.
        qsizetype chosen = -1;
        if (debugged >= 0 && alternate < 0)
            chosen = debugged == n ? -1 : debugged;
        else if (alternate >= 0 && debugged < 0)
            chosen = alternate == n ? -1 : alternate;
        else if (debugged >= 0 && alternate >= 0) {
            const qsizetype a = debugged >= n ? debugged : -1;
            const qsizetype b = alternate >= n ? alternate : -1;
            if (a >= 0 && (b < 0 || a - n <= b - n))
                chosen = a;
            else
                chosen = b;
        }
        if (chosen < 0)
            break;
        const DebuggerFrame& frame = thread.frames[chosen];
        const bool inDebugged = chosen == debugged;
        const QString document = inDebugged ? QString() : m_alternateFile;
        if (m_documents) {
            // The line is the neighbour's, but the annotation still describes the frame where the
            // program paused.
            m_documents->highlightLine(document, lineOf(frame), m_pendingAnnotation, m_pendingLocation.annotationType(), true);
            m_documents->selectTab(document);
        }
        m_shownLocation = ShownLocation { inDebugged ? std::nullopt : std::optional<QString>(document), lineOf(frame),
            m_pendingAnnotation, m_pendingLocation.annotationType() };
        if (inDebugged)
            m_currentLine = lineOf(frame);
        // setLocations stored no shown document in this case, so showCurrentFrameDocument relies
        // on this field.
        if (m_lastLocation)
            m_lastLocation->highlightedLineDocument = document;
        if (selectFrame) {
            m_selectedFrameIndex = frame.value(IndexKey).toInteger(-1);
            Q_EMIT stackChanged();
            // Variable replies are ignored until the next setLocations, since they could still
            // belong to the frame being left.
            m_skipVariablesUntilNewLocation = true;
            // Passing false keeps selectStackFrame from calling setLocations again from inside
            // setLocations.
            selectStackFrame(frame, false);
            return false;
        }
        break;
    }
    return true;
}

// The selection becomes the index of the first frame marked current, or -1 if there is none.
void DebugController::showStack(const DebuggerStack& stack)
{
    m_stack = stack;
    m_selectedFrameIndex = -1;
    for (const DebuggerStackThread& thread : std::as_const(m_stack)) {
        for (const DebuggerFrame& frame : thread.frames) {
            if (isCurrent(frame)) {
                m_selectedFrameIndex = frame.value(IndexKey).toInteger(-1);
                break;
            }
        }
        if (m_selectedFrameIndex != -1)
            break;
    }
    Q_EMIT stackChanged();
}

void DebugController::dropStackAndVariables()
{
    // This signal goes out while the variables still exist; the change signals follow once both
    // lists are empty, and only for a list that held something.
    if (!m_variables.isEmpty())
        Q_EMIT variablesWillBeDropped();
    const bool hadStack = !m_stack.isEmpty();
    const bool hadVariables = !m_variables.isEmpty();
    m_stack.clear();
    m_selectedFrameIndex = -1;
    m_variables.clear();
    m_activeVariablesDepth = 0;
    if (hadStack)
        Q_EMIT stackChanged();
    if (hadVariables)
        Q_EMIT variablesChanged(DebuggerVariablesChange { true, {} });
}

void DebugController::clearAlternateDocument()
{
    if (m_alternateFile.isEmpty())
        return;
    if (m_documents) {
        m_documents->clearHighlightedLine(m_alternateFile);
        m_documents->setAlternateFile(m_alternateFile, false);
    }
    // Cleared last, because both calls above need the name.
    m_alternateFile.clear();
}

bool DebugController::selectStackFrameByClick(const DebuggerFrame& frame)
{
    // Makes setLocations treat a simulated switch as a new position, so the clicked frame's
    // document comes forward. It is reset below because a switch by command does not reach
    // setLocations within this call.
    m_forceNewLocation = true;
    // The documents it brings forward do not choose frames of their own meanwhile.
    const bool wasSelectingForFile = std::exchange(m_selectingFrameForFile, true);
    const bool selected = selectStackFrame(frame, true);
    m_selectingFrameForFile = wasSelectingForFile;
    m_forceNewLocation = false;
    // Lets setLocations open a file that is not open yet when a later answer stands in it.
    m_shouldOpenExternalFilesForStack = true;
    if (selected) {
        m_selectedFrameIndex = frame.value(IndexKey).toInteger(-1);
        Q_EMIT stackChanged();
    }
    return selected;
}

// Compares the wanted frame with the current one and asks the script for a command to get there.
// Without a command the switch is simulated from the kept frames. True also covers the case where
// the frame is already current; false means there were no kept frames to simulate with.
bool DebugController::selectStackFrame(const DebuggerFrame& frame, bool allowSetLocations)
{
    const QString newNumber = textOf(frame.value(FrameNumberKey));
    // The defaults differ, -1 here and -2 for candidates, so a frame without an index does not
    // match another one without an index.
    const qint64 index = frame.value(IndexKey).toInteger(-1);
    QString selectedThread;
    std::optional<QString> currentThread;
    std::optional<QString> currentNumber;
    for (const DebuggerStackThread& thread : std::as_const(m_stack)) {
        for (const DebuggerFrame& candidate : thread.frames) {
            if (candidate.value(IndexKey).toInteger(-2) == index)
                selectedThread = thread.name;
            if (isCurrent(candidate)) {
                currentThread = thread.name;
                currentNumber = textOf(candidate.value(FrameNumberKey));
            }
        }
    }
    if (!currentThread)
        currentThread = selectedThread;
    // With no frame marked current, the last frame of the thread supplies the number, or "0" if it
    // has none.
    if (!currentNumber) {
        currentNumber = QStringLiteral("0");
        for (const DebuggerStackThread& thread : std::as_const(m_stack)) {
            if (thread.name == *currentThread) {
                if (!thread.frames.isEmpty() && thread.frames.last().contains(FrameNumberKey))
                    currentNumber = textOf(thread.frames.last().value(FrameNumberKey));
                break;
            }
        }
    }
    // During a simulation the marked frame is not where the debugger stands, so the command must
    // start from the real frame.
    const bool simulating = m_simulatedFrame != -1 && m_realFrame != -1;
    if (simulating) {
        for (const DebuggerStackThread& thread : std::as_const(m_stack)) {
            for (const DebuggerFrame& candidate : thread.frames) {
                if (candidate.value(IndexKey).toInteger(-2) == m_realFrame) {
                    currentNumber = textOf(candidate.value(FrameNumberKey));
                    currentThread = thread.name;
                }
            }
        }
    }
    if (selectedThread.isEmpty())
        selectedThread = QStringLiteral("0");
    // A simulation has to continue past this point even for an equal frame, since going back to
    // the real one must undo it.
    if (selectedThread == *currentThread && newNumber == *currentNumber && !simulating)
        return true;
    QString command;
    // Going back from simulated frame 5 to real frame 2 finds no difference here, so the command
    // stays empty and the local path below restores frame 2.
    if (selectedThread != *currentThread || newNumber != *currentNumber)
        command = m_script
                      ->run({ QStringLiteral("select-frame"), newNumber, selectedThread, *currentNumber, *currentThread })
                      .value_or(QString())
                      .trimmed();
    if (!command.isEmpty()) {
        if (m_script->boolOption(QStringLiteral("display_select_frame_command"))) {
            if (auto* console = dynamic_cast<Console*>(m_runner.console()))
                console->enterDebuggerCommand(command,
                    { QStringLiteral("console.command.generated.sent.select-frame.debugger.") + debugger() });
            else
                sendUserCommand(command);
        } else if (m_promptProcess) {
            // The frame switch pauses again at once: no running look in between.
            m_unpauseDelayMs = 1000;
            m_promptProcess->sendCommand(command);
        }
        return true;
    }
    if (!m_lastLocation)
        return false;
    // Only the first simulated switch records the real frame and its variables; moving on to
    // another simulated frame must not overwrite them.
    if (m_simulatedFrame == -1) {
        for (const DebuggerStackThread& thread : std::as_const(m_stack)) {
            for (const DebuggerFrame& candidate : thread.frames) {
                if (isCurrent(candidate))
                    m_realFrame = candidate.value(IndexKey).toInteger(-1);
            }
        }
        m_savedVariables = m_lastVariables;
    }
    m_simulatedFrame = index;
    if (m_simulatedFrame == m_realFrame) {
        // setLocations kept the frames with the simulated one marked, so the mark is put back on
        // the real frame.
        for (DebuggerFrame& location : m_lastLocation->locations)
            location.insert(CurrentKey, location.value(IndexKey).toInteger(-2) == m_realFrame);
        // Reset before setJSONVariables, which would otherwise save the text again instead of
        // showing it.
        m_simulatedFrame = -1;
        const std::optional<QString> saved = std::exchange(m_savedVariables, std::nullopt);
        setJSONVariables(saved);
    } else {
        // Empties the variables, which belong to the real frame; the saved text stays for the
        // return.
        setJSONVariables(std::nullopt);
    }
    // The kept frames are turned back into a JSON array, so a simulated switch takes the same path
    // as a debugger answer.
    if (allowSetLocations)
        setLocations(QJsonArray::fromVariantList([&] {
            QVariantList list;
            for (const DebuggerFrame& location : m_lastLocation->locations)
                list.append(location.toVariantMap());
            return list;
        }()));
    return true;
}

} // namespace qv

#include "debugger/prompt_process.h"

#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "foundation/text_encoding.h"
#include "run/terminal_output.h"

#include <QDebug>
#include <QMutexLocker>

#include <algorithm>
#include <exception>

namespace qv {

namespace {

// The ranges of the lines of text[from, to), each with its line feed.
QList<Range> lineRanges(const QString& text, qsizetype from, qsizetype to)
{
    QList<Range> lines;
    qsizetype at = from;
    while (at < to) {
        const qsizetype newline = text.indexOf(QLatin1Char('\n'), at);
        const qsizetype stop = newline < 0 || newline >= to ? to : newline + 1;
        lines.append(Range(at, stop - at));
        at = stop;
    }
    return lines;
}

qsizetype lineStart(const QString& text, qsizetype location)
{
    if (location <= 0)
        return 0;
    const qsizetype newline = text.lastIndexOf(QLatin1Char('\n'), location - 1);
    return newline < 0 ? 0 : newline + 1;
}

} // namespace

PromptProcess::PromptProcess(std::shared_ptr<Process> process, Options options, const QString& promptPattern,
    const QList<MessagePattern>& messagePatterns, QObject* parent)
    : QObject(parent)
    , m_process(std::move(process))
    , m_options(options)
    , m_promptPattern(processedPromptPattern(promptPattern))
    , m_messagePatterns(messagePatterns)
{
    m_dataTimer.setInterval(DrainIntervalMs);
    connect(&m_dataTimer, &QTimer::timeout, this, &PromptProcess::drain);
    m_dataTimer.start();
    m_soonTimer.setSingleShot(true);
    connect(&m_soonTimer, &QTimer::timeout, this, &PromptProcess::drain);
    if (m_process)
        m_process->start(this);
}

PromptProcess::~PromptProcess()
{
    if (m_process)
        m_process->stop();
}

QString PromptProcess::processedPromptPattern(const QString& pattern)
{
    QString result = pattern;
    for (qsizetype i = 0; i < result.size(); ++i) {
        if (result[i] != QLatin1Char('$'))
            continue;
        qsizetype backslashes = 0;
        for (qsizetype k = i - 1; k >= 0 && result[k] == QLatin1Char('\\'); --k)
            ++backslashes;
        if (backslashes % 2 == 1)
            continue;
        result.replace(i, 1, QStringLiteral("(|$)"));
        i += 3;
    }
    return result;
}

pid_t PromptProcess::pid() const
{
    return m_process ? m_process->pid() : -1;
}

// ---- Reading (process thread)

void PromptProcess::processDidReadData(Process&, const QByteArray& data)
{
    append(m_options.testFlag(Option::SwapOutputStreams) ? m_err : m_out, data);
}

void PromptProcess::processDidReadStderrData(Process&, const QByteArray& data)
{
    append(m_options.testFlag(Option::SwapOutputStreams) ? m_out : m_err, data);
}

void PromptProcess::append(Stream& stream, const QByteArray& data)
{
    bool first = false;
    {
        QMutexLocker locker(&stream.lock);
        first = stream.data.isEmpty();
        stream.data += data;
    }
    // The first bytes since the last drain ask for one on the main thread, so an answer is not left
    // waiting for the timer. The process calls this under its own lock, which its stop (in the
    // destructor) takes too: the object is alive here, and Qt drops what is posted to it once it is gone.
    if (first)
        QMetaObject::invokeMethod(this, &PromptProcess::drainSoon, Qt::QueuedConnection);
}

void PromptProcess::drainSoon()
{
    if (m_soonTimer.isActive())
        return;
    const qint64 since = m_lastDrain.isValid() ? m_lastDrain.elapsed() : DrainSpacingMs;
    if (since >= DrainSpacingMs)
        drain();
    else
        m_soonTimer.start(int(DrainSpacingMs - since));
}

void PromptProcess::processDidExit(Process&, int status, float, std::uint64_t)
{
    // What the debugger printed last still reaches its commands and hooks before the exit is told.
    flush();
    if (!m_process)
        return;
    fireHook(HookKind::Exited, QString(), status);
    stop();
}

// ---- Draining

QString PromptProcess::decode(const QByteArray& bytes, Stream& stream) const
{
    const QStringConverter::Encoding encoding = m_process ? m_process->encoding() : QStringConverter::Utf8;
    if (encoding != QStringConverter::Utf8) {
        if (std::optional<QString> text = TextEncoding(encoding).decode(bytes))
            return stream.joiner.take(*text);
    }
    return stream.joiner.takeBytes(bytes);
}

Range PromptProcess::applyNewData(Stream& stream, QString* decoded)
{
    QByteArray bytes;
    {
        QMutexLocker locker(&stream.lock);
        bytes.swap(stream.data);
    }
    if (bytes.isEmpty())
        return Range::invalid();
    const QString text = decode(bytes, stream);
    if (decoded)
        *decoded = text;
    if (text.isEmpty())
        return Range::invalid();
    Range modified = Range::invalid();
    const Index columns = m_process ? m_process->columns() : 0;
    stream.cursor = addANSIEscapedString(stream.text, text, stream.cursor, columns, &modified);
    if (!modified.isValid())
        return Range(stream.cursor, 0);
    const qsizetype start = std::min<qsizetype>(stream.cursor, modified.location);
    const qsizetype end = std::min<qsizetype>(stream.cursor, modified.end());
    return Range(start, std::max<qsizetype>(0, end - start));
}

void PromptProcess::flush()
{
    drain();
}

void PromptProcess::drain()
{
    if (m_draining || !m_process)
        return;
    m_draining = true;
    m_lastDrain.start();
    m_soonTimer.stop();
    // The drain runs from the timer: what a handler throws ends this drain, not the event loop.
    try {
        drainOnce();
    } catch (const std::exception& exception) {
        qWarning().noquote() << QStringLiteral("Caught exception in PromptProcess::drain: %1").arg(exception.what());
    }
    m_draining = false;
}

void PromptProcess::drainOnce()
{
    QString decoded;
    const Range changed = applyNewData(m_out, &decoded);
    if (changed.isValid()) {
        m_quietSince.start();
        if (changed.location < m_outProcessedLocation)
            m_outProcessedLocation = changed.location;
        fireHook(HookKind::Stdout, decoded, {});
    }
    const Range errorChanged = applyNewData(m_err, nullptr);

    if (m_process && changed.isValid() && !changed.isEmpty()) {
        fireHook(HookKind::OutputText, m_out.text.mid(changed.location, changed.length), {});
        if (m_process)
            dispatchMessages();
        if (m_process && m_outProcessedLocation < changed.end())
            processPrompts(changed);
    } else if (m_process) {
        giveUpUnansweredWhenIdle();
    }
    if (m_process && errorChanged.isValid() && !errorChanged.isEmpty())
        fireHook(HookKind::Stderr, m_err.text.mid(errorChanged.location, errorChanged.length), {});
}

QList<Range> PromptProcess::findPrompts(Range changed) const
{
    QList<Range> prompts;
    const OnigRegexpPtr regexp = OnigRegexp::compile(m_promptPattern, OnigOption::Multiline);
    if (!regexp)
        return prompts;
    // Lines wholly before the change were searched by an earlier drain and held no prompt (a prompt moves
    // the processed location past it), so a long answer is not searched again.
    const qsizetype searchFrom = std::max(m_outProcessedLocation, lineStart(m_out.text, changed.location));
    for (const Range line : lineRanges(m_out.text, searchFrom, changed.end())) {
        qsizetype at = line.location;
        while (at < line.end()) {
            const std::optional<OnigResult> match = regexp->search(m_out.text, line, Range(at, line.end() - at));
            if (!match)
                break;
            Range found = match->rangeAt(0);
            prompts.append(found);
            // A prompt right after a prompt (a line read with nothing to show for it, the echo being off)
            // starts where the last one ended, as if on a line of its own.
            while (found.length > 0 && found.end() < line.end()) {
                const Range rest(found.end(), line.end() - found.end());
                const std::optional<OnigResult> glued = regexp->search(m_out.text, rest, Range(rest.location, 1));
                if (!glued || glued->rangeAt(0).length == 0)
                    break;
                found = glued->rangeAt(0);
                prompts.append(found);
            }
            at = found.length > 0 ? found.end() : found.location + 1;
        }
    }
    return prompts;
}

// Each prompt the debugger prints is where it reads its next line, so the output between two prompts
// answers the line read at the first of them. Counting prompts, rather than looking at what one drain
// happens to hold, keeps the answers the same however the output is cut into reads: a command written
// while the debugger was busy cannot be answered by the output before the next prompt, and a prompt whose
// output went to one command leaves the next command waiting for its own.
void PromptProcess::processPrompts(Range changed)
{
    const QList<Range> prompts = findPrompts(changed);
    QList<Range> unanswered;
    if (prompts.isEmpty()) {
        m_atPrompt = false;
    } else {
        const QString last = m_out.text.mid(prompts.last().location, prompts.last().length);
        if (last != m_promptString) {
            m_promptString = last;
            fireHook(HookKind::PromptChanged, QString(), last);
            if (!m_process)
                return;
        }
        // The line of the last prompt is searched again whenever output continues it; the prompts found
        // there again, while that one stands unchanged, were counted already.
        const bool lastPromptStands = m_lastPrompt.isValid() && m_lastPrompt.end() <= m_out.text.size()
            && QStringView(m_out.text).mid(m_lastPrompt.location, m_lastPrompt.length) == m_lastPromptText;
        qsizetype from = m_outProcessedLocation;
        for (const Range prompt : prompts) {
            if (lastPromptStands && prompt.end() <= m_lastPrompt.end()) {
                from = std::max(from, prompt.end());
                continue;
            }
            takeChunk(Range(from, std::max<qsizetype>(0, prompt.location - from)), m_promptCount, unanswered);
            if (!m_process)
                return;
            ++m_promptCount;
            from = std::max(from, prompt.end());
        }
        m_outProcessedLocation = prompts.last().end();
        m_lastPrompt = prompts.last();
        m_lastPromptText = last;
        m_wroteAtPrompt = false;
        const qsizetype end = changed.end();
        if (from < end) {
            const qsizetype newline = m_out.text.indexOf(QLatin1Char('\n'), from);
            if (newline >= 0 && newline < end) {
                m_atPrompt = false;
            } else {
                // Typed text after the prompt (what the terminal kept of an earlier line): cleared, so
                // that the next command starts on an empty line.
                m_process->writeData(QByteArray(1, KillLineCharacter));
                m_atPrompt = true;
            }
        } else {
            m_atPrompt = true;
        }
    }
    fireIntermediateOutput(unanswered);
    if (!m_process)
        return;
    // Lines still unanswered at a prompt are being read (typed ahead) or went to something else; only a
    // quiet debugger tells which (giveUpUnansweredWhenIdle).
    writeQueuedCommands(m_atPrompt && !hasUnansweredCommand() ? Status::AtPrompt : Status::Busy);
}

void PromptProcess::takeChunk(Range chunk, qsizetype prompt, QList<Range>& unanswered)
{
    // Sent commands come first in the queue; those read at an earlier prompt can own this output.
    std::vector<CommandPtr> candidates;
    for (const CommandPtr& command : m_queue) {
        if (!command->sent || command->readAtPrompt > prompt - 1)
            break;
        candidates.push_back(command);
    }
    if (candidates.empty()) {
        if (!chunk.isEmpty())
            unanswered.append(chunk);
        return;
    }
    const bool keepWaiting = m_options.testFlag(Option::PromptKeepsCommandsWaiting);
    if (chunk.isEmpty()) {
        // The debugger read the line and printed nothing but its prompt.
        if (!keepWaiting)
            giveUp(candidates.front());
        return;
    }
    qsizetype echoed = -1;
    const qsizetype tried = keepWaiting ? 1 : qsizetype(candidates.size());
    for (qsizetype i = 0; i < tried && echoed < 0; ++i) {
        if (chunkMatchesCommand(chunk, *candidates[i]))
            echoed = i;
    }
    if (echoed < 0) {
        // Output of its own, or the line went to the program being debugged: decided by what follows.
        unanswered.append(chunk);
        return;
    }
    fireIntermediateOutput(unanswered);
    unanswered.clear();
    if (!m_process)
        return;
    // The debugger reads its lines in order: those before the echoed one were read without an echo.
    for (qsizetype i = 0; i < echoed; ++i) {
        giveUp(candidates[i]);
        if (!m_process)
            return;
    }
    const CommandPtr& command = candidates[echoed];
    if (command->canceledAfterSent) {
        removeFromQueue(command);
        unanswered.append(chunk);
        return;
    }
    assignChunk(chunk, command);
}

void PromptProcess::giveUp(const CommandPtr& command)
{
    if (!command->canceledAfterSent && command->options.testFlag(CommandOption::RetryOnce) && !command->didRetry) {
        command->didRetry = true;
        command->sent = false;
        // Behind the commands still waiting for their answers, so that it is written again.
        removeFromQueue(command);
        const auto behind = std::find_if(m_queue.begin(), m_queue.end(), [](const CommandPtr& c) { return !c->sent; });
        m_queue.insert(behind, command);
        return;
    }
    removeFromQueue(command);
    if (!command->canceledAfterSent && command->handler)
        command->handler(QString());
}

bool PromptProcess::hasUnansweredCommand() const
{
    return !m_queue.empty() && m_queue.front()->sent;
}

void PromptProcess::giveUpUnansweredWhenIdle()
{
    if (!m_atPrompt || !hasUnansweredCommand() || !m_quietSince.isValid()
        || m_quietSince.elapsed() < UnansweredCommandDelayMs)
        return;
    // A debugger whose prompt does not mean it read our lines (it prompts while the program runs) has
    // read a line once it showed the prompt after the one it read the line at. Its answer went by
    // without a recognisable echo; waiting longer would leave every later command without its answer.
    const bool keepWaiting = m_options.testFlag(Option::PromptKeepsCommandsWaiting);
    std::vector<CommandPtr> unanswered;
    for (const CommandPtr& command : m_queue) {
        if (!command->sent || (keepWaiting && m_promptCount < command->readAtPrompt + 2))
            break;
        unanswered.push_back(command);
    }
    if (unanswered.empty())
        return;
    for (const CommandPtr& command : unanswered) {
        giveUp(command);
        if (!m_process)
            return;
    }
    writeQueuedCommands(hasUnansweredCommand() ? Status::Busy : Status::AtPrompt);
}

void PromptProcess::writeQueuedCommands(Status newStatus)
{
    // At a prompt, one command at least.
    bool force = newStatus == Status::AtPrompt;
    const std::vector<CommandPtr> queue = m_queue;
    for (const CommandPtr& command : queue) {
        if (!m_process)
            return;
        if (std::find(m_queue.begin(), m_queue.end(), command) == m_queue.end())
            continue;
        if (writeCommand(command, force))
            force = false;
    }
    setStatus(m_queue.empty() ? newStatus : Status::Busy);
}

bool PromptProcess::chunkMatchesCommand(Range chunk, const Command& command) const
{
    return echoRange(chunk, command).length > 0;
}

bool PromptProcess::isBlankedEcho(QStringView line, const QString& command)
{
    while (!line.isEmpty() && line.back().isSpace())
        line.chop(1);
    if (line.isEmpty() || line.size() != command.size())
        return false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line[i] != command[i] && line[i] != QLatin1Char(' '))
            return false;
    }
    return true;
}

Range PromptProcess::echoRange(Range chunk, const Command& command) const
{
    const QString& text = m_out.text;
    const qsizetype size = command.command.size();
    if (size == 0 || chunk.isEmpty())
        return Range(chunk.location, 0);
    const qsizetype found = text.indexOf(QLatin1Char('\n'), chunk.location);
    const qsizetype newline = found >= 0 && found < chunk.end() ? found : -1;
    if (chunk.length >= size && QStringView(text).mid(chunk.location, size) == command.command) {
        if (newline >= chunk.location + size)
            return Range(chunk.location, newline + 1 - chunk.location);
        return Range(chunk.location, size);
    }
    // A line editor that redraws its line around output arriving while the line is typed can put back
    // the prompt with the line empty, then move the cursor on to where typing goes on: what was typed
    // before shows as blanks ("   ead backtrace"). Such a whole line still tells the echo.
    if (newline >= 0 && isBlankedEcho(QStringView(text).mid(chunk.location, newline - chunk.location), command.command))
        return Range(chunk.location, newline + 1 - chunk.location);
    return Range(chunk.location, 0);
}

void PromptProcess::assignChunk(Range chunk, const CommandPtr& command)
{
    removeFromQueue(command);
    if (!command->handler)
        return;
    const Range echo = echoRange(chunk, *command);
    command->handler(m_out.text.mid(echo.end(), chunk.end() - echo.end()));
}

void PromptProcess::fireIntermediateOutput(const QList<Range>& chunks)
{
    if (chunks.isEmpty() || !hasEnabledHook(HookKind::IntermediateOutput))
        return;
    QString joined;
    for (const Range chunk : chunks)
        joined += QStringView(m_out.text).mid(chunk.location, chunk.length);
    fireHook(HookKind::IntermediateOutput, joined, {});
}

void PromptProcess::dispatchMessages()
{
    if (m_hooks.empty() || m_messagePatterns.isEmpty())
        return;
    const QString& text = m_out.text;
    const qsizetype lastLineStart = lineStart(text, text.size());
    m_messageProcessedLocations.resize(m_messagePatterns.size(), 0);
    for (qsizetype p = 0; p < m_messagePatterns.size(); ++p) {
        qsizetype& offset = m_messageProcessedLocations[p];
        if (offset < text.size()) {
            const OnigRegexpPtr regexp = OnigRegexp::compile(m_messagePatterns[p].first);
            if (!regexp)
                continue;
            const QVariant tag = m_messagePatterns[p].second;
            for (const Range line : lineRanges(text, offset, text.size())) {
                qsizetype contentEnd = line.end();
                if (contentEnd > line.location && text[contentEnd - 1] == QLatin1Char('\n'))
                    --contentEnd;
                if (contentEnd <= line.location)
                    continue;
                const Range searched(line.location, contentEnd - line.location);
                const std::optional<OnigResult> match = regexp->search(text, searched);
                if (!match)
                    continue;
                const qsizetype start = lineStart(text, line.location);
                fireHook(HookKind::Message, text.mid(start, contentEnd - start), tag);
                if (!m_process)
                    return;
                offset = line.end() >= text.size() && contentEnd == line.end() ? match->rangeAt(0).end() : line.end();
                if (m_hooks.empty())
                    break;
            }
        }
        if (m_hooks.empty())
            return;
        offset = std::max(offset, lastLineStart);
    }
}

// ---- Queueing and writing

void PromptProcess::sendCommand(const QString& text, CommandOptions options, const QVariant& context, CommandHandler handler)
{
    QStringList lines;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty())
            lines.append(trimmed);
    }
    if (lines.isEmpty())
        return;
    fireHook(HookKind::CommandQueued, text, context);
    if (!m_process)
        return;
    if (lines.size() == 1) {
        queueCommand(lines.first(), text, options, context, std::move(handler));
        return;
    }
    if (!handler) {
        for (const QString& line : std::as_const(lines))
            queueCommand(line, text, options, context, {});
        return;
    }
    struct Collected {
        QString text;
        qsizetype remaining = 0;
    };
    auto collected = std::make_shared<Collected>();
    collected->remaining = lines.size();
    for (const QString& line : std::as_const(lines)) {
        queueCommand(line, text, options, context, [collected, handler](const QString& answer) {
            collected->text += answer;
            if (--collected->remaining == 0)
                handler(collected->text);
        });
    }
}

void PromptProcess::queueCommand(
    const QString& line, const QString& publicText, CommandOptions options, const QVariant& context, CommandHandler handler)
{
    auto command = std::make_shared<Command>();
    command->handler = std::move(handler);
    command->command = line;
    command->publicCommand = publicText;
    command->options = options;
    command->context = context;
    if (options.testFlag(CommandOption::ReplaceQueued)) {
        const auto same = std::find_if(m_queue.begin(), m_queue.end(), [&](const CommandPtr& queued) {
            return !queued->sent && !queued->canceledAfterSent && queued->command == line;
        });
        if (same != m_queue.end()) {
            *same = command;
            return;
        }
    }
    m_queue.push_back(command);
    writeCommand(command, false);
}

bool PromptProcess::writeCommand(const CommandPtr& command, bool force)
{
    if (command->sent || !m_process)
        return false;
    const bool allowed = force || m_status == Status::AtPrompt
        || (!m_options.testFlag(Option::WriteOnlyAtPrompt) && !command->didRetry);
    if (!allowed)
        return false;
    // The debugger reads the line at the last prompt found, or, when a line was written since, at a later one.
    command->readAtPrompt = m_wroteAtPrompt ? m_promptCount : std::max<qsizetype>(m_promptCount - 1, 0);
    m_wroteAtPrompt = true;
    m_quietSince.start();
    setStatus(Status::Busy);
    command->sent = true;
    const QByteArray bytes = command->command.toUtf8() + '\n';
    if (!fireHook(HookKind::WillWriteCommand, QString(), bytes) && m_process)
        m_process->writeData(bytes);
    return true;
}

void PromptProcess::sendDirectInputChars(const QString& text)
{
    if (m_process)
        m_process->writeData(text.toUtf8());
}

void PromptProcess::removeFromQueue(const CommandPtr& command)
{
    const auto it = std::find(m_queue.begin(), m_queue.end(), command);
    if (it != m_queue.end())
        m_queue.erase(it);
}

void PromptProcess::cancelCommand(const QString& text)
{
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        Command& command = **it;
        if (command.options.testFlag(CommandOption::Cancellable) && command.publicCommand == text) {
            if (command.sent) {
                command.canceledAfterSent = true;
            } else {
                it = m_queue.erase(it);
                continue;
            }
        }
        ++it;
    }
}

void PromptProcess::cancelAllCommands()
{
    for (auto it = m_queue.begin(); it != m_queue.end();) {
        Command& command = **it;
        if (command.options.testFlag(CommandOption::Cancellable)) {
            if (command.sent) {
                command.canceledAfterSent = true;
            } else {
                it = m_queue.erase(it);
                continue;
            }
        }
        ++it;
    }
}

// ---- Hooks and status

PromptProcess::HookId PromptProcess::addHook(HookKind kind, HookOptions options, HookHandler handler)
{
    auto hook = std::make_shared<Hook>();
    hook->id = m_nextHookId++;
    hook->kind = kind;
    hook->options = options;
    hook->handler = std::move(handler);
    m_hooks.push_back(hook);
    return hook->id;
}

void PromptProcess::removeHook(HookId id)
{
    std::erase_if(m_hooks, [id](const HookPtr& hook) { return hook->id == id; });
}

bool PromptProcess::hasEnabledHook(HookKind kind) const
{
    return std::any_of(m_hooks.begin(), m_hooks.end(), [kind](const HookPtr& hook) {
        return hook->kind == kind && hook->disabled == 0;
    });
}

bool PromptProcess::fireHook(HookKind kind, const QString& output, const QVariant& info)
{
    bool called = false;
    const std::vector<HookPtr> hooks = m_hooks;
    for (const HookPtr& hook : hooks) {
        if (hook->kind != kind || hook->disabled != 0)
            continue;
        if (std::find(m_hooks.begin(), m_hooks.end(), hook) == m_hooks.end())
            continue;
        ++hook->disabled;
        hook->handler(output, info);
        --hook->disabled;
        called = true;
        if (hook->options.testFlag(HookOption::Once))
            std::erase(m_hooks, hook);
    }
    return called;
}

void PromptProcess::setStatus(Status status)
{
    if (m_status == status)
        return;
    m_status = status;
    fireHook(HookKind::StatusChanged, QString(), int(status));
}

void PromptProcess::refireStatusChangedHooks()
{
    fireHook(HookKind::StatusChanged, QString(), int(m_status));
}

void PromptProcess::stop()
{
    m_queue.clear();
    m_hooks.clear();
    m_dataTimer.stop();
    m_soonTimer.stop();
    if (m_process) {
        m_process->stop();
        m_process.reset();
    }
}

} // namespace qv

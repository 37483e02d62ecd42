/*
 * Supplies JavaScript completions by running a tern server under node and asking it over a local
 * HTTP connection. dynamicCompletions() drives the work: it picks the grammar and project folder,
 * starts or reuses a server, sends the script text and turns the JSON answer into completion
 * items, while expandTemplate() later rewrites a chosen callback argument. Servers live in one
 * process-wide table behind its own lock; an instance holds only its error state, behind a second
 * lock. Where both locks are needed, the table's is taken first. A server that failed is not
 * started again until a delay has passed.
 */
#include "completion/modules/tern_completion_module.h"

#include "platform/background_thread.h"

#include "completion/support/completion_text_functions.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "run/run_helper.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <mutex>

extern char** environ;

namespace qv {

namespace {

const QString SyntaxKey = QStringLiteral("syntax");
// Takes the JavaScript but leaves out script tags and their delimiters, so that tern is given code
// and no markup when the script sits inside a page.
const QString ScriptSelector = QStringLiteral(
    "source.js - (meta.tag.metadata.script, punctuation.definition.string.html, punctuation.definition.string.*.html)");
const QString NodeDownloadPage = QStringLiteral("https://nodejs.org/en/download");

// One server child. The pipe of its standard output stays open (and is drained) so that the server never
// writes into a closed pipe.
struct Server {
    // A pid of 0 means no child, an output of -1 means no pipe, and a port of 0 means no address
    // to ask. The other functions test for exactly these values.
    pid_t pid = 0;
    int output = -1;
    quint16 port = 0;
    QDateTime started;
    QDateTime failed; // when a start failed or the server ended early
};

// Hold the lock for each access to an entry, including isRunning(), which may reset it. Only
// stopServers() removes entries, and a std::map keeps its elements in place, so a reference to one
// stays good while others are inserted.
struct ServerTable {
    QMutex lock;
    std::map<QString, Server> servers; // by grammar, and project folder when there is one
};

// The table is allocated once and never deleted, so its mutex is still there when the post routine
// runs as the application object is destroyed. Registering the routine inside the initializer
// makes it happen once, and only when the table is first used.
ServerTable& table()
{
    static ServerTable* shared = [] {
        auto* created = new ServerTable;
        qAddPostRoutine(&TernCompletionModule::stopServers);
        return created;
    }();
    return *shared;
}

// One grammar in two projects gets two servers, since each server reads the settings of the folder
// it was started in. For example, "source.js" without a project is the key itself, and with a
// project the folder follows on a second line.
QString serverKey(const QString& grammar, const QString& projectFolder)
{
    return projectFolder.isEmpty() ? grammar : grammar + u'\n' + projectFolder;
}

// The descriptor must be non-blocking, or the loop would hang once the pipe is empty.
// startServer() sets that flag after it has waited for the port, before a server counts as
// started. A descriptor of -1 is skipped.
void drain(int fd)
{
    char buffer[4096];
    while (fd >= 0 && ::read(fd, buffer, sizeof buffer) > 0) { }
}

// Whether the child still runs; reaps it (and closes its pipe) when it has ended. `exitedEarly` tells
// whether it ended within the early-exit time of its start.
bool isRunning(Server& server, bool* exitedEarly = nullptr)
{
    if (server.pid <= 0)
        return false;
    // WNOHANG makes waitpid() return 0 at once while the child lives. Any other result, including
    // an error because there is no such child, is handled below as an end.
    int status = 0;
    const pid_t reaped = ::waitpid(server.pid, &status, WNOHANG);
    if (reaped == 0) {
        drain(server.output);
        return true;
    }
    // Written only by the call that discovers the end. Later calls leave at the pid test above and
    // do not touch it, so callers must initialize their variable to false.
    if (exitedEarly)
        *exitedEarly = server.started.secsTo(QDateTime::currentDateTimeUtc()) < TernCompletionModule::EarlyExitSeconds;
    if (server.output >= 0)
        ::close(server.output);
    // Clears pid, pipe and port but keeps both times, because the restart delay is worked out from
    // `failed` after the child is gone.
    server = Server { 0, -1, 0, server.started, server.failed };
    return false;
}

// Waits for the child after the signal, so that no zombie process is left. The port is not reset
// here: startServer() calls this only when the port is 0, and stopServers() drops the entries
// afterwards.
void stop(Server& server)
{
    if (server.pid > 0) {
        ::kill(server.pid, SIGTERM);
        ::waitpid(server.pid, nullptr, 0);
    }
    if (server.output >= 0)
        ::close(server.output);
    server.pid = 0;
    server.output = -1;
}

// Reads the child's "Listening on port N" line (at most `timeoutMs`); 0 when the child ends or stays silent.
quint16 readListeningPort(int fd, int timeoutMs)
{
    static const QRegularExpression Listening(QStringLiteral("Listening on port (\\d+)"));
    QByteArray seen;
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        pollfd descriptor { fd, POLLIN, 0 };
        // The wait is held at 1 ms or more because the limit can pass between the loop test and
        // this call, and poll() takes a negative timeout as no limit. A timeout or an interrupted
        // call goes back to the loop test.
        if (::poll(&descriptor, 1, int(std::max<qint64>(1, timeoutMs - timer.elapsed()))) <= 0)
            continue;
        char buffer[1024];
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        // End of file means that the child has exited, since the parent has closed its own copy of
        // the write end by then.
        if (count <= 0)
            return 0;
        seen.append(buffer, count);
        const QRegularExpressionMatch match = Listening.match(QString::fromUtf8(seen));
        if (match.hasMatch()) {
            const uint port = match.captured(1).toUInt();
            // A number outside the port range, such as 70000, becomes 0, which callers treat as a
            // failed start, instead of being cut down to 16 bits.
            return port > 0 && port < 65536 ? quint16(port) : 0;
        }
    }
    return 0;
}

// The two failures are kept apart because they are reported and delayed differently: NoNode
// becomes an error with an action for the user, Failed only sets the server's `failed` time.
enum class StartResult { Started, NoNode, Failed };

// Starts node on the tern script in `folder` with no fixed port. The child is spawned directly (no shell),
// so neither the paths nor the folder can change what runs.
StartResult startServer(Server& server, const QString& script, const QString& folder)
{
    const QString path = RunHelper::automaticallyDeterminedPathVariable();
    const QString node = QStandardPaths::findExecutable(QStringLiteral("node"), path.split(u':', Qt::SkipEmptyParts));
    if (node.isEmpty())
        return StartResult::NoNode;

    int pipeEnds[2];
    // O_CLOEXEC keeps both original pipe ends out of the started program. The copy that dup2 makes
    // on descriptor 1 does not inherit the flag, so standard output stays connected.
    if (::pipe2(pipeEnds, O_CLOEXEC) != 0)
        return StartResult::Failed;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const QByteArray folderBytes = QFile::encodeName(folder);
    // The child must run in the folder that holds the .tern-project file meant for it, which is
    // either the user's project or the private folder that dynamicCompletions() prepares.
    posix_spawn_file_actions_addchdir_np(&actions, folderBytes.constData());

    QList<QByteArray> arguments { QFile::encodeName(node), QFile::encodeName(script), "--port", "0", "--no-port-file",
        "--ignore-stdin" };
    // The pointers lead into the byte arrays of `arguments`, so that list must stay alive and
    // unchanged until the spawn. The same holds for `envp` and `environment` below.
    std::vector<char*> argv;
    for (QByteArray& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    // PATH and PWD are left out of the copy and added again with new values, so neither occurs
    // twice. The child thus sees the same PATH that was used to find node, and a PWD that agrees
    // with its working folder.
    QList<QByteArray> environment;
    for (char** entry = environ; *entry; ++entry) {
        const QByteArray variable(*entry);
        if (!variable.startsWith("PATH=") && !variable.startsWith("PWD="))
            environment.append(variable);
    }
    environment.append("PATH=" + path.toLocal8Bit());
    environment.append("PWD=" + folderBytes);
    std::vector<char*> envp;
    for (QByteArray& variable : environment)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    pid_t pid = 0;
    const int spawned = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    // The write end is closed in the parent whether or not the spawn worked. If it stayed open,
    // readListeningPort() would not see end of file when the child dies and would wait out its
    // whole limit.
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[1]);
    if (spawned != 0) {
        ::close(pipeEnds[0]);
        return spawned == ENOENT ? StartResult::NoNode : StartResult::Failed;
    }
    server.pid = pid;
    server.output = pipeEnds[0];
    server.started = QDateTime::currentDateTimeUtc();
    // Ends as soon as the server says where it listens; the bound only gives up on a server that never
    // does (starting node and reading the definitions takes seconds on a busy machine).
    server.port = readListeningPort(server.output, 30000);
    ::fcntl(server.output, F_SETFL, ::fcntl(server.output, F_GETFL) | O_NONBLOCK);
    // stop() ends a child that may still be running but never named a port, so a failed start
    // leaves neither a process nor an open pipe in the entry.
    if (server.port == 0) {
        stop(server);
        return StartResult::Failed;
    }
    return StartResult::Started;
}

// The body of an HTTP answer: after the header, de-chunked when the server sent it in chunks.
std::optional<QByteArray> httpBody(const QByteArray& response)
{
    const qsizetype split = response.indexOf("\r\n\r\n");
    if (!response.startsWith("HTTP/1.") || split < 0)
        return std::nullopt;
    // Header names are case-insensitive, so the header is lowercased before the search. The body
    // is cut from the original bytes and keeps its case.
    const QByteArray header = response.left(split).toLower();
    QByteArray body = response.mid(split + 4);
    if (!header.contains("transfer-encoding: chunked"))
        return body;
    QByteArray joined;
    qsizetype at = 0;
    while (at < body.size()) {
        const qsizetype lineEnd = body.indexOf("\r\n", at);
        if (lineEnd < 0)
            return std::nullopt;
        bool ok = false;
        // A chunk starts with its size in hexadecimal, and anything after a semicolon on that line
        // is ignored. For the body "5\r\nhello\r\n0\r\n\r\n" the first line ends at 1, five bytes
        // are taken from 3, and `at` moves to 1 + 2 + 5 + 2 = 10, where the size 0 ends the loop.
        const qsizetype size = body.mid(at, lineEnd - at).split(';').first().trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0)
            return std::nullopt;
        if (size == 0)
            break;
        joined += body.mid(lineEnd + 2, size);
        at = lineEnd + 2 + size + 2;
    }
    return joined;
}

// How long the server may take over an answer once it has taken the request: its first answer reads
// the definitions and the file, which on a busy machine takes many times what it takes alone.
constexpr int AnswerLimitMs = 30000;

// One POST to the server's port on 127.0.0.1: at most two seconds to connect, then as long as the server
// works on the answer (at most AnswerLimitMs); nullopt when nothing came, with `taken` telling whether
// the server took the request (asking again would only queue it behind itself).
std::optional<QByteArray> post(quint16 port, const QByteArray& body, bool* taken)
{
    *taken = false;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress(QHostAddress::LocalHost), port);
    if (!socket.waitForConnected(2000))
        return std::nullopt;
    *taken = true;
    // "Connection: close" matters to the loop below, which ends when the server hangs up. On a
    // connection kept open it would go on waiting until the time limit, even with the whole answer
    // received.
    QByteArray request = "POST / HTTP/1.1\r\nHost: 127.0.0.1:" + QByteArray::number(port)
        + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size())
        + "\r\nConnection: close\r\n\r\n" + body;
    socket.write(request);
    QElapsedTimer timer;
    timer.start();
    QByteArray response;
    while (timer.elapsed() < AnswerLimitMs) {
        // A closed socket may still hold unread bytes, so the loop leaves only when the connection
        // is gone and the buffer is empty.
        if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
            break;
        socket.waitForReadyRead(int(std::max<qint64>(1, AnswerLimitMs - timer.elapsed())));
        response += socket.readAll();
    }
    response += socket.readAll();
    const std::optional<QByteArray> answer = httpBody(response);
    if (!answer || answer->isEmpty())
        return std::nullopt;
    return answer;
}

// The pieces between commas outside "(" ")" and "{" "}", trimmed of spaces and tabs; empty ones stay.
QStringList cutAtTopLevelCommas(const QString& text)
{
    QStringList pieces;
    int depth = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'(' || c == u'{')
            ++depth;
        else if (c == u')' || c == u'}')
            --depth;
        else if (c == u',' && depth == 0) {
            pieces.append(text.mid(start, i - start));
            start = i + 1;
        }
    }
    pieces.append(text.mid(start));
    for (QString& piece : pieces) {
        while (!piece.isEmpty() && (piece.front() == u' ' || piece.front() == u'\t'))
            piece.remove(0, 1);
        while (!piece.isEmpty() && (piece.back() == u' ' || piece.back() == u'\t'))
            piece.chop(1);
    }
    return pieces;
}

// One pass of the signature conversion over the pieces of a parameter group.
QString convertParameters(const QStringList& pieces, bool lastPass)
{
    static const QRegularExpression Named(QStringLiteral("^(\\w+)(\\?)?:\\s*"));
    static const QRegularExpression LaterFunction(QStringLiteral("^(\\w+\\??:\\s*)?fn!\\("));
    QString result;
    int open = 0;
    bool previousWasFunction = false;
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        QString piece = pieces.at(i);
        bool optional = false;
        const QRegularExpressionMatch named = Named.match(piece);
        if (named.hasMatch()) {
            const QString name = named.captured(1);
            piece = piece.mid(named.capturedLength()).trimmed();
            const bool isFunction = piece.startsWith(QLatin1String("fn!("));
            // A function further along stops this parameter from being put in brackets, because
            // everything after an opened bracket is nested in it and a trailing callback would
            // then look optional too.
            bool laterFunction = false;
            for (qsizetype j = i + 1; j < pieces.size() && !laterFunction; ++j)
                laterFunction = LaterFunction.match(pieces.at(j)).hasMatch();
            // Once one bracket is open, each later parameter counts as optional as well, unless a
            // function still follows. A "?" does not open a bracket on a function, nor on a
            // parameter whose preceding named one was a function.
            optional = (open > 0 || (named.hasCaptured(2) && !isFunction && !previousWasFunction)) && !laterFunction;
            // An unknown type adds nothing, so "a: ?" becomes just "a". A callback named cb
            // becomes "fn!(...)! { cb }", and the braces are what expandTemplate() looks for
            // later.
            if (!lastPass || piece == QLatin1String("?") || piece == name)
                piece = name;
            else
                piece += (isFunction ? QStringLiteral(" { %1 }") : QStringLiteral(" %1")).arg(name);
            previousWasFunction = isFunction;
        } else {
            piece = piece.trimmed();
            optional = open > 0;
        }
        if (optional) {
            ++open;
            if (i > 0)
                result += QStringLiteral(" !!(, ");
            else
                result += QStringLiteral(", !!(");
        } else if (i > 0) {
            result += QStringLiteral(", ");
        }
        result += piece;
    }
    // The brackets nest, so they all close together at the end, one mark for each that was opened.
    if (open > 0) {
        result += u' ';
        for (int i = 0; i < open; ++i)
            result += QStringLiteral(")!!");
    }
    return result;
}

} // namespace

// The result depends on the grammar alone, so dynamicCompletions() can compare it byte for byte
// with the file already on disk and skip the write when they match. Grammars without a case of
// their own get the browser definitions and no plugins.
QString TernCompletionModule::projectFileForGrammarName(const QString& grammar)
{
    QJsonObject project;
    if (grammar == QLatin1String("source.js.angularjs")) {
        project[QStringLiteral("plugins")] = QJsonObject { { QStringLiteral("angular"), QJsonObject() } };
    } else if (grammar == QLatin1String("source.js.jquery")) {
        project[QStringLiteral("libs")] = QJsonArray { QStringLiteral("browser"), QStringLiteral("jquery") };
        project[QStringLiteral("plugins")] = QJsonObject();
    } else if (grammar == QLatin1String("source.js.node")) {
        project[QStringLiteral("plugins")] = QJsonObject { { QStringLiteral("node"), QJsonObject() } };
    } else if (grammar == QLatin1String("source.js.requirejs")) {
        project[QStringLiteral("libs")] = QJsonArray { QStringLiteral("browser") };
        project[QStringLiteral("plugins")] = QJsonObject { { QStringLiteral("requirejs"), QJsonObject() } };
    } else {
        project[QStringLiteral("libs")] = QJsonArray { QStringLiteral("browser") };
        project[QStringLiteral("plugins")] = QJsonObject();
    }
    return QString::fromUtf8(QJsonDocument(project).toJson(QJsonDocument::Compact));
}

// Walks upwards from the file's folder, so the nearest .tern-project wins over one further up. The
// result is empty for a file without a path, and when no parent folder is left to enter.
QString TernCompletionModule::projectFolderForFile(const QString& filePath)
{
    if (filePath.isEmpty())
        return {};
    QDir folder = QFileInfo(filePath).absoluteDir();
    while (true) {
        if (QFileInfo(folder.filePath(QStringLiteral(".tern-project"))).isFile())
            return folder.absolutePath();
        if (!folder.cdUp())
            return {};
    }
}

// A file that cannot be read or parsed counts as a refusal, and the caller then goes on without
// the project's settings. A file that names no plugins is accepted.
bool TernCompletionModule::projectFileLoadsOnlyShippedPlugins(const QString& projectFolder, const QString& pluginFolder)
{
    QFile file(projectFolder + QStringLiteral("/.tern-project"));
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QJsonParseError error;
    // At most 1 MiB is read. A longer file is cut off there, does not parse as a complete object
    // and is refused.
    const QJsonDocument document = QJsonDocument::fromJson(file.read(1 << 20), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    const QJsonValue plugins = document.object().value(QStringLiteral("plugins"));
    if (plugins.isUndefined())
        return true;
    if (!plugins.isObject())
        return false;
    static const QRegularExpression plainName(QStringLiteral("^[A-Za-z0-9_]+$"));
    const QJsonObject table = plugins.toObject();
    for (auto it = table.begin(); it != table.end(); ++it) {
        const QJsonValue value = it.value();
        if (value.isNull() || value == QJsonValue(false) || value == QJsonValue(0) || value == QJsonValue(QString()))
            continue; // tern skips a plugin switched off
        const QString name = it.key();
        // The name must be plain, so it cannot carry a path, and must match a script in tern's
        // plugin folder. A script of the same name in the project folder refuses the file: with
        // "node" listed, a node.js beside .tern-project is enough.
        if (!plainName.match(name).hasMatch() || !QFileInfo(pluginFolder + u'/' + name + QStringLiteral(".js")).isFile()
            || QFileInfo::exists(projectFolder + u'/' + name + QStringLiteral(".js")))
            return false;
    }
    return true;
}

QString TernCompletionModule::ternScript()
{
    const QString relative = QStringLiteral("/Completion/tern/node_modules/tern/bin/tern");
    // A copy of tern in the support folder takes precedence over the one in the shared support
    // folder. The result is empty when neither has it, and then no server is started.
    for (const QString& base : { Paths::supportFolderPath(), Paths::sharedSupportFolder() }) {
        if (QFileInfo(base + relative).isFile())
            return base + relative;
    }
    return {};
}

// The text is gathered in two parts, before and after the caret, because leaving out markup shifts
// positions and the caret must be found again in the shortened text. The size after the first part
// becomes `end`, which is 0 when nothing before the caret is selected.
TernCompletionModule::Request TernCompletionModule::gatherJavaScript(const ScopesProtocol& scopes, Index location)
{
    Request request;
    const TextString& string = scopes.string();
    const Index length = string.length();
    location = std::min(location, length);
    const ScopeSelector::Ptr selector = ScopeSelector::compile(ScriptSelector, SyntaxKey);
    bool caretPassed = false;
    for (const Range& part : { Range(0, location), Range(location, length - location) }) {
        const auto result = scopes.applyScopeSelector(*selector, part);
        if (result) {
            for (const Range& found : result->ranges()) {
                request.text += string.substringWithRange(found);
                // A line break keeps separate script blocks from running together. Ranges that
                // touch the caret get none, because a single range may have been split there and a
                // break would cut the word being completed in two.
                if (found.end() < location || found.location > location)
                    request.text += u'\n';
            }
        }
        if (!caretPassed) {
            request.end = request.text.toUcs4().size();
            caretPassed = true;
        }
    }
    return request;
}

QByteArray TernCompletionModule::requestBody(const QString& filePath, const Request& request)
{
    const QJsonObject file { { QStringLiteral("name"), filePath }, { QStringLiteral("type"), QStringLiteral("full") },
        { QStringLiteral("text"), request.text } };
    // "#0" refers to the first entry of "files", so tern works on the text sent here, which may
    // differ from the file on disk. With "filter" off, tern does not narrow the list to the word
    // at the caret. "types" and "docs" ask for the fields that completionsFromAnswer() reads.
    const QJsonObject query { { QStringLiteral("type"), QStringLiteral("completions") },
        { QStringLiteral("file"), QStringLiteral("#0") }, { QStringLiteral("end"), request.end },
        { QStringLiteral("types"), true }, { QStringLiteral("docs"), true }, { QStringLiteral("filter"), false },
        { QStringLiteral("includeKeywords"), true } };
    return QJsonDocument(QJsonObject { { QStringLiteral("files"), QJsonArray { file } }, { QStringLiteral("query"), query } })
        .toJson(QJsonDocument::Compact);
}

// Turns a tern type into template text and a return type. For "fn(cb: fn(err: ?, f: fn(x:
// number))) -> bool" the return type is "bool", and the callback reaches parameterListTemplate()
// as a "function" with the parameters err and f and the body cb. Without an arrow the return type
// is nullopt.
bool TernCompletionModule::functionSignature(const QString& type, QString* insertion, std::optional<QString>* returnType)
{
    Range group;
    if (!type.startsWith(QLatin1String("fn("))
        || !findBracketGroup(type, u'(', u')', &group, nullptr, Range(2, type.size() - 2)) || group.location == NotFound)
        return false;
    static const QRegularExpression Returns(QStringLiteral("^\\s*->\\s*(.*)$"));
    const QRegularExpressionMatch returns = Returns.match(type.mid(group.end()));
    *returnType = returns.hasMatch() ? std::optional<QString>(returns.captured(1)) : std::nullopt;

    QString parameters = type.mid(group.location + 1, group.length - 2);
    QString converted;
    // Works from the innermost parentheses outwards. Each round takes the first closing one not
    // yet marked and the nearest unmarked opening one before it, converts what lies between and
    // marks the pair as "!(" and ")!". One pair fewer is left each time, so the loop ends, and
    // only the outermost level gets the last pass.
    while (true) {
        qsizetype close = -1;
        for (qsizetype i = 0; i < parameters.size() && close < 0; ++i) {
            if (parameters.at(i) == u')' && (i + 1 >= parameters.size() || parameters.at(i + 1) != u'!'))
                close = i;
        }
        qsizetype open = -1;
        for (qsizetype i = close - 1; close >= 0 && i >= 0 && open < 0; --i) {
            if (parameters.at(i) == u'(' && (i == 0 || parameters.at(i - 1) != u'!'))
                open = i;
        }
        if (close < 0 || open < 0) {
            converted = convertParameters(cutAtTopLevelCommas(parameters), true);
            break;
        }
        const QString inner = convertParameters(cutAtTopLevelCommas(parameters.mid(open + 1, close - open - 1)), false);
        parameters.replace(open, close - open + 1, QStringLiteral("!(") + inner + QStringLiteral(")!"));
    }
    // parameterListTemplate() is given "(" and ")" as its bracket pair, so braces are passed
    // through it disguised as parentheses and restored afterwards.
    converted.replace(u'{', QStringLiteral("(_brace_")).replace(u'}', QStringLiteral("_brace_)"));
    QString result = parameterListTemplate(converted, 0, converted.size(), u',', u'(', u')', QStringLiteral("..."),
        QStringLiteral("(%1)"), QStringLiteral(", "));
    // The order matters. "!!(" contains "!(" and ")!!" contains ")!", so the longer marks go
    // first. "fn(" comes last because a callback reads "fn!(" until its marks are removed.
    result.replace(QStringLiteral("(_brace_"), QStringLiteral("{"))
        .replace(QStringLiteral("_brace_)"), QStringLiteral("}"))
        .replace(QStringLiteral("!!("), QStringLiteral("["))
        .replace(QStringLiteral(")!!"), QStringLiteral("]"))
        .replace(QStringLiteral("!("), QStringLiteral("("))
        .replace(QStringLiteral(")!"), QStringLiteral(")"))
        .replace(QStringLiteral("fn("), QStringLiteral("function ("));
    *insertion = result;
    return true;
}

// An answer that does not parse, or has no "completions" array, gives nullopt, while an empty
// array gives an empty list. The caller passes on only the second as a result.
std::optional<CompletionList> TernCompletionModule::completionsFromAnswer(const QByteArray& answer)
{
    const QJsonObject object = QJsonDocument::fromJson(answer).object();
    if (!object.value(QStringLiteral("completions")).isArray())
        return std::nullopt;
    const QString defaultKind = object.value(QStringLiteral("isProperty")).toBool() ? QStringLiteral("property") : QString();
    CompletionList items;
    for (const QJsonValue& value : object.value(QStringLiteral("completions")).toArray()) {
        const QJsonObject element = value.toObject();
        auto completion = std::make_shared<Completion>();
        completion->string = element.value(QStringLiteral("name")).toString();
        completion->dynamic = true;
        if (element.contains(QStringLiteral("doc")) && element.value(QStringLiteral("doc")).isString())
            completion->description = escapeAngleBrackets(element.value(QStringLiteral("doc")).toString());
        if (element.value(QStringLiteral("type")).isString()) {
            QString type = element.value(QStringLiteral("type")).toString();
            if (type.startsWith(QLatin1String("fn("))) {
                std::optional<QString> returnType;
                // An item whose signature cannot be taken apart is dropped entirely, since this
                // comes before the append.
                if (!functionSignature(type, &completion->insertion, &returnType))
                    continue;
                completion->kind = QStringLiteral("function");
                completion->hasPlaceholders = completion->insertion.contains(QLatin1String("<#"));
                type = returnType.value_or(QString());
            } else {
                completion->kind = defaultKind;
            }
            // From here on `type` is what the item shows, and for a function that is its return
            // type. A returned function is shortened to "function"; an unknown type or one
            // starting with "<" is shown as nothing.
            if (type.startsWith(QLatin1String("fn(")))
                type = QStringLiteral("function");
            if (type == QLatin1String("?") || type.startsWith(u'<'))
                type.clear();
            completion->type = type;
        }
        items.append(completion);
    }
    return items;
}

// Takes m_errorLock itself, so it must not be called with that lock held. Clearing the error
// through the action also ends the delay it causes, so the next request looks for node again at
// once.
void TernCompletionModule::setMissingNodeError()
{
    CompletionError error;
    error.identifier = MissingNodeIdentifier;
    error.message = QStringLiteral("node is missing (not on the PATH): JavaScript completion needs the nodejs package "
                                   "(or Node.js from nodejs.org).");
    error.persistent = true;
    error.actions.append({ QStringLiteral("Visit nodejs.org"), [this] {
                              QDesktopServices::openUrl(QUrl(NodeDownloadPage));
                              clearCompletionError();
                          } });
    QMutexLocker locker(&m_errorLock);
    m_error = error;
    m_errorDate = QDateTime::currentDateTimeUtc();
}

void TernCompletionModule::clearCompletionError()
{
    QMutexLocker locker(&m_errorLock);
    m_error.reset();
}

// The missing-node error comes before the general tool failure. The lock is released before
// toolFailure() is called.
std::optional<CompletionError> TernCompletionModule::completionError()
{
    {
        QMutexLocker locker(&m_errorLock);
        if (m_error)
            return m_error;
    }
    return toolFailure();
}

std::optional<CompletionEntryList> TernCompletionModule::dynamicCompletions(Range range, const ScopesProtocol& scopes,
    const QString& filePath, const std::optional<QString>&, CompletionContext&)
{
    const Index location = range.location;
    // A caret at the very end of the text is valid; only positions beyond it are turned down.
    if (location == NotFound || location > scopes.string().length())
        return std::nullopt;
    const QList<const ScopeName*> grammars = scopes.rootScopeGrammarNamesForKey(SyntaxKey, range);
    if (grammars.isEmpty() || !grammars.last())
        return std::nullopt;
    const QString grammar = grammars.last()->text();
    setToolName(QStringLiteral("node"));
    QString projectFolder = projectFolderForFile(filePath);
    if (!projectFolder.isEmpty()) {
        const QString script = ternScript();
        const QString pluginFolder = QFileInfo(script).absolutePath() + QStringLiteral("/../plugin");
        // Without a script there is no real plugin folder to compare with, so that test comes
        // first. Clearing the project folder also changes the server key, and the file then shares
        // the grammar's general server.
        if (script.isEmpty() || !projectFileLoadsOnlyShippedPlugins(projectFolder, pluginFolder)) {
            static std::once_flag logged;
            std::call_once(logged, [&] {
                qCWarning(QuorvelLog).noquote() << QStringLiteral("The tern project in %1 names plugins that tern does not "
                                                                "ship; its files complete without the project's settings.")
                                                     .arg(projectFolder);
            });
            projectFolder.clear();
        }
    }

    ServerTable& servers = table();
    bool started = false;
    quint16 port = 0;
    {
        // The lock is held through the whole start, so two requests for the same key cannot start
        // two servers. Requests for other keys wait as well, possibly as long as
        // readListeningPort() does.
        QMutexLocker locker(&servers.lock);
        Server& server = servers.servers[serverKey(grammar, projectFolder)];
        bool exitedEarly = false;
        // A server that ended soon after its start is treated like a failed start and has to wait.
        // One that ran longer than the early-exit time may be replaced at once.
        if (!isRunning(server, &exitedEarly) && exitedEarly)
            server.failed = QDateTime::currentDateTimeUtc();
        if (server.pid == 0) {
            const QDateTime now = QDateTime::currentDateTimeUtc();
            bool backingOff = server.failed.isValid() && server.failed.secsTo(now) < RestartDelaySeconds;
            {
                QMutexLocker errorLocker(&m_errorLock);
                backingOff = backingOff || (m_error && m_errorDate.secsTo(now) < RestartDelaySeconds);
            }
            const QString script = ternScript();
            if (!backingOff && !script.isEmpty()) {
                QString folder = projectFolder;
                if (folder.isEmpty()) {
                    // The server's own folder, private to the user, holds the project file for the grammar.
                    const Result<QString> temporary = Paths::privateTemporaryFolder();
                    // Slashes in the grammar name are replaced so that it stays a single folder
                    // name.
                    const Result<QString> privateFolder = temporary
                        ? Paths::ensurePrivateFolder(*temporary + QStringLiteral("/tern-")
                            + QString(grammar).replace(u'/', u'_'))
                        : Result<QString>(temporary.error());
                    if (privateFolder) {
                        folder = *privateFolder;
                        // Another of the user's programs may be starting a server on this folder now:
                        // the file is replaced whole, never emptied while that server reads it.
                        const QString projectPath = folder + QStringLiteral("/.tern-project");
                        // Writes only when the content differs, so the usual start leaves the file
                        // alone.
                        const QByteArray wanted = projectFileForGrammarName(grammar).toUtf8();
                        QFile present(projectPath);
                        if (!present.open(QIODevice::ReadOnly) || present.readAll() != wanted) {
                            QSaveFile project(projectPath);
                            if (project.open(QIODevice::WriteOnly)) {
                                project.write(wanted);
                                project.commit();
                            }
                        }
                    }
                }
                {
                    QMutexLocker errorLocker(&m_errorLock);
                    m_error.reset();
                }
                // The folder is still empty when no private folder could be made. That counts as a
                // failed start and is delayed like one.
                const StartResult result = folder.isEmpty() ? StartResult::Failed : startServer(server, script, folder);
                if (result == StartResult::NoNode)
                    setMissingNodeError();
                // A missing node backs off through the error, which the user's action clears.
                if (result == StartResult::Failed)
                    server.failed = QDateTime::currentDateTimeUtc();
                started = result == StartResult::Started;
            }
        }
        port = server.port;
    }
    // Reached after a failed start, during the delay and when tern is not installed. An error
    // already present is kept, because it says more than this general one.
    if (port == 0) {
        if (!completionError())
            setToolFailure(QStringLiteral("node"), QStringLiteral("could not start the tern server"));
        return std::nullopt;
    }

    const QByteArray body = requestBody(filePath, gatherJavaScript(scopes, location));
    // Only a server started by this very call gets the extra half second before its first request.
    if (started)
        QThread::msleep(500);
    std::optional<QByteArray> answer;
    // Up to five tries, half a second apart, but only while the server cannot be reached. Once it
    // has taken a request the loop ends, with or without an answer. The table's lock is not held
    // during post(), so a slow answer does not hold up other requests.
    for (int attempt = 0; attempt < 5 && !answer; ++attempt) {
        if (attempt > 0) {
            if (completionError())
                break;
            QThread::msleep(500);
        }
        {
            // Only while that child runs: a port it left may belong to another process by now.
            QMutexLocker locker(&servers.lock);
            Server& server = servers.servers[serverKey(grammar, projectFolder)];
            bool exitedEarly = false;
            // A different port means that the entry now belongs to a newer server than the one
            // this request was prepared for.
            if (!isRunning(server, &exitedEarly) || server.port != port) {
                if (exitedEarly)
                    server.failed = QDateTime::currentDateTimeUtc();
                break;
            }
        }
        bool taken = false;
        answer = post(port, body, &taken);
        if (taken)
            break;
    }
    if (!answer) {
        // A cancelled request leaves no failure behind, since the missing answer then says nothing
        // about the server.
        if (!isCurrentThreadCancelled() && !completionError())
            setToolFailure(QStringLiteral("node"), QStringLiteral("gave no answer (the tern server ended or did not start)"));
        static std::once_flag logged;
        std::call_once(logged, [port] { qCWarning(QuorvelLog, "Failed to connect to server on port %u.", unsigned(port)); });
        return std::nullopt;
    }
    const std::optional<CompletionList> items = completionsFromAnswer(*answer);
    if (!items)
        return std::nullopt;
    CompletionEntryGroup group;
    group.items = *items;
    return CompletionEntryList { CompletionEntry::withGroups({ group }, QStringLiteral("source|text|string|comment=source.js")) };
}

// Turns a callback argument into a function to fill in: "function (err, data_x) { cb }" becomes
// "function (err, <#data_x#>) {", an indented "<#cb#>" and a closing brace, on three lines. Text
// without braces comes back unchanged.
std::optional<QString> TernCompletionModule::expandTemplate(const QString& text, Range*, const QString&)
{
    Range braces;
    if (!findBracketGroup(text, u'{', u'}', &braces, nullptr, Range(0, text.size())) || braces.location == NotFound)
        return text;
    QString result = text;
    QString body = text.mid(braces.location + 1, braces.length - 2);
    while (!body.isEmpty() && (body.front() == u' ' || body.front() == u'\t'))
        body.remove(0, 1);
    while (!body.isEmpty() && (body.back() == u' ' || body.back() == u'\t'))
        body.chop(1);
    result.replace(braces.location, braces.length, QStringLiteral("{\n\t<#%1#>\n}").arg(body));

    // The search stays on the first line, and offsets found there are also valid in `result`,
    // because that line is its beginning.
    const qsizetype lineEnd = result.indexOf(u'\n');
    const QString firstLine = lineEnd < 0 ? result : result.left(lineEnd + 1);
    Range group;
    if (!findBracketGroup(firstLine, u'(', u')', &group, nullptr, Range(0, firstLine.size())) || group.location == NotFound)
        return result;
    // The parentheses count as a parameter list only when nothing but white space lies between
    // them and the word "function", whose length is the 8 here. Otherwise only the braces are
    // expanded.
    const qsizetype function = firstLine.lastIndexOf(QLatin1String("function"), group.location);
    if (function < 0 || !firstLine.mid(function + 8, group.location - function - 8).trimmed().isEmpty())
        return result;
    // Removes the marks of optional parameters, so "a [, b]" becomes "a, b".
    static const QRegularExpression OptionalBrackets(QStringLiteral("( )?\\[|\\]"));
    QString parameters = result.mid(group.location + 1, group.length - 2);
    parameters.remove(OptionalBrackets);
    QStringList parts;
    for (QString part : parameters.split(u',')) {
        part = part.trimmed();
        bool plain = true;
        // Names made of letters, digits and "$" are inserted as they are; all other parts, even a
        // name with an underscore, become placeholders to edit. An empty list counts as plain and
        // stays "()".
        for (const QChar c : part)
            plain = plain && (c.isLetterOrNumber() || c == u'$');
        parts.append(plain ? part : QStringLiteral("<#%1#>").arg(part));
    }
    result.replace(group.location, group.length, u'(' + parts.join(QStringLiteral(", ")) + u')');
    return result;
}

// Waits for each child to end while holding the lock. The table itself remains, so a later request
// can start servers again.
void TernCompletionModule::stopServers()
{
    ServerTable& servers = table();
    QMutexLocker locker(&servers.lock);
    for (auto& [key, server] : servers.servers)
        stop(server);
    servers.servers.clear();
}

// Looks up with find(), because operator[] would add an empty entry for a key that was only asked
// about. The check also reaps a child that has ended, so the id of a finished process is not
// returned.
qint64 TernCompletionModule::serverProcessId(const QString& grammar, const QString& projectFolder)
{
    ServerTable& servers = table();
    QMutexLocker locker(&servers.lock);
    const auto found = servers.servers.find(serverKey(grammar, projectFolder));
    return found == servers.servers.end() || !isRunning(found->second) ? 0 : found->second.pid;
}

quint16 TernCompletionModule::serverPort(const QString& grammar, const QString& projectFolder)
{
    ServerTable& servers = table();
    QMutexLocker locker(&servers.lock);
    const auto found = servers.servers.find(serverKey(grammar, projectFolder));
    return found == servers.servers.end() || !isRunning(found->second) ? 0 : found->second.port;
}

} // namespace qv

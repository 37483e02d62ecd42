/*
 * Tests how a later start of the program passes its arguments to the one already running, over a
 * local socket: the message format, sockets left by dead programs, the check of the server's user
 * and the choice of socket by display. The SingleInstance tests mostly use the class in this
 * process, handing over from a second thread while this one runs the event loop for the listener.
 * The SingleInstanceProgram tests start the built program as child processes in a temporary home.
 * The last one follows a link from the desktop's opener through the socket to the selection in an
 * editor.
 */
#include "app/app_delegate.h"
#include "app/document_layer.h"
#include "app/single_instance.h"
#include "app/tests/program_environment.h"
#include "app/url_handler.h"
#include "documents/document.h"
#include "documents/document_editor_interface.h"
#include "documents/windows/window_registry.h"
#include "editor/view/editor.h"
#include "platform/user_defaults.h"
#include "testsupport/qt_printers.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <future>

namespace qv {
namespace {

using Request = SingleInstance::Request;

// Hands over from another thread, so that this one can serve the listening side.
std::future<bool> handOverInBackground(const QString& path, const Request& request)
{
    // The async policy is needed: a deferred call would run inside get() and block the very thread
    // that has to serve the socket. Path and request are copied because the thread can outlive the
    // caller's arguments.
    return std::async(std::launch::async, [path, request] { return SingleInstance::handOver(path, request, 20000); });
}

TEST(SingleInstance, AHandedOverRequestArrivesWhole)
{
    QTemporaryDir folder;
    SingleInstance instance(folder.filePath(QStringLiteral("s")));
    ASSERT_TRUE(instance.listen());
    QList<Request> received;
    QObject::connect(&instance, &SingleInstance::requestReceived, [&](const Request& r) { received.append(r); });

    // Mixes the cases an encoding could spoil: a plain name, a link with a fragment, an empty
    // argument and a folder with a space and a non-ASCII letter.
    const Request request { { QStringLiteral("a.py"), QStringLiteral("quorvel:///tmp/t/a.py#10:5!"), QString() },
        QStringLiteral("/home/someone/w \u00e9") };
    std::future<bool> handed = handOverInBackground(instance.serverPath(), request);
    // Wait for the request before calling get(), which blocks without running the event loop.
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }, 30000));
    EXPECT_TRUE(handed.get());
    EXPECT_EQ(received.first(), request);
}

TEST(SingleInstance, MalformedAndOversizedMessagesAreRefused)
{
    // An encoded message starts with a four-byte length; decode takes the body that follows it,
    // hence mid(4).
    EXPECT_TRUE(
        SingleInstance::decode(SingleInstance::encode({ { QStringLiteral("x") }, QStringLiteral("/") }).mid(4)));
    QByteArray body = SingleInstance::encode({ { QStringLiteral("x") }, QStringLiteral("/") }).mid(4);
    // The body has to fit exactly: one byte too few is refused, and so are bytes left over at the
    // end.
    EXPECT_FALSE(SingleInstance::decode(body.left(body.size() - 1)));
    EXPECT_FALSE(SingleInstance::decode(body + "extra"));
    // The first four bytes of the body are a fixed tag, and another tag is refused even when the
    // rest is intact.
    EXPECT_FALSE(SingleInstance::decode(QByteArray("QVSX") + body.mid(4)));
    QByteArray manyArguments = body.left(4);
    // Announces 2147483647 arguments with no data behind the number, which must be refused and not
    // taken as a size to reserve. None of the four bytes is zero, so append takes the whole
    // literal.
    manyArguments.append("\x7f\xff\xff\xff");
    EXPECT_FALSE(SingleInstance::decode(manyArguments));

    // A peer announcing too much is cut off; the program keeps listening.
    QTemporaryDir folder;
    SingleInstance instance(folder.filePath(QStringLiteral("s")));
    ASSERT_TRUE(instance.listen());
    int received = 0;
    QObject::connect(&instance, &SingleInstance::requestReceived, [&](const Request&) { ++received; });
    QLocalSocket peer;
    peer.connectToServer(instance.serverPath());
    ASSERT_TRUE(peer.waitForConnected(10000));
    QByteArray header(4, '\0');
    // One more than the maximum, in the big-endian form of the length header. No body is sent, so
    // the connection has to be closed on the strength of the header alone.
    qToBigEndian(quint32(SingleInstance::MaximumMessageSize + 1), header.data());
    peer.write(header);
    peer.flush();
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 30000));

    std::future<bool> handed = handOverInBackground(instance.serverPath(), { { QStringLiteral("ok") }, {} });
    // The count is exactly one, so the refused peer left no request behind.
    ASSERT_TRUE(waitUntil([&] { return received == 1; }, 30000));
    EXPECT_TRUE(handed.get());
}

TEST(SingleInstance, ASocketLeftBehindIsTakenOverAndALiveOneIsNot)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("s"));
    {
        SingleInstance first(path);
        ASSERT_TRUE(first.listen());
        SingleInstance second(path);
        // The first instance still listens on the path, so the second must leave the socket to it.
        // Both are gone at the end of this block, before the dead file is made.
        EXPECT_FALSE(second.listen());
    }
    // A socket file that no one answers, as a killed program leaves.
    QFile stale(path);
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
    stale.close();
    SingleInstance third(path);
    EXPECT_TRUE(third.listen());
    // With no file at the path there is nobody to take the request, and handOver answers false.
    EXPECT_FALSE(SingleInstance::handOver(folder.filePath(QStringLiteral("nobody")), {}, 2000));
}

// Runs a process to its end within the bound; kills it otherwise.
bool runToEnd(QProcess& process, int milliseconds = 60000)
{
    // Call this while the process still counts as running: waitForFinished also answers false for
    // one whose end has already been noticed.
    if (process.waitForFinished(milliseconds))
        return true;
    process.kill();
    process.waitForFinished();
    return false;
}

// Ends the process when the test leaves its scope, also when a failed ASSERT returns early.
// Declare it after the temporary folder: locals are destroyed in reverse, so the process is gone
// before its folder is removed.
struct RunningProgram {
    QProcess process;
    ~RunningProgram()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }
};

// A later start hands over only to a program of its own user: the server's uid comes from the system.
TEST(SingleInstance, NothingIsHandedToAServerOfAnotherUser)
{
    QTemporaryDir folder;
    SingleInstance instance(folder.filePath(QStringLiteral("s")));
    ASSERT_TRUE(instance.listen());
    QList<Request> received;
    QObject::connect(&instance, &SingleInstance::requestReceived, [&](const Request& r) { received.append(r); });
    const Request secret { { QStringLiteral("secret.py") }, QStringLiteral("/home/someone") };
    // The last argument is the uid the server is expected to have. One more than our own makes
    // this process's own listener count as another user's, without a second account.
    std::future<bool> refused = std::async(std::launch::async,
        [&] { return SingleInstance::handOver(instance.serverPath(), secret, 20000, ::getuid() + 1); });
    // Asks the future with a zero timeout, so the event loop keeps serving the listener between
    // the polls.
    ASSERT_TRUE(waitUntil([&] { return refused.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 30000));
    EXPECT_FALSE(refused.get());

    // A second request with the right user shows that the listener works. Had the refused one been
    // delivered, it would stand before this one in the list.
    const Request plain { { QStringLiteral("plain.py") }, QStringLiteral("/") };
    std::future<bool> handed = handOverInBackground(instance.serverPath(), plain);
    ASSERT_TRUE(waitUntil([&] { return !received.isEmpty(); }, 30000));
    EXPECT_TRUE(handed.get());
    EXPECT_EQ(received, QList<Request> { plain });
}

// The same against a real listener of another user, which acknowledges before it has read anything.
TEST(SingleInstance, AListenerOfAnotherUserGetsNothing)
{
    const QString python = QStringLiteral("/usr/bin/python3");
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    // Only root can start the listener under another uid, so the test is skipped for an ordinary
    // user.
    if (::geteuid() != 0 || setpriv.isEmpty() || !QFile::exists(python))
        GTEST_SKIP() << "needs root, setpriv and /usr/bin/python3 to listen as another user";
    QTemporaryDir folder;
    // A temporary folder belongs to its owner alone; the other user needs write access to create
    // the socket in it.
    ASSERT_TRUE(QFile::setPermissions(folder.path(), QFileDevice::Permissions(0x7777)));
    const QString path = folder.filePath(QStringLiteral("s"));
    RunningProgram listener;
    // Prints "ready" once it listens, so the hand-over cannot come too early. It then sends its
    // acknowledgement at once, counts the bytes that arrive and prints the total when the peer
    // closes. Its 30 second timeout is an OSError too, so the total is printed even if the
    // connection stays open.
    listener.process.start(setpriv,
        { QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"), python,
            QStringLiteral("-c"),
            QStringLiteral("import socket, sys\n"
                           "s = socket.socket(socket.AF_UNIX)\n"
                           "s.bind(sys.argv[1]); s.listen(1); print('ready', flush=True)\n"
                           "c, _ = s.accept(); c.settimeout(30); n = 0\n"
                           "try:\n"
                           "    c.sendall(b'K')\n"
                           "    while True:\n"
                           "        d = c.recv(65536)\n"
                           "        if not d: break\n"
                           "        n += len(d)\n"
                           "except OSError: pass\n"
                           "print(n, flush=True)\n"),
            path });
    ASSERT_TRUE(listener.process.waitForStarted(15000));
    // Also stops waiting when the listener has ended, so that the next check fails quickly and
    // shows its error output.
    ASSERT_TRUE(waitUntil([&] { return listener.process.canReadLine() || listener.process.state() != QProcess::Running; },
        30000));
    ASSERT_EQ(listener.process.readLine().trimmed(), "ready") << listener.process.readAllStandardError().toStdString();

    // Called directly on this thread, because the listener is a process of its own and needs no
    // event loop here.
    EXPECT_FALSE(SingleInstance::handOver(path, { { QStringLiteral("secret.py") }, QStringLiteral("/home/someone") }));
    ASSERT_TRUE(runToEnd(listener.process));
    // The count has to be zero bytes: part of a message would already be too much. The "ready"
    // line was read before, so just the total is left.
    EXPECT_EQ(listener.process.readAllStandardOutput().trimmed(), "0");
}

TEST(SingleInstanceProgram, ALaterStartHandsOverItsFileAndEnds)
{
    QTemporaryDir home;
    const QProcessEnvironment environment = programEnvironment(home);
    const QString socket = home.filePath(QStringLiteral("run/quorvel.socket"));
    RunningProgram first;
    first.process.setProcessEnvironment(environment);
    first.process.start(QStringLiteral(QV_PROGRAM_PATH), {});
    ASSERT_TRUE(first.process.waitForStarted(15000));
    // The socket file is the sign that the first program is ready; starting the second one earlier
    // would make it a race.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }, 30000));

    // The unnamed QFile is destroyed at the end of the statement, which leaves an empty file.
    QFile(home.filePath(QStringLiteral("a.py"))).open(QIODevice::WriteOnly);
    QProcess second;
    second.setProcessEnvironment(environment);
    // The argument is a relative name, so it has a meaning only together with the folder of this
    // start, which a request carries along.
    second.setWorkingDirectory(home.path());
    second.start(QStringLiteral(QV_PROGRAM_PATH), { QStringLiteral("a.py") });
    // A start that found no running program would stay open and be killed after the bound. Ending
    // by itself with code 0 is the sign of a hand-over.
    ASSERT_TRUE(runToEnd(second));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.process.state(), QProcess::Running);
}

TEST(SingleInstanceProgram, AfterAKillOneOfTwoStartsTakesOverTheSocketAndTheOtherHandsOver)
{
    QTemporaryDir home;
    const QProcessEnvironment environment = programEnvironment(home);
    const QString socket = home.filePath(QStringLiteral("run/quorvel.socket"));
    RunningProgram killed;
    killed.process.setProcessEnvironment(environment);
    killed.process.start(QStringLiteral(QV_PROGRAM_PATH), {});
    ASSERT_TRUE(killed.process.waitForStarted(15000));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket); }, 30000));
    ::kill(pid_t(killed.process.processId()), SIGKILL);
    ASSERT_TRUE(killed.process.waitForFinished(30000));
    // SIGKILL gives the program no chance to remove its socket, which is the situation the rest of
    // the test needs.
    ASSERT_TRUE(QFile::exists(socket)); // left behind

    // Two starts at once, as when several files are opened together: both find the socket dead.
    RunningProgram starts[2];
    // Neither start is waited for, so the two really compete for the dead socket.
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("f%1.py").arg(i);
        QFile(home.filePath(name)).open(QIODevice::WriteOnly);
        starts[i].process.setProcessEnvironment(environment);
        starts[i].process.setWorkingDirectory(home.path());
        starts[i].process.start(QStringLiteral(QV_PROGRAM_PATH), { name });
    }
    const auto ended = [&](int i) { return starts[i].process.state() == QProcess::NotRunning; };
    ASSERT_TRUE(waitUntil([&] { return ended(0) || ended(1); }, 60000));
    // The first to end is the one that handed over; the remaining index, 1 - handedOver, is the
    // one that listens.
    const int handedOver = ended(0) ? 0 : 1;
    EXPECT_EQ(starts[handedOver].process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(starts[handedOver].process.exitCode(), 0);

    // The other one took over: a later start hands over to it.
    QProcess later;
    later.setProcessEnvironment(environment);
    later.setWorkingDirectory(home.path());
    later.start(QStringLiteral(QV_PROGRAM_PATH), { QStringLiteral("f0.py") });
    // This also covers the case that both starts had ended: the later one would then find nobody
    // listening, stay open and fail here.
    ASSERT_TRUE(runToEnd(later));
    EXPECT_EQ(later.exitCode(), 0);
    // False is the good answer: the program that took over is still running after another 100 ms.
    EXPECT_FALSE(starts[1 - handedOver].process.waitForFinished(100));
}

TEST(SingleInstance, TheSocketIsKeyedByDisplayOrSession)
{
    // One set of environment values and the key expected for it. An empty key beside a non-empty
    // wayland value stands for "hashed", where the form is checked and not the text.
    struct Case {
        const char* wayland;
        const char* x11;
        const char* session;
        QString key;
    };
    // The rows fix the order of choice: the Wayland name wins over DISPLAY, and DISPLAY over the
    // session. For DISPLAY the screen is dropped, the colon becomes an underscore and an x goes in
    // front, so "localhost:10.0" gives "xlocalhost_10". With nothing set the key is empty.
    const Case cases[] = {
        { "", "", "", QString() },
        { "wayland-0", ":0", "3", "wayland-0" },
        { "", ":0", "3", "x_0" },
        { "", ":0.0", "", "x_0" }, // the screen does not matter
        { "", ":1", "", "x_1" },
        { "", "localhost:10.0", "", "xlocalhost_10" },
        { "", "", "c2", "session-c2" },
        { "../../x/y", "", "", ".._.._x_y" }, // one path component whatever the environment says
        { "/run/user/1000/a-very-long-wayland-socket-path-name", "", "", "" }, // hashed, below
    };
    for (const Case& c : cases) {
        QProcessEnvironment environment;
        for (const auto& [name, value] :
            { std::pair { "WAYLAND_DISPLAY", c.wayland }, { "DISPLAY", c.x11 }, { "XDG_SESSION_ID", c.session } })
            if (*value)
                environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
        const QString key = SingleInstance::displayKey(environment);
        // A name too long for a socket path is replaced by 40 lower-case hex digits, so the length
        // of the key no longer depends on the environment.
        if (c.key.isEmpty() && *c.wayland) {
            EXPECT_EQ(key.size(), 40) << key.toStdString();
            EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9a-f]+$")).match(key).hasMatch());
        } else {
            EXPECT_EQ(key, c.key) << c.wayland << " " << c.x11 << " " << c.session;
        }
    }
}

// The same user on two displays: each start runs a program of its own with its own file, and a later
// start on either display hands over to the program of that display.
TEST(SingleInstanceProgram, EachDisplayOfOneUserHasItsOwnProgram)
{
    QTemporaryDir home;
    RunningProgram programs[2];
    const QString displays[2] = { QStringLiteral(":57"), QStringLiteral(":58") };
    // Same home and settings, different display: the socket name is then what keeps the two
    // programs apart.
    const auto environmentOn = [&](const QString& display) {
        QProcessEnvironment environment = programEnvironment(home);
        environment.insert(QStringLiteral("DISPLAY"), display);
        return environment;
    };
    for (int i = 0; i < 2; ++i) {
        const QString name = QStringLiteral("f%1.py").arg(i);
        QFile(home.filePath(name)).open(QIODevice::WriteOnly);
        programs[i].process.setProcessEnvironment(environmentOn(displays[i]));
        programs[i].process.setWorkingDirectory(home.path());
        programs[i].process.start(QStringLiteral(QV_PROGRAM_PATH), { name });
        ASSERT_TRUE(programs[i].process.waitForStarted(15000));
        // The display's key becomes part of the file name: ":57" has the key x_57, which gives
        // quorvel-x_57.socket.
        const QString socket = home.filePath(QStringLiteral("run/quorvel-x_%1.socket").arg(57 + i));
        ASSERT_TRUE(waitUntil([&] { return QFile::exists(socket) || programs[i].process.state() != QProcess::Running; },
            30000));
        // The second program still running means that it did not hand its file to the first and
        // end.
        ASSERT_EQ(programs[i].process.state(), QProcess::Running) << "start on " << displays[i].toStdString();
    }
    // The name without a key is for starts that have no display or session to go by, so neither
    // program may use it here.
    EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("run/quorvel.socket"))));

    QProcess later;
    // Written with a screen number, which has to lead to the same socket as ":57".
    later.setProcessEnvironment(environmentOn(QStringLiteral(":57.0")));
    later.setWorkingDirectory(home.path());
    later.start(QStringLiteral(QV_PROGRAM_PATH), { QStringLiteral("f1.py") });
    ASSERT_TRUE(runToEnd(later));
    EXPECT_EQ(later.exitCode(), 0);
    for (RunningProgram& program : programs)
        EXPECT_EQ(program.process.state(), QProcess::Running);
}

TEST(SingleInstanceProgram, TheDesktopsUrlOpenerReachesTheRunningProgram)
{
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    const QString xdgMime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdgOpen.isEmpty() || xdgMime.isEmpty())
        GTEST_SKIP() << "xdg-utils is not installed (scripts/setup installs it)";
    QTemporaryDir home;
    const QProcessEnvironment environment = programEnvironment(home);

    // The desktop entry as shipped, starting this build's program.
    QFile shipped(QStringLiteral(QV_DESKTOP_FILE));
    ASSERT_TRUE(shipped.open(QIODevice::ReadOnly));
    QByteArray entry = shipped.readAll();
    // Replaces just the command and keeps the arguments after it. The trailing space in the
    // pattern limits the match to the program's name as a whole word.
    entry.replace("Exec=quorvel ", "Exec=" QV_PROGRAM_PATH " ");
    const QString applications = home.filePath(QStringLiteral("data/applications"));
    QDir().mkpath(applications);
    QFile installed(applications + QStringLiteral("/quorvel.desktop"));
    ASSERT_TRUE(installed.open(QIODevice::WriteOnly));
    installed.write(entry);
    // Closed now so that the content is on disk before xdg-mime and the opener read the entry.
    installed.close();
    QProcess mime;
    mime.setProcessEnvironment(environment);
    // Makes the entry the handler for quorvel links in this temporary home, so the user's own
    // settings are not touched.
    mime.start(xdgMime,
        { QStringLiteral("default"), QStringLiteral("quorvel.desktop"), QStringLiteral("x-scheme-handler/quorvel") });
    ASSERT_TRUE(runToEnd(mime));
    ASSERT_EQ(mime.exitCode(), 0);

    // The opener asks the desktop's handlers only when it sees a display; the program stays offscreen.
    QProcessEnvironment openerEnvironment = environment;
    // Set for the opener alone. The program that it starts inherits the value and derives its
    // socket name from it.
    openerEnvironment.insert(QStringLiteral("DISPLAY"), QStringLiteral(":987"));

    // This process plays the running program on that display.
    SingleInstance instance(home.filePath(QStringLiteral("run/quorvel-x_987.socket")));
    ASSERT_TRUE(instance.listen());
    QList<Request> received;
    QObject::connect(&instance, &SingleInstance::requestReceived, [&](const Request& r) { received.append(r); });

    const QString file = home.filePath(QStringLiteral("t/a.py"));
    QDir().mkpath(QFileInfo(file).path());
    QString text;
    // Each line has 12 characters: 6 for "print(", 4 for the padded number, 1 for the bracket and
    // 1 for the line end. Any position in the file can then be worked out by multiplication.
    for (int line = 1; line <= 12; ++line)
        text += QStringLiteral("print(%1)\n").arg(line, 4);
    QFile source(file);
    ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    source.write(text.toUtf8());
    source.close();

    QProcess open;
    open.setProcessEnvironment(openerEnvironment);
    open.setProcessChannelMode(QProcess::ForwardedChannels);
    // The path begins with a slash, so the link has three in a row and an empty host.
    open.start(xdgOpen, { QStringLiteral("quorvel://") + file + QStringLiteral("#10:5!") });
    // The result is kept and asserted later, so that an opener that hangs is ended first, whether
    // or not the link came through.
    const bool arrived = waitUntil([&] { return !received.isEmpty(); }, 60000);
    if (open.state() != QProcess::NotRunning && !open.waitForFinished(30000)) {
        open.kill();
        open.waitForFinished();
    }
    ASSERT_TRUE(arrived);

    // The running program's side: its document windows take the handed-over link.
    UserDefaults defaults(home.filePath(QStringLiteral("UserDefaults.plist")));
    AppDelegate delegate(defaults);
    DocumentLayer layer(delegate);
    UrlHandler handler(delegate.documentWindows());
    // The handler must accept the link without complaint, so a beep counts as a failure.
    handler.setBeep([] { FAIL() << "beeped"; });
    // Passes on what came through the socket and not the link as it was typed above, so changes
    // made on the way would show.
    handler.openArguments(received.first().arguments, received.first().workingDirectory);
    const QList<Document*> documents = layer.registry().allDocuments();
    const auto opened = std::find_if(
        documents.begin(), documents.end(), [&](const Document* document) { return document->filePath() == file; });
    ASSERT_NE(opened, documents.end());
    DocumentEditorInterface* editor = (*opened)->editor();
    EXPECT_EQ(editor->selectedRanges(), RangeArray { Range(9 * 12 + 4, 0) }); // line 10, column 5
    const EditorScrollPosition centred = qobject_cast<Editor*>(editor->widget()->focusProxy())->scrollPosition();
    // The scroll position is tied to the same character, 112, so the view has moved to the
    // cursor's line.
    EXPECT_EQ(centred.characterIndex, 9 * 12 + 4);
    EXPECT_EQ(centred.anchor, 0);
}

} // namespace
} // namespace qv

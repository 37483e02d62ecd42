#include "app/single_instance.h"

#include "platform/log.h"
#include "platform/paths.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTimer>
#include <QtEndian>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr quint32 Magic = 0x51565349; // "QVSI"
constexpr int ConnectionTimeoutMs = 10000;
const char Acknowledgement = 'K';

// The system's word on who is at the other end, taken when the connection was made.
bool peerIsUser(const QLocalSocket* socket, uint user)
{
    struct ucred credentials { };
    socklen_t size = sizeof credentials;
    if (::getsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0)
        return false;
    return credentials.uid == user;
}

// An exclusive lock on a file beside the socket, held while it lives; the system drops it with the
// process, however that ends.
class TakeoverLock {
public:
    explicit TakeoverLock(const QString& path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
        while (m_fd >= 0 && ::flock(m_fd, LOCK_EX) != 0 && errno == EINTR) { }
    }
    ~TakeoverLock()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    TakeoverLock(const TakeoverLock&) = delete;
    TakeoverLock& operator=(const TakeoverLock&) = delete;

private:
    int m_fd;
};

} // namespace

QString SingleInstance::defaultServerPath()
{
    // Only a folder proven private will do: a socket in a folder others can write to could be theirs.
    // Qt's runtime location is made 0700 and checked by Qt when $XDG_RUNTIME_DIR is not usable.
    QString folder;
    for (const QString& candidate : { qEnvironmentVariable("XDG_RUNTIME_DIR"),
             QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) }) {
        if (!candidate.isEmpty() && Paths::checkPrivateFolder(candidate)) {
            folder = candidate;
            break;
        }
    }
    if (folder.isEmpty()) {
        const Result<QString> temporary = Paths::privateTemporaryFolder();
        if (!temporary) {
            qCWarning(QuorvelLog).noquote() << "No private folder for the single-instance socket:"
                                            << temporary.error().message;
            return {};
        }
        folder = *temporary;
    }
    const QString key = displayKey(QProcessEnvironment::systemEnvironment());
    return QDir(folder).filePath(
        key.isEmpty() ? QStringLiteral("quorvel.socket") : QStringLiteral("quorvel-%1.socket").arg(key));
}

QString SingleInstance::displayKey(const QProcessEnvironment& environment)
{
    QString key;
    if (const QString wayland = environment.value(QStringLiteral("WAYLAND_DISPLAY")); !wayland.isEmpty()) {
        key = wayland;
    } else if (const QString x11 = environment.value(QStringLiteral("DISPLAY")); !x11.isEmpty()) {
        // ":0" and ":0.0" are one display.
        static const QRegularExpression screen(QStringLiteral("^(.*:\\d+)\\.\\d+$"));
        const QRegularExpressionMatch match = screen.match(x11);
        key = QStringLiteral("x") + (match.hasMatch() ? match.captured(1) : x11);
    } else if (const QString session = environment.value(QStringLiteral("XDG_SESSION_ID")); !session.isEmpty()) {
        key = QStringLiteral("session-") + session;
    } else {
        return {};
    }
    // The environment's text becomes one short path component (a socket path has room for 107 bytes).
    constexpr qsizetype MaximumKeyLength = 40;
    for (QChar& c : key)
        if (!(c.isLetterOrNumber() && c.unicode() < 0x80) && c != u'-' && c != u'_' && c != u'.')
            c = u'_';
    if (key.size() > MaximumKeyLength)
        key = QString::fromLatin1(
            QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha256).toHex().left(MaximumKeyLength));
    return key;
}

QByteArray SingleInstance::encode(const Request& request)
{
    QByteArray body;
    QDataStream stream(&body, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_6_4);
    stream << Magic << request.arguments << request.workingDirectory;
    QByteArray message(4, '\0');
    qToBigEndian(quint32(body.size()), message.data());
    return message + body;
}

std::optional<SingleInstance::Request> SingleInstance::decode(const QByteArray& body)
{
    if (body.size() > MaximumMessageSize)
        return std::nullopt;
    QDataStream stream(body);
    stream.setVersion(QDataStream::Qt_6_4);
    quint32 magic = 0;
    stream >> magic;
    if (magic != Magic)
        return std::nullopt;
    // The argument count comes first; check it before QDataStream reserves room for it.
    quint32 count = 0;
    stream >> count;
    if (stream.status() != QDataStream::Ok || count > quint32(MaximumArguments))
        return std::nullopt;
    Request request;
    for (quint32 i = 0; i < count && stream.status() == QDataStream::Ok; ++i) {
        QString argument;
        stream >> argument;
        request.arguments.append(argument);
    }
    stream >> request.workingDirectory;
    if (stream.status() != QDataStream::Ok || !stream.atEnd())
        return std::nullopt;
    return request;
}

bool SingleInstance::handOver(const QString& serverPath, const Request& request, int timeoutMs)
{
    return handOver(serverPath, request, timeoutMs, ::getuid());
}

bool SingleInstance::handOver(const QString& serverPath, const Request& request, int timeoutMs, uint serverUser)
{
    if (serverPath.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(serverPath);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // The command line and working folder go to no one but this user's own program.
    if (!peerIsUser(&socket, serverUser)) {
        qCWarning(QuorvelLog).noquote() << QStringLiteral("%1 is served by another user; not handing over").arg(serverPath);
        return false;
    }
    socket.write(encode(request));
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    while (socket.bytesAvailable() < 1) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.read(1).at(0) == Acknowledgement;
}

SingleInstance::SingleInstance(QString serverPath, QObject* parent)
    : QObject(parent)
    , m_serverPath(std::move(serverPath))
{
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::listen()
{
    if (m_server)
        return true;
    if (m_serverPath.isEmpty())
        return false;
    // Starts that find no program take over one at a time: otherwise one could remove the socket
    // another made just after both found none, and both would run.
    const TakeoverLock lock(m_serverPath + QStringLiteral(".lock"));
    // Someone answering there is a running program; a socket nobody answers was left behind. (Qt
    // binds elsewhere and renames over the path, so listen() itself would replace a live socket.)
    {
        QLocalSocket probe;
        probe.connectToServer(m_serverPath);
        if (probe.waitForConnected(1000))
            return false;
    }
    QLocalServer::removeServer(m_serverPath);
    auto server = std::make_unique<QLocalServer>(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_serverPath))
        return false;
    connect(server.get(), &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    m_server = server.release();
    return true;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (!peerIsUser(socket, ::getuid())) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // A peer that never finishes its message is dropped.
        QTimer::singleShot(ConnectionTimeoutMs, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { read(socket); });
        if (socket->bytesAvailable() > 0)
            read(socket);
    }
}

void SingleInstance::read(QLocalSocket* socket)
{
    if (socket->bytesAvailable() < 4)
        return;
    const QByteArray header = socket->peek(4);
    const quint32 size = qFromBigEndian<quint32>(header.constData());
    if (size > quint32(MaximumMessageSize)) {
        socket->abort();
        return;
    }
    if (socket->bytesAvailable() < 4 + qint64(size))
        return;
    socket->read(4);
    const std::optional<Request> request = decode(socket->read(size));
    if (!request) {
        socket->abort();
        return;
    }
    socket->write(&Acknowledgement, 1);
    socket->flush();
    socket->disconnectFromServer();
    Q_EMIT requestReceived(*request);
}

} // namespace qv

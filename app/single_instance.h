#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QLocalServer;
class QProcessEnvironment;
class QLocalSocket;

namespace qv {

// One running program per user and display. The first start on a display listens on a local socket in
// the user's runtime folder; a later start on the same display hands its arguments and working folder
// over and ends, while a start on another display (or in another session without one) runs a program
// of its own, whose windows the user sees. Only processes of the same user may connect (checked on every
// connection), a later start hands over only to a program of its own user, and messages are bounded
// and checked; a socket left behind by a killed program is taken over.
class SingleInstance : public QObject {
    Q_OBJECT
public:
    struct Request {
        QStringList arguments;
        QString workingDirectory;
        bool operator==(const Request&) const = default;
    };

    static constexpr qsizetype MaximumMessageSize = 1 << 20;
    static constexpr int MaximumArguments = 4096;

    // The socket of this display in $XDG_RUNTIME_DIR, else in Qt's runtime folder, else in the private
    // temporary folder: the first of them proven private. Empty when there is none (the program then
    // runs on its own).
    static QString defaultServerPath();
    // What tells the user's displays apart, as part of a file name: the Wayland display, else the X
    // display without its screen, else the login session; empty when the environment names none.
    static QString displayKey(const QProcessEnvironment& environment);

    // Hands the request to the program listening at the path; true once it acknowledged. Nothing is
    // sent to a server that runs as another user than `serverUser` (the program's own by default).
    static bool handOver(const QString& serverPath, const Request& request, int timeoutMs = 10000);
    static bool handOver(const QString& serverPath, const Request& request, int timeoutMs, uint serverUser);

    explicit SingleInstance(QString serverPath, QObject* parent = nullptr);
    ~SingleInstance() override;

    // Starts listening; a stale socket is removed first. False when another program listens there, or
    // without a path.
    bool listen();
    QString serverPath() const { return m_serverPath; }

    // The wire form: a 4-byte big-endian length, then the request.
    static QByteArray encode(const Request& request);
    // A complete message's request; nothing when the data is malformed or too large.
    static std::optional<Request> decode(const QByteArray& body);

Q_SIGNALS:
    void requestReceived(const qv::SingleInstance::Request& request);

private:
    void acceptConnection();
    void read(QLocalSocket* socket);

    QString m_serverPath;
    QLocalServer* m_server = nullptr;
};

} // namespace qv

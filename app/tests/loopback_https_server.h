/*
 * Gives tests an https endpoint on the local machine and keeps what clients send to it. The
 * constructor makes a key and certificate, prepares matching server and client settings and starts
 * listening; a caller checks isReady() before using the rest. Each connection collects bytes until
 * a whole request is there, records it, sends the current response and closes. It works through
 * signals, so an event loop must run while a client waits.
 */
#pragma once

#include <QByteArray>
#include <QFile>
#include <QHostAddress>
#include <QList>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

namespace qv {

// An https server on 127.0.0.1 with a certificate made for the test (by the openssl tool), answering
// every request with a fixed body. clientConfiguration() trusts only that certificate.
class LoopbackHttpsServer {
public:
    struct Request {
        QByteArray method;
        QByteArray target;
        QByteArray body;
    };

    // Each failure returns early and leaves m_ready false, so a machine without the openssl tool
    // shows up in isReady() and not as an exception.
    LoopbackHttpsServer()
    {
        const QString cert = m_folder.filePath(QStringLiteral("cert.pem"));
        const QString key = m_folder.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        // The address is given as a subject alternative name because clients check an IP address
        // against that entry. With -nodes the key is stored without a passphrase, so it can be
        // loaded below without asking for one.
        openssl.start(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert, QStringLiteral("-days"),
                QStringLiteral("2"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"),
                QStringLiteral("-addext"), QStringLiteral("subjectAltName=IP:127.0.0.1") });
        if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) {
            // The wait also fails on a timeout. The process is then ended and waited for, so that
            // it is not still running when its object is destroyed.
            openssl.kill();
            openssl.waitForFinished();
            return;
        }
        const QList<QSslCertificate> certificates = QSslCertificate::fromPath(cert);
        QFile keyFile(key);
        if (certificates.isEmpty() || !keyFile.open(QIODevice::ReadOnly))
            return;
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        configuration.setLocalCertificate(certificates.first());
        configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Ec));
        configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
        m_server.setSslConfiguration(configuration);
        m_client = QSslConfiguration::defaultConfiguration();
        // Replaces the system's list of authorities, so a client with these settings accepts no
        // other server.
        m_client.setCaCertificates(certificates);
        // Connected before listen(), so no connection can be missed. With QSslServer this signal
        // comes once the handshake is done, so the sockets taken in accept() are ready for plain
        // reads and writes.
        QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, [this] { accept(); });
        // Port 0 lets the system choose a free port, so tests can run side by side; baseUrl()
        // reads the chosen one.
        m_ready = m_server.listen(QHostAddress::LocalHost, 0);
    }

    bool isReady() const { return m_ready; }
    QString baseUrl() const { return QStringLiteral("https://127.0.0.1:%1/").arg(m_server.serverPort()); }
    QSslConfiguration clientConfiguration() const { return m_client; }
    void setResponse(QByteArray body) { m_response = std::move(body); }
    const QList<Request>& requests() const { return m_requests; }

private:
    void accept()
    {
        // Takes all waiting connections, as more than one may have queued up.
        while (QTcpSocket* connection = m_server.nextPendingConnection()) {
            // One buffer per connection, shared with the lambda, so it lasts until the connection
            // is deleted.
            auto buffer = std::make_shared<QByteArray>();
            QObject::connect(connection, &QTcpSocket::disconnected, connection, &QObject::deleteLater);
            QObject::connect(connection, &QTcpSocket::readyRead, connection, [this, connection, buffer] {
                buffer->append(connection->readAll());
                // A request may arrive in pieces. Until the blank line after the headers is there,
                // the bytes stay in the buffer for the next signal.
                const qsizetype headerEnd = buffer->indexOf("\r\n\r\n");
                if (headerEnd < 0)
                    return;
                const QByteArray head = buffer->left(headerEnd);
                // Stays 0 without a length header, so a GET is complete at the end of its headers.
                qsizetype length = 0;
                for (const QByteArray& line : head.split('\n')) {
                    // The header name with its colon has 15 characters, hence mid(15); trimmed()
                    // also removes the carriage return left by splitting at the line feed.
                    if (line.toLower().startsWith("content-length:"))
                        length = line.mid(15).trimmed().toLongLong();
                }
                // The 4 is the blank line's "\r\n\r\n". With headers of 100 bytes and a length of
                // 20, the request is complete at 124 bytes.
                if (buffer->size() < headerEnd + 4 + length)
                    return;
                const QList<QByteArray> requestLine = head.left(head.indexOf("\r\n")).split(' ');
                m_requests.append({ requestLine.value(0), requestLine.value(1), buffer->mid(headerEnd + 4, length) });
                buffer->clear();
                connection->write(
                    "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: "
                    + QByteArray::number(m_response.size()) + "\r\n\r\n" + m_response);
                // Closes only after the pending bytes are written, in keeping with the
                // "Connection: close" header.
                connection->disconnectFromHost();
            });
        }
    }

    QTemporaryDir m_folder;
    QSslServer m_server;
    QSslConfiguration m_client;
    QByteArray m_response = "{}";
    QList<Request> m_requests;
    bool m_ready = false;
};

} // namespace qv

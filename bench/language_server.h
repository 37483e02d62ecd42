/*
 * Runs a language server as a child process and exchanges JSON messages with it, each framed by a
 * Content-Length header. start() has to succeed before other messages are sent, since it carries
 * out the initialize handshake. waitFor() gathers the output in m_buffer and takes messages off it
 * through next() until one is wanted. The calls block their thread, with a time limit on each
 * wait.
 */
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QUrl>

#include <algorithm>
#include <functional>
#include <optional>

// A minimal language-server client over clangd's standard input and output.
class LanguageServer {
public:
    bool start(const QString& program, const QString& root)
    {
        m_process.start(program, { QStringLiteral("--log=error"), QStringLiteral("--pch-storage=memory") });
        if (!m_process.waitForStarted(10000))
            return false;
        send({ { "jsonrpc", "2.0" }, { "id", 1 }, { "method", "initialize" },
            { "params", QJsonObject { { "processId", QJsonValue::Null }, { "rootUri", QUrl::fromLocalFile(root).toString() },
                            { "capabilities", QJsonObject() } } } });
        // A message without an id reads as 0, so notifications that come before the reply do not
        // match.
        if (!waitFor([](const QJsonObject& message) { return message.value("id").toInt() == 1; }, 30000))
            return false;
        send({ { "jsonrpc", "2.0" }, { "method", "initialized" }, { "params", QJsonObject() } });
        return true;
    }
    ~LanguageServer()
    {
        if (m_process.state() == QProcess::Running) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    void send(const QJsonObject& message)
    {
        const QByteArray body = QJsonDocument(message).toJson(QJsonDocument::Compact);
        m_process.write("Content-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
        m_process.waitForBytesWritten(5000);
    }
    // Reads messages until one satisfies the predicate; false when the time is up.
    bool waitFor(const std::function<bool(const QJsonObject&)>& wanted, int milliseconds)
    {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < milliseconds) {
            // Messages that do not match are dropped; those after the match stay buffered for the
            // next call.
            while (std::optional<QJsonObject> message = next())
                if (wanted(*message))
                    return true;
            // At least 1 ms: the time may have run out since the loop's test, and a timeout of -1
            // would wait without limit.
            m_process.waitForReadyRead(int(std::max<qint64>(1, milliseconds - clock.elapsed())));
            m_buffer += m_process.readAllStandardOutput();
        }
        return false;
    }

private:
    std::optional<QJsonObject> next()
    {
        const qsizetype headerEnd = m_buffer.indexOf("\r\n\r\n");
        if (headerEnd < 0)
            return std::nullopt;
        const qsizetype lengthAt = m_buffer.indexOf("Content-Length: ");
        if (lengthAt < 0 || lengthAt > headerEnd)
            return std::nullopt;
        // For "Content-Length: 52" the header ends at 18, so mid(16, 2) is "52", and the message
        // is complete at 18 + 4 + 52 = 74 bytes. Until then it stays in the buffer.
        const qsizetype length = m_buffer.mid(lengthAt + 16, headerEnd - lengthAt - 16).trimmed().toLongLong();
        if (m_buffer.size() < headerEnd + 4 + length)
            return std::nullopt;
        const QByteArray body = m_buffer.mid(headerEnd + 4, length);
        m_buffer.remove(0, headerEnd + 4 + length);
        // A body that is not a JSON object gives an empty object, not nullopt.
        return QJsonDocument::fromJson(body).object();
    }

    QProcess m_process;
    QByteArray m_buffer;
};

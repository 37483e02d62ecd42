#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

class QJsonValue;
class QWebChannel;
class QWebEngineScript;

namespace qv {

// Carries `webkit.messageHandlers.<name>.postMessage(body)` from a page to the wrapper, over a web
// channel in the application's script world: the page's own scripts cannot reach it. The channel exposes
// this object alone, and of it only postMessage; a message of another name, or with a body other than a
// string, a number or a boolean, is dropped.
class ScriptMessageBridge : public QObject {
    Q_OBJECT
public:
    // The names page scripts may post under.
    static const QStringList& messageNames();

    explicit ScriptMessageBridge(QObject* parent = nullptr);
    QWebChannel* channel() const { return m_channel; }
    // The script that defines `webkit.messageHandlers` in the main frame, to run at document creation in
    // the application's world.
    static QWebEngineScript script();

    Q_INVOKABLE void postMessage(const QString& name, const QJsonValue& body);

Q_SIGNALS:
    void messageReceived(const QString& name, const QVariant& body);

private:
    QWebChannel* m_channel = nullptr;
};

} // namespace qv

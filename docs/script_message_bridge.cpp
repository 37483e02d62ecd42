/*
 * Builds the script that gives a page its message handlers and receives what they post. The script
 * is assembled from Qt's web channel library and a shim holding the allowed names; once the
 * channel connects, the shim passes each post to postMessage here, which checks it and emits
 * messageReceived. The object name under which the bridge is registered has to match the one the
 * shim looks up.
 */
#include "docs/script_message_bridge.h"

#include "platform/log.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QWebChannel>
#include <QWebEngineScript>

namespace qv {

namespace {

// Posts made before the channel is up wait in a queue; the table is frozen so that later scripts of the
// same world cannot swap a handler.
constexpr auto ShimSource = R"JS(
(function () {
    if (window.webkit && window.webkit.messageHandlers)
        return;
    var names = %1;
    var bridge = null;
    var waiting = [];
    var handlers = {};
    names.forEach(function (name) {
        handlers[name] = Object.freeze({ postMessage: function (body) {
            if (bridge)
                bridge.postMessage(name, body);
            else
                waiting.push([name, body]);
        } });
    });
    Object.defineProperty(window, 'webkit', { value: Object.freeze({ messageHandlers: Object.freeze(handlers) }) });
    new QWebChannel(qt.webChannelTransport, function (channel) {
        bridge = channel.objects.messageHandlers;
        waiting.forEach(function (message) { bridge.postMessage(message[0], message[1]); });
        waiting = [];
    });
})();
)JS";

QString webChannelLibrary()
{
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!file.open(QIODevice::ReadOnly)) {
        qCWarning(QuorvelLog) << "The web channel's script could not be read:" << file.errorString();
        return {};
    }
    return QString::fromUtf8(file.readAll());
}

} // namespace

const QStringList& ScriptMessageBridge::messageNames()
{
    static const QStringList names { QStringLiteral("ready"), QStringLiteral("scrollUpdate"),
        QStringLiteral("findUpdate") };
    return names;
}

ScriptMessageBridge::ScriptMessageBridge(QObject* parent)
    : QObject(parent)
    , m_channel(new QWebChannel(this))
{
    m_channel->registerObject(QStringLiteral("messageHandlers"), this);
}

QWebEngineScript ScriptMessageBridge::script()
{
    // A compact JSON array is also a valid JavaScript array literal, so it can take the place of
    // %1 in the shim as it is.
    const QString names = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(messageNames())).toJson(QJsonDocument::Compact));
    QWebEngineScript script;
    script.setName(QStringLiteral("qv-script-messages"));
    // The library comes first because the shim calls its QWebChannel constructor as soon as it
    // runs.
    script.setSourceCode(webChannelLibrary() + QString::fromUtf8(ShimSource).arg(names));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::ApplicationWorld);
    script.setRunsOnSubFrames(false);
    return script;
}

void ScriptMessageBridge::postMessage(const QString& name, const QJsonValue& body)
{
    // Checked here too, since a script in the same world can call the channel object without going
    // through the shim.
    if (!messageNames().contains(name))
        return;
    switch (body.type()) {
    case QJsonValue::Bool:
    case QJsonValue::Double:
    case QJsonValue::String:
        Q_EMIT messageReceived(name, body.toVariant());
        break;
    default:
        break;
    }
}

} // namespace qv

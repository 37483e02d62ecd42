/*
 * Reads and writes typed data held as QMimeData, translating between the program's type names and
 * MIME types. Reads go to one source, chosen in readData(): a borrowed object, the system
 * clipboard or the pasteboard's own data. Writes gather in its own data, and the general
 * pasteboard hands the clipboard a fresh copy after each one. A new set of types starts with
 * clearContents(); without it, a write adds to what earlier writes left.
 */
#include "platform/pasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace qv {

namespace {

const QString PrivatePrefix = QStringLiteral("application/x-");

} // namespace

Pasteboard::Pasteboard() = default;
Pasteboard::~Pasteboard() = default;

Pasteboard& Pasteboard::generalPasteboard()
{
    // Allocated once and never deleted, so no destructor runs for it at exit.
    static Pasteboard* general = [] {
        auto* pasteboard = new Pasteboard;
        pasteboard->m_usesClipboard = true;
        return pasteboard;
    }();
    return *general;
}

std::unique_ptr<Pasteboard> Pasteboard::withMimeData(const QMimeData* data)
{
    std::unique_ptr<Pasteboard> pasteboard(new Pasteboard);
    // Borrowed, not owned: the caller must keep the data alive for as long as this pasteboard is
    // read.
    pasteboard->m_foreign = data;
    return pasteboard;
}

QString Pasteboard::mimeTypeForType(const QString& type)
{
    if (type == PasteboardTypeString)
        return QStringLiteral("text/plain");
    if (type == PasteboardTypeHTML)
        return QStringLiteral("text/html");
    if (type == PasteboardTypeFileURL)
        return QStringLiteral("text/uri-list");
    // A type such as "note" becomes "application/x-note", which typeForMimeType() turns back into
    // "note".
    return PrivatePrefix + type;
}

QString Pasteboard::typeForMimeType(const QString& mimeType)
{
    if (mimeType == QLatin1String("text/plain") || mimeType.startsWith(QLatin1String("text/plain;")))
        return PasteboardTypeString;
    if (mimeType == QLatin1String("text/html"))
        return PasteboardTypeHTML;
    if (mimeType == QLatin1String("text/uri-list"))
        return PasteboardTypeFileURL;
    if (mimeType.startsWith(PrivatePrefix))
        return mimeType.mid(PrivatePrefix.size());
    return {};
}

const QMimeData* Pasteboard::readData() const
{
    if (m_foreign)
        return m_foreign;
    // The general pasteboard reads the clipboard rather than m_written, so it sees what other
    // programs copied. Without a clipboard it falls back to its own data, which is null before the
    // first write.
    if (m_usesClipboard && QGuiApplication::clipboard())
        return QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return m_written.get();
}

QStringList Pasteboard::types() const
{
    QStringList result;
    if (const QMimeData* data = readData()) {
        for (const QString& format : data->formats()) {
            const QString type = typeForMimeType(format);
            // A format with no type here, such as "image/png", is left out, and "text/plain"
            // beside "text/plain;charset=utf-8" gives one entry.
            if (!type.isEmpty() && !result.contains(type))
                result.append(type);
        }
    }
    return result;
}

QString Pasteboard::availableTypeFromArray(const QStringList& wanted) const
{
    const QStringList held = types();
    // The caller's order decides, not the pasteboard's: the first wanted type that is held wins.
    for (const QString& type : wanted) {
        if (held.contains(type))
            return type;
    }
    return {};
}

int Pasteboard::clearContents()
{
    m_written = std::make_unique<QMimeData>();
    publish();
    // The count goes up here and not in setData() or setString(), so clearing and then writing two
    // types raises it by one.
    return ++m_changeCount;
}

bool Pasteboard::setData(const QByteArray& data, const QString& type)
{
    if (type.isEmpty())
        return false;
    if (!m_written)
        m_written = std::make_unique<QMimeData>();
    m_written->setData(mimeTypeForType(type), data);
    publish();
    return true;
}

bool Pasteboard::setString(const QString& string, const QString& type)
{
    if (type == PasteboardTypeString) {
        if (!m_written)
            m_written = std::make_unique<QMimeData>();
        m_written->setText(string);
        publish();
        return true;
    }
    return setData(string.toUtf8(), type);
}

QByteArray Pasteboard::dataForType(const QString& type) const
{
    const QMimeData* data = readData();
    return data ? data->data(mimeTypeForType(type)) : QByteArray();
}

QString Pasteboard::stringForType(const QString& type) const
{
    const QMimeData* data = readData();
    if (!data)
        return {};
    if (type == PasteboardTypeString)
        return data->hasText() ? data->text() : QString();
    if (type == PasteboardTypeFileURL) {
        // Of several URLs only the first is returned.
        const QList<QUrl> urls = data->urls();
        return urls.isEmpty() ? QString() : urls.first().toString();
    }
    return QString::fromUtf8(data->data(mimeTypeForType(type)));
}

std::unique_ptr<QMimeData> Pasteboard::makeMimeData() const
{
    auto copy = std::make_unique<QMimeData>();
    if (const QMimeData* data = readData()) {
        // Goes by MIME format rather than by type, so formats that types() leaves out are copied
        // too.
        for (const QString& format : data->formats())
            copy->setData(format, data->data(format));
    }
    return copy;
}

void Pasteboard::publish()
{
    if (!m_usesClipboard || !QGuiApplication::clipboard())
        return;
    // The clipboard takes ownership of what it is given; it gets a copy so that later writes can add to ours.
    auto copy = std::make_unique<QMimeData>();
    // m_written must exist by now: each caller creates it before publishing.
    for (const QString& format : m_written->formats())
        copy->setData(format, m_written->data(format));
    QGuiApplication::clipboard()->setMimeData(copy.release(), QClipboard::Clipboard);
}

} // namespace qv

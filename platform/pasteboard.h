#pragma once

#include <QByteArray>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <memory>

class QMimeData;

namespace qv {

inline const QString PasteboardTypeString = QStringLiteral("public.utf8-plain-text");
inline const QString PasteboardTypeHTML = QStringLiteral("public.html");
inline const QString PasteboardTypeFileURL = QStringLiteral("public.file-url");

class Pasteboard;

// What a drop brings: its data and where it is dropped (in the receiving view's coordinates).
struct DraggingInfo {
    Pasteboard* pasteboard = nullptr;
    QPointF location;
};

// A pasteboard over the clipboard (or over the data of a drag). A type string T is carried as the MIME
// type "application/x-T"; the plain-text, HTML and file-URL types map to text/plain, text/html and
// text/uri-list. Writing starts with clearContents() and adds one type at a time; each write publishes
// everything written since. Main thread only.
class Pasteboard {
public:
    // The clipboard.
    static Pasteboard& generalPasteboard();
    // A pasteboard that reads the given data (drops); writes go nowhere outside it.
    static std::unique_ptr<Pasteboard> withMimeData(const QMimeData* data);
    ~Pasteboard();

    static QString mimeTypeForType(const QString& type);
    static QString typeForMimeType(const QString& mimeType);

    QStringList types() const;
    // The first of types the pasteboard holds, or empty.
    QString availableTypeFromArray(const QStringList& types) const;
    // Starts a new contents; returns the change count.
    int clearContents();
    bool setData(const QByteArray& data, const QString& type);
    bool setString(const QString& string, const QString& type = PasteboardTypeString);
    QByteArray dataForType(const QString& type) const;
    QString stringForType(const QString& type = PasteboardTypeString) const;
    int changeCount() const { return m_changeCount; }
    // The data as it stands, for a drag.
    std::unique_ptr<QMimeData> makeMimeData() const;

private:
    Pasteboard();
    const QMimeData* readData() const;
    void publish();

    bool m_usesClipboard = false;
    std::unique_ptr<QMimeData> m_written;
    const QMimeData* m_foreign = nullptr;
    int m_changeCount = 0;
};

} // namespace qv

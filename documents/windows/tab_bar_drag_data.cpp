/*
 * Carries a torn-out tab through a drag as a guarded pointer to its bar and a start time in text
 * form, so sourceOf() needs this very class while began() reads the text from any mime data.
 */
#include "documents/windows/tab_bar_drag_data.h"

#include "documents/windows/tab_bar.h"
#include "platform/pasteboard.h"

namespace qv {

const QString TabBarDragData::Type = QStringLiteral("com.ostrel.Quorvel.draggedTab");

TabBarDragData::TabBarDragData(TabBar* source, const QDateTime& began)
    : m_source(source)
{
    // UTC with milliseconds is the format began() parses, so both must change together.
    setData(mimeType(), began.toUTC().toString(Qt::ISODateWithMs).toLatin1());
}

TabBar* TabBarDragData::source() const
{
    // Null once the source bar has been destroyed.
    return m_source;
}

QString TabBarDragData::mimeType()
{
    return Pasteboard::mimeTypeForType(Type);
}

TabBar* TabBarDragData::sourceOf(const QMimeData* data)
{
    const auto* tab = qobject_cast<const TabBarDragData*>(data);
    return tab && tab->hasFormat(mimeType()) ? tab->source() : nullptr;
}

std::optional<QDateTime> TabBarDragData::began(const QMimeData* data)
{
    if (!data || !data->hasFormat(mimeType()))
        return std::nullopt;
    const QDateTime moment = QDateTime::fromString(QString::fromLatin1(data->data(mimeType())), Qt::ISODateWithMs);
    if (!moment.isValid())
        return std::nullopt;
    return moment;
}

} // namespace qv

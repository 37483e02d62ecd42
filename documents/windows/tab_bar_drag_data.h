#pragma once

#include <QDateTime>
#include <QMimeData>
#include <QPointer>

#include <optional>

namespace qv {

class TabBar;

// What a tab dragged out of its bar carries: the dragged-tab type, whose value is the moment the drag
// began, and the bar it came from. Drops are taken only from this class, so tabs move only within the
// program. Main thread only.
class TabBarDragData : public QMimeData {
    Q_OBJECT
public:
    // The pasteboard type of a dragged tab.
    static const QString Type;

    explicit TabBarDragData(TabBar* source, const QDateTime& began = QDateTime::currentDateTimeUtc());

    static QString mimeType();
    TabBar* source() const;
    // The source bar of a drop, or null when the data is not a tab of this program.
    static TabBar* sourceOf(const QMimeData* data);
    // When the drag began; nothing when the data holds no readable moment.
    static std::optional<QDateTime> began(const QMimeData* data);

private:
    QPointer<TabBar> m_source;
};

} // namespace qv

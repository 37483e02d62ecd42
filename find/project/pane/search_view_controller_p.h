#pragma once

// Shared by the files of the project search pane only.

#include <QAction>
#include <QDir>
#include <QUrl>
#include <QVariant>

#include <optional>

namespace qv::detail {

inline constexpr const char* TagProperty = "qvSearchTag";
inline constexpr const char* URLProperty = "qvSearchURL";
inline constexpr const char* ChooseProperty = "qvChooseItem";
// A single click does not open a closed file larger than this.
inline constexpr qint64 SingleClickFileSizeLimit = 9'999'999;

inline Qt::KeyboardModifiers commandModifiers(Qt::KeyboardModifiers modifiers)
{
    return modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
}

inline std::optional<QUrl> itemURL(const QAction* item)
{
    if (!item)
        return std::nullopt;
    const QVariant value = item->property(URLProperty);
    return value.isValid() ? std::optional<QUrl>(value.toUrl()) : std::nullopt;
}

inline int itemTag(const QAction* item)
{
    return item ? item->property(TagProperty).toInt() : 0;
}

// The folders where removable media and other file systems appear.
inline bool isMountRoot(const QString& path)
{
    const QString user = qEnvironmentVariable("USER");
    const QString clean = QDir::cleanPath(path);
    return clean == QLatin1String("/mnt") || clean == QLatin1String("/media") || clean == QLatin1String("/run/media")
        || (!user.isEmpty()
            && (clean == QLatin1String("/media/") + user || clean == QLatin1String("/run/media/") + user));
}

} // namespace qv::detail

#include "foundation/x_advancement.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>

#include <mutex>
#include <optional>
#include <utility>

namespace qv {

QSizeF xAdvancement(const QFont& font)
{
    // The last font asked on this thread answers without building its key (callers ask per paragraph).
    thread_local std::optional<std::pair<QFont, QSizeF>> last;
    if (last && last->first == font)
        return last->second;
    static std::mutex mutex; // guards cache
    static QHash<QString, QSizeF> cache;
    const QString key = font.key();
    {
        std::lock_guard lock(mutex);
        const auto it = cache.constFind(key);
        if (it != cache.cend()) {
            last.emplace(font, *it);
            return *it;
        }
    }
    const QFontMetricsF metrics(font);
    if (!metrics.inFont(QLatin1Char('x')))
        return QSizeF(metrics.maxWidth(), 0); // not cached: the font may gain the glyph through fallback later
    const QSizeF advance(metrics.horizontalAdvance(QLatin1Char('x')), 0);
    std::lock_guard lock(mutex);
    cache.insert(key, advance);
    last.emplace(font, advance);
    return advance;
}

} // namespace qv

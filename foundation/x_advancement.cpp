#include "foundation/x_advancement.h"

#include <QFont>
#include <QFontMetricsF>
#include <QHash>

#include <mutex>

namespace qv {

QSizeF xAdvancement(const QFont& font)
{
    static std::mutex mutex; // guards cache
    static QHash<QString, QSizeF> cache;
    const QString key = font.key();
    {
        std::lock_guard lock(mutex);
        const auto it = cache.constFind(key);
        if (it != cache.cend())
            return *it;
    }
    const QFontMetricsF metrics(font);
    if (!metrics.inFont(QLatin1Char('x')))
        return QSizeF(metrics.maxWidth(), 0); // not cached: the font may gain the glyph through fallback later
    const QSizeF advance(metrics.horizontalAdvance(QLatin1Char('x')), 0);
    std::lock_guard lock(mutex);
    cache.insert(key, advance);
    return advance;
}

} // namespace qv

/*
 * Converts colours to and from hexadecimal text and computes blends, brightness and contrast
 * adjustments. Parsed text is memoised in one process-wide table behind a mutex, while the
 * remaining functions keep no state. The calculations convert to RGB, work in doubles from 0 to 1
 * and mostly return through one helper that clamps the channels. Contrast adjustment derives a
 * target luminance from the background, mixes the two colours and hands the mix to the routine
 * that reaches that luminance.
 */
#include "foundation/color_extensions.h"

#include <QGuiApplication>
#include <QHash>
#include <QPalette>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace qv::ColorExtensions {

namespace {

// Parsed colours by exact input. Dropping everything when full is enough: a dropped entry is rebuilt.
struct HexCache {
    static constexpr int Limit = 4096;
    std::mutex mutex; // guards colors
    QHash<QString, QColor> colors;
};

HexCache& hexCache()
{
    static HexCache cache;
    return cache;
}

// The value of the leading hexadecimal digits of piece; 0 when it does not start with one.
int scanHex(QStringView piece)
{
    int value = 0;
    for (QChar c : piece) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            break;
        value = value * 16 + digit;
    }
    return value;
}

QColor parseHex(const QString& text)
{
    QString digits = text.startsWith(u'#') ? text.mid(1) : text;
    // Short forms double each digit: "fa0" becomes "ffaa00" and "f00c" becomes "ff0000cc".
    if (digits.size() <= 5) {
        QString doubled;
        for (QChar c : digits)
            doubled += QString(2, c);
        digits = doubled;
    }
    const qsizetype n = digits.size();
    // Reached with two digits or fewer, since three already double to six; such input gives opaque
    // white.
    if (n <= 5)
        return QColor::fromRgbF(1, 1, 1, 1);
    auto component = [&](int index) { return float(scanHex(QStringView(digits).mid(index, 2)) / 255.0); };
    // Alpha is read only from exactly eight digits; any other length is opaque.
    const float alpha = n == 8 ? component(6) : 1.0f;
    return QColor::fromRgbF(component(0), component(2), component(4), alpha);
}

QString hexPair(double component)
{
    // The cast drops the fraction: 0.5 gives 127.5, then 127, written as "7f".
    const int value = std::clamp(int(component * 255), 0, 255);
    return QStringLiteral("%1").arg(value, 2, 16, QLatin1Char('0'));
}

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

QColor rgb(double r, double g, double b, double a)
{
    return QColor::fromRgbF(float(clamp01(r)), float(clamp01(g)), float(clamp01(b)), float(clamp01(a)));
}

} // namespace

QColor colorWithHexString(const QString& text)
{
    HexCache& cache = hexCache();
    {
        std::lock_guard lock(cache.mutex);
        auto it = cache.colors.constFind(text);
        if (it != cache.colors.constEnd())
            return *it;
    }
    // Parsed outside the lock. Two threads may parse the same text at once, but both insert the
    // same colour.
    const QColor color = parseHex(text);
    std::lock_guard lock(cache.mutex);
    if (cache.colors.size() >= HexCache::Limit)
        cache.colors.clear();
    cache.colors.insert(text, color);
    return color;
}

QString hexValue(const QColor& color)
{
    if (!color.isValid())
        return QStringLiteral("#000000");
    const QColor c = color.toRgb();
    QString hex = u'#' + hexPair(c.redF()) + hexPair(c.greenF()) + hexPair(c.blueF());
    // Opaque colours keep the six-digit form; the alpha pair is added only for translucent ones.
    if (c.alphaF() != 1.0)
        hex += hexPair(c.alphaF());
    return hex.toUpper();
}

QColor blendWithColorUsingOverCompositing(const QColor& lower, const QColor& upper)
{
    if (!upper.isValid())
        return lower;
    const QColor a = upper.toRgb();
    const double a2 = a.alphaF();
    if (a2 == 1.0)
        return upper;
    if (a2 == 0.0)
        return lower;
    // Black at alpha 0.25 over opaque white gives channels of 1 * 0.75 + 0 * 0.25 = 0.75 and an
    // alpha of 0.75 + 0.25 = 1.
    const QColor b = lower.toRgb();
    return rgb(b.redF() * (1 - a2) + a.redF() * a2, b.greenF() * (1 - a2) + a.greenF() * a2,
        b.blueF() * (1 - a2) + a.blueF() * a2, b.alphaF() * (1 - a2) + a2);
}

double calculatedBrightness(const QColor& color)
{
    // The HSV value is the largest channel, so pure blue counts as 1.0 here, while luminance()
    // gives it about 0.34.
    return color.toHsv().valueF();
}

double luminance(const QColor& color)
{
    const QColor c = color.toRgb();
    // The weights add up to 1, so a grey's luminance equals its channel value.
    return std::sqrt(0.299 * c.redF() * c.redF() + 0.587 * c.greenF() * c.greenF() + 0.114 * c.blueF() * c.blueF());
}

QColor colorWithLuminance(const QColor& color, double target)
{
    const QColor c = color.toRgb();
    const double l = clamp01(target);
    double r = c.redF(), g = c.greenF(), b = c.blueF();
    for (;;) {
        const double m = std::sqrt(0.299 * r * r + 0.587 * g * g + 0.114 * b * b);
        if (m >= l) {
            // Luminance grows in proportion to the channels, so one multiplication lands on the
            // target and keeps the hue: from 0.5 to 0.25 every channel is halved. The test for 0
            // covers black with a target of 0.
            const double scale = m > 0 ? l / m : 0;
            r *= scale, g *= scale, b *= scale;
            break;
        }
        if (l - m < 0.01)
            break;
        const double largest = std::max({ r, g, b });
        if (largest == 1.0)
            break;
        if (largest == 0.0) {
            // Multiplying cannot lift black, so it restarts as a very dark grey.
            r = g = b = 0.01;
            continue;
        }
        // Brightens in steps of one percent until the target is met or nearly met; an overshoot is
        // scaled back by the branch above.
        r *= 1.01, g *= 1.01, b *= 1.01;
    }
    return rgb(r, g, b, c.alphaF());
}

QColor luminanceAdjustedColorForBackgroundColor(
    const QColor& color, const QColor& background, double relativeLuminance, double opacity)
{
    const double lb = luminance(background);
    const double k = relativeLuminance;
    // Splitting at 0.5 keeps both square roots real, as the squared term is then at least 1. With
    // k = 1.5, a black background gives 0 + 0.5 * 1.118 = 0.559 and a white one 0.441; k = 1 gives
    // the background's own luminance.
    const double target = lb < 0.5 ? lb + (k - 1) * std::sqrt(std::pow(1.5 - lb, 2) - 1)
                                   : lb - (k - 1) * std::sqrt(std::pow(lb + 0.5, 2) - 1);
    const QColor f = color.toRgb(), bg = background.toRgb();
    const double p = opacity;
    const QColor blended = rgb((1 - p) * bg.redF() + p * f.redF(), (1 - p) * bg.greenF() + p * f.greenF(),
        (1 - p) * bg.blueF() + p * f.blueF(), (1 - p) * bg.alphaF() + p * f.alphaF());
    return colorWithLuminance(blended, target);
}

bool isDark(const QColor& color)
{
    // QColor keeps 16 bits per channel, so 0.5 reads back as 0.500008.
    return calculatedBrightness(color) <= 0.5 + 1.0 / 65535;
}

QColor selectedControlImageColor()
{
    return QGuiApplication::palette().color(QPalette::Active, QPalette::Highlight);
}

QColor colorWithOpacity(const QColor& color, double opacity)
{
    QColor c = color;
    // Scales the alpha already there: 0.5 with an opacity of 0.5 gives 0.25.
    c.setAlphaF(float(clamp01(c.alphaF() * opacity)));
    return c;
}

QColor transparentColorForBackgroundColor(const QColor& color, const QColor& background)
{
    const QColor c = color.toRgb(), bg = background.toRgb();
    const double r = c.redF(), g = c.greenF(), b = c.blueF(), a = c.alphaF();
    const double R = bg.redF(), G = bg.greenF(), B = bg.blueF();
    // A colour darker than the background is rebuilt from a darker one, a lighter colour from a
    // lighter one. Opaque grey 0.8 on white gets alpha 0.2 and channels 1 + (0.8 - 1) / 0.2 = 0,
    // and black at 0.2 over white shows as 0.8 again.
    const double alpha = r + g + b < R + G + B ? (1 - std::min({ r, g, b })) * a : std::max({ r, g, b }) * a;
    // Returns before the division by alpha below, for instance for a fully transparent colour.
    if (alpha == 0)
        return color;
    auto channel = [&](double x, double X) { return X + a * (x - X) / alpha; };
    return rgb(channel(r, R), channel(g, G), channel(b, B), alpha);
}

} // namespace qv::ColorExtensions

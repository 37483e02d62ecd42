#pragma once

#include <QColor>
#include <QString>

namespace qv {

// Colour arithmetic shared by the themes, bars, annotations and drawn images. Colours are treated as
// sRGB throughout; "as they are" below means the RGB components of the colour without conversion.
//
// Hexadecimal notation: "#RRGGBB" or "#RRGGBBAA", two digits per component, written upper-case, read in
// any case with the "#" optional. Short forms are read by doubling each character ("F80" is "FF8800",
// "F808" carries an alpha), and two characters or fewer give opaque white.
namespace ColorExtensions {

// Parses hexadecimal notation; never fails. A piece that is not hexadecimal reads as 0. Parsed colours
// are cached per exact input string, safely from any thread.
QColor colorWithHexString(const QString& text);

// "#RRGGBB", with the alpha pair appended when alpha is not exactly 1. Components are truncated, so
// 0.5 gives "7F". An invalid colour gives "#000000".
QString hexValue(const QColor& color);

// `upper` laid over `lower`: `lower` itself when upper is invalid or fully transparent, `upper` itself
// when it is opaque.
QColor blendWithColorUsingOverCompositing(const QColor& lower, const QColor& upper);

// HSB brightness, 0 to 1.
double calculatedBrightness(const QColor& color);
// sqrt(0.299 r² + 0.587 g² + 0.114 b²), alpha ignored.
double luminance(const QColor& color);
// The colour scaled to the luminance: darkened exactly, brightened in 1 % steps until within 0.01, a
// channel reaches 1 or the target is overshot (then scaled back exactly).
QColor colorWithLuminance(const QColor& color, double target);
// A colour derived from `color` that keeps a luminance distance from `background`: k = 1 gives the
// background's luminance, larger k moves away from it; `opacity` blends the background toward `color`.
QColor luminanceAdjustedColorForBackgroundColor(
    const QColor& color, const QColor& background, double relativeLuminance, double opacity);
// Brightness 0.5 or less.
bool isDark(const QColor& color);
// The accent colour of selected controls (the application palette's highlight).
QColor selectedControlImageColor();
// The colour with its alpha multiplied by opacity.
QColor colorWithOpacity(const QColor& color, double opacity);
// A more transparent colour that looks the same as `color` when drawn over `background`.
QColor transparentColorForBackgroundColor(const QColor& color, const QColor& background);

} // namespace ColorExtensions
} // namespace qv

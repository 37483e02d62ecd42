/*
 * Splits terminal text into clean text plus positioned SGR codes, turns those codes into ranges or
 * text attributes, and writes attributes back as escape sequences. Parsing runs first in
 * escapeCodesForString; appendCodes reduces extended colours to sixteen-colour codes there, so the
 * later stages need no handling for them. Both range builders rely on RangeCloser, which fills in
 * a length once an ending code arrives. The reverse path collects codes attribute by attribute and
 * leaves their ordering to ansiEscapedStringWithCodesAndLocations. Colour lookups in both
 * directions consult the custom colours before the fixed table.
 */
#include "run/chromalux.h"

#include "platform/text/text_attributes.h"
#include "run/terminal_output.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <limits>
#include <vector>

namespace qv {

namespace {

constexpr char16_t kEscape = 0x1B;
const QString& introducer()
{
    static const QString text = QString(QChar(kEscape)) + u'[';
    return text;
}

bool isForegroundCode(quint32 code)
{
    return (code >= 30 && code <= 37) || (code >= 90 && code <= 97);
}
bool isBackgroundCode(quint32 code)
{
    return (code >= 40 && code <= 47) || (code >= 100 && code <= 107);
}

// Codes that only switch formatting off: they get no range of their own.
bool isOffCode(quint32 code)
{
    return code == 0 || code == 22 || code == 23 || code == 24 || code == 39 || code == 49
        || code == std::numeric_limits<quint32>::max();
}

// Formatting that one code introduces and others end together.
enum class FormatClass { Bold, Faint, Italic, Underline, Foreground, Background, Other, Count };

// Picks the one list an opening code is filed under. 22 and 24 are covered as well, because
// attributesForString opens items for them and a later 1 or 4 must be able to end those.
FormatClass classOf(quint32 code)
{
    if (code == 1 || code == 22)
        return FormatClass::Bold;
    if (code == 2)
        return FormatClass::Faint;
    if (code == 3)
        return FormatClass::Italic;
    if (code == 4 || code == 21 || code == 24)
        return FormatClass::Underline;
    if (isForegroundCode(code) || code == 39)
        return FormatClass::Foreground;
    if (isBackgroundCode(code) || code == 49)
        return FormatClass::Background;
    return FormatClass::Other;
}

// A code of the same class ends the earlier one, so 32 closes the range of 31. The relation is not
// symmetric: 2 ends Bold, but 1 does not end Faint. Class Other lasts until 0 or the end of the
// text.
bool endsClass(quint32 code, FormatClass formatClass)
{
    if (code == 0)
        return true;
    switch (formatClass) {
    case FormatClass::Bold:
        return code == 1 || code == 2 || code == 22;
    case FormatClass::Faint:
        return code == 2 || code == 22;
    case FormatClass::Italic:
        return code == 3 || code == 23;
    case FormatClass::Underline:
        return code == 4 || code == 21 || code == 24;
    case FormatClass::Foreground:
        return isForegroundCode(code) || code == 39;
    case FormatClass::Background:
        return isBackgroundCode(code) || code == 49;
    default:
        return false;
    }
}

// Gives each opened item the length up to the code that ends it, in one pass: `open(code, location)`
// answers whether the code opens an item (and appends it), `close(index, location)` ends an item.
class RangeCloser {
public:
    // Ending comes before filing: a code may end its own class, and its item is not in the
    // caller's list yet, so close must not see newIndex here. Callers pass the list's size and
    // append right afterwards when opens is true.
    void add(quint32 code, Index location, bool opens, const std::function<void(qsizetype, Index)>& close,
        qsizetype newIndex)
    {
        for (int k = 0; k < int(FormatClass::Count); ++k) {
            if (!endsClass(code, FormatClass(k)))
                continue;
            for (const qsizetype index : m_open[k])
                close(index, location);
            m_open[k].clear();
        }
        if (opens)
            m_open[int(classOf(code))].push_back(newIndex);
    }
    void finish(Index location, const std::function<void(qsizetype, Index)>& close)
    {
        for (std::vector<qsizetype>& indexes : m_open)
            for (const qsizetype index : indexes)
                close(index, location);
    }

private:
    std::array<std::vector<qsizetype>, size_t(FormatClass::Count)> m_open;
};

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}
QColor lightHue(double hue)
{
    return QColor::fromHsvF(float(hue >= 1.0 ? 0.0 : hue), 0.4f, 1.0f).toRgb();
}

// The fixed colour of a code (the light hues of the bright codes as the grey, a hue at saturation 0.4).
QColor tableColor(quint32 code)
{
    // Outside the colour ranges this may wrap or exceed 7 (98 gives 8), so the range check below
    // has to return before base is used as an index. 94 gives 4, the light blue.
    const quint32 base = code >= 90 ? (code >= 100 ? code - 100 : code - 90) : (code >= 40 ? code - 40 : code - 30);
    const bool bright = code >= 90;
    if (code == 97 || code == 107 || code == 37 || code == 47)
        return rgb(1, 1, 1);
    if (!(isForegroundCode(code) || isBackgroundCode(code)))
        return rgb(0, 0, 0);
    if (!bright) {
        static const std::array<QColor, 8> plain = { rgb(0, 0, 0), rgb(1, 0, 0), rgb(0, 1, 0), rgb(1, 1, 0),
            rgb(0, 0, 1), rgb(1, 0, 1), rgb(0, 1, 1), rgb(1, 1, 1) };
        return plain[base];
    }
    static const std::array<QColor, 8> light = { rgb(0.337, 0.337, 0.337), lightHue(1.0), lightHue(1.0 / 3),
        lightHue(1.0 / 6), lightHue(2.0 / 3), lightHue(5.0 / 6), lightHue(0.5), rgb(1, 1, 1) };
    return light[base];
}

bool sameColor(const QColor& a, const QColor& b)
{
    // Compared as RGB at 16 bits per channel, alpha included, so a light hue built from HSV can
    // match a colour given as RGB. An invalid colour equals nothing, not even another invalid one.
    return a.isValid() && b.isValid() && a.toRgb().rgba64() == b.toRgb().rgba64();
}

struct Hsb {
    double hue = 0;
    double saturation = 0;
    double brightness = 0;
};

Hsb hsbOf(const QColor& colour)
{
    const QColor c = colour.toRgb();
    float h = 0, s = 0, v = 0, a = 0;
    c.getHsvF(&h, &s, &v, &a);
    // Qt reports hue -1 for greys; as 0 they share the hue of red, and saturation then tells the
    // two apart.
    return { h < 0 ? 0.0 : double(h), double(s), double(v) };
}

// Preference among equally close candidates: red, magenta, blue, green, cyan, yellow (plain codes); -1
// for a code outside that list.
int preferenceRank(int code)
{
    if (!((code >= 31 && code <= 36) || (code >= 41 && code <= 46)))
        return -1;
    static constexpr std::array<int, 6> order = { 1, 5, 4, 2, 6, 3 };
    return int(std::find(order.begin(), order.end(), code % 10) - order.begin());
}

} // namespace

// Walks from introducer to introducer, copying the text between them to clean. "a", ESC, "[1;31m",
// "b" gives the clean text "ab" and the codes 1 and 31, both at location 1. cleanString may be
// null.
QList<SgrEscapeCode> Chromalux::escapeCodesForString(const QString& string, QString* cleanString) const
{
    QList<SgrEscapeCode> codes;
    if (string.size() <= introducer().size()) {
        if (cleanString)
            *cleanString = string;
        return codes;
    }
    QString clean;
    clean.reserve(string.size());
    const Index size = string.size();
    Index search = 0;
    QList<quint32> numbers;
    while (search < size) {
        const Index start = string.indexOf(introducer(), search);
        if (start < 0)
            break;
        // The scan is bounded per introducer, so many unfinished sequences cannot make the work
        // quadratic.
        const Index limit = std::min(size, start + kMaxTerminalSequenceLength);
        quint32 current = 0;
        char16_t final = 0;
        numbers.clear();
        Index i = start + introducer().size();
        for (; i < limit; ++i) {
            const char16_t c = string[i].unicode();
            if (c >= u'0' && c <= u'9') {
                current = current * 10 + (c - u'0'); // wraps like the unsigned 32-bit number it is
            } else if (c == u'm') {
                // "m" also lies in the range 0x40 to 0x7E, so it is tested before the other final
                // characters. A missing number counts as 0, which makes ESC "[m" a reset.
                numbers.append(current);
                final = c;
                break;
            } else if (c >= 0x40 && c <= 0x7E) {
                // Only the last number is kept for such a sequence, and a character like "?"
                // matches no branch, so ESC "[?25h" is recorded as "25h".
                final = c;
                break;
            } else if (c == u';') {
                numbers.append(current);
                current = 0;
            }
        }
        if (final == 0) {
            if (limit == size) {
                // Cut off at the end: the rest stays as it was.
                clean.append(QStringView(string).sliced(search));
                search = size;
                break;
            }
            // Too long to be a sequence: the introducer is text.
            clean.append(QStringView(string).sliced(search, start + introducer().size() - search));
            search = start + introducer().size();
            continue;
        }
        // The text before the sequence is not in clean yet, so its length, start - search, is
        // added here. A removed sequence shifts no later location, while a kept one moves the
        // codes after it.
        const Index location = clean.size() + (start - search);
        if (final == u'm')
            appendCodes(numbers, location, &codes);
        else
            codes.append({ 0, location, QString::number(current) + QChar(final) });
        clean.append(QStringView(string).sliced(search, start - search));
        if (final != u'm' && m_leaveNonGraphicalSequencesIntact)
            clean.append(QStringView(string).sliced(start, i + 1 - start));
        search = i + 1;
    }
    if (search < size)
        clean.append(QStringView(string).sliced(search));
    if (cleanString)
        *cleanString = clean;
    return codes;
}

// Reads the numbers from left to right; an extended colour moves k past its arguments. With the
// fixed colours 38;5;196;1 gives 31, since index 196 is pure red, and then 1.
void Chromalux::appendCodes(const QList<quint32>& numbers, Index location, QList<SgrEscapeCode>* codes) const
{
    const qsizetype count = numbers.size();
    for (qsizetype k = 0; k < count; ++k) {
        const quint32 code = numbers[k];
        if (code != 38 && code != 48) {
            codes->append({ code, location, {} });
            continue;
        }
        // An extended colour takes the numbers that follow it and becomes the nearest plain colour code;
        // a malformed one takes the rest of the sequence.
        const bool foreground = code == 38;
        int mapped = -1;
        if (k + 2 < count && numbers[k + 1] == 5) {
            mapped = codeForPaletteIndex(numbers[k + 2], foreground);
            k += 2;
        } else if (k + 4 < count && numbers[k + 1] == 2) {
            // Clamping comes before the conversion to int: a channel above 255 would make the
            // QColor invalid, and the colour would be dropped.
            const auto channel = [&](qsizetype i) { return int(std::min<quint32>(numbers[i], 255)); };
            mapped = closestSGRCodeForColor(QColor(channel(k + 2), channel(k + 3), channel(k + 4)), foreground);
            k += 4;
        } else {
            break;
        }
        // A palette index above 255 maps to -1: nothing is recorded, but its numbers stay consumed
        // and are not read as codes.
        if (mapped >= 0)
            codes->append({ quint32(mapped), location, {} });
    }
}

int Chromalux::codeForPaletteIndex(quint32 index, bool foreground) const
{
    const int plainBase = foreground ? 30 : 40;
    const int brightBase = foreground ? 90 : 100;
    if (index < 8)
        return plainBase + int(index);
    if (index < 16)
        return brightBase + int(index) - 8;
    if (index < 232) {
        // The cube index is a three-digit number in base 6, red first: 208 - 16 = 192 has the
        // digits 5, 2, 0 and gives (255, 135, 0).
        static constexpr std::array<int, 6> levels = { 0, 95, 135, 175, 215, 255 };
        const int cube = int(index) - 16;
        return closestSGRCodeForColor(QColor(levels[cube / 36], levels[(cube / 6) % 6], levels[cube % 6]), foreground);
    }
    if (index < 256) {
        const int grey = 8 + 10 * (int(index) - 232);
        return closestSGRCodeForColor(QColor(grey, grey, grey), foreground);
    }
    return -1;
}

// Opens a range of length 0 at each formatting code and lets closer set the length later. ESC
// "[31mred " ESC "[1mbold" ESC "[0m" gives the clean text "red bold", code 31 over 0 to 8 and code
// 1 over 4 to 8.
QList<SgrCodeRange> Chromalux::codeRangesForString(const QString& string, QString* cleanString) const
{
    QString clean;
    const QList<SgrEscapeCode> codes = escapeCodesForString(string, &clean);
    QList<SgrCodeRange> ranges;
    RangeCloser closer;
    const auto close
        = [&](qsizetype index, Index end) { ranges[index].range.length = end - ranges[index].range.location; };
    for (const SgrEscapeCode& entry : codes) {
        // Non-graphical sequences (cursor moves, erasing) leave the formatting alone.
        if (entry.isNonGraphical())
            continue;
        const bool opens = !isOffCode(entry.code);
        closer.add(entry.code, entry.location, opens, close, ranges.size());
        if (opens)
            ranges.append({ { entry.location, 0 }, entry.code });
    }
    closer.finish(clean.size(), close);
    if (cleanString)
        *cleanString = clean;
    return ranges;
}

QList<SgrAttribute> Chromalux::attributesForString(
    const QString& string, QString* cleanString, QList<SgrEscapeCode>* escapeCodes) const
{
    QList<SgrAttribute> attributes;
    if (string.size() <= introducer().size()) {
        if (cleanString)
            *cleanString = string;
        return attributes;
    }
    QString clean;
    const QList<SgrEscapeCode> codes = escapeCodesForString(string, &clean);
    RangeCloser closer;
    const auto close
        = [&](qsizetype index, Index end) { attributes[index].range.length = end - attributes[index].range.location; };
    for (const SgrEscapeCode& entry : codes) {
        if (entry.isNonGraphical())
            continue;
        const quint32 code = entry.code;
        SgrAttribute attribute { { entry.location, 0 }, {}, {} };
        // 22 opens an item here, unlike in codeRangesForString, so that the text after it gets an
        // explicit non-bold font. Without a font set, the name stays empty and nothing opens.
        if (code == 1 || code == 2 || code == 22) {
            if (m_font) {
                QFont font = *m_font;
                font.setBold(code == 1);
                attribute.name = FontAttributeName;
                attribute.value = font;
            }
        } else if (code == 4 || code == 21 || code == 24) {
            attribute.name = UnderlineStyleAttributeName;
            attribute.value = code == 4 ? int(UnderlineStyleSingle)
                : code == 21            ? int(UnderlineStyleDouble)
                                        : int(UnderlineStyleNone);
        } else if (isForegroundCode(code) || isBackgroundCode(code)) {
            attribute.name = isForegroundCode(code) ? ForegroundColorAttributeName : BackgroundColorAttributeName;
            attribute.value = colorForSGRCode(code);
        }
        // Codes without an attribute, such as 0, 39 and 49, still reach the closer: they end
        // earlier items and add none, so the base attributes apply again.
        const bool opens = !attribute.name.isEmpty();
        closer.add(code, entry.location, opens, close, attributes.size());
        if (opens)
            attributes.append(attribute);
    }
    closer.finish(clean.size(), close);
    if (cleanString)
        *cleanString = clean;
    if (escapeCodes)
        *escapeCodes = codes;
    return attributes;
}

AttributedStringValue Chromalux::attributedStringWithANSIEscapedString(
    const QString& string, const Attributes* defaultAttributes, QList<SgrEscapeCode>* escapeCodes) const
{
    QString clean;
    const QList<SgrAttribute> attributes = attributesForString(string, &clean, escapeCodes);
    Attributes base;
    if (defaultAttributes) {
        base = *defaultAttributes;
    } else {
        base.insert(FontAttributeName, m_font.value_or(QFont()));
        base.insert(ForegroundColorAttributeName, m_defaultStringColor.value_or(rgb(0, 0, 0)));
    }
    AttributedStringValue result(clean, base);
    result.beginEditing();
    for (const SgrAttribute& attribute : attributes)
        if (attribute.range.length > 0)
            result.addAttribute(attribute.name, attribute.value, attribute.range);
    result.endEditing();
    return result;
}

// Records a code at the start of each attribute run and no end code, because the next run's code
// takes over. A run without the attribute gives the off code (22, 39, 49 or 24), which stops what
// the run before it started.
QString Chromalux::ansiEscapedStringWithAttributedString(const AttributedString& string) const
{
    QList<SgrEscapeCode> codes;
    const Range all { 0, string.length() };
    const auto record = [&](int code, Range run) {
        // -1 means no code, as for an invalid colour; cast to quint32 it would be written as a
        // huge number.
        if (code >= 0)
            codes.append({ quint32(code), run.location, {} });
    };
    const auto each = [&](const QString& name, const std::function<int(const QVariant&)>& codeFor) {
        string.enumerateAttribute(name, all, AttributeEnumerationOption::None,
            [&](const QVariant& value, Range run, bool*) { record(codeFor(value), run); });
    };
    each(FontAttributeName,
        [](const QVariant& value) { return value.isValid() && value.value<QFont>().weight() >= QFont::Bold ? 1 : 22; });
    each(ForegroundColorAttributeName, [&](const QVariant& value) {
        return value.isValid() ? closestSGRCodeForColor(value.value<QColor>(), true) : 39;
    });
    each(BackgroundColorAttributeName, [&](const QVariant& value) {
        return value.isValid() ? closestSGRCodeForColor(value.value<QColor>(), false) : 49;
    });
    each(UnderlineStyleAttributeName, [](const QVariant& value) {
        if (!value.isValid())
            return 24;
        const int style = value.toInt();
        return style == UnderlineStyleSingle ? 4 : style == UnderlineStyleDouble ? 21 : 24;
    });
    return ansiEscapedStringWithCodesAndLocations(codes, string.string().toQString());
}

QString Chromalux::ansiEscapedStringWithCodesAndLocations(QList<SgrEscapeCode> codes, const QString& cleanString)
{
    // The sort is stable because order matters at one location: 0 then 1 leaves bold on, 1 then 0
    // does not.
    std::stable_sort(codes.begin(), codes.end(),
        [](const SgrEscapeCode& a, const SgrEscapeCode& b) { return a.location < b.location; });
    QString result;
    Index previous = 0;
    for (const SgrEscapeCode& entry : std::as_const(codes)) {
        // Sorted locations, with those outside the text skipped, keep the slice lengths below from
        // going negative. Codes 31 at 0 and 39 at 3 in "redx" give ESC "[31mred" ESC "[39mx" ESC
        // "[0m".
        if (entry.isNonGraphical() || entry.location > cleanString.size() || entry.location < 0)
            continue;
        result.append(QStringView(cleanString).sliced(previous, entry.location - previous));
        result.append(introducer() + QString::number(entry.code) + u'm');
        previous = entry.location;
    }
    result.append(QStringView(cleanString).sliced(previous));
    result.append(introducer() + QStringLiteral("0m"));
    return result;
}

bool Chromalux::sgrCodeEndsFormattingIntroducedByCode(quint32 code, quint32 introducedBy)
{
    return endsClass(code, classOf(introducedBy));
}

QColor Chromalux::colorForSGRCode(quint32 code) const
{
    const auto it = m_ansiColors.constFind(code);
    return it != m_ansiColors.cend() ? *it : tableColor(code);
}

int Chromalux::sgrCodeForColor(const QColor& colour, bool isForegroundColor) const
{
    if (!colour.isValid())
        return -1;
    QList<quint32> keys;
    for (auto it = m_ansiColors.cbegin(); it != m_ansiColors.cend(); ++it)
        if (sameColor(it.value(), colour))
            keys.append(it.key());
    // QHash has no fixed iteration order; sorting lets the lowest matching code win when several
    // custom codes share a colour.
    std::sort(keys.begin(), keys.end());
    for (const quint32 key : std::as_const(keys))
        if (isForegroundColor ? isForegroundCode(key) : isBackgroundCode(key))
            return int(key);
    // 97 is absent because its white already matches at 37. A background code is 10 higher with
    // the same table colour, so 91 becomes 101.
    static constexpr std::array<int, 15> order = { 30, 31, 32, 33, 34, 35, 36, 37, 90, 91, 92, 93, 94, 95, 96 };
    for (const int code : order)
        if (sameColor(tableColor(quint32(code)), colour))
            return isForegroundColor ? code : code + 10;
    return -1;
}

int Chromalux::closestSGRCodeForColor(const QColor& colour, bool isForegroundColor) const
{
    if (!colour.isValid())
        return -1;
    if (const int exact = sgrCodeForColor(colour, isForegroundColor); exact >= 0)
        return exact;
    const Hsb target = hsbOf(colour);
    constexpr double epsilon = 0.000001;
    constexpr double largest = std::numeric_limits<float>::max();
    Hsb best { largest, largest, largest };
    int bestCode = -1;
    const int plain = isForegroundColor ? 30 : 40;
    const int bright = isForegroundColor ? 90 : 100;
    for (const int base : { plain, bright }) {
        for (int code = base; code < base + 8; ++code) {
            const Hsb candidate = hsbOf(colorForSGRCode(quint32(code)));
            const Hsb d { std::abs(candidate.hue - target.hue), std::abs(candidate.saturation - target.saturation),
                std::abs(candidate.brightness - target.brightness) };
            bool better = false;
            // A component decides only when those before it tie within epsilon, which absorbs
            // float rounding. With the fixed colours (255, 135, 0) has a hue near 0.088: yellow at
            // 0.167 is closer than red at 0, and 33 beats 93 on saturation.
            if (std::abs(d.hue - best.hue) > epsilon)
                better = d.hue < best.hue;
            else if (std::abs(d.saturation - best.saturation) > epsilon)
                better = d.saturation < best.saturation;
            else if (std::abs(d.brightness - best.brightness) > epsilon)
                better = d.brightness < best.brightness;
            else {
                const int rank = preferenceRank(code);
                const int bestRank = preferenceRank(bestCode);
                // On a full tie a ranked code replaces an unranked or later-ranked one; otherwise
                // the earlier candidate stays, so a bright code, having no rank, cannot displace a
                // plain one.
                better = rank >= 0 && (bestRank < 0 || rank < bestRank);
            }
            if (better) {
                best = d;
                bestCode = code;
            }
        }
    }
    return bestCode;
}

} // namespace qv

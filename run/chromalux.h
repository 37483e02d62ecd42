#pragma once

#include "platform/range.h"
#include "platform/text/attributed_string.h"

#include <QColor>
#include <QFont>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <optional>

namespace qv {

// One code of an SGR sequence (ESC "[" numbers separated by ";" and "m") or one non-graphical sequence,
// at the position of the clean text where it takes effect.
struct SgrEscapeCode {
    quint32 code = 0;
    Index location = 0;
    // For a non-graphical sequence: its last number and final character ("2K", "25h"); empty for SGR.
    QString nonGraphical;

    bool isNonGraphical() const { return !nonGraphical.isEmpty(); }
    friend bool operator==(const SgrEscapeCode&, const SgrEscapeCode&) = default;
};

// A code and the range of the clean text it formats.
struct SgrCodeRange {
    Range range;
    quint32 code = 0;
    friend bool operator==(const SgrCodeRange&, const SgrCodeRange&) = default;
};

// A text attribute (FontAttributeName, UnderlineStyleAttributeName, the colour names) over a range.
struct SgrAttribute {
    Range range;
    QString name;
    QVariant value;
};

// Reads the select-graphic-rendition sequences of terminal output: separates a text into a clean text and
// the codes with the positions where they take effect, and turns those into ranges per code (the
// console's direction) or into text attributes; also writes attributes back as SGR text. Other control
// sequences ("non-graphical") are removed too, or kept in the clean text when
// leaveNonGraphicalSequencesIntact is set; they change no formatting.
//
// Terminal output is untrusted: any input gives a result, a sequence longer than
// kMaxTerminalSequenceLength is text, and the work is linear in the input. Extended colours (38 and 48
// with 5;n or 2;r;g;b) become the nearest of the sixteen colour codes. One instance per thread.
class Chromalux {
public:
    bool leaveNonGraphicalSequencesIntact() const { return m_leaveNonGraphicalSequencesIntact; }
    void setLeaveNonGraphicalSequencesIntact(bool on) { m_leaveNonGraphicalSequencesIntact = on; }
    // Foreground of text without a colour code in attributed output; none: black.
    const std::optional<QColor>& defaultStringColor() const { return m_defaultStringColor; }
    void setDefaultStringColor(const std::optional<QColor>& colour) { m_defaultStringColor = colour; }
    // Font of attributed output and base of the bold and unbold fonts; none: the default font (and no
    // font attributes).
    const std::optional<QFont>& font() const { return m_font; }
    void setFont(const std::optional<QFont>& font) { m_font = font; }
    // Colours that replace the fixed table for single codes.
    const QHash<quint32, QColor>& ansiColors() const { return m_ansiColors; }
    void setAnsiColors(const QHash<quint32, QColor>& colours) { m_ansiColors = colours; }

    QList<SgrEscapeCode> escapeCodesForString(const QString& string, QString* cleanString) const;
    QList<SgrCodeRange> codeRangesForString(const QString& string, QString* cleanString) const;
    QList<SgrAttribute> attributesForString(
        const QString& string, QString* cleanString, QList<SgrEscapeCode>* escapeCodes = nullptr) const;
    AttributedStringValue attributedStringWithANSIEscapedString(const QString& string,
        const Attributes* defaultAttributes = nullptr, QList<SgrEscapeCode>* escapeCodes = nullptr) const;
    QString ansiEscapedStringWithAttributedString(const AttributedString& string) const;
    // The clean text with an SGR sequence at each code's location, and a final reset.
    static QString ansiEscapedStringWithCodesAndLocations(QList<SgrEscapeCode> codes, const QString& cleanString);

    // Whether `code` ends the formatting that `introducedBy` started.
    static bool sgrCodeEndsFormattingIntroducedByCode(quint32 code, quint32 introducedBy);
    QColor colorForSGRCode(quint32 code) const;
    // The code whose colour equals `colour`, or -1.
    int sgrCodeForColor(const QColor& colour, bool isForegroundColor) const;
    // The code whose colour is closest to `colour` (hue first, then saturation, then brightness), or -1
    // for an invalid colour.
    int closestSGRCodeForColor(const QColor& colour, bool isForegroundColor) const;

private:
    void appendCodes(const QList<quint32>& numbers, Index location, QList<SgrEscapeCode>* codes) const;
    int codeForPaletteIndex(quint32 index, bool foreground) const;

    bool m_leaveNonGraphicalSequencesIntact = false;
    std::optional<QColor> m_defaultStringColor;
    std::optional<QFont> m_font;
    QHash<quint32, QColor> m_ansiColors;
};

} // namespace qv

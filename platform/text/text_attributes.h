#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariantMap>

namespace qv {

// Attributes of a run of text: attribute name -> value. Values by name:
//   FontAttributeName               QFont
//   ForegroundColorAttributeName,
//   BackgroundColorAttributeName,
//   UnderlineColorAttributeName     QColor
//   UnderlineStyleAttributeName     int (UnderlineStyle)
//   ParagraphStyleAttributeName     ParagraphStyle
//   LigatureAttributeName           int (0 = no ligatures)
//   KernAttributeName               double (extra advance per character, in points)
//   AttachmentAttributeName         std::shared_ptr<TextAttachment>
//   MarkedClauseSegmentAttributeName int
// Expansion, writing direction, vertical forms and glyph info are known names only: layout never
// honours them. Any other name is carried along and never drawn.
using Attributes = QVariantMap;

inline const QString FontAttributeName = QStringLiteral("NSFont");
inline const QString ForegroundColorAttributeName = QStringLiteral("NSColor");
inline const QString BackgroundColorAttributeName = QStringLiteral("NSBackgroundColor");
inline const QString UnderlineColorAttributeName = QStringLiteral("NSUnderlineColor");
inline const QString UnderlineStyleAttributeName = QStringLiteral("NSUnderline");
inline const QString ParagraphStyleAttributeName = QStringLiteral("NSParagraphStyle");
inline const QString LigatureAttributeName = QStringLiteral("NSLigature");
inline const QString KernAttributeName = QStringLiteral("NSKern");
// A link (a QUrl or its string); not drawn by itself.
inline const QString LinkAttributeName = QStringLiteral("NSLink");
inline const QString AttachmentAttributeName = QStringLiteral("NSAttachment");
inline const QString MarkedClauseSegmentAttributeName = QStringLiteral("NSMarkedClauseSegment");
inline const QString ExpansionAttributeName = QStringLiteral("NSExpansion");
inline const QString WritingDirectionAttributeName = QStringLiteral("NSWritingDirection");
inline const QString VerticalGlyphFormAttributeName = QStringLiteral("CTVerticalForms");
inline const QString GlyphInfoAttributeName = QStringLiteral("NSGlyphInfo");

// Values of UnderlineStyleAttributeName.
enum UnderlineStyle {
    UnderlineStyleNone = 0,
    UnderlineStyleSingle = 1,
    UnderlineStyleThick = 2,
    UnderlineStyleDouble = 9
};

// The character that stands for an attachment in the text.
inline constexpr char16_t AttachmentCharacter = 0xFFFC;

// Layout of a paragraph. A value type; the paragraph's style is the one at its first character.
struct ParagraphStyle {
    enum class Alignment { Left, Right, Center, Justified /* laid out as Left */, Natural };
    enum class LineBreakMode { ByWordWrapping, ByCharWrapping, ByTruncatingTail /* string drawing only */ };

    Alignment alignment = Alignment::Natural;
    double headIndent = 0;
    double firstLineHeadIndent = 0;
    double tailIndent = 0; // <= 0: distance from the right edge; > 0: from the left edge
    double defaultTabInterval = 0; // 0: stops every 28 points past the explicit ones
    QList<double> tabStops; // left-aligned stop positions
    double lineSpacing = 0; // added below each line
    double paragraphSpacing = 0; // added below the paragraph
    double paragraphSpacingBefore = 0;
    double minimumLineHeight = 0;
    double maximumLineHeight = 0; // 0: no maximum
    LineBreakMode lineBreakMode = LineBreakMode::ByWordWrapping;

    static const ParagraphStyle& defaultParagraphStyle();
    // The alignment as Qt names it (justified and natural act as left).
    Qt::Alignment qtAlignment() const;
    // The style stored in attributes, or the default one.
    static ParagraphStyle fromAttributes(const Attributes& attributes);

    friend bool operator==(const ParagraphStyle&, const ParagraphStyle&) = default;
};

} // namespace qv

Q_DECLARE_METATYPE(qv::ParagraphStyle)

#pragma once

#include "platform/text/text_attachment.h"
#include "platform/text/text_attributes.h"

#include <QFont>
#include <QString>

#include <cstddef>

namespace qv {

// The rounded pill that stands for a placeholder token ("<#" text "#>") on screen. The cell is not
// stored in the text: the editor's hidden ranges keep it beside the token's range, layout asks it for
// its frame and the editor's layout manager draws it in place of the token's first character. It keeps
// no colours or fonts of its own: everything is read from the text view and the theme when asked.
class EditorPlaceholderCell : public TextAttachmentCell {
public:
    // How many characters at either end of the cell's hidden range are markers, not content.
    struct RangeInset {
        qint64 left = 0;
        qint64 right = 0;
        friend bool operator==(const RangeInset&, const RangeInset&) = default;
    };

    explicit EditorPlaceholderCell(const QString& string);

    QString string() const { return m_string; }
    void setString(const QString& string) { m_string = string; }
    RangeInset rangeInset() const { return m_rangeInset; }
    void setRangeInset(RangeInset inset) { m_rangeInset = inset; }
    // Cells made for tokens select themselves after edits; the console's cells do not.
    bool autoSelect() const { return m_autoSelect; }
    void setAutoSelect(bool autoSelect) { m_autoSelect = autoSelect; }

    // Cells are equal when their strings are (inset and auto-select take no part).
    bool isEqual(const EditorPlaceholderCell& other) const { return m_string == other.m_string; }
    std::size_t hash() const;

    QSizeF cellSize() const override { return {}; }
    QRectF cellFrameForTextContainer(
        TextContainer* container, QRectF proposedLineFragment, QPointF glyphPosition, Index characterIndex) override;
    void drawWithFrame(QPainter& painter, QRectF cellFrame, QWidget* controlView, Index characterIndex,
        LayoutManager* layoutManager) override;

    // Text attributes of a plain and of a selected pill (the caller adds the font).
    static Attributes attributes();
    static Attributes selectedAttributes();

    // The pill's width: a half-em pad on each side of the text, capped by the container's width less
    // 5 points and the head indent.
    static double pillWidth(double pointSize, double textWidth, double containerWidth, double headIndent);
    // The pill's shape inside frame: round(1.15 x fontHeight) high and centred on the font's box, or
    // shape unchanged when the frame is no taller. pixelRatio snaps it to the backing store.
    static QRectF verticallyPlacedShape(
        QRectF frame, double pixelRatio, double descent, double fontHeight, QRectF shape, double verticalOffset);
    // The fill of a selected pill on a background of brightness backgroundBrightness.
    static double selectedFillBrightness(double backgroundBrightness, bool darkBackground);

private:
    QString m_string;
    RangeInset m_rangeInset;
    bool m_autoSelect = true;
};

} // namespace qv

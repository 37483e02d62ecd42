/*
 * Copies attributed text into a text document one paragraph at a time, and within a paragraph one
 * attribute run at a time. Each line break of the source becomes a block boundary, which also
 * takes one position, and this keeps offsets equal on both sides.
 */
#include "completion/description/attributed_description.h"

#include "platform/text/attributed_string.h"
#include "platform/text/text_attributes.h"

#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>

namespace qv {

namespace {

// Points of the attributed text to pixels of the document.
constexpr double PixelsPerPoint = 96.0 / 72.0;
constexpr double TabPoints = 28;

} // namespace

void writeAttributedDescription(const AttributedString& text, QTextDocument& document, const QFont& font, const QColor& color)
{
    document.clear();
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    const QString string = text.string().toQString();
    QList<QTextOption::Tab> tabs;
    // Twelve stops, each 28 points or about 37.3 pixels apart, the last at 448 pixels.
    for (int i = 1; i <= 12; ++i)
        tabs.append(QTextOption::Tab(i * TabPoints * PixelsPerPoint, QTextOption::LeftTab));
    qsizetype start = 0;
    bool first = true;
    // The bound is inclusive, so a text that ends in a line break still gets its last empty
    // paragraph.
    while (start <= string.size()) {
        qsizetype end = string.indexOf(u'\n', start);
        if (end < 0)
            end = string.size();
        // An empty line has no character of its own to read a style from and takes the default
        // one.
        const ParagraphStyle style = start < string.size() && end > start
            ? ParagraphStyle::fromAttributes(text.attributesAtIndex(start, nullptr))
            : ParagraphStyle();
        QTextBlockFormat block;
        block.setTopMargin(style.paragraphSpacingBefore * PixelsPerPoint);
        block.setLeftMargin(style.headIndent * PixelsPerPoint);
        // The negative indent cancels the left margin for the first line only, which makes the
        // indent hang.
        block.setTextIndent(-style.headIndent * PixelsPerPoint);
        block.setTabPositions(tabs);
        // A cleared document already holds one empty block; inserting another would shift every
        // offset by one.
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        first = false;
        for (qsizetype at = start; at < end;) {
            Range effective;
            const Attributes attributes = text.attributesAtIndex(at, &effective);
            // A run is cut at the end of its line, and moves on by at least one character, so the
            // loop ends even if the effective range is empty.
            const qsizetype runEnd = std::min<qsizetype>(end, effective.end() > at ? effective.end() : at + 1);
            QTextCharFormat format;
            format.setFontFamilies(font.families());
            format.setFontPointSize(font.pointSizeF());
            format.setForeground(color);
            const QVariant runFont = attributes.value(FontAttributeName);
            if (runFont.canConvert<QFont>()) {
                const QFont f = runFont.value<QFont>();
                format.setFontWeight(f.bold() ? QFont::Bold : QFont::Normal);
                format.setFontItalic(f.italic());
            }
            if (attributes.value(UnderlineStyleAttributeName).toInt() != 0)
                format.setFontUnderline(true);
            cursor.insertText(string.mid(at, runEnd - at), format);
            at = runEnd;
        }
        start = end + 1;
    }
    cursor.endEditBlock();
}

} // namespace qv

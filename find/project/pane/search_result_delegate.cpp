/*
 * Draws the result rows in two layers: the style paints the item without its text, then paint()
 * puts the text on top. Header rows are drawn as plain strings in two shades, match rows through a
 * text layout whose format ranges carry highlight, syntax colours and dimmed parts. All of this
 * comes from the model's roles, so the delegate keeps no state. The static colour helpers also
 * serve the model, which adjusts syntax colours before they get here.
 */
#include "find/project/pane/search_result_delegate.h"

#include "foundation/color_extensions.h"

#include "find/project/pane/search_results_model.h"

#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QTextLayout>

namespace qv {

namespace {

QFont contextFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPointSizeF(SearchResultDelegate::ContextFontSize);
    return font;
}

} // namespace

// Judged by the background colour of item views, with lightness running from 0 to 255.
bool SearchResultDelegate::isDark(const QPalette& palette)
{
    return palette.color(QPalette::Base).lightness() < 128;
}

// On a light sidebar a luminance of 0.6 goes down to 0.45. On a dark one 0.3 is raised to 0.5,
// while 0.7 stays as it is.
QColor SearchResultDelegate::colorByIncreasingContrast(const QColor& color, bool darkSidebar)
{
    const double own = ColorExtensions::luminance(color);
    if (!darkSidebar)
        return ColorExtensions::colorWithLuminance(color, own * 0.75);
    return own < 0.5 ? ColorExtensions::colorWithLuminance(color, 0.5) : color;
}

// Both colours are translucent, so the row's own background shows through.
QColor SearchResultDelegate::highlightColor(bool darkSidebar)
{
    return darkSidebar ? QColor::fromRgbF(1.0f, 0.988f, 0.118f, 0.22f) : QColor::fromRgbF(1.0f, 0.9f, 0.0f, 0.6f);
}

// Only the width comes from the base class; the height is the same for each row whatever its font.
QSize SearchResultDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), RowHeight);
}

void SearchResultDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QString text = opt.text;
    // The text is kept aside and cleared, or the style would draw it as well, below the text
    // painted here.
    opt.text.clear();
    QStyle* style = opt.widget ? opt.widget->style() : QApplication::style();
    style->drawControl(QStyle::CE_ItemViewItem, &opt, painter, opt.widget);
    const QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &opt, opt.widget);
    const bool selected = opt.state & QStyle::State_Selected;
    const QPalette::ColorGroup group = opt.state & QStyle::State_Active ? QPalette::Active : QPalette::Inactive;
    const QColor textColor = opt.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text);

    // The clip is needed because match text is not elided and may run far past the row. Each
    // return after this point must restore the painter first.
    painter->save();
    painter->setClipRect(textRect);
    const auto kind = SearchResultsModel::RowKind(index.data(SearchResultsModel::KindRole).toInt());
    if (kind == SearchResultsModel::RowKind::Header) {
        const QString location = index.data(SearchResultsModel::LocationRole).toString();
        QString shown = text;
        if (!location.isEmpty())
            shown += QStringLiteral(" \u2013 ") + location;
        const QString elided = opt.fontMetrics.elidedText(shown, Qt::ElideMiddle, textRect.width());
        painter->setFont(opt.font);
        const int titleEnd = int(std::min(elided.size(), text.size()));
        const QRect r = textRect;
        painter->setPen(textColor);
        // If the elision cuts into the name, the result no longer starts with it and is drawn
        // whole in the normal colour. Otherwise the name is drawn first and the rest follows
        // dimmed, shifted by the name's width.
        const QString title = elided.startsWith(text) ? text : elided;
        painter->drawText(r, Qt::AlignVCenter | Qt::AlignLeft, title);
        if (title.size() < elided.size()) {
            QColor dim = textColor;
            dim.setAlphaF(0.55f);
            painter->setPen(dim);
            const int x = opt.fontMetrics.horizontalAdvance(title);
            painter->drawText(r.adjusted(x, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, elided.mid(titleEnd));
        }
        painter->restore();
        return;
    }

    // The model packs the range into a point: x is the start, y the length.
    const QPoint highlight = index.data(SearchResultsModel::HighlightRole).toPoint();
    // Only the first line is drawn: a failed replace adds its error on a second line.
    const QString line = text.section(QLatin1Char('\n'), 0, 0);
    const bool nameMatch = kind == SearchResultsModel::RowKind::NameMatch;
    QTextLayout layout(line, nameMatch ? opt.font : contextFont());
    QList<QTextLayout::FormatRange> formats;
    if (highlight.y() > 0) {
        QTextLayout::FormatRange range;
        range.start = highlight.x();
        range.length = highlight.y();
        range.format.setBackground(highlightColor(isDark(opt.palette)));
        formats.append(range);
    }
    // Syntax colours go under the highlight and the line break marks.
    const QVariantList colors = index.data(SearchResultsModel::ColorsRole).toList();
    for (const QVariant& run : colors) {
        const QVariantList parts = run.toList();
        // A selected row leaves out syntax colours, so its text keeps the selection's text colour.
        if (parts.size() != 3 || selected)
            continue;
        QTextLayout::FormatRange range;
        range.start = parts[0].toInt();
        range.length = parts[1].toInt();
        range.format.setForeground(parts[2].value<QColor>());
        // Prepending reverses the order of the runs, which does not matter because the model
        // builds them without overlap.
        formats.prepend(range);
    }
    if (nameMatch) {
        QTextLayout::FormatRange label;
        label.start = 0;
        label.length = int(SearchResultContext::NameLabel.size());
        QColor dim = textColor;
        dim.setAlphaF(0.55f);
        label.format.setForeground(dim);
        formats.prepend(label);
    }
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) != SearchResultContext::LineBreakMark)
            continue;
        QTextLayout::FormatRange mark;
        mark.start = int(i);
        mark.length = 1;
        QColor dim = textColor;
        dim.setAlphaF(0.5f);
        mark.format.setForeground(dim);
        mark.format.setFont(QApplication::font());
        formats.append(mark);
    }
    layout.setFormats(formats);
    QTextOption textOption;
    textOption.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(textOption);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    // Without wrapping and at this width, the one line created here is meant to take the whole
    // text; the clip cuts off what does not fit.
    if (textLine.isValid())
        textLine.setLineWidth(1e6);
    layout.endLayout();
    painter->setPen(textColor);
    // Centres the line in the row; an invalid line counts as having no height.
    const qreal y = textRect.top() + (textRect.height() - (textLine.isValid() ? textLine.height() : 0)) / 2;
    layout.draw(painter, QPointF(textRect.left(), y));
    painter->restore();
}

} // namespace qv

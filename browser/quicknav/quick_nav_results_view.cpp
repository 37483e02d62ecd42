/*
 * Supplies the rows of the quick-navigation panel and draws them. setItems stores a ranked list
 * with the query it belongs to; the delegate reads both back from the model and works out the bold
 * and dimmed parts of a title anew at each paint. Rows are looked up through item, which answers
 * null outside the list, so its users test the result first. The table takes its row height from
 * the same function that the delegate's size hint uses.
 */
#include "browser/quicknav/quick_nav_results_view.h"

#include "browser/quicknav/quick_nav_ranking.h"
#include "controls/symbol_kind_image.h"
#include "controls/url_opening.h"

#include <QApplication>
#include <QHeaderView>
#include <QMimeData>
#include <QPainter>
#include <QTextLayout>

namespace qv {

namespace {

constexpr int Padding = 6;
constexpr int IconSize = 24;

// The formats hold positions in the full title, so they fit only text that is laid out
// unshortened. An empty query gives no bold parts.
QList<QTextLayout::FormatRange> titleFormats(
    const QuickNavSearchResult& result, const QString& query, const QColor& secondary)
{
    QList<QTextLayout::FormatRange> formats;
    if (!query.isEmpty()) {
        QList<Range> found;
        if (quickNavTitleRank(result, query, &found)) {
            for (const Range& range : std::as_const(found)) {
                QTextLayout::FormatRange format;
                format.start = int(range.location);
                format.length = int(range.length);
                format.format.setFontWeight(QFont::Bold);
                formats.append(format);
            }
        }
    }
    const qsizetype length = result.title.size();
    for (const QuickNavSearchResult::Span& span : result.titleInfoRanges) {
        // Clamping keeps a span inside the title: with 10 characters, a span at 8 of length 5
        // becomes 8 to 10, and one at 12 becomes empty and is skipped. The end is counted from the
        // unclamped location, so a span at -2 of length 5 covers 0 to 3.
        const qsizetype start = std::clamp<qsizetype>(span.location, 0, length);
        const qsizetype end = std::clamp<qsizetype>(span.location + span.length, start, length);
        if (end == start)
            continue;
        QTextLayout::FormatRange format;
        format.start = int(start);
        format.length = int(end - start);
        format.format.setForeground(secondary);
        formats.append(format);
    }
    return formats;
}

} // namespace

void QuickNavResultsModel::setItems(QList<QuickNavResultPtr> items, const QString& query)
{
    // The query changes within the same reset as the rows, because the delegate matches the titles
    // against it. A reset drops the view's selection, so the caller has to select a row again.
    beginResetModel();
    m_items = std::move(items);
    m_query = query;
    endResetModel();
}

QuickNavResultPtr QuickNavResultsModel::item(int row) const
{
    // Row -1 is a normal input: an invalid index has it, and so does a panel without a selection.
    return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr;
}

int QuickNavResultsModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: the rows belong to the invalid root index and have no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant QuickNavResultsModel::data(const QModelIndex& index, int role) const
{
    const QuickNavResultPtr result = item(index.row());
    if (!result)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return result->title;
    case Qt::ToolTipRole:
        return result->subtitle;
    default:
        return {};
    }
}

Qt::ItemFlags QuickNavResultsModel::flags(const QModelIndex& index) const
{
    Qt::ItemFlags flags = QAbstractListModel::flags(index);
    if (const QuickNavResultPtr result = item(index.row()); result && result->url.isLocalFile())
        flags |= Qt::ItemIsDragEnabled;
    return flags;
}

QStringList QuickNavResultsModel::mimeTypes() const
{
    return { QStringLiteral("text/uri-list") };
}

QMimeData* QuickNavResultsModel::mimeData(const QModelIndexList& indexes) const
{
    QList<QUrl> urls;
    for (const QModelIndex& index : indexes) {
        if (const QuickNavResultPtr result = item(index.row()); result && result->url.isLocalFile())
            urls.append(result->url);
    }
    // Without data the view starts no drag; otherwise the caller takes over the new object.
    if (urls.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

int QuickNavItemDelegate::rowHeight(const QFont& font)
{
    // Two lines of text or the icon, whichever is taller, plus the padding: a line spacing of 17
    // gives max(24, 34) + 12 = 46, one of 10 gives 24 + 12 = 36.
    return std::max(IconSize, 2 * QFontMetrics(font).lineSpacing()) + 2 * Padding;
}

QSize QuickNavItemDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return { 200, rowHeight(option.font) };
}

void QuickNavItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The title formats need the query, which no role offers, hence the concrete model. With a
    // proxy model in between the cast would fail and nothing would be drawn.
    const auto* model = qobject_cast<const QuickNavResultsModel*>(index.model());
    const QuickNavResultPtr result = model ? model->item(index.row()) : nullptr;
    if (!result)
        return;
    painter->save();
    const bool selected = option.state & QStyle::State_Selected;
    const QPalette& palette = option.palette;
    if (selected)
        painter->fillRect(option.rect, palette.color(QPalette::Active, QPalette::Highlight));
    const QColor text = palette.color(QPalette::Active, selected ? QPalette::HighlightedText : QPalette::Text);
    QColor secondary = text;
    secondary.setAlphaF(0.6);

    const QRect content = option.rect.adjusted(Padding, Padding, -Padding, -Padding);
    QIcon icon = result->image;
    if (icon.isNull() && result->url.isLocalFile())
        icon = BundledIcons::iconForFile(result->url.toLocalFile());
    if (icon.isNull()) {
        if (const auto kind = SymbolKindImage::imageForKind(QStringLiteral("searchresult")))
            icon = kind->icon();
    }
    if (!icon.isNull()) {
        const QRect iconRect(content.left(), content.top() + (content.height() - IconSize) / 2, IconSize, IconSize);
        icon.paint(painter, iconRect);
    }
    // The icon's column is reserved even when no icon was found, so titles line up: a row starting
    // at x = 0 has its text at 6 + 24 + 6 = 36.
    const int textLeft = content.left() + IconSize + Padding;
    const int width = std::max(0, content.right() - textLeft);
    const QFontMetrics metrics(option.font);

    // The title: laid out with its formats when it fits, else shortened in the middle.
    painter->setPen(text);
    painter->setFont(option.font);
    const QPoint titleAt(textLeft, content.top());
    // Shortening moves the characters, so the formats no longer fit and the other branch draws
    // plain text.
    if (metrics.horizontalAdvance(result->title) <= width) {
        QTextLayout layout(result->title, option.font);
        layout.setFormats(titleFormats(*result, model->query(), secondary));
        layout.beginLayout();
        QTextLine line = layout.createLine();
        line.setLineWidth(width);
        layout.endLayout();
        layout.draw(painter, titleAt);
    } else {
        painter->drawText(QRect(titleAt, QSize(width, metrics.lineSpacing())), Qt::AlignLeft | Qt::AlignTop,
            metrics.elidedText(result->title, Qt::ElideMiddle, width));
    }
    painter->setPen(secondary);
    painter->drawText(QRect(QPoint(textLeft, content.top() + metrics.lineSpacing()), QSize(width, metrics.lineSpacing())),
        Qt::AlignLeft | Qt::AlignTop, metrics.elidedText(result->subtitle, Qt::ElideMiddle, width));
    painter->restore();
}

QuickNavTableView::QuickNavTableView(QWidget* parent)
    : QTableView(parent)
{
    setFocusPolicy(Qt::NoFocus);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setShowGrid(false);
    horizontalHeader()->hide();
    horizontalHeader()->setStretchLastSection(true);
    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setDragEnabled(true);
    setDragDropMode(QAbstractItemView::DragOnly);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The view does not take ownership of a delegate; the parent does.
    setItemDelegate(new QuickNavItemDelegate(this));
    // The panel multiplies this section size by the number of visible rows to get its height, so
    // the rows must keep it.
    verticalHeader()->setDefaultSectionSize(QuickNavItemDelegate::rowHeight(font()));
}

} // namespace qv

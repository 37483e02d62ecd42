/*
 * Shows the symbols as a scrolling pop-up and narrows them as the user types. An entry is an index
 * into m_records, a row is a position among what is shown; m_filtered, when set, maps rows to
 * entries in ascending order. Typing changes m_query at once, a background thread matches titles
 * against it, and showFiltered installs the rows together with m_shownQuery on the GUI thread.
 * Each match carries the m_filterGeneration it started with, and its result is dropped once that
 * number has moved on.
 */
#include "editor/symbols/symbol_pop_up_list.h"

#include "controls/symbol_kind_image.h"
#include "foundation/fuzzy_matcher.h"
#include "platform/background_thread.h"
#include "platform/main_thread_task_queue.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QScrollBar>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>

namespace qv {

namespace {

constexpr int Margin = 6; // around the icon and after the title
constexpr int IconGap = 6; // between the icon column and the title
constexpr int MinimumWidth = 160;
constexpr int MaximumWidth = 640;
// Candidates the filter thread matches between two looks at its cancelled state.
constexpr int CancelCheckInterval = 1024;

bool isSeparatorRecord(const SymbolRecord& record)
{
    // Must agree with makeSymbolMenuItem, which turns the same title into a separator; otherwise a
    // drawn line could be chosen.
    return record.title == QLatin1String("-");
}

// One em space per level, as the menu's items were indented.
int indentationWidth(const SymbolMenuItem& item)
{
    return int(item.indentationLevel) * QFontMetrics(symbolMenuItemFont(item)).horizontalAdvance(QChar(0x2003));
}

} // namespace

// The rows in view: a scroll area whose bar counts rows, painting only the rows it shows.
class SymbolPopUpList::Rows : public QAbstractScrollArea {
public:
    explicit Rows(SymbolPopUpList& owner)
        : QAbstractScrollArea(&owner)
        , m_owner(owner)
    {
        setFrameShape(QFrame::NoFrame);
        // The rows take no focus, so key presses stay with the pop-up, whose keyPressEvent handles
        // them.
        setFocusPolicy(Qt::NoFocus);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        verticalScrollBar()->setFocusPolicy(Qt::NoFocus);
        // Without tracking, moves arrive only while a button is down and the highlight would not
        // follow the pointer.
        viewport()->setMouseTracking(true);
        viewport()->setAutoFillBackground(false);
    }

    int firstRow() const { return verticalScrollBar()->value(); }
    int rowAt(const QPoint& point) const
    {
        if (!viewport()->rect().contains(point))
            return -1;
        // With the bar at 30 and rows 20 high, y = 45 is row 32. The space below the last row
        // gives -1.
        const int row = firstRow() + point.y() / m_owner.rowHeight();
        return row < m_owner.shownCount() ? row : -1;
    }
    QRect rowRect(int row) const
    {
        const int height = m_owner.rowHeight();
        return QRect(0, (row - firstRow()) * height, viewport()->width(), height);
    }
    void updateRange()
    {
        // Counts whole rows: with 100 rows shown and 12 that fit, the bar runs from 0 to 88, which
        // puts the last row at the bottom.
        const int shown = std::max(1, viewport()->height() / m_owner.rowHeight());
        QScrollBar* bar = verticalScrollBar();
        bar->setRange(0, std::max(0, m_owner.shownCount() - shown));
        bar->setPageStep(shown);
        bar->setSingleStep(1);
        viewport()->update();
    }
    void ensureRowVisible(int row)
    {
        // Scrolls no further than needed: with 12 rows in view from 0, row 30 sets the bar to 19,
        // so rows 19 to 30 show.
        const int shown = std::max(1, viewport()->height() / m_owner.rowHeight());
        QScrollBar* bar = verticalScrollBar();
        if (row < bar->value())
            bar->setValue(row);
        else if (row >= bar->value() + shown)
            bar->setValue(row - shown + 1);
    }

protected:
    // Rows are placed from the bar's value when painted, so a scroll needs nothing but a repaint.
    void scrollContentsBy(int, int) override { viewport()->update(); }
    void resizeEvent(QResizeEvent* event) override
    {
        QAbstractScrollArea::resizeEvent(event);
        updateRange();
    }
    void mouseMoveEvent(QMouseEvent* event) override
    {
        // Over a separator, the placeholder or empty space the previous highlight stays.
        const int row = rowAt(event->position().toPoint());
        if (row >= 0 && row != m_owner.m_highlightedRow && m_owner.isChoosable(row))
            m_owner.highlightRow(row);
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return;
        const int row = rowAt(event->position().toPoint());
        if (row >= 0)
            m_owner.chooseRow(row);
    }
    void paintEvent(QPaintEvent* event) override
    {
        QPainter painter(viewport());
        const QPalette& colors = m_owner.palette();
        painter.fillRect(event->rect(), colors.window());
        const int height = m_owner.rowHeight();
        // The division drops a row that is cut off at the bottom; the extra 2 covers it, and the
        // minimum stops at the last row.
        const int last = std::min(m_owner.shownCount(), firstRow() + viewport()->height() / height + 2);
        for (int row = firstRow(); row < last; ++row) {
            const QRect rect = rowRect(row);
            if (rect.intersects(event->rect()))
                paintRow(painter, row, rect);
        }
    }

private:
    void paintRow(QPainter& painter, int row, const QRect& rect) const
    {
        const int entry = m_owner.entryAtShownRow(row);
        const SymbolMenuItem item = m_owner.itemAt(entry);
        const QPalette& colors = m_owner.palette();
        if (item.separator) {
            painter.setPen(colors.color(QPalette::Mid));
            painter.drawLine(rect.left() + Margin, rect.center().y(), rect.right() - Margin, rect.center().y());
            return;
        }
        // The placeholder is disabled and is drawn in the disabled colour, without a highlight.
        const bool highlighted = row == m_owner.m_highlightedRow && item.enabled;
        if (highlighted)
            painter.fillRect(rect, colors.highlight());
        const QColor color = !item.enabled ? colors.color(QPalette::Disabled, QPalette::WindowText)
            : highlighted                  ? colors.color(QPalette::HighlightedText)
            : item.gray                    ? colors.color(QPalette::PlaceholderText)
                                           : colors.color(QPalette::WindowText);
        const int iconSize = SymbolKindImage::Size;
        const QIcon icon = symbolMenuItemIcon(item);
        if (!icon.isNull())
            icon.paint(&painter, QRect(rect.left() + Margin, rect.top() + (rect.height() - iconSize) / 2, iconSize, iconSize));
        // The icon column is reserved even without an icon, so titles of one level line up; the
        // indentation moves the title and not the icon.
        const int left = rect.left() + Margin + iconSize + IconGap + indentationWidth(item);

        QList<QTextLayout::FormatRange> formats;
        // The ranges come from m_shownQuery, the query these rows were matched with, and not from
        // letters typed since.
        for (const Range& range : m_owner.matchedRanges(entry)) {
            QTextCharFormat bold;
            bold.setFontWeight(QFont::Bold);
            formats.append({ int(range.location), int(range.length), bold });
        }
        QTextLayout layout(item.title, symbolMenuItemFont(item));
        layout.setFormats(formats);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        painter.save();
        // The title is laid out as one line, so a long one is cut here, short of the right margin.
        painter.setClipRect(rect.adjusted(0, 0, -Margin, 0));
        painter.setPen(color);
        layout.draw(&painter, QPointF(left, rect.top() + (rect.height() - layout.boundingRect().height()) / 2));
        painter.restore();
    }

    SymbolPopUpList& m_owner;
};

SymbolPopUpList::SymbolPopUpList(QWidget* parent)
    : PopUpList(parent)
    , m_rows(new Rows(*this))
{
    setObjectName(QStringLiteral("symbolPopUpList"));
    setFrameStyle(QFrame::Box | QFrame::Plain);
    setFocusPolicy(Qt::StrongFocus);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_rows);
}

SymbolPopUpList::~SymbolPopUpList() = default;

void SymbolPopUpList::setSymbols(const std::optional<QList<SymbolRecord>>& records)
{
    // Read before anything is reset, because turning the row into an entry needs the old
    // m_filtered.
    const int highlighted = highlightedEntry();
    m_records = records;
    m_filter.reset();
    m_filtered.reset();
    m_shownQuery.clear();
    // With the filter gone, row and entry are the same number. The highlight stays at its index,
    // not at its symbol: index 7 is kept if the new list has a choosable row 7, and lost if it has
    // 5 rows.
    m_highlightedRow = highlighted >= 0 && highlighted < shownCount() && isChoosable(highlighted) ? highlighted : -1;
    // An open list takes the size of its new rows where it stands.
    if (isVisible())
        place(pos(), std::max(0, m_rows->firstRow()));
    m_rows->updateRange();
    // The rows shown were matched against the old records: the query is matched again.
    if (!m_query.isEmpty() && !isPlaceholder())
        startFilter(m_query);
}

int SymbolPopUpList::count() const
{
    // The placeholder counts as one entry, number 0.
    return isPlaceholder() ? 1 : int(m_records->size());
}

QString SymbolPopUpList::titleAt(int entry) const
{
    return entry >= 0 && entry < count() ? itemAt(entry).title : QString();
}

SymbolMenuItem SymbolPopUpList::itemAt(int entry) const
{
    // Null records mean that no build was installed yet, present ones that a build found nothing.
    // Past this test the entry is used unchecked, so callers must pass one below count().
    if (isPlaceholder())
        return SymbolMenuItem::placeholder(m_records ? NoSymbolsTitle : LoadingSymbolsTitle);
    return makeSymbolMenuItem((*m_records)[entry]);
}

int SymbolPopUpList::shownCount() const
{
    if (isPlaceholder())
        return 1;
    // A filtered list has at least one row, since showFiltered does not install an empty one.
    return m_filtered ? int(m_filtered->size()) : int(m_records->size());
}

int SymbolPopUpList::entryAtShownRow(int row) const
{
    if (isPlaceholder())
        return 0;
    // With m_filtered holding 2, 5 and 9, row 1 is entry 5.
    return m_filtered ? (*m_filtered)[std::size_t(row)] : row;
}

int SymbolPopUpList::highlightedEntry() const
{
    return m_highlightedRow >= 0 && m_highlightedRow < shownCount() ? entryAtShownRow(m_highlightedRow) : -1;
}

QList<Range> SymbolPopUpList::matchedRanges(int entry) const
{
    QList<Range> found;
    if (m_shownQuery.isEmpty() || isPlaceholder() || entry < 0 || entry >= count())
        return found;
    fuzzySearch((*m_records)[entry].title, m_shownQuery, nullptr, &found);
    return found;
}

QRect SymbolPopUpList::rowRectOfEntry(int entry) const
{
    int row = entry;
    if (m_filtered) {
        // The binary search relies on the filter appending entries in ascending order. In 2, 5, 9
        // entry 5 gives row 1, while entry 4 lands on 5 and has no rectangle.
        const auto found = std::lower_bound(m_filtered->begin(), m_filtered->end(), entry);
        if (found == m_filtered->end() || *found != entry)
            return {};
        row = int(found - m_filtered->begin());
    }
    // Only whole rows count as visible, so a row cut off at the bottom gives an empty rectangle.
    if (row < m_rows->firstRow() || row >= m_rows->firstRow() + visibleRowCount())
        return {};
    return m_rows->rowRect(row).translated(m_rows->viewport()->mapTo(this, QPoint(0, 0)));
}

int SymbolPopUpList::firstShownRow() const
{
    return m_rows->firstRow();
}

bool SymbolPopUpList::isChoosable(int row) const
{
    if (isPlaceholder() || row < 0 || row >= shownCount())
        return false;
    return !isSeparatorRecord((*m_records)[entryAtShownRow(row)]);
}

int SymbolPopUpList::rowHeight() const
{
    QFont font = menuItemDefaultFont();
    // Matched letters are drawn bold, so the bold font decides. All rows share this height, which
    // rowAt and rowRect need for their plain division and multiplication.
    font.setBold(true);
    return std::max(SymbolKindImage::Size + 4, QFontMetrics(font).height() + 6);
}

int SymbolPopUpList::visibleRowCount() const
{
    return std::max(1, m_rows->viewport()->height() / rowHeight());
}

void SymbolPopUpList::highlightRow(int row)
{
    // A row of -1 clears the highlight. The row is not tested here; callers pass one that may be
    // highlighted.
    m_highlightedRow = row;
    if (row >= 0)
        m_rows->ensureRowVisible(row);
    m_rows->viewport()->update();
}

// The start may lie just outside the list: -1 stands before the first row and shownCount() after
// the last, so one step lands on an end row.
void SymbolPopUpList::moveHighlight(int from, int step)
{
    const int shown = shownCount();
    if (shown == 0 || step == 0)
        return;
    // A page up of 12 from row 3 aims at row 0. If that is a separator, the first loop runs out
    // and the second tries rows 1 and 2, stopping short of row 3, so the highlight never turns
    // against the move.
    const int target = std::clamp(from + step, 0, shown - 1);
    const int direction = step > 0 ? 1 : -1;
    // The nearest choosable row in the direction of the move, else back from the target.
    for (int row = target; row >= 0 && row < shown; row += direction) {
        if (isChoosable(row)) {
            highlightRow(row);
            return;
        }
    }
    for (int row = target - direction; row >= 0 && row < shown && row != from; row -= direction) {
        if (isChoosable(row)) {
            highlightRow(row);
            return;
        }
    }
}

void SymbolPopUpList::chooseRow(int row)
{
    if (!isChoosable(row))
        return;
    // The entry is worked out before hiding, as handlers of closed(), which hideEvent emits, run
    // before chosen() is emitted and may change the rows.
    const int entry = entryAtShownRow(row);
    hide();
    Q_EMIT chosen(entry);
}

void SymbolPopUpList::chooseHighlighted()
{
    // m_filter stays set until showFiltered has run, so Return typed right after a letter waits
    // for the rows of the full query instead of choosing from the old ones.
    if (m_filter) {
        m_chooseWhenFiltered = true;
        return;
    }
    chooseRow(m_highlightedRow);
}

void SymbolPopUpList::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    switch (key) {
    case Qt::Key_Up:
        // Without a highlight, Up starts from below the list and reaches the last choosable row.
        moveHighlight(m_highlightedRow < 0 ? shownCount() : m_highlightedRow, -1);
        return;
    case Qt::Key_Down:
        moveHighlight(m_highlightedRow, 1);
        return;
    case Qt::Key_PageUp:
        moveHighlight(m_highlightedRow < 0 ? 0 : m_highlightedRow, -visibleRowCount());
        return;
    case Qt::Key_PageDown:
        moveHighlight(m_highlightedRow < 0 ? 0 : m_highlightedRow, visibleRowCount());
        return;
    case Qt::Key_Home:
        moveHighlight(-1, 1);
        return;
    case Qt::Key_End:
        moveHighlight(shownCount(), -1);
        return;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        chooseHighlighted();
        return;
    case Qt::Key_Escape:
        // The first Escape clears a query, the next one closes the list.
        if (m_query.isEmpty()) {
            hide();
            return;
        }
        m_query.clear();
        showAll();
        return;
    case Qt::Key_Backspace:
        if (m_query.isEmpty()) {
            QApplication::beep();
            return;
        }
        // The shorter query does not start with the shown one, so startFilter goes through all
        // records again and dropped rows can return.
        m_query.chop(1);
        if (m_query.isEmpty())
            showAll();
        else
            startFilter(m_query);
        return;
    default:
        break;
    }
    const QString text = event->text();
    // Alt is not excluded, so characters composed with it can be typed. One character of another
    // sort, such as a tab, sends the whole event to the base class.
    bool typed = !text.isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    for (const QChar c : text) {
        if (!(c.isLetterOrNumber() || c.isSymbol() || c.isPunct() || c == QLatin1Char(' ')))
            typed = false;
    }
    if (!typed) {
        PopUpList::keyPressEvent(event);
        return;
    }
    if (!isPlaceholder())
        typeIntoQuery(text);
    else
        QApplication::beep();
}

void SymbolPopUpList::typeIntoQuery(const QString& text)
{
    m_query += text;
    startFilter(m_query);
}

void SymbolPopUpList::startFilter(const QString& query)
{
    m_filter.reset();
    if (isPlaceholder())
        return;
    // A result already posted by an earlier run carries a lower number and is ignored when it
    // arrives.
    const quint64 generation = ++m_filterGeneration;
    // A longer query only keeps rows the shorter one kept.
    std::shared_ptr<const std::vector<int>> candidates
        = !m_shownQuery.isEmpty() && query.startsWith(m_shownQuery) ? m_filtered : nullptr;
    // QList shares its data until written, so this copy is cheap, and the thread keeps its own
    // records if setSymbols replaces the list's.
    const QList<SymbolRecord> records = *m_records;
    // Taken here because the widget's state may be read on the GUI thread only.
    const int preferred = highlightedEntry();
    const QPointer<SymbolPopUpList> guard(this);
    m_filter = std::make_unique<BackgroundThread>(QStringLiteral("Symbol filter"),
        [records, candidates, query, preferred, guard, generation] {
            auto rows = std::make_shared<std::vector<int>>();
            int best = -1;
            FuzzyRank bestRank = 0;
            const qsizetype count = candidates ? qsizetype(candidates->size()) : records.size();
            for (qsizetype i = 0; i < count; ++i) {
                if (i % CancelCheckInterval == 0 && isCurrentThreadCancelled())
                    return;
                const int entry = candidates ? (*candidates)[std::size_t(i)] : int(i);
                const SymbolRecord& record = records[entry];
                if (isSeparatorRecord(record))
                    continue;
                const FuzzyRank rank = fuzzySearch(record.title, query);
                if (rank == 0)
                    continue;
                // The first of equal ranks wins unless a later one was highlighted before. Entries
                // 2, 5 and 9 ranked 5, 8 and 8 make row 1 the best, or row 2 if entry 9 had the
                // highlight.
                if (rank > bestRank || (rank == bestRank && entry == preferred)) {
                    bestRank = rank;
                    // This is the row the entry is about to take in the filtered list, not the
                    // entry itself.
                    best = int(rows->size());
                }
                rows->push_back(entry);
            }
            // The guard is tested on the GUI thread, where the widget lives, so it cannot be
            // destroyed between the test and the call.
            MainThreadTaskQueue::post(MainThreadTaskQueue::Lane::Default, [guard, generation, query, rows, best] {
                if (guard && guard->m_filterGeneration == generation)
                    guard->showFiltered(query, rows, best);
            });
        });
}

void SymbolPopUpList::showFiltered(const QString& query, std::shared_ptr<const std::vector<int>> rows, int best)
{
    m_filter.reset();
    if (rows->empty()) {
        // The last character would leave nothing: it is dropped.
        QApplication::beep();
        // With "fo" shown and "foxy" matching nothing, "fox" is tried next; if that fails too, the
        // query is back at "fo" and the rows on screen already fit. A waiting Return is kept
        // through these retries.
        m_query.chop(1);
        if (m_query != m_shownQuery) {
            startFilter(m_query);
            return;
        }
    } else {
        m_filtered = std::move(rows);
        m_shownQuery = query;
        m_highlightedRow = best;
        // The bar needs the new row count first, since it would clamp the scroll to the
        // highlighted row to its old range.
        m_rows->updateRange();
        highlightRow(best);
    }
    if (m_chooseWhenFiltered) {
        // Cleared before choosing, so that one Return chooses at most once.
        m_chooseWhenFiltered = false;
        chooseRow(m_highlightedRow);
    }
}

void SymbolPopUpList::showAll()
{
    // Read while m_filtered still maps rows: row 1 of 2, 5, 9 is entry 5, which is row 5 once
    // everything shows.
    const int highlighted = highlightedEntry();
    m_filter.reset();
    // Keeps a result that is already posted from filtering the list again.
    ++m_filterGeneration;
    m_filtered.reset();
    m_shownQuery.clear();
    m_rows->updateRange();
    highlightRow(highlighted);
    if (m_chooseWhenFiltered) {
        m_chooseWhenFiltered = false;
        chooseRow(m_highlightedRow);
    }
}

void SymbolPopUpList::popUpAt(const QPoint& topLeft, int highlighted)
{
    m_filter.reset();
    ++m_filterGeneration;
    m_filtered.reset();
    m_query.clear();
    m_shownQuery.clear();
    m_chooseWhenFiltered = false;

    // All filtering was dropped above, so the entry passed in is also its row.
    m_highlightedRow = highlighted >= 0 && isChoosable(highlighted) ? highlighted : -1;
    const int first = place(topLeft, std::clamp(highlighted, 0, shownCount() - 1));
    show();
    // The bar's range follows from the height the rows have once shown, and setValue clamps to it,
    // so the scroll position comes last.
    m_rows->updateRange();
    m_rows->verticalScrollBar()->setValue(first);
    setFocus(Qt::PopupFocusReason);
}

int SymbolPopUpList::place(const QPoint& topLeft, int centred)
{
    const QScreen* screen = QGuiApplication::screenAt(topLeft);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    const int height = rowHeight();
    const int frame = 2 * frameWidth();
    const int shown = shownCount();
    // At most three quarters of the screen's height: 1000 available with a frame of 2 and rows of
    // 20 gives 748 / 20, so 37 rows.
    const int rows = std::clamp(shown, 1, std::max(1, (available.height() * 3 / 4 - frame) / height));
    // The centred row in the middle; only the rows that show are measured.
    const int first = std::clamp(centred - rows / 2, 0, std::max(0, shown - rows));
    int widest = 0;
    for (int row = first; row < first + rows && row < shown; ++row) {
        const SymbolMenuItem item = itemAt(entryAtShownRow(row));
        QFont font = symbolMenuItemFont(item);
        font.setBold(true); // matched letters are drawn bold
        widest = std::max(widest, QFontMetrics(font).horizontalAdvance(item.title) + indentationWidth(item));
    }
    // Room for the scroll bar is added only when some rows do not fit.
    const int bar = shown > rows ? m_rows->verticalScrollBar()->sizeHint().width() : 0;
    const int width = std::clamp(Margin + SymbolKindImage::Size + IconGap + widest + Margin + bar + frame,
        MinimumWidth, std::min(MaximumWidth, available.width()));
    // An open list does not become narrower: at 300 wide with 240 needed it stays at 300.
    resize(std::max(width, isVisible() ? this->width() : 0), rows * height + frame);
    // right() is the last pixel inside, hence the + 1: on a screen from 0 to 1919 a list 300 wide
    // starts at 1620 at most. The inner maximum keeps the left edge on screen when the list is
    // wider than the screen.
    move(std::clamp(topLeft.x(), available.left(), std::max(available.left(), available.right() + 1 - width)),
        std::clamp(topLeft.y(), available.top(), std::max(available.top(), available.bottom() + 1 - this->height())));
    return first;
}

void SymbolPopUpList::hideEvent(QHideEvent* event)
{
    PopUpList::hideEvent(event);
    // However the list gets hidden, a pending match and a waiting Return end with it, so nothing
    // is chosen from a closed list.
    m_filter.reset();
    ++m_filterGeneration;
    m_chooseWhenFiltered = false;
    Q_EMIT closed();
}

} // namespace qv

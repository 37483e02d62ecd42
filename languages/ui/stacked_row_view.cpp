/*
 * Shows a vertical, scrolling list of row widgets that a delegate supplies, and builds them
 * lazily. A reload makes the first row for real and fills the rest with placeholders of its
 * height, which are swapped for real rows once scrolling or resizing brings them into sight. One
 * list holds the widgets in row order, and a set of indices tells the loaded ones from the
 * placeholders, so both must change together when a row goes. Adding and deleting are put to the
 * delegate, which answers through a callback, possibly later.
 */
#include "languages/ui/stacked_row_view.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QLabel>
#include <QMenu>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

namespace {

// The strip below the list that holds the add button.
constexpr int AddStripHeight = 26;
constexpr int RowSpacing = 16;
constexpr int BorderInset = 20;
// The event filter finds a row's delete button again by this object name, among the row's direct
// children.
const char* const DeleteButtonName = "stackedRowDeleteButton";

} // namespace

StackedRowView::StackedRowView(QWidget* parent)
    : QWidget(parent)
{
    m_scrollArea = new QScrollArea(this);
    m_scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scrollArea->setFrameShape(QFrame::Box);
    // The content widget is sized by updateContentGeometry(), so the scroll area must not resize
    // it as well.
    m_scrollArea->setWidgetResizable(false);
    m_content = new QWidget;
    m_layout = new QVBoxLayout(m_content);
    m_layout->setSpacing(RowSpacing);
    m_layout->setContentsMargins(0, BorderInset, 0, BorderInset);
    m_layout->addStretch(1);
    m_scrollArea->setWidget(m_content);
    connect(m_scrollArea->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { ensureVisibleRowsLoaded(); });

    m_addButton = new QToolButton(this);
    m_addButton->setText(QStringLiteral("+"));
    m_addButton->setAutoRaise(true);
    m_addButton->setFixedSize(22, 22);
    connect(m_addButton, &QToolButton::clicked, this, [this] { addRow(); });
    updateAddButtonToolTip();

    m_emptyText = new QLabel(this);
    m_emptyText->setAlignment(Qt::AlignCenter);
    m_emptyText->setTextFormat(Qt::RichText);
    m_emptyText->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_emptyText->hide();
    resize(400, 300);
}

StackedRowView::~StackedRowView() = default;

void StackedRowView::setEditable(bool editable)
{
    m_editable = editable;
    m_addButton->setVisible(editable);
    // Lays out the list and the add strip again without a real event; the null pointer skips the
    // base class call. Rows already loaded keep their delete buttons as they are, because
    // placeRow() decides on those when a row goes in.
    resizeEvent(nullptr);
    numberOfRowsChanged();
}

void StackedRowView::setHorizontalMargin(double margin)
{
    m_horizontalMargin = margin;
    m_layout->setContentsMargins(int(margin), BorderInset, int(margin), BorderInset);
}

void StackedRowView::setNoun(const QString& noun)
{
    m_noun = noun;
    updateAddButtonToolTip();
    numberOfRowsChanged();
}

// Splits at spaces and raises the first letter of the words, so "build rule" gives "Build Rule".
// Doubled spaces yield empty words, which are skipped before word[0] is touched and come back in
// the join.
QString StackedRowView::capitalizedNoun() const
{
    QStringList words = (m_noun.isEmpty() ? QStringLiteral("item") : m_noun).split(QLatin1Char(' '));
    for (QString& word : words) {
        if (!word.isEmpty())
            word[0] = word[0].toUpper();
    }
    return words.join(QLatin1Char(' '));
}

void StackedRowView::updateAddButtonToolTip()
{
    const QString word = m_noun.isEmpty() ? QStringLiteral("item") : m_noun;
    // A leading "u" counts as a consonant: "item" gives "Add an item", "unit" gives "Add a unit".
    const bool vowel = QStringLiteral("aeio").contains(word.left(1).toLower());
    m_addButton->setToolTip(QStringLiteral("Add a%1 %2").arg(vowel ? QStringLiteral("n") : QString(), word));
}

void StackedRowView::resizeEvent(QResizeEvent* event)
{
    if (event)
        QWidget::resizeEvent(event);
    const int strip = m_editable ? AddStripHeight : 0;
    m_scrollArea->setGeometry(0, 0, width(), std::max(0, height() - strip));
    m_addButton->move(0, height() - 24);
    // isHidden() tells whether the text itself was hidden, even while the whole list is not on
    // screen yet. The text is placed by coordinates, so it has to be centred again for the new
    // size.
    if (!m_emptyText->isHidden())
        numberOfRowsChanged();
    scheduleVisibleRowsCheck();
}

void StackedRowView::reloadData()
{
    // Goes from the last row to the first so that the indices still to be visited stay valid. The
    // delegate hears of the loaded rows among them before it is asked for the new count.
    for (int row = int(m_rows.size()) - 1; row >= 0; --row)
        unloadRow(row);
    m_loadedRows.clear();
    m_rows.clear();
    // Keeps scroll bar changes during the rebuild from loading rows before the placeholders have
    // their final places.
    m_didCompleteInitialLayout = false;
    const int count = m_delegate ? std::max(0, m_delegate->numberOfRowsForStackedRowView(*this)) : 0;
    if (count > 0) {
        // The first row serves as the measure: with a size hint 80 high and a count of 50, 49
        // placeholders of 80 follow. Without a valid hint the height is -1 and becomes 0.
        loadRow(0);
        const QWidget* first = m_rows.value(0).view;
        const QSize size = first ? first->sizeHint() : QSize();
        for (int row = 1; row < count; ++row) {
            auto* placeholder = new QWidget;
            placeholder->setFixedHeight(std::max(0, size.height()));
            m_rows.append({ placeholder });
            m_layout->insertWidget(row, placeholder);
            placeholder->show();
        }
    }
    numberOfRowsChanged();
    scheduleVisibleRowsCheck();
}

void StackedRowView::scheduleVisibleRowsCheck()
{
    // Several requests before the event loop runs again, as during a resize, end in a single
    // check.
    if (m_checkScheduled)
        return;
    m_checkScheduled = true;
    // The layout's pass runs from the event loop; rows in sight load after it.
    QTimer::singleShot(0, this, [this] {
        m_checkScheduled = false;
        m_didCompleteInitialLayout = true;
        ensureVisibleRowsLoaded();
    });
}

void StackedRowView::updateContentGeometry() const
{
    // The rows' frames must be final before anything asks which of them are in sight.
    const QSize viewport = m_scrollArea->viewport()->size();
    // The content takes the viewport's width and at least its height. With a viewport 300 high and
    // rows needing 200 it becomes 300, and the stretch at the end takes up the rest.
    m_content->resize(viewport.width(), std::max(viewport.height(), m_layout->minimumSize().height()));
    m_layout->activate();
}

QList<int> StackedRowView::visibleRows() const
{
    updateContentGeometry();
    // The visible part in the content's coordinates: scrolled to 500 with a viewport 300 high, it
    // covers y from 500 to 799.
    const QRect visible(QPoint(0, m_scrollArea->verticalScrollBar()->value()), m_scrollArea->viewport()->size());
    QList<int> rows;
    for (int row = 0; row < m_rows.size(); ++row) {
        const QWidget* view = m_rows[row].view;
        if (view && view->geometry().intersects(visible))
            rows.append(row);
    }
    return rows;
}

void StackedRowView::ensureVisibleRowsLoaded()
{
    if (m_rows.isEmpty() || !m_didCompleteInitialLayout)
        return;
    if (m_loadedRows.isEmpty())
        loadRow(0);
    for (int row : visibleRows()) {
        // Asked again for each index because loading an earlier row calls the delegate, which may
        // have caused this one to load meanwhile.
        if (!m_loadedRows.contains(row))
            loadRow(row);
    }
}

void StackedRowView::loadRow(int row)
{
    // An index equal to the number of rows is accepted: placeRow() then appends a new row.
    if (!m_delegate || row < 0 || row > m_rows.size())
        return;
    // Marked before the delegate is called, so that a nested check or viewForRow() does not ask
    // for the same row a second time.
    m_loadedRows.insert(row);
    QWidget* view = m_delegate->viewForRow(*this, row);
    placeRow(row, view);
    m_delegate->didLoadRow(*this, row, view);
    numberOfRowsChanged();
}

void StackedRowView::placeRow(int row, QWidget* view)
{
    // Taken before the entry is overwritten, since the old widget still has to leave the layout
    // and be deleted.
    QWidget* placeholder = row < m_rows.size() ? m_rows[row].view.data() : nullptr;
    if (row < m_rows.size())
        m_rows[row].view = view;
    else
        m_rows.append({ view });
    // When the delegate gives no widget, the row keeps its entry with a null view. It still counts
    // as a row, and the code that walks the rows tests for null.
    if (!view) {
        if (placeholder) {
            m_layout->removeWidget(placeholder);
            delete placeholder;
        }
        return;
    }
    if (m_editable && !m_hidesDeleteButtons)
        addDeleteButton(view);
    if (placeholder) {
        // The placeholder's layout item is handed back to us.
        delete m_layout->replaceWidget(placeholder, view);
        delete placeholder;
    } else {
        // Before the stretch that keeps rows at the top.
        m_layout->insertWidget(m_layout->count() - 1, view);
    }
    view->show();
}

void StackedRowView::addDeleteButton(QWidget* rowView)
{
    auto* button = new QToolButton(rowView);
    button->setObjectName(QString::fromLatin1(DeleteButtonName));
    button->setText(QStringLiteral("\u00d7"));
    button->setAutoRaise(true);
    button->setToolTip(QStringLiteral("Delete"));
    // The row has no final size yet, so its hint stands in until the first resize event. The
    // minimum of 24 keeps the button's x from going negative.
    const QSize size = rowView->sizeHint().expandedTo(QSize(24, 24));
    const int y = m_centersDeleteButtons ? int(std::lround((size.height() - 20) * 0.5)) : 4;
    button->setGeometry(size.width() - 24, y, 20, 20);
    connect(button, &QToolButton::clicked, this, [this, button] { deleteRowOfView(button); });
    // Stored on the button so that later resizes keep the placement it was made with, even if the
    // list's setting changes. Centred in a row 60 high, y is (60 - 20) * 0.5 = 20; otherwise it is
    // 4.
    button->setProperty("centered", m_centersDeleteButtons);
    // Keeps to the top right as the row's width follows the list.
    rowView->installEventFilter(this);
    button->raise();
}

bool StackedRowView::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Resize) {
        // The cast relies on the filter being installed on row widgets, as addDeleteButton() does.
        auto* rowView = static_cast<QWidget*>(watched);
        if (auto* button
            = rowView->findChild<QToolButton*>(QString::fromLatin1(DeleteButtonName), Qt::FindDirectChildrenOnly)) {
            const int y = button->property("centered").toBool() ? int(std::lround((rowView->height() - 20) * 0.5)) : 4;
            button->move(rowView->width() - 24, y);
        }
    }
    return QWidget::eventFilter(watched, event);
}

void StackedRowView::unloadRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return;
    QWidget* view = m_rows[row].view;
    // Read before the indices shift. A placeholder was never announced to the delegate, so its
    // removal is not reported either.
    const bool loaded = m_loadedRows.contains(row);
    m_rows.removeAt(row);
    if (view) {
        m_layout->removeWidget(view);
        view->hide();
    }
    if (loaded && m_delegate)
        m_delegate->didUnloadRow(*this, row, view);
    // A row may go from its own delete button, which is still sending its signal.
    if (view)
        view->deleteLater();
    // Rows below the removed one move up by one: with 0, 2 and 5 loaded, removing 2 leaves 0 and
    // 4.
    QSet<int> shifted;
    for (int loadedRow : std::as_const(m_loadedRows)) {
        if (loadedRow != row)
            shifted.insert(loadedRow > row ? loadedRow - 1 : loadedRow);
    }
    m_loadedRows = shifted;
    numberOfRowsChanged();
}

// Loads the row if it is still a placeholder, so a caller gets the delegate's widget even for a
// row out of sight.
QWidget* StackedRowView::viewForRow(int row)
{
    if (row < 0 || row >= m_rows.size())
        return nullptr;
    if (!m_loadedRows.contains(row))
        loadRow(row);
    return m_rows[row].view;
}

// Accepts the row widget itself or anything nested in it, which is how a delete button leads to
// its row. Gives -1 for null or a widget outside the rows.
int StackedRowView::rowContainingView(const QWidget* view) const
{
    for (int row = 0; view && row < m_rows.size(); ++row) {
        const QWidget* rowView = m_rows[row].view;
        if (rowView && (rowView == view || rowView->isAncestorOf(view)))
            return row;
    }
    return -1;
}

void StackedRowView::scrollToRow(int row)
{
    const QWidget* view = row >= 0 && row < m_rows.size() ? m_rows[row].view.data() : nullptr;
    // Brings the scroll range up to date first; otherwise the bar would clamp the position to the
    // old range and a row just added could stay out of reach. An unknown row scrolls to the top.
    updateContentGeometry();
    m_scrollArea->verticalScrollBar()->setValue(view ? view->geometry().top() : 0);
}

void StackedRowView::addRow()
{
    if (!m_delegate)
        return;
    // The delegate may keep the callback and answer after the list is gone, hence the guarded
    // pointer.
    QPointer<StackedRowView> self(this);
    m_delegate->shouldAddRow(*this, [self](bool add, std::function<void(int, QWidget*)> configure) {
        if (!self || !add)
            return;
        const int row = self->numberOfRows();
        self->loadRow(row);
        if (configure)
            configure(row, self->m_rows.value(row).view);
        // Scrolls from the event loop, after configure has had its chance to change the row's
        // height.
        QTimer::singleShot(0, self, [self, row] {
            if (self)
                self->scrollToRow(row);
        });
    });
}

void StackedRowView::deleteRowOfView(const QWidget* sender)
{
    deleteRow(rowContainingView(sender));
}

void StackedRowView::deleteRow(int row)
{
    // A row that cannot be told is never guessed: nothing is deleted.
    if (m_rows.isEmpty() || row < 0 || row >= m_rows.size()) {
        QApplication::beep();
        return;
    }
    QPointer<StackedRowView> self(this);
    // The widget is remembered, not the index. If row 3 is to go and row 1 disappears while the
    // user is being asked, the widget is found at 2 and that row is removed. If a reload has
    // replaced it, the lookup gives -1.
    QPointer<QWidget> view = m_rows[row].view.data();
    const auto handler = [self, view](bool remove) {
        if (!self || !remove)
            return;
        // The list may have changed while the delegate asked the user.
        const int current = view ? self->rowContainingView(view) : -1;
        if (current < 0) {
            QApplication::beep();
            return;
        }
        self->unloadRow(current);
    };
    if (m_delegate)
        m_delegate->shouldDeleteRow(*this, row, handler);
    else
        handler(true);
}

void StackedRowView::numberOfRowsChanged()
{
    if (!m_rows.isEmpty()) {
        m_emptyText->hide();
        return;
    }
    // The text grows with the list: a width of 400 gives 16.4, rounded to 16, and the second line
    // gets 12.8, rounded to 13.
    const int size = int(std::lround(width() * 0.016 + 10));
    QString text
        = QStringLiteral("<div style=\"font-size:%1px\">No %2s</div>").arg(size).arg(capitalizedNoun().toHtmlEscaped());
    if (m_editable)
        text += QStringLiteral("<div style=\"font-size:%1px\">Click + to add</div>").arg(std::lround(size * 0.8));
    m_emptyText->setText(text);
    QPalette palette = m_emptyText->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::PlaceholderText));
    m_emptyText->setPalette(palette);
    m_emptyText->adjustSize();
    const QRect area = m_scrollArea->geometry();
    m_emptyText->move(
        area.center().x() - m_emptyText->width() / 2, area.center().y() - m_emptyText->height() / 2 - size);
    m_emptyText->show();
    m_emptyText->raise();
}

// The caller owns the returned menu. Null comes back when the list is not editable or has no rows
// to act on.
QMenu* StackedRowView::menuForPosition(const QPoint& position)
{
    if (!m_editable || m_rows.isEmpty())
        return nullptr;
    // The row under the point, else the nearest one.
    int found = -1;
    double best = 1e15;
    for (int row = 0; row < m_rows.size(); ++row) {
        const QWidget* view = m_rows[row].view;
        if (!view)
            continue;
        const int y = view->mapFrom(this, position).y();
        if (y >= 0 && y < view->height()) {
            found = row;
            break;
        }
        // Measures to the nearer edge. In the gap of 16 between two rows, a point 12 below the
        // upper one is 4 above the lower one, so the lower one is chosen; a tie stays with the
        // upper.
        const double distance = std::min(std::abs(y), std::abs(y - view->height()));
        if (distance < best) {
            best = distance;
            found = row;
        }
    }
    if (found < 0)
        return nullptr;
    auto* menu = new QMenu;
    const QString noun = m_noun.isEmpty() ? QString() : QLatin1Char(' ') + capitalizedNoun();
    if (m_delegate && m_delegate->canExchangeRows()) {
        // The delegate exchanges the rows in its own data; the list then rebuilds itself from that
        // instead of moving widgets.
        const auto exchange = [this](int row, int other) {
            m_delegate->shouldExchangeRows(*this, row, other);
            reloadData();
        };
        if (found > 0) {
            connect(menu->addAction(QStringLiteral("Move%1 Up").arg(noun)), &QAction::triggered, this,
                [exchange, found] { exchange(found, found - 1); });
        }
        if (found < m_rows.size() - 1) {
            connect(menu->addAction(QStringLiteral("Move%1 Down").arg(noun)), &QAction::triggered, this,
                [exchange, found] { exchange(found, found + 1); });
        }
    }
    connect(menu->addAction(QStringLiteral("Delete%1").arg(noun)), &QAction::triggered, this,
        [this, found] { deleteRow(found); });
    return menu;
}

void StackedRowView::contextMenuEvent(QContextMenuEvent* event)
{
    // exec() returns after the chosen action has been triggered, so the menu can be deleted at the
    // end of this scope.
    std::unique_ptr<QMenu> menu(menuForPosition(event->pos()));
    if (menu)
        menu->exec(event->globalPos());
}

} // namespace qv

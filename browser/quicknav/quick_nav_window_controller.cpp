/*
 * Runs a floating search panel: a change of the field becomes a query to the engine, the answers
 * are ranked on a worker thread, and the list appears with its first row selected. Data goes from
 * search through update to showRanked, and each accepted update takes a new number from
 * m_latestRanking, so that an overtaken ranking is dropped. Widgets are touched on the main thread
 * only. m_lastSearch holds the text last sent; dismiss clears it so that the next present searches
 * again, while losing the activation keeps it. A chosen result opens after the panel has hidden
 * and the focus has had time to move.
 */
#include "browser/quicknav/quick_nav_window_controller.h"

#include "browser/quicknav/quick_nav_results_view.h"
#include "platform/file_manager.h"
#include "platform/log.h"

#include <QApplication>
#include <QClipboard>
#include <QEventLoop>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QScrollBar>
#include <QStackedWidget>
#include <QMetaObject>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

namespace qv {

namespace {

constexpr int PanelWidth = 600;
constexpr int Margin = 8;
// Together the longest wait for a first result: 5 steps of 100 ms make 500 ms.
constexpr int ChooseWaitSteps = 5;
constexpr int ChooseWaitStepMs = 100;
constexpr int FocusSettleMs = 500;

// Returning a reference lets the test hook replace the one static object; while that is empty,
// now() reads the real time.
std::function<QDateTime()>& clock()
{
    static std::function<QDateTime()> clock;
    return clock;
}

QDateTime now()
{
    return clock() ? clock()() : QDateTime::currentDateTimeUtc();
}

// The rectangle the panel was last centred on; the same for every panel of the process.
QRect& referenceFrameOfLastPresentation()
{
    static QRect frame;
    return frame;
}

} // namespace

void QuickNavWindowController::setClockForTesting(std::function<QDateTime()> testClock)
{
    clock() = std::move(testClock);
}

QuickNavWindowController::QuickNavWindowController(SearchManager& engine, QWidget* parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint)
    , m_engine(engine)
    , m_scoringPool(std::make_unique<QThreadPool>())
    , m_rankingPool(std::make_unique<QThreadPool>())
    , m_latestRanking(std::make_shared<std::atomic<quint64>>(0))
{
    // With one thread, rankings run one after another, and a queued one can see that it was
    // overtaken before it does any work. Scoring has a separate pool, because a running ranking
    // occupies this thread.
    m_rankingPool->setMaxThreadCount(1);
    setObjectName(QStringLiteral("QuickNavWindow"));
    setWindowTitle(tr("Open Quickly"));
    m_searchField = new QLineEdit(this);
    m_searchField->setObjectName(QStringLiteral("QuickNavSearchField"));
    m_searchField->setPlaceholderText(tr("Open Quickly"));
    m_searchField->setClearButtonEnabled(true);
    if (const QIcon magnifier = QIcon::fromTheme(QStringLiteral("edit-find")); !magnifier.isNull())
        m_searchField->addAction(magnifier, QLineEdit::LeadingPosition);
    m_searchField->setMinimumWidth(PanelWidth - 2 * Margin);
    // The focus stays in the field, so the keys that steer the list are picked out of its events
    // in eventFilter.
    m_searchField->installEventFilter(this);
    QFont large = m_searchField->font();
    large.setPointSizeF(large.pointSizeF() * 1.4);
    m_searchField->setFont(large);

    m_tableView = new QuickNavTableView(this);
    m_model = new QuickNavResultsModel(m_tableView);
    m_tableView->setModel(m_model);
    m_noResultsLabel = new QLabel(tr("No Results"), this);
    m_noResultsLabel->setAlignment(Qt::AlignCenter);
    m_noResultsLabel->setEnabled(false);
    m_resultsArea = new QStackedWidget(this);
    m_resultsArea->addWidget(m_tableView);
    m_resultsArea->addWidget(m_noResultsLabel);
    m_resultsArea->setFixedHeight(0);
    m_resultsArea->hide();

    m_loader = new QProgressBar(this);
    // An empty range turns the bar into a busy indicator without a percentage.
    m_loader->setRange(0, 0);
    m_loader->setTextVisible(false);
    m_loader->setFixedHeight(4);
    m_loader->hide();

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(Margin, Margin, Margin, Margin);
    layout->setSpacing(Margin);
    // The window follows the layout's size hint, so layoutResults resizes the whole panel by
    // changing the fixed height of the results area.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(m_searchField);
    layout->addWidget(m_resultsArea);
    layout->addWidget(m_loader);

    connect(m_searchField, &QLineEdit::textChanged, this, [this] { search(); });
    connect(m_tableView, &QWidget::customContextMenuRequested, this, &QuickNavWindowController::showContextMenu);
}

QuickNavWindowController::~QuickNavWindowController()
{
    // A ranking still running uses the scoring pool; what it posts back is dropped with this object.
    m_latestRanking->store(0);
    // Job numbers start at 1, so the 0 stored above matches none and queued rankings return at
    // their first check. The wait is needed because the worker holds a plain pointer to this
    // panel.
    m_rankingPool->waitForDone();
}

const QList<QuickNavResultPtr>& QuickNavWindowController::items() const
{
    return m_model->items();
}

int QuickNavWindowController::resultsHeight() const
{
    return m_resultsArea->isVisible() ? m_resultsArea->height() : 0;
}

int QuickNavWindowController::selectedRow() const
{
    const QModelIndexList rows = m_tableView->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

void QuickNavWindowController::toggle()
{
    // A panel that is visible but not active is brought to the front instead of closed.
    if (isVisible() && isActiveWindow())
        dismiss();
    else
        present();
}

QRect QuickNavWindowController::referenceFrame() const
{
    // The pointer turns null when that window is destroyed; the screen then takes its place.
    if (m_previousWindow)
        return m_previousWindow->frameGeometry();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return screen->availableGeometry();
    return {};
}

void QuickNavWindowController::present()
{
    // Has to come before any search below, including the one that clearing the field starts,
    // because it settles which providers take part.
    m_engine.noteWillOpenSearchWindow();
    const QDateTime presented = now();
    // Counted from the last opening, not the last closing: at 300 seconds the text stays, at 301
    // it goes.
    if (m_lastPresentDate && m_lastPresentDate->secsTo(presented) > KeepTextSeconds)
        m_searchField->clear();
    m_lastPresentDate = presented;

    QWidget* active = QApplication::activeWindow();
    if (active && active != this)
        m_previousWindow = active;
    adjustSize();
    const QRect reference = referenceFrame();
    if (reference != referenceFrameOfLastPresentation()) {
        // Centred, raised by a tenth of the reference's height; otherwise the panel stays where the
        // user put it.
        const QSize size = frameGeometry().size();
        // For a reference of 1000 by 800 at the origin and a panel of 600 by 50, x is 400 * 0.5 =
        // 200 and y is 375 - 80 = 295.
        move(QPoint(reference.x() + int((reference.width() - size.width()) * 0.5),
            reference.y() + int((reference.height() - size.height()) * 0.5 - reference.height() * 0.1)));
        referenceFrameOfLastPresentation() = reference;
    }
    show();
    raise();
    activateWindow();
    m_searchField->setFocus(Qt::OtherFocusReason);
    m_searchField->selectAll();
    // Does nothing when this text was already searched and the panel not dismissed since; the list
    // then stays as it was.
    search();
}

void QuickNavWindowController::dismiss()
{
    // Has to be read before hide(), which takes the activation away.
    const bool wasActive = isActiveWindow();
    hide();
    // The window the panel came from gets the keys back.
    if (wasActive && m_previousWindow && m_previousWindow->isVisible())
        m_previousWindow->activateWindow();
    m_engine.cancel();
    // The generation for this text has just been cancelled, so the text must count as unsearched.
    m_lastSearch.reset();
    m_loader->hide();
}

bool QuickNavWindowController::isPendingSearch() const
{
    return !m_lastSearch || *m_lastSearch != m_searchField->text();
}

void QuickNavWindowController::search()
{
    if (!isPendingSearch())
        return;
    const QString text = m_searchField->text();
    // All of this is set before the call, because the engine answers an empty text within
    // generateWithQuery; resetting m_finishedUpdate afterwards would undo that answer.
    m_lastSearch = text;
    m_lastSearchStartDate = now();
    m_finishedUpdate = false;
    // The engine holds on to the callback, so it must not assume that the panel still exists.
    const QPointer<QuickNavWindowController> self(this);
    m_engine.generateWithQuery(text, [self, text](const QList<QuickNavResultPtr>& results, bool finished) {
        if (self)
            self->update(results, finished, text);
    });
}

QList<QuickNavResultPtr> QuickNavWindowController::filteredItems(
    const QList<QuickNavResultPtr>& results, const QString& query) const
{
    // Ranks on the calling thread with the current history, apart from the numbered rankings of
    // update().
    return rankQuickNavResults(results, query, m_history, m_scoringPool.get());
}

void QuickNavWindowController::update(const QList<QuickNavResultPtr>& results, bool finished, const QString& text)
{
    // An answer for text no longer in the field is dropped before it takes a number, so it cannot
    // overtake a valid ranking.
    if (text != m_searchField->text())
        return;
    // Ranking takes time in proportion to the results (a project of 100,000 files): it runs on a thread of
    // its own, and only the latest update's ranking is listed; one overtaken before it starts is skipped.
    // The destructor waits for the thread, and a call posted to this object goes with it.
    const quint64 job = ++*m_latestRanking;
    // There is nothing to rank, so the list is emptied at once; the new number still makes a
    // running ranking of earlier results obsolete.
    if (results.isEmpty()) {
        showRanked(job, {}, 0, finished, text);
        return;
    }
    // The history is copied here, on the main thread, so the worker does not read m_history while
    // a choice is being recorded.
    m_rankingPool->start([owner = this, latest = m_latestRanking, job, results, finished, text, history = m_history,
                             pool = m_scoringPool.get()] {
        if (latest->load() != job)
            return;
        QList<QuickNavResultPtr> ranked = rankQuickNavResults(results, text, history, pool);
        if (latest->load() != job)
            return;
        // The list goes back as a queued call, and showRanked tests the number once more, since
        // another update may come in before the call runs.
        QMetaObject::invokeMethod(
            owner,
            [owner, job, ranked = std::move(ranked), finished, text, count = results.size()] {
                owner->showRanked(job, ranked, count, finished, text);
            },
            Qt::QueuedConnection);
    });
}

void QuickNavWindowController::showRanked(
    quint64 job, const QList<QuickNavResultPtr>& ranked, qsizetype resultCount, bool finished, const QString& text)
{
    if (job != m_latestRanking->load())
        return;
    // Noted even when the text has changed; otherwise selectResult would go on waiting for a
    // ranking that has already arrived.
    m_shownRanking = job;
    if (text != m_searchField->text())
        return;
    // Counts the results before ranking. An unfinished search with 5 results after 200 ms shows no
    // loader; with none after 200 ms, or with 5 after 1200 ms, it does.
    const bool showLoader = !(finished || (resultCount > 0 && m_lastSearchStartDate.msecsTo(now()) < 1000));
    m_model->setItems(ranked, text);
    m_finishedUpdate = finished;
    // An empty list means "no results" only once the generation is over, and an empty field is not
    // a search.
    const bool noResults = finished && m_model->items().isEmpty() && !text.isEmpty();
    m_resultsArea->setCurrentWidget(noResults ? static_cast<QWidget*>(m_noResultsLabel) : m_tableView);
    layoutResults(showLoader);
    if (!m_model->items().isEmpty()) {
        m_tableView->scrollToTop();
        selectRow(0);
    }
}

void QuickNavWindowController::layoutResults(bool showLoader)
{
    const qsizetype count = m_model->items().size();
    int height = 0;
    if (m_resultsArea->currentWidget() == m_noResultsLabel) {
        height = m_noResultsLabel->sizeHint().height() + 10;
    } else if (count > 0) {
        // The table's frame is its top and bottom inset; past four rows the bottom one is left out so
        // that the cut row shows there is more.
        const int inset = m_tableView->frameWidth();
        // With a frame of 1 and rows of 46, three rows take 1 + 1 + 138 = 140 and six take 1 + 0 +
        // 184 = 185.
        height = inset + (count <= MaxVisibleRows ? inset : 0)
            + int(std::min<qsizetype>(count, MaxVisibleRows)) * m_tableView->verticalHeader()->defaultSectionSize();
    }
    m_resultsArea->setFixedHeight(height);
    m_resultsArea->setVisible(height > 0);
    m_loader->setVisible(showLoader);
}

void QuickNavWindowController::selectRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        return;
    const QModelIndex index = m_model->index(row);
    // Moves the current index and the selection together; selectedRow() counts only fully selected
    // rows.
    m_tableView->selectionModel()->setCurrentIndex(
        index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    m_tableView->scrollTo(index);
}

bool QuickNavWindowController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_searchField || event->type() != QEvent::KeyPress)
        return QWidget::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    // Combinations with Shift, Control and the like stay with the field. The keypad flag is
    // tolerated, as the keypad's Enter carries it.
    if (key->modifiers() & ~(Qt::KeypadModifier))
        return false;
    const int count = m_model->rowCount();
    const int selected = selectedRow();
    switch (key->key()) {
    case Qt::Key_Down:
        if (count > 0) {
            // Without a selection the first row is treated as selected, so Down goes to row 1.
            // With 3 rows, Down on row 2 wraps to 0; with a single row, 1 is past the end and
            // gives 0 as well.
            int next = selected < 0 ? 1 : selected + 1;
            selectRow(next >= count ? 0 : next);
        }
        return true;
    case Qt::Key_Up:
        if (count > 0)
            selectRow(selected <= 0 ? count - 1 : selected - 1);
        return true;
    case Qt::Key_Escape:
        dismiss();
        return true;
    // Taken here before Qt can use Tab to move the focus.
    case Qt::Key_Tab:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        selectResult();
        return true;
    default:
        return false;
    }
}

void QuickNavWindowController::selectResult()
{
    if (isPendingSearch())
        search();
    // Return typed right after the text: give the generators a moment to deliver a first result.
    const auto awaited = [this] { return m_engine.isGenerating() || m_shownRanking != m_latestRanking->load(); };
    // Each pass runs a nested event loop, because results reach the list through timers and queued
    // calls on this same thread. A pass ends after 100 ms, or earlier when the 10 ms tick finds a
    // selection or nothing left to wait for.
    for (int step = 0; step < ChooseWaitSteps && selectedRow() < 0 && awaited(); ++step) {
        QEventLoop loop;
        QTimer tick;
        connect(&tick, &QTimer::timeout, &loop, [&] {
            if (selectedRow() >= 0 || !awaited())
                loop.quit();
        });
        tick.start(10);
        QTimer::singleShot(ChooseWaitStepMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Without a selection the row is -1, item() answers null and the panel stays open.
    const QuickNavResultPtr result = m_model->item(selectedRow());
    if (result)
        openSearchResult(*result);
}

void QuickNavWindowController::openSearchResult(const QuickNavSearchResult& result)
{
    m_history.record(quickNavSelectionKey(result), now());
    // The timer below fires after this method has returned, so it needs a copy of its own.
    const QuickNavSearchResult chosen = result;
    {
        // An unblocked clear would start a search for the empty text just before the panel closes.
        const QSignalBlocker blocker(m_searchField);
        m_searchField->clear();
    }
    m_model->setItems({}, {});
    layoutResults(false);
    dismiss();
    // Commands act on the focused editor: open once the focus is back in the window the panel came
    // from (at most half a second).
    auto* wait = new QTimer(this);
    auto waited = std::make_shared<int>(0);
    connect(wait, &QTimer::timeout, this, [this, wait, waited, chosen] {
        // Opens at the first tick that finds the focus outside the panel or nowhere; after 50
        // ticks of 10 ms it opens in any case.
        QWidget* focus = QApplication::focusWidget();
        *waited += wait->interval();
        if (focus && focus->window() == this && *waited < FocusSettleMs)
            return;
        wait->stop();
        // The timer is inside its own signal here, so it can only be deleted later. As a child of
        // the panel it goes with it, and the result then stays unopened.
        wait->deleteLater();
        openChosen(chosen);
    });
    wait->start(10);
}

void QuickNavWindowController::openChosen(const QuickNavSearchResult& result)
{
    // A block takes precedence, and the URL is then ignored.
    if (result.block) {
        result.block();
        return;
    }
    if (!result.url.isValid())
        return;
    if (result.url.isLocalFile()) {
        // Files open in the editor, folders in the browser; never with the desktop's handler, which
        // could run them.
        if (m_fileOpener)
            m_fileOpener(result.url.toLocalFile());
        return;
    }
    const QString scheme = result.url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("quorvel")) {
        if (m_urlOpener)
            m_urlOpener(result.url);
        return;
    }
    qCWarning(QuorvelLog).noquote() << "Quick navigation does not open links of the scheme" << scheme;
}

void QuickNavWindowController::showContextMenu(const QPoint& at)
{
    // The position is in the viewport's coordinates, as a scroll area reports it and indexAt()
    // expects it.
    const QModelIndex index = m_tableView->indexAt(at);
    const QuickNavResultPtr result = index.isValid() ? m_model->item(index.row()) : nullptr;
    if (!result || !result->url.isValid())
        return;
    QMenu menu(this);
    // The action holds the shared result, not its row: the menu runs an event loop in which an
    // update may replace the list.
    menu.addAction(tr("Open"), this, [this, result] { openSearchResult(*result); });
    // For a link this is just the path part of the URL, without scheme and host.
    const QString path = result->url.isLocalFile() ? result->url.toLocalFile() : result->url.path();
    menu.addAction(tr("Copy Path"), this, [path] { QApplication::clipboard()->setText(path); });
    if (result->url.isLocalFile()) {
        menu.addAction(tr("Show in File Manager"), this, [path] {
            if (!revealInFileManager(path))
                QApplication::beep();
        });
    }
    menu.exec(m_tableView->viewport()->mapToGlobal(at));
}

void QuickNavWindowController::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // hide() can change the activation again, and the flag keeps that from entering twice. A
    // dismissed panel is already invisible and stops here too.
    if (event->type() != QEvent::ActivationChange || isActiveWindow() || !isVisible() || m_resigningKey)
        return;
    // Leaving the panel hides it but keeps the search: showing it again shows the same results.
    m_resigningKey = true;
    hide();
    // Unlike dismiss(), this neither cancels the generation nor clears m_lastSearch; it drops just
    // the results of providers with the matching option.
    m_engine.invalidateSearchProvidersBetweenSearches();
    m_resigningKey = false;
}

void QuickNavWindowController::mousePressEvent(QMouseEvent* event)
{
    // The window has no title bar, so it is dragged by its free area: the pointer's distance from
    // the corner is kept, and mouseMoveEvent restores it.
    if (event->button() == Qt::LeftButton)
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    QWidget::mousePressEvent(event);
}

void QuickNavWindowController::mouseMoveEvent(QMouseEvent* event)
{
    if (event->buttons() & Qt::LeftButton)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void QuickNavWindowController::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::Mid));
    // One pixel less each way, because drawRect puts its right and bottom edges at x + width and y
    // + height, which would lie outside the window.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace qv

/*
 * Shows the completion candidates beside the text, with a description pane, a spinner row and the
 * keys and clicks that drive them. A list comes in through completeWithArray, which measures,
 * places, fills and selects; the selection then leads through selectionDidChange to
 * setDescription, which may grow, widen or turn the frame over. While a list is being set up,
 * frame changes collect in m_pendingFrame and reach the window later. Rows are read from the
 * controller on demand, after sorting just far enough, and m_count bounds them. Closing either
 * hides the panel directly or goes through the controller's mode.
 */
#include "completion/panel/completion_panel_window.h"

#include "completion/controller/completion_controller.h"
#include "completion/description/attributed_description.h"
#include "completion/description/simple_html.h"
#include "platform/text/attributed_string.h"
#include "completion/panel/completion_cell_view.h"
#include "completion/panel/completion_panel_layout.h"
#include "completion/panel/completion_table_view.h"
#include "controls/symbol_kind_image.h"
#include "foundation/color_extensions.h"
#include "foundation/string_lines.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"

#include <QApplication>
#include <QClipboard>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPropertyAnimation>
#include <QScreen>
#include <QScrollBar>
#include <QStringListModel>
#include <QStyleOptionViewItem>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFrame>
#include <QTextLayout>
#include <QWindow>

#include <cmath>
#include <iterator>

namespace qv {

// The small spinner along the bottom while candidates are still coming.
class CompletionSpinner : public QWidget {
public:
    // The timer moves the arc 30 degrees every 80 ms, so a full turn takes 12 steps, or 960 ms.
    // Mouse events pass through to whatever lies beneath.
    explicit CompletionSpinner(QWidget* parent)
        : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        m_timer.setInterval(80);
        QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
            m_angle = (m_angle + 30) % 360;
            update();
        });
    }
    void start() { m_timer.start(); }
    void stop() { m_timer.stop(); }
    QColor color = Qt::gray;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPen pen(color, std::max(1.5, width() / 8.0));
        pen.setCapStyle(Qt::RoundCap);
        painter.setPen(pen);
        // Insetting by the whole pen width keeps the round stroke inside the widget, where it
        // would otherwise be clipped.
        const double inset = pen.widthF();
        // Qt counts arc angles in sixteenths of a degree and counterclockwise, so the negated
        // start turns the three-quarter arc clockwise.
        painter.drawArc(QRectF(rect()).adjusted(inset, inset, -inset, -inset), -m_angle * 16, 270 * 16);
    }

private:
    QTimer m_timer;
    int m_angle = 0;
};

namespace {

// The description pane loads nothing a description names (images, style sheets), neither from the
// network nor from files.
class DescriptionBrowser : public QTextBrowser {
public:
    using QTextBrowser::QTextBrowser;
    QVariant loadResource(int, const QUrl&) override { return {}; }
};

// The hairline inside the panel's edge, above every child.
class InnerBorder : public QWidget {
public:
    explicit InnerBorder(QWidget* parent)
        : QWidget(parent)
    {
        // The border covers the whole panel and lies on top, so without this it would take the
        // clicks meant for the list and the pane.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    QColor color = Qt::transparent;

protected:
    void paintEvent(QPaintEvent*) override
    {
        if (color.alpha() == 0)
            return;
        QPainter painter(this);
        painter.setPen(QPen(color, 0.5));
        // Half the pen's width of inset puts the 0.5 wide line entirely within the widget's edge.
        painter.drawRect(QRectF(rect()).adjusted(0.25, 0.25, -0.25, -0.25));
    }
};

// Mixes the colour channels linearly and keeps the alpha of the first colour. White towards black
// by 0.04 gives 0.96 in each channel.
QColor blend(const QColor& color, const QColor& towards, double fraction)
{
    return QColor::fromRgbF(float(color.redF() * (1 - fraction) + towards.redF() * fraction),
        float(color.greenF() * (1 - fraction) + towards.greenF() * fraction),
        float(color.blueF() * (1 - fraction) + towards.blueF() * fraction), color.alphaF());
}

// A null on either side counts as outside, and a widget counts as inside itself.
bool isInside(const QWidget* widget, const QWidget* container)
{
    return widget && container && (widget == container || container->isAncestorOf(widget) || widget->window() == container);
}

} // namespace

// The window flags and the attribute for showing without activation keep the keyboard focus in the
// text, so typing goes on while the panel is up. Keys for the panel therefore arrive through the
// event monitor and not through key events of its widgets.
CompletionPanelWindow::CompletionPanelWindow(QWidget* parent)
    : QWidget(parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    setObjectName(QStringLiteral("CompletionPanel"));
    setAccessibleName(QStringLiteral("Completions"));

    // The cells, the model and the table share this one accessor, so they all see the same cached
    // row values.
    auto rowValueOf = [this](int row) { return rowValue(row); };
    m_cells = new CompletionCellView(rowValueOf, this);
    m_table = new CompletionTableView(m_cells, this);
    m_model = new CompletionListModel(rowValueOf, m_table);
    m_table->setModel(m_model);
    m_table->rowValue = rowValueOf;
    // A window faded to opacity 0 is still visible to Qt, hence the second test.
    m_table->windowIsShown = [this] { return QWidget::isVisible() && windowOpacity() > 0; };
    // The preference is read at each call, so a changed key binding shows without rebuilding the
    // table.
    m_table->lookUpKeyText = [] {
        const QString bound = UserDefaults::standard().stringForKey(QStringLiteral("LookUpSymbolInDocsKeyDisplay"));
        return bound.isEmpty() ? QStringLiteral("Ctrl+I") : bound;
    };
    connect(m_table->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionDidChange(); });
    connect(m_table, &CompletionTableView::rowActivated, this, [this](int) { insertCompletion(); });
    // A click on the docs button of a row that is not selected does nothing.
    connect(m_table, &CompletionTableView::docsButtonClicked, this, [this](int row) {
        if (const CompletionPtr c = row == m_table->selectedRow() ? selectedCompletion() : nullptr)
            openCompletionInDocs(c);
    });
    connect(m_table->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrollViewDidScroll(); });

    m_textView = new DescriptionBrowser(this);
    m_textView->setDocument(new DescriptionDocument(m_textView));
    // Links are reported through anchorClicked and not followed; following one would replace the
    // description with the link's target.
    m_textView->setOpenLinks(false);
    m_textView->setOpenExternalLinks(false);
    m_textView->setFocusPolicy(Qt::NoFocus);
    m_textView->setFrameShape(QFrame::NoFrame);
    m_textView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textView->hide();
    // In a scroll area the mouse presses go to the viewport, so that is the object to watch.
    m_textView->viewport()->installEventFilter(this);
    connect(m_textView, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        // A link such as completion-error:2:0 has the path "2:0" and means the first action of the
        // third error. fillDescription writes these links.
        const QStringList parts = url.path().split(u':');
        if (url.scheme() == QLatin1String("completion-error") && parts.size() == 2)
            runErrorAction(parts[0].toInt(), parts[1].toInt());
    });

    m_loader = new CompletionSpinner(this);
    m_loader->hide();
    auto* border = new InnerBorder(this);
    border->setObjectName(QStringLiteral("CompletionPanelBorder"));

    m_fade = new QPropertyAnimation(this, "windowOpacity", this);
    m_fade->setDuration(CompletionPanelLayout::FadeMs);

    m_noResultsTimer.setSingleShot(true);
    m_noResultsTimer.setInterval(CompletionPanelLayout::EmptyListCloseMs);
    connect(&m_noResultsTimer, &QTimer::timeout, this, [this] { hideNoResultsCompletionPanel(); });

    // Only X11 fades windows; elsewhere the opacity cannot be set.
    m_canFade = QGuiApplication::platformName() == QLatin1String("xcb");
    m_animate = UserDefaults::standard().boolForKey(QStringLiteral("AnimateCompletionPanel"));
    m_animateObserver = UserDefaults::standard().observe(QStringLiteral("AnimateCompletionPanel"),
        [this](const QVariant& value) { m_animate = value.toBool(); });
    m_colorsObserver = NotificationCenter::defaultCenter().addObserver(
        ColorController::ColorsChangedNotification, nullptr, [this](const Notification&) { updateColors(); });
    // A menu item chosen outside the panel ends the completion; looking the symbol up in the docs does not.
    m_actionObserver = NotificationCenter::defaultCenter().addObserver(
        MenuWillSendActionNotification, nullptr, [this](const Notification& notification) {
            // Menu actions taken while no panel is up must not change the controller's mode.
            if (!m_isCompletionPanelVisible || !m_controller)
                return;
            if (notification.userInfo.value(QStringLiteral("action")).toString() == QLatin1String("lookUpSymbolInDocs:"))
                return;
            m_controller->setMode(CompletionModeIdle);
        });
    // The filter sits on the application because the menus it watches for can belong to any
    // window.
    qApp->installEventFilter(this);
    // Comes last, since it writes to the cells, the table, the text view, the spinner and the
    // border made above.
    updateColors();
}

CompletionPanelWindow::~CompletionPanelWindow()
{
    // The application object may already be gone when the panel is destroyed, which the test of
    // qApp covers.
    dropMonitor();
    if (qApp)
        qApp->removeEventFilter(this);
}

// Gives the value the views draw for a row: the result of the candidate's copy() with drawing
// hints under underscored keys. Values stay cached until completeWithArray or hidePanel clears
// them. An out-of-range row gives null; the controller's own count is tested as well as m_count,
// because its list can change between two calls of completeWithArray.
CompletionPtr CompletionPanelWindow::rowValue(int row) const
{
    if (!m_controller || row < 0 || row >= m_count || row >= m_controller->displayedCompletions().count())
        return nullptr;
    if (const CompletionPtr cached = m_rowValues.value(row))
        return cached;
    // The controller sorts lazily, so position row is not final until the first row + 1 entries
    // have been sorted.
    m_controller->incrementalSortToIndex(row + 1);
    CompletionPtr value = m_controller->displayedCompletions().at(row)->copy();
    // The hints go on the copy because selectedCompletion() hands out the controller's own object.
    value->extraData.insert(QStringLiteral("_font"), QVariant::fromValue(m_font));
    value->extraData.insert(QStringLiteral("_typeWidth"), m_typeWidth);
    bool showsDocsButton = m_docsLookupsEnabled && m_controller->docsLookupAvailableForCompletion(*value);
    // The delegate is asked once per list and just when some row could have the button;
    // completeWithArray resets the answer.
    if (showsDocsButton && !m_documentCanLookUp) {
        CompletionControllerDelegate* delegate = m_controller->delegate();
        m_documentCanLookUp = delegate && delegate->canLookUpDocumentation();
    }
    // The optional is read only when showsDocsButton is true, and in that case the block above has
    // filled it.
    value->extraData.insert(QStringLiteral("_showsDocsButton"), showsDocsButton && *m_documentCanLookUp);
    m_rowValues.insert(row, value);
    return value;
}

int CompletionPanelWindow::selectedCompletionRow() const
{
    return m_table->selectedRow();
}

// Returns the controller's own object, unlike rowValue. Code that waits for a description compares
// this pointer to learn whether the same candidate is still selected.
CompletionPtr CompletionPanelWindow::selectedCompletion() const
{
    const int row = m_table->selectedRow();
    if (!m_controller || row < 0 || row >= m_count || row >= m_controller->displayedCompletions().count())
        return nullptr;
    m_controller->incrementalSortToIndex(row + 1);
    return m_controller->displayedCompletions().at(row);
}

bool CompletionPanelWindow::isLoading() const
{
    // Asks isHidden and not isVisible: before the panel itself is shown its children are not
    // visible, yet the layout already has to count the spinner row.
    return !m_loader->isHidden();
}

int CompletionPanelWindow::visibleRows() const
{
    // Rounds down to whole rows, and gives 0 as long as no row height has been set.
    return m_rowHeight > 0 ? m_table->height() / m_rowHeight : 0;
}

QRect CompletionPanelWindow::screenFrame() const
{
    if (m_testScreen)
        return *m_testScreen;
    QScreen* screen = m_parentWindow ? m_parentWindow->screen() : nullptr;
    return screen ? screen->geometry() : QRect();
}

// Without a parent window the result is a null rectangle, whose height of 0 makes setDescription
// treat the room as unlimited.
QRect CompletionPanelWindow::visibleScreenFrame() const
{
    if (m_testVisibleScreen)
        return *m_testVisibleScreen;
    QScreen* screen = m_parentWindow ? m_parentWindow->screen() : nullptr;
    return screen ? screen->availableGeometry() : QRect();
}

// Passing an empty optional for an area returns to the real screen's geometry.
void CompletionPanelWindow::setScreenAreasForTesting(std::optional<QRect> full, std::optional<QRect> visible)
{
    m_testScreen = full;
    m_testVisibleScreen = visible;
}

// Takes the family from the application's font and the size from the list's. A font sized in
// pixels reports a negative point size, which is replaced by 12.
QFont CompletionPanelWindow::descriptionFont() const
{
    QFont font = QApplication::font();
    font.setPointSizeF(CompletionPanelLayout::descriptionPointSize(m_font.pointSizeF() > 0 ? m_font.pointSizeF() : 12));
    return font;
}

// Sets up a new list, or with forResizing lays out the current one again and keeps its selection
// and scroll offset. The steps depend on each other: sizes first, then the side and frame, then
// the model, and the selection last, since it may add a description to the frame. The completions
// argument contributes just its size; the rows are read from the controller.
void CompletionPanelWindow::completeWithArray(const CompletionList& completions, const QRectF& glyphRect,
    const QFont& font, Range range, CompletionController& controller, QWidget* parentWindow, bool forResizing,
    bool loading)
{
    using namespace CompletionPanelLayout;
    m_currentDescription = QVariant();
    m_hasSelectedCompletionOtherThanFirst = false;
    m_controller = &controller;
    m_font = font;
    // A font set in pixels has no point size, and the row height, margins and widths below are all
    // derived from points.
    if (m_font.pointSizeF() <= 0)
        m_font.setPointSizeF(12);
    m_glyphRect = glyphRect;
    m_parentWindow = parentWindow ? parentWindow->window() : nullptr;
    m_completionRange = range;
    m_textView->hide();
    // eventFilter sets this property on a click into the pane, and handleEvent needs it before it
    // copies or selects all there.
    m_textView->setProperty("hasUserFocus", false);
    m_rowValues.clear();
    m_cells->forgetRows();

    // The smaller of the two counts keeps later indexes valid in the controller's list.
    const int count = int(std::min<qsizetype>(completions.size(), controller.displayedCompletions().count()));
    int x = int(std::round(glyphRect.x()));

    // Rows to measure.
    int savedRow = -1;
    int savedOffset = 0;
    int measured = MeasuredRows;
    // On a re-layout the rows down to the last one in view are measured, plus eight more. With row
    // 11 at the bottom edge, end is 12 and 20 rows are measured.
    if (forResizing) {
        savedRow = m_table->selectedRow();
        savedOffset = m_table->verticalScrollBar()->value();
        const QModelIndex last = m_table->indexAt(QPoint(1, m_table->viewport()->height() - 1));
        const int end = last.isValid() ? last.row() + 1 : std::min(m_count, visibleRows());
        measured = m_table->viewport()->height() > 0 ? end + MeasuredRows : MeasuredRows;
    } else {
        m_rowsCheckedForTruncation.clear();
    }
    // Rows measured here need no truncation check when they scroll into view, so they are marked
    // before the number is cut down to the rows that exist.
    for (int row = 0; row < measured; ++row)
        m_rowsCheckedForTruncation.insert(row);
    measured = std::min(measured, count);
    // Sorting just the rows to be measured keeps a long list cheap to open.
    if (measured > 0)
        controller.incrementalSortToIndex(measured);

    qsizetype typeLength = 0;
    qsizetype displayLength = 0;
    // Finds the longest type and display text in characters, each capped, and stops early once
    // both caps are reached because nothing further can change the result.
    for (int row = 0; row < measured; ++row) {
        const Completion& c = *controller.displayedCompletions().at(row);
        typeLength = std::max(typeLength, std::min<qsizetype>(c.type.size(), MaximumTypeLength));
        const QString& display = c.display.isEmpty() ? c.string : c.display;
        displayLength = std::max(displayLength, std::min<qsizetype>(display.size(), MaximumDisplayLength));
        if (typeLength >= MaximumTypeLength && displayLength >= MaximumDisplayLength)
            break;
    }
    // At the cap a re-layout could not widen the panel for its rows, so scrollViewDidScroll skips
    // its checks.
    m_panelIsAtMaximumWidth = displayLength >= MaximumDisplayLength;
    const QFontMetricsF metrics(m_font);
    // Column widths are estimated as that many letters x in the list font, not measured string by
    // string. A longest type of 6 characters reserves the width of "xxxxxx".
    m_typeWidth = std::ceil(metrics.horizontalAdvance(QString(typeLength, u'x')));
    double w = metrics.horizontalAdvance(QString(displayLength, u'x'));
    const double pointSize = m_font.pointSizeF();
    // An empty list is as wide as its message plus padding on both sides, which at 12 points is 2
    // × round(7.992) = 16. With errors to show it is at least 20 × 12 = 240 wide.
    if (count == 0) {
        w = std::ceil(QFontMetricsF(descriptionFont()).horizontalAdvance(noCompletionsString()))
            + 2 * std::round(0.666 * pointSize);
        if (!controller.completionErrorsIncludingSuppressed(true).isEmpty())
            w = std::max(w, std::round(20 * pointSize));
    } else {
        w = std::ceil(w);
    }
    m_rowHeight = rowHeightForFont(m_font);
    m_cells->setRowHeight(m_rowHeight);

    const QRectF rowBounds(0, 0, 1000, m_rowHeight);
    QRectF image = CompletionCellView::imageRectForBounds(rowBounds);
    double margin = CompletionCellView::xMarginForBounds(rowBounds);
    const QRectF docsButton = CompletionCellView::docsButtonRectForBounds(rowBounds);
    double width;
    if (count > 0) {
        // Three margins surround the type, the image and the text; without a type column there are
        // two.
        width = std::max(MinimumColumnWidth,
            margin * (m_typeWidth > 0 ? 3 : 2) + image.x() + image.width() + m_typeWidth + w + std::ceil(docsButton.width()));
        // Keeps room for at least 30 average characters. If 12 characters take 84, one takes 7 and
        // the minimum is 210, which the general minimum of 250 still exceeds.
        if (displayLength > 0)
            width = std::max(width, std::ceil(30 * w / double(displayLength)));
        // setDescription records a controller here after widening the panel for a description, and
        // its later lists then start wide.
        if (m_useWide.contains(&controller))
            width = std::max(width, WidePanelColumnWidth);
    } else {
        // The empty panel is centred on the glyph. With the image and margin zeroed and no type
        // column, the lead computed next is 0 and shifts nothing.
        width = w;
        image = QRectF();
        margin = 0;
        x -= int(std::round(w / 2));
    }
    // The lead is the distance from the panel's left edge to the candidate text. Taking it from x
    // lines that text up with the glyph: with a lead of 71 and a glyph at 500, the panel starts at
    // 429.
    const double lead = (m_typeWidth > 0 ? margin : 0) + image.x() + image.width() + m_typeWidth + margin;
    x -= int(std::round(lead));

    // Placement.
    const QRect horizontal = adjustFrameToScreen(QRect(x, 0, int(std::ceil(width)), 0), screenFrame());
    // Passing m_aboveText back in keeps a panel on its side while the user types on; hidePanel is
    // what clears it.
    const Placement placement = placeVertically(
        std::min(count, MaximumVisibleRows), m_rowHeight, glyphRect, horizontal.x(), horizontal.width(),
        visibleScreenFrame(), m_aboveText);
    m_aboveText = placement.aboveText;
    m_docsLookupsEnabled = controller.delegate() && m_parentWindow && m_parentWindow->isActiveWindow();
    // Makes rowValue ask the delegate afresh for the new list.
    m_documentCanLookUp.reset();
    // Set before the model is reset, so that rows the views request during the reset are checked
    // against the new count.
    m_count = count;
    m_model->reset(count);
    // From here on setDescription changes m_pendingFrame and not the window, which spares a
    // visible panel one move for the list and another for the description.
    m_framePending = true;
    m_listHeight = placement.frame.height();
    QRect frame = placement.frame;
    // The spinner takes one extra row. Above the text the top moves up by the same amount, so the
    // lower edge stays on the glyph: with rows of 20, a list of 160 becomes 180 high and starts 20
    // higher.
    if (loading)
        frame.setHeight(frame.height() + m_rowHeight);
    if (m_aboveText && loading)
        frame.moveTop(frame.top() - m_rowHeight);
    m_pendingFrame = frame;
    if (loading) {
        // The spinner is three quarters of a row, 15 for a row of 20. It stands under the
        // candidate text, or in the middle of an empty panel; layoutContents corrects its y
        // afterwards.
        const int s = int(0.75 * m_rowHeight);
        const int sx = count > 0 ? int(lead) : (frame.width() - s) / 2;
        m_loader->setGeometry(sx, m_listHeight + (m_rowHeight - s) / 2, s, s);
        m_loader->show();
        m_loader->raise();
        m_loader->start();
    } else {
        m_loader->stop();
        m_loader->hide();
    }

    const bool wasVisible = m_isCompletionPanelVisible;
    // Must precede the selection below, because setDescription returns at once for a panel that is
    // not marked visible.
    m_isCompletionPanelVisible = true;
    layoutContents();

    // A re-layout without an earlier selection falls back to the first row. The offset is restored
    // after selecting, so that it has the last word on the scroll position.
    m_table->selectRow(forResizing && savedRow >= 0 ? savedRow : 0, false);
    if (forResizing)
        m_table->verticalScrollBar()->setValue(savedOffset);
    else
        m_table->scrollToTop();

    // The first showing applies the frame with its description already included, before the window
    // appears.
    if (!wasVisible) {
        controller.setMode(CompletionModePanelShown);
        m_framePending = false;
        applyFrame(m_pendingFrame);
        if (m_parentWindow && m_parentWindow->windowHandle()) {
            // The transient parent is a property of the native window, which has to exist before
            // it can be set.
            if (!windowHandle())
                create();
            windowHandle()->setTransientParent(m_parentWindow->windowHandle());
        }
        // A fade-out still running from the previous panel would go on lowering the opacity.
        m_fade->stop();
        if (m_animate && m_canFade) {
            setWindowOpacity(0);
            show();
            m_fade->setStartValue(0.0);
            m_fade->setEndValue(1.0);
            m_fade->start();
        } else {
            // An earlier fade may have left the opacity below 1, for instance when the animation
            // preference was switched off since.
            if (m_canFade)
                setWindowOpacity(1);
            show();
        }
        raise();
    }

    // A timer started for an earlier empty list must not close this one. It starts again only for
    // an empty, finished list without errors; with errors the panel stays so they can be read and
    // acted on.
    m_noResultsTimer.stop();
    if (count == 0 && !loading) {
        setDescription(noCompletionsString());
        if (controller.completionErrorsIncludingSuppressed(true).isEmpty())
            m_noResultsTimer.start();
    }
    // Reached with the flag still set when the panel was already visible: the collected frame is
    // applied here in one go.
    if (m_framePending) {
        m_framePending = false;
        applyFrame(m_pendingFrame);
    }
    installMonitor();
}

// Does the costly first-time work for a font ahead of the first list. Fonts already prepared are
// remembered, so repeated calls return at once.
void CompletionPanelWindow::prepareToShow(const QFont& requested)
{
    QFont font = requested;
    if (font.pointSizeF() <= 0)
        font.setPointSizeF(12);
    if (m_preparedFonts.contains(font))
        return;
    m_preparedFonts.append(font);
    // The window itself, which the first showing would otherwise make.
    if (!windowHandle())
        create();
    prepareRow(font, 0);
}

void CompletionPanelWindow::prepareRow(const QFont& font, int row)
{
    // Rows of the common kinds drawn where nobody sees them, one a pass of the loop so that keys typed
    // meanwhile wait for none of it: the fonts of the rows, of their typed characters and of the badges'
    // letters are found and their glyphs made, as the first list would.
    static const char* const kinds[] = { "function", "keyword", "variable", "class", "module", "method", "constant",
        "property", "field", "type", "namespace", "macro", "struct", "enum", "parameter", "snippet", "local" };
    // Ends the chain of timers after the last kind.
    if (row >= int(std::size(kinds)))
        return;
    // A zero timer runs once the event loop has dealt with what is waiting, and each run queues
    // the next row. With the panel as context object, the chain stops if the panel is destroyed.
    QTimer::singleShot(0, this, [this, font, row] {
        const int rowHeight = CompletionPanelLayout::rowHeightForFont(font);
        const QString kind = QString::fromLatin1(kinds[row]);
        CompletionPtr item = Completion::withString(QStringLiteral("prepared_") + kind);
        item->kind = kind;
        item->type = QStringLiteral("type");
        item->word = QStringLiteral("pre");
        CompletionCellView cells([item](int) { return item; });
        cells.setRowHeight(rowHeight);
        cells.setDark(ColorController::shared().isDarkTheme());
        const QStringListModel model(QStringList { QString() });
        // Drawing at the screen's pixel ratio prepares glyphs at the size the real rows will use.
        const double ratio = screen() ? screen()->devicePixelRatio() : devicePixelRatioF();
        QImage image(QSize(300, rowHeight) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        {
            QPainter painter(&image);
            QStyleOptionViewItem option;
            option.initFrom(this);
            option.font = font;
            option.rect = QRect(0, 0, 300, rowHeight);
            // The first row is drawn selected so that the selected look is prepared as well.
            option.state = row == 0 ? (QStyle::State_Enabled | QStyle::State_Selected) : QStyle::State_Enabled;
            cells.paint(&painter, option, model.index(0));
        }
        // Measuring the empty-list text loads the description font, which the rows do not use.
        if (row == 0)
            QFontMetricsF(descriptionFont()).horizontalAdvance(noCompletionsString());
        prepareRow(font, row + 1);
    });
}

// m_framePending has to be cleared before this call, or layoutContents would read the pending
// frame instead of the geometry just set.
void CompletionPanelWindow::applyFrame(const QRect& frame)
{
    setGeometry(frame);
    layoutContents();
}

// The frame to calculate with, whether or not the window has received it yet.
QRect CompletionPanelWindow::currentFrame() const
{
    return m_framePending ? m_pendingFrame : geometry();
}

void CompletionPanelWindow::setFrameOrPending(const QRect& frame)
{
    if (m_framePending)
        m_pendingFrame = frame;
    else
        applyFrame(frame);
}

// Stacks the list, the spinner row and the description pane, which gets the height the other two
// leave. A frame of 260 with a list of 160 and a spinner row of 20 has a pane of 80: below the
// text they start at 0, 160 and 180; above it the pane starts at 0, the list at 80 and the spinner
// at 240.
void CompletionPanelWindow::layoutContents()
{
    const QRect frame = currentFrame();
    const int width = frame.width();
    const int spinnerRow = isLoading() ? m_rowHeight : 0;
    const int pane = m_textView->isHidden() ? 0 : std::max(0, frame.height() - m_listHeight - spinnerRow);
    // The description goes on the side away from the text: under the list, or over it when the panel
    // is above the text.
    const int listTop = m_aboveText ? pane : 0;
    m_table->setGeometry(0, listTop, width, m_listHeight);
    if (spinnerRow > 0)
        m_loader->move(m_loader->x(), listTop + m_listHeight + (m_rowHeight - m_loader->height()) / 2);
    m_textView->setGeometry(0, m_aboveText ? 0 : m_listHeight + spinnerRow, width, pane);
    if (QWidget* border = findChild<QWidget*>(QStringLiteral("CompletionPanelBorder"))) {
        border->setGeometry(0, 0, width, frame.height());
        // Raised on each layout, so that it stays above the list, the pane and the spinner.
        border->raise();
    }
}

QString CompletionPanelWindow::descriptionText() const
{
    return m_textView->isHidden() ? QString() : m_textView->toPlainText();
}

// Rebuilds the pane's document from the text and the errors. It reads m_currentDescription to tell
// attributed text from HTML, so setDescription stores that first. Margins and the place of the
// errors depend on m_count.
void CompletionPanelWindow::fillDescription(const QString& text, const QList<CompletionError>& errors)
{
    const QColor foreground = ColorController::shared().currentForegroundColor();
    QTextDocument* document = m_textView->document();
    const QFont font = descriptionFont();
    document->setDefaultFont(font);
    const bool noCompletions = text == noCompletionsString();
    // The empty-list message is not written here but further down, where it gets its centred
    // block.
    if (text.isEmpty() || noCompletions) {
        document->clear();
    } else if (m_currentDescription.metaType() == QMetaType::fromType<AttributedStringValue>()) {
        // Attributed text is written directly; other text goes to the small HTML renderer, whose
        // empty result leads to the full import below.
        writeAttributedDescription(m_currentDescription.value<AttributedStringValue>(), *document, font, foreground);
    } else if (const std::optional<SimpleHtmlText> rendered = renderSimpleHtml(text, font, foreground)) {
        rendered->writeTo(*document);
    } else {
        // Beyond the small renderer (tables): the full HTML import, in the pane's colour and fonts.
        document->setHtml(QStringLiteral("<meta charset=\"UTF-8\"><style>body {line-height: 1.2em;}</style>") + text);
        // The import brings its own colours, so the pane's foreground is merged over the whole
        // document.
        QTextCursor all(document);
        all.select(QTextCursor::Document);
        QTextCharFormat colour;
        colour.setForeground(foreground);
        all.mergeCharFormat(colour);
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                QTextCharFormat format = fragment.charFormat();
                // Tests the resolved font as well as the flag, since HTML can name a fixed-pitch
                // family without setting the flag. Such fragments get the list's family and the
                // others the description's, both in the description size.
                const bool fixed = format.fontFixedPitch() || QFontInfo(format.font()).fixedPitch();
                format.setFontFamilies({ fixed ? m_font.family() : font.family() });
                format.setFontPointSize(font.pointSizeF());
                QTextCursor part(document);
                part.setPosition(fragment.position());
                part.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                part.setCharFormat(format);
            }
        }
    }
    // Beside candidates, the errors come first, right below the list; alone they follow the empty-list text.
    const bool errorsFirst = m_count > 0 && !document->isEmpty() && !errors.isEmpty();
    QTextCursor cursor(document);
    // At the start, the inserted errors push the description down, and a block inserted after the
    // last error separates the two.
    cursor.movePosition(errorsFirst ? QTextCursor::Start : QTextCursor::End);
    QTextCharFormat plain;
    plain.setForeground(foreground);
    if (noCompletions) {
        QTextBlockFormat centred;
        centred.setAlignment(Qt::AlignHCenter);
        cursor.setBlockFormat(centred);
        cursor.insertText(text, plain);
    }
    // Completion errors, each with its action buttons.
    m_shownErrors = errors;
    QColor dimmed = foreground;
    dimmed.setAlphaF(0.7f);
    QTextCharFormat errorFormat;
    errorFormat.setForeground(dimmed);
    // The loop index goes into the links, so m_shownErrors has to keep this order until the
    // document is filled again.
    for (int e = 0; e < m_shownErrors.size(); ++e) {
        const CompletionError& error = m_shownErrors.at(e);
        // The first error needs no new block when it opens the document or goes before the
        // description.
        if (e > 0 || (!errorsFirst && !document->isEmpty()))
            cursor.insertBlock(QTextBlockFormat());
        cursor.insertText(QStringLiteral("\u26A0 ") + error.message, errorFormat);
        QList<CompletionErrorAction> actions = error.actions;
        // The extra button is added to a local copy, so its index equals the size of the error's
        // own action list. runErrorAction recognises it by that number.
        if (error.persistent && (actions.isEmpty() || actions.last().title != QLatin1String("Ignore")))
            actions.append({ QStringLiteral("Ignore"), nullptr });
        if (actions.isEmpty())
            continue;
        QTextBlockFormat buttons;
        buttons.setTopMargin(0.5 * font.pointSizeF());
        cursor.insertBlock(buttons);
        for (int a = 0; a < actions.size(); ++a) {
            if (a > 0)
                cursor.insertText(QStringLiteral(" "), plain);
            QTextCharFormat link;
            link.setAnchor(true);
            link.setAnchorHref(QStringLiteral("completion-error:%1:%2").arg(e).arg(a));
            link.setForeground(foreground);
            link.setFontUnderline(true);
            cursor.insertText(QStringLiteral("[%1]").arg(actions.at(a).title), link);
        }
    }
    if (errorsFirst)
        cursor.insertBlock(QTextBlockFormat());
    const double p = m_font.pointSizeF();
    QTextFrameFormat margins = document->rootFrame()->frameFormat();
    // At 12 points the sides get round(7.992 - 5) = 3 and top and bottom round(4.8) = 5. The lower
    // bound of 0 matters for small fonts, where the difference turns negative.
    const double horizontal = m_count > 0 ? std::max(0.0, std::round(0.666 * p - 5)) : 0.0;
    margins.setLeftMargin(horizontal);
    margins.setRightMargin(horizontal);
    margins.setTopMargin(std::round(0.4 * p));
    margins.setBottomMargin(std::round(0.4 * p));
    document->rootFrame()->setFrameFormat(margins);
}

// Shows a description, or takes the pane away when there is neither text nor an error. It works
// out the frame of the list alone, finds a side and a width that give the text room, and then adds
// the pane's height to the frame.
void CompletionPanelWindow::setDescription(const QVariant& description)
{
    if (!m_isCompletionPanelVisible)
        return;
    // Beside candidates the errors the user has not ignored show too, each on a line of its own.
    const QList<CompletionError> errors
        = m_controller ? m_controller->completionErrorsIncludingSuppressed(m_count == 0) : QList<CompletionError>();
    // Errors are compared by their messages, which is enough to tell whether the pane would look
    // different.
    const auto messages = [](const QList<CompletionError>& list) {
        QStringList result;
        for (const CompletionError& error : list)
            result.append(error.message);
        return result;
    };
    // With the same content already on show, or nothing to show and no pane, the frame stays. The
    // highlight is still renewed, because two candidates can share a description but mark
    // different ranges.
    if (description == m_currentDescription && messages(errors) == messages(m_shownErrors)
        && (!m_textView->isHidden() || (description.toString().isEmpty() && errors.isEmpty()))) {
        highlightDescriptionRange();
        return;
    }
    m_currentDescription = description;
    const bool attributed = description.metaType() == QMetaType::fromType<AttributedStringValue>();
    const QString text = attributed ? description.value<AttributedStringValue>().qString() : description.toString();
    const double p = m_font.pointSizeF();

    // The frame of the list alone.
    QRect frame = currentFrame();
    // Takes the old pane off the frame. Above the text the pane is on top, so the top moves down
    // too: top 400, height 260 and a pane of 100 leave top 500 and height 160.
    const int oldPane = m_textView->isHidden() ? 0 : m_textView->height();
    frame.setHeight(frame.height() - oldPane);
    if (m_aboveText)
        frame.moveTop(frame.top() + oldPane);
    const QRect listOnly = frame;

    const bool empty = text.isEmpty() && errors.isEmpty();
    // The document is filled before measuring, since the pane's height comes from its layout.
    if (!empty)
        fillDescription(text, errors);
    else
        m_shownErrors.clear();
    QTextDocument* document = m_textView->document();
    const QRect visible = visibleScreenFrame();
    const QRectF glyph = m_glyphRect;
    const bool wasAbove = m_aboveText;
    double h = 0;
    double avail = 0;
    // A new width changes the wrapped height and a change of side changes the room, so both are
    // worked out again on each pass. The limit of 8 passes guarantees an end.
    for (int pass = 0; pass < 8; ++pass) {
        // When this call has turned the panel over, the list's lower edge goes to the glyph's top.
        // A panel that was above before is already there.
        if (m_aboveText && !wasAbove)
            frame.moveTop(int(std::round(glyph.top())) - listOnly.height());
        // A very long document is not laid out for measuring; the huge height stands for "more
        // than fits" and the limits below cut it down.
        if (empty)
            h = 0;
        else if (document->characterCount() > LongDescriptionLength)
            h = 1'000'000;
        else {
            document->setTextWidth(frame.width());
            h = std::ceil(document->size().height());
        }
        // QRect::bottom() is the last row inside the rectangle, hence the added 1. Both values are
        // what remains once the list has its place, and both can be negative.
        const double below = visible.bottom() + 1 - glyph.bottom() - frame.height();
        const double above = glyph.top() - visible.top() - frame.height();
        avail = visible.height() <= 0 ? 1'000'000 : (m_aboveText ? above : below);
        // Above the text the pane takes what room there is; no widening is tried there.
        if (h <= avail || m_aboveText)
            break;
        // The list by itself already runs past the visible area, and there is more room above.
        if (frame.bottom() > visible.bottom() && above > below && above > 0) {
            m_aboveText = true;
            continue;
        }
        const QTextBlock first = document->firstBlock();
        // Turns the panel over when not even the first line fits, or when the text is a single
        // line, since a wider frame would not make that line lower.
        if (first.isValid() && first.layout() && first.layout()->lineCount() > 0) {
            const double firstLine = first.layout()->lineAt(0).height() + std::round(0.4 * p);
            const bool oneLine = document->blockCount() == 1 && first.layout()->lineCount() == 1;
            if (firstLine > avail || oneLine) {
                m_aboveText = true;
                continue;
            }
        }
        // Widening assumes the text covers about the same area at any width, capped at 2500 ×
        // point size. At 12 points, a width of 250 and a height of 300 give min(30000, 75000) =
        // 30000. With 60 of room the new width is 30000 / 60 = 500; with 100 it would be 300,
        // raised to 350.
        const double area = std::min(2500 * p, frame.width() * h);
        const double maxWidth = std::min(double(visible.width()), CompletionPanelLayout::WidePanelColumnWidth);
        // The frame is wide enough for the capped area, so the rest scrolls. The side changes only
        // if less than ten point sizes of room are left here and there is more above.
        if (frame.width() >= maxWidth && area <= avail * frame.width()) {
            if (above > below && above > 0 && avail < 10 * p) {
                m_aboveText = true;
                continue;
            }
            break;
        }
        // Not even the full width of the screen would hold the area, so widening stops.
        if (frame.width() >= maxWidth && area > visible.width() * avail) {
            if (above > below && above > 0) {
                m_aboveText = true;
                continue;
            }
            break;
        }
        // Remembered per controller, so that completeWithArray opens its next lists wide from the
        // start.
        if (m_controller)
            m_useWide.insert(m_controller.data());
        frame.setWidth(int(std::max(maxWidth, std::ceil(area / std::max(1.0, avail)))));
        // The wider frame may cross the right edge of the screen, so it is shifted or narrowed
        // before the next pass measures the text.
        frame = CompletionPanelLayout::adjustFrameToScreen(frame, screenFrame());
    }
    // The pane is no higher than the text, the room, or 15 point sizes, which is 180 at 12 points.
    // The inner maximum turns negative room into no pane.
    const int pane = empty ? 0 : int(std::min({ h, std::max(avail, 0.0), 15 * p }));
    // Above the text the pane grows upwards, so the panel's lower edge stays on the glyph.
    if (m_aboveText)
        frame.moveTop(frame.top() - pane);
    frame.setHeight(frame.height() + pane);
    // Comes before the frame is applied, because layoutContents gives a hidden pane no height.
    m_textView->setVisible(pane > 0);
    m_paneHeight = pane;
    setFrameOrPending(frame);
    if (pane > 0)
        highlightDescriptionRange();
}

// Marks and scrolls to the part of the description the selected candidate points at through its
// descriptionRange. Without a usable range the old marks are removed and the pane returns to its
// top.
void CompletionPanelWindow::highlightDescriptionRange()
{
    QList<QTextEdit::ExtraSelection> highlights;
    const CompletionPtr selected = selectedCompletion();
    const QVariant value = selected ? selected->extraData.value(QStringLiteral("descriptionRange")) : QVariant();
    const QString text = m_textView->document()->toPlainText();
    const Range range = value.canConvert<Range>() ? safeRange(text, value.value<Range>()) : Range::invalid();
    if (range.location == NotFound || value.isNull()) {
        m_textView->setExtraSelections({});
        m_textView->verticalScrollBar()->setValue(0);
        m_textView->horizontalScrollBar()->setValue(0);
        return;
    }
    // The whole line holding the range, unless that line is long.
    qsizetype start = text.lastIndexOf(u'\n', std::max<qsizetype>(0, range.location - 1));
    // The search finds the line break before the range, and the line starts one after it. In
    // "ab\ncd ef" with a range at 6 of length 2, the break is at 2, so the line runs from 3 to the
    // end at 8 and "cd ef" is marked.
    start = range.location == 0 ? 0 : (start < 0 ? 0 : start + 1);
    if (range.location > 0 && text.at(range.location - 1) == u'\n')
        start = range.location;
    qsizetype end = text.indexOf(u'\n', range.location + range.length);
    if (end < 0)
        end = text.size();
    // Leading and trailing white space is left out of the mark; a blank line shrinks to length 0
    // and gets none.
    while (start < end && text.at(start).isSpace())
        ++start;
    while (end > start && text.at(end - 1).isSpace())
        --end;
    Range marked(start, end - start);
    // For a long line just the range itself is marked. If that too exceeds the limit nothing is
    // marked, but the pane still scrolls to it.
    if (marked.length > HighlightLimit)
        marked = range;
    if (marked.length <= HighlightLimit && marked.length > 0) {
        QTextEdit::ExtraSelection highlight;
        highlight.cursor = QTextCursor(m_textView->document());
        highlight.cursor.setPosition(int(marked.location));
        // Moving with the anchor kept is what makes the cursor a selection, which the extra
        // selection needs to paint anything.
        highlight.cursor.setPosition(int(marked.location + marked.length), QTextCursor::KeepAnchor);
        highlight.format.setBackground(ColorController::shared().isDarkTheme() ? QColor::fromRgbF(1.0f, 0.988f, 0.118f, 0.22f)
                                                                               : QColor(Qt::yellow));
        highlight.format.setProperty(HighlightedRangeProperty, true);
        highlights.append(highlight);
    }
    m_textView->setExtraSelections(highlights);
    QTextCursor at(m_textView->document());
    at.setPosition(int(range.location));
    const QRect rect = m_textView->cursorRect(at);
    // cursorRect is relative to the viewport, so its top is added to the current scroll value to
    // bring the range to the upper edge.
    m_textView->verticalScrollBar()->setValue(m_textView->verticalScrollBar()->value() + rect.top());
    m_textView->horizontalScrollBar()->setValue(0);
}

// Carries out a click on an error's button. Both numbers come from the link and index
// m_shownErrors; an unknown error is ignored, and an action outside the error's list ends in a
// beep.
void CompletionPanelWindow::runErrorAction(int error, int action)
{
    if (error < 0 || error >= m_shownErrors.size())
        return;
    const CompletionError& shown = m_shownErrors.at(error);
    if (action >= 0 && action < shown.actions.size()) {
        // An action without a block has nothing to run and beeps instead.
        if (shown.actions.at(action).block)
            shown.actions.at(action).block();
        else
            beep();
        return;
    }
    // The "Ignore" action added to a persistent error.
    if (action == shown.actions.size() && shown.persistent) {
        // The identifier goes into the controller class's set of ignored errors, and the current
        // completion ends.
        CompletionController::ignoredErrorIdentifiers().insert(shown.identifier);
        if (m_controller)
            m_controller->setMode(CompletionModeIdle);
        return;
    }
    beep();
}

void CompletionPanelWindow::beep()
{
    ++m_beeps;
    // One beep: the completing view's own, or the application's without one.
    if (m_controller && m_controller->delegate())
        m_controller->delegate()->beep();
    else
        QApplication::beep();
}

// Hides the window and drops the rows without touching the controller's mode. The visible flag is
// cleared first, so a nested call returns at once.
void CompletionPanelWindow::hidePanel()
{
    if (!m_isCompletionPanelVisible)
        return;
    m_isCompletionPanelVisible = false;
    m_noResultsTimer.stop();
    // Zero before the model reset, so that rowValue answers null and selectionDidChange does
    // nothing while the views react.
    m_count = 0;
    m_rowValues.clear();
    m_model->reset(0);
    m_loader->stop();
    m_fade->stop();
    if (m_animate && m_canFade) {
        // Starting from the current opacity avoids a jump when the panel is closed in the middle
        // of fading in.
        m_fade->setStartValue(windowOpacity());
        m_fade->setEndValue(0.0);
        m_fade->start();
        // The panel may have been shown again during the fade, in which case the window must stay.
        QTimer::singleShot(CompletionPanelLayout::FadeMs, this, [this] {
            if (!m_isCompletionPanelVisible)
                QWidget::hide();
        });
    } else {
        QWidget::hide();
    }
    // The next panel is free to choose its side anew.
    m_aboveText = false;
    m_parentWindow = nullptr;
}

// The closing request of a controller, which keeps charge of its own mode. If a different
// controller holds the panel, that one is set to idle, since its panel has just gone.
void CompletionPanelWindow::hideCompletionPanel(CompletionController& sender)
{
    hidePanel();
    if (m_controller && &sender != m_controller.data())
        m_controller->setMode(CompletionModeIdle);
}

// Used when closing starts in the panel itself, so the controller has to be told. The panel is
// hidden first; if the mode change asks for hiding again, hidePanel finds nothing to do.
void CompletionPanelWindow::hideFromPanel()
{
    hidePanel();
    if (m_controller)
        m_controller->setMode(CompletionModeIdle);
}

// Checks the state again when the timer fires, and acts only on a panel that is still shown, empty
// and not loading.
void CompletionPanelWindow::hideNoResultsCompletionPanel()
{
    if (m_isCompletionPanelVisible && m_count == 0 && !isLoading() && m_controller)
        m_controller->setMode(CompletionModeIdle);
}

// Moves down and wraps from the last row to the first. With one candidate or none there is nowhere
// to go, so the panel closes and false tells handleEvent to let the key through to the text.
bool CompletionPanelWindow::selectNextCompletion()
{
    if (m_count <= 1) {
        hideFromPanel();
        return false;
    }
    const int row = m_table->selectedRow();
    m_table->selectRow(row < 0 || row + 1 >= m_count ? 0 : row + 1);
    return true;
}

bool CompletionPanelWindow::selectPreviousCompletion()
{
    if (m_count <= 1) {
        hideFromPanel();
        return false;
    }
    const int row = m_table->selectedRow();
    if (row <= 0) {
        // On the first row, Up leaves the list if the user has not yet been on another row;
        // otherwise it wraps to the last one.
        if (!m_hasSelectedCompletionOtherThanFirst) {
            hideFromPanel();
            return false;
        }
        m_table->selectRow(m_count - 1);
        return true;
    }
    m_table->selectRow(row - 1);
    return true;
}

// Selects the matching candidate if it is among the rows in view, and otherwise leaves the
// selection alone. An equal identifier counts when it is not empty, and so does an equal string.
bool CompletionPanelWindow::selectVisibleCompletion(const Completion& completion)
{
    // The scroll value is in pixels: 45 with rows of 20 makes row 2 the first one looked at.
    const int first = m_table->verticalScrollBar()->value() / std::max(1, m_rowHeight);
    const int last = std::min(m_count, first + visibleRows());
    for (int row = first; row < last; ++row) {
        m_controller->incrementalSortToIndex(row + 1);
        const Completion& c = *m_controller->displayedCompletions().at(row);
        if ((!completion.identifier.isEmpty() && c.identifier == completion.identifier) || c.string == completion.string) {
            m_table->selectRow(row, false);
            return true;
        }
    }
    return false;
}

// Shows the description the candidate carries and, if the controller offers a dynamic one, asks
// for that too. m_hasSelectedCompletionOtherThanFirst separates the automatic selection of a new
// list from a move to another row.
void CompletionPanelWindow::selectionDidChange()
{
    if (m_count == 0 || !m_controller)
        return;
    const int row = m_table->selectedRow();
    if (row < 0)
        return;
    if (row != 0)
        m_hasSelectedCompletionOtherThanFirst = true;
    const CompletionPtr c = selectedCompletion();
    if (!c)
        return;
    const QVariant d = c->description;
    const bool hasDescription = d.isValid()
        && (d.metaType() == QMetaType::fromType<AttributedStringValue>() ? d.value<AttributedStringValue>().length() > 0
                                                                           : !d.toString().isEmpty());
    const bool dynamic = m_controller->shouldProvideDynamicDescriptionForCompletion(*c);
    if (hasDescription) {
        setDescription(d);
        if (!dynamic)
            return;
    } else {
        // When the user has moved and a dynamic description is on its way, the previous one stays
        // for the moment; the timer below removes it if no answer comes in time.
        if (!m_hasSelectedCompletionOtherThanFirst || !dynamic)
            setDescription(QVariant());
        if (!dynamic)
            return;
    }
    // The request and its answer can outlive both the candidate and the panel, so they hold weak
    // references and check them again before use.
    const std::weak_ptr<Completion> weak = c;
    QPointer<CompletionPanelWindow> self(this);
    const auto request = [self, weak] {
        const CompletionPtr candidate = weak.lock();
        // Drops the request if another candidate has been selected during the delay.
        if (!self || !candidate || !self->m_controller || self->selectedCompletion() != candidate)
            return;
        self->m_controller->dynamicDescriptionForCompletion(candidate, [self, weak](const QVariant& answer) {
            // The same test for the answer: one that arrives late must not replace the description
            // of a newer selection.
            const CompletionPtr still = weak.lock();
            if (self && still && self->selectedCompletion() == still)
                self->setDescription(answer);
        });
    };
    if (m_hasSelectedCompletionOtherThanFirst) {
        if (!hasDescription) {
            QTimer::singleShot(CompletionPanelLayout::DynamicDescriptionDelayMs, this, [this, weak] {
                const CompletionPtr candidate = weak.lock();
                // Clears the pane after 200 ms only if the candidate is still selected and has
                // received no description of its own meanwhile.
                if (candidate && selectedCompletion() == candidate && !candidate->description.isValid())
                    setDescription(QVariant());
            });
        }
        request();
    } else {
        // For the first row the request waits 200 ms, so a list that is replaced by the next
        // keystroke sends none.
        QTimer::singleShot(CompletionPanelLayout::DynamicDescriptionDelayMs, this, request);
    }
}

// Checks rows that scroll into view for cut-off text and lays the panel out again when it finds
// one, so that completeWithArray can measure them.
void CompletionPanelWindow::scrollViewDidScroll()
{
    if (m_panelIsAtMaximumWidth || m_table->verticalScrollBar()->value() == 0 || !m_isCompletionPanelVisible)
        return;
    const QModelIndex last = m_table->indexAt(QPoint(1, m_table->viewport()->height() - 1));
    const int end = last.isValid() ? last.row() + 1 : m_count;
    for (int row = 0; row < end; ++row) {
        // A row is checked once per list; completeWithArray empties the set when a new list
        // arrives.
        if (m_rowsCheckedForTruncation.contains(row))
            continue;
        m_rowsCheckedForTruncation.insert(row);
        // Only rows already drawn are checked; nothing is laid out for the check.
        const QPointer<CompletionPanelWindow> self(this);
        // Waits for the event loop, because the rows that have just scrolled in are not drawn yet.
        // By then the panel may be gone, hidden or shorter, hence the tests.
        QTimer::singleShot(0, this, [self, row] {
            if (!self || !self->m_isCompletionPanelVisible || row >= self->m_count || !self->m_controller
                || !self->m_cells->isTruncated(row))
                return;
            self->completeWithArray(self->m_controller->displayedCompletions().elements(), self->m_glyphRect,
                self->m_font, self->m_completionRange, *self->m_controller, self->m_parentWindow, true,
                self->isLoading());
        });
    }
}

void CompletionPanelWindow::insertCompletion()
{
    if (m_controller)
        m_controller->insertCompletion();
}

void CompletionPanelWindow::openCompletionInDocs(const CompletionPtr& completion)
{
    if (m_controller && completion)
        m_controller->openCompletionInDocs(completion);
}

void CompletionPanelWindow::openSelectedCompletionInDocs()
{
    // With no candidate to look up, the command simply closes the panel.
    if (m_count == 0) {
        hideFromPanel();
        return;
    }
    if (const CompletionPtr c = selectedCompletion())
        openCompletionInDocs(c);
}

// Derives the border and the pane's background from the brightness of the theme's background, and
// hands the colours to the widgets that draw with them. The constructor calls it once and the
// colour notification calls it again.
void CompletionPanelWindow::updateColors()
{
    ColorController& colors = ColorController::shared();
    const bool dark = colors.isDarkTheme();
    const QColor background = colors.currentBackgroundColor().isValid() ? colors.currentBackgroundColor() : palette().base().color();
    m_cells->setDark(dark);
    m_cells->setSelectionColor(ColorExtensions::selectedControlImageColor());
    QPalette p = palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::Base, background);
    p.setColor(QPalette::Text, colors.currentForegroundColor());
    setPalette(p);
    setAutoFillBackground(true);
    m_table->setPalette(p);
    const double b = ColorExtensions::calculatedBrightness(background);
    QColor border;
    QColor pane;
    // A light background gets an invisible border, which InnerBorder does not paint, and a pane 4
    // percent darker.
    if (b > 0.5) {
        border = QColor::fromRgbF(1, 1, 1, 0);
        pane = blend(background, Qt::black, 0.04);
    } else if (b >= 0.1) {
        border = QColor::fromRgbF(1, 1, 1, 0.12f);
        pane = blend(background, Qt::white, 0.03);
    } else {
        // The darker the background, the stronger the contrast. A brightness of 0.04 gives d =
        // 0.06, a border alpha of 0.24 and a blend of 0.048. At 0.1 the values equal those of the
        // middle case, so there is no jump between them.
        const double d = 0.1 - b;
        border = QColor::fromRgbF(1, 1, 1, float(2 * d + 0.12));
        pane = blend(background, Qt::white, 0.3 * d + 0.03);
    }
    QPalette paneColors = m_textView->palette();
    paneColors.setColor(QPalette::Base, pane);
    paneColors.setColor(QPalette::Window, pane);
    m_textView->setPalette(paneColors);
    // The cast relies on the constructor giving this object name to the InnerBorder alone.
    if (auto* inner = static_cast<InnerBorder*>(findChild<QWidget*>(QStringLiteral("CompletionPanelBorder")))) {
        inner->color = border;
        inner->update();
    }
    m_loader->color = colors.currentForegroundColor();
    m_table->viewport()->update();
}

// -- Keyboard and mouse while shown --

void CompletionPanelWindow::installMonitor()
{
    // completeWithArray calls this for each list, and a second monitor would handle every key
    // twice.
    if (m_eventMonitor)
        return;
    const std::uint64_t mask = eventMaskForType(EventType::LeftMouseDown) | eventMaskForType(EventType::RightMouseDown)
        | eventMaskForType(EventType::OtherMouseDown) | eventMaskForType(EventType::ScrollWheel)
        | eventMaskForType(EventType::KeyDown);
    // The closure can outlive the panel; its events then pass through unchanged.
    QPointer<CompletionPanelWindow> self(this);
    m_eventMonitor = EventFunnel::shared().addLocalMonitorForEventsMatchingMask(
        mask, true, [self](const Event& event) -> std::optional<Event> {
            if (!self)
                return event;
            return self->handleEvent(event);
        });
}

void CompletionPanelWindow::dropMonitor()
{
    if (!m_eventMonitor)
        return;
    EventFunnel::shared().removeMonitor(*m_eventMonitor);
    m_eventMonitor.reset();
}

// Closes the panel because of an event and records that event's number. The callers still return
// the event, so it also reaches its usual target.
void CompletionPanelWindow::closeFor(const Event& event)
{
    hideFromPanel();
    dropMonitor();
    m_lastEventCausingDismissedPanel = event.number();
}

// Decides what an event means while the panel is up. Returning the event passes it on, and an
// empty result swallows it. Paths that close the panel also drop the monitor, which the next list
// installs again.
std::optional<Event> CompletionPanelWindow::handleEvent(const Event& event)
{
    // An event that arrives after the monitor was dropped is passed on untouched.
    if (!m_eventMonitor)
        return event;
    if (QGuiApplication::applicationState() != Qt::ApplicationActive) {
        closeFor(event);
        return event;
    }
    // The panel was hidden by another route, so the monitor left behind is removed now.
    if (!m_isCompletionPanelVisible) {
        dropMonitor();
        return event;
    }
    const auto remember = [&] { m_lastEventCausingDismissedPanel = event.number(); };
    switch (event.type()) {
    case EventType::LeftMouseDown:
    case EventType::RightMouseDown:
    case EventType::OtherMouseDown:
    case EventType::ScrollWheel: {
        QWidget* widget = event.widget();
        // Clicks and scrolling inside the panel belong to its own widgets; anywhere else they
        // close it and still take effect there.
        if (widget && widget->window() == this)
            return event;
        closeFor(event);
        return event;
    }
    case EventType::KeyDown:
        break;
    default:
        return event;
    }
    const QString characters = event.charactersIgnoringModifiers();
    // A key press that does not stand for exactly one character ends the completion.
    if (characters.size() != 1) {
        closeFor(event);
        return event;
    }
    // Only these four modifiers count, so other flags in the event cannot spoil the exact
    // comparisons below.
    const std::uint64_t held = event.modifierFlags()
        & (EventModifier::Shift | EventModifier::Control | EventModifier::Option | EventModifier::Command);
    const char16_t key = characters.front().unicode();
    switch (key) {
    case FunctionKey::UpArrow:
    case FunctionKey::DownArrow:
        // An arrow with a modifier is meant for the text, so the panel makes way for it.
        if (held) {
            closeFor(event);
            return event;
        }
        // False means the selection method has already closed the panel, and the arrow goes on to
        // the text.
        if (!(key == FunctionKey::UpArrow ? selectPreviousCompletion() : selectNextCompletion())) {
            dropMonitor();
            remember();
            return event;
        }
        return std::nullopt;
    case u'\t':
    case u'\n':
    case u'\r':
        // Recorded before the insertion, so that code run by it already finds this event's number.
        remember();
        // With a modifier held nothing is inserted; the panel closes and the text receives the
        // key.
        if (held) {
            hideFromPanel();
            dropMonitor();
            return event;
        }
        insertCompletion();
        dropMonitor();
        return std::nullopt;
    case FunctionKey::Escape:
        // Escape sets the suppressed mode, where the other ways of closing set the idle one, and
        // the key is swallowed.
        if (m_controller)
            m_controller->setMode(CompletionModeSuppressed);
        dropMonitor();
        remember();
        return std::nullopt;
    case u' ':
        // Ctrl-Space, the completion command's key, ends the completion as Escape does.
        if (held == EventModifier::Command || held == EventModifier::Control) {
            if (m_controller)
                m_controller->setMode(CompletionModeSuppressed);
            dropMonitor();
            remember();
            return std::nullopt;
        }
        // A plain space goes to the text and leaves the panel open.
        return event;
    case u'i':
        if (held == EventModifier::Command) {
            openSelectedCompletionInDocs();
            dropMonitor();
            remember();
            return std::nullopt;
        }
        break;
    case u'c':
    case u'a':
        // These keys work on the pane only after a click into it. Otherwise they reach the test at
        // the end, where Command closes the panel.
        if (held == EventModifier::Command && m_textView->isVisible() && m_textView->property("hasUserFocus").toBool()) {
            if (key == u'c')
                m_textView->copy();
            else
                m_textView->selectAll();
            return std::nullopt;
        }
        break;
    default:
        break;
    }
    // Control or Command with a key not handled above is some other command, so the panel closes
    // first. Plain characters, also with Shift or Option, reach the text while the panel stays.
    if (held & (EventModifier::Control | EventModifier::Command)) {
        closeFor(event);
        return event;
    }
    return event;
}

// Watches without consuming: the result is false on all paths. The panel filters both the
// application and the viewport, so a press in the pane can arrive twice, which is harmless since
// it just sets the property again.
bool CompletionPanelWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_textView->viewport() && event->type() == QEvent::MouseButtonPress)
        m_textView->setProperty("hasUserFocus", true);
    // A menu opened outside the panel ends the completion.
    if (event->type() == QEvent::Show && m_isCompletionPanelVisible && m_controller) {
        auto* menu = qobject_cast<QMenu*>(watched);
        if (menu && !isInside(menu, this))
            m_controller->setMode(CompletionModeIdle);
    }
    return false;
}

} // namespace qv

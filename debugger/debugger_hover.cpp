/*
 * Finds the variable under the mouse and shows its records in a small floating outline. Mouse
 * moves caught by eventFilter() go to updateHover(), which turns the point into a word, looks up
 * the records of that name and hands them to hoverVariables(); that method alone decides whether
 * the pop-up stays, closes or is opened afresh. open() builds the window, and updatePopupSize()
 * and place() measure and position it. The pop-up, its outline, model and cell, the word mark and
 * the text observer are set up together in open() and let go together in close(), so a null
 * m_popup or m_model means nothing is showing.
 */
#include "debugger/debugger_hover.h"

#include "controls/drawn_image.h"
#include "debugger/debug_controller.h"
#include "debugger/debugger_pane.h"
#include "debugger/debugger_variable_actions.h"
#include "debugger/debugger_variables_model.h"
#include "debugger/theme_selection_outline_view.h"
#include "debugger/variable_cell.h"
#include "editor/grammar/editor_grammar_support.h"
#include "editor/view/editor.h"
#include "foundation/character_set.h"
#include "foundation/string_words.h"
#include "platform/notification_center.h"
#include "platform/text/layout_manager.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "run/console.h"
#include "run/runner.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QFrame>
#include <QKeyEvent>
#include <QHeaderView>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <QVBoxLayout>

#include <cmath>

namespace qv {

// Defined here because the header only forward-declares QFrame, and a QPointer needs the full type
// to hand out its pointer.
QFrame* DebuggerHover::popup() const
{
    return m_popup;
}

QWidget* DebuggerHover::wordMark() const
{
    return m_mark;
}

namespace {

const QString HoverVariablesKey = QStringLiteral("HoverVariables");
// Text looked at on each side of the mouse for the hovered word.
constexpr Index WordWindow = 256;

// Compares which record objects the lists hold, in order, not their names or values: another
// object with the same content counts as a change.
bool sameRecords(const DebuggerVariables& a, const DebuggerVariables& b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (a[i] != b[i])
            return false;
    }
    return true;
}

// The faint rounded mark over the hovered word; the mouse goes through it to the editor.
class WordMark : public QWidget {
public:
    WordMark(QWidget* editor, QColor color, double radius)
        : QWidget(editor)
        , m_color(color)
        , m_radius(radius)
    {
        setObjectName(QStringLiteral("debuggerHoverWordMark"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        // Nothing is filled behind the mark, so the editor's text shows through the faint colour
        // and around the rounded corners.
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(m_color);
        painter.drawRoundedRect(QRectF(rect()), m_radius, m_radius);
    }

private:
    QColor m_color;
    double m_radius;
};

} // namespace

const QString DebuggerHover::ScopeSelectorText = QStringLiteral("variable | (source|text|string|comment=source)");

DebuggerHover::DebuggerHover(DebugController& controller)
    : QObject(&controller)
    , m_controller(controller)
{
    // An empty listing closes the pop-up by force. Otherwise the rows are refreshed from the
    // records the pop-up already holds, and then updateHover() replaces them if the word under the
    // mouse now has other records.
    connect(&controller, &DebugController::variablesChanged, this, [this] {
        if (m_controller.variables().isEmpty()) {
            clearHover();
            return;
        }
        if (m_popup)
            reload();
        updateHover();
    });
    connect(&controller, &DebugController::variablesWillBeDropped, this, &DebuggerHover::clearHover);
    connect(&controller, &DebugController::variablesDisplayChanged, this, [this] {
        if (m_outline)
            m_outline->viewport()->update();
    });
}

// setActive(false) does nothing when hovering is already off, yet hoverVariables() can be called
// from outside and open a pop-up then. The pop-up has no parent, so it has to be deleted here in
// that case; after a normal close m_popup is null and the delete has no effect.
DebuggerHover::~DebuggerHover()
{
    setActive(false);
    delete m_popup.data();
}

// A setting that was never stored counts as on.
bool DebuggerHover::isEnabled()
{
    const QVariant value = UserDefaults::standard().objectForKey(HoverVariablesKey);
    return !value.isValid() || value.toBool();
}

void DebuggerHover::toggleEnabled()
{
    UserDefaults::standard().setBool(!isEnabled(), HoverVariablesKey);
}

// The filter sits on the application because the mouse has to be followed over other windows too,
// such as the pop-up itself. Switching off also closes what is showing.
void DebuggerHover::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    if (active)
        qApp->installEventFilter(this);
    else {
        qApp->removeEventFilter(this);
        clearHover();
    }
}

bool DebuggerHover::eventFilter(QObject* watched, QEvent* event)
{
    // Typing closes the pop-up (a key typed into the pop-up's own value editor does not); it opens again
    // when the mouse next rests on a variable.
    if (event->type() == QEvent::KeyPress && watched->isWindowType()) {
        // m_popup is tested before m_outline is used, since the outline pointer is only valid
        // while there is a pop-up. Pressing a modifier alone keeps the pop-up, and so do keys that
        // arrive at the pop-up's own window.
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool modifierOnly = key == Qt::Key_Shift || key == Qt::Key_Control || key == Qt::Key_Alt || key == Qt::Key_Meta;
        if (m_popup && !modifierOnly && !m_outline->isEditing() && watched != m_popup->windowHandle()) {
            m_waitingForMouse = true;
            clearHover();
        }
        return false;
    }
    // Every move of the mouse over a window of the program, seen once as the window receives it; the
    // event goes on.
    if (event->type() != QEvent::MouseMove || !watched->isWindowType())
        return false;
    // The position is kept because later checks, also those set off by a new listing and not by
    // the mouse, measure against it through mouseLocation().
    m_mouse = static_cast<QMouseEvent*>(event)->globalPosition();
    m_waitingForMouse = false;
    updateHover();
    return false;
}

// Passes no records and force set, so neither an edit in progress nor the keep zone around the
// pop-up can hold it open.
void DebuggerHover::clearHover()
{
    hoverVariables({}, QRectF(), nullptr, Range::invalid(), true);
}

// Works from the point to the word to the records. The checks at the top return without touching a
// pop-up that is open; from `nothing` on, a failed check asks hoverVariables() to close it, which
// may still be refused.
void DebuggerHover::updateHover()
{
    if (m_waitingForMouse || !m_controller.isPaused() || m_controller.variables().isEmpty() || !isEnabled())
        return;
    DebugDocumentLink* documents = m_controller.documentLink();
    // When no location is shown, or it names no file, the empty path is passed, which stands for
    // the debugged file.
    const auto& shown = m_controller.shownLocation();
    Editor* editor = documents ? documents->editorOfFile(shown && shown->file ? *shown->file : QString()) : nullptr;
    if (!editor || editor->visibleRect().isEmpty())
        return;
    const auto nothing = [this] { hoverVariables({}, QRectF(), nullptr, Range::invalid(), false); };
    const QPointF point = editor->convertPointFromView(mouseLocation(), nullptr);
    if (!editor->isVisible() || !editor->visibleRect().contains(point))
        return nothing();
    const Index index = editor->characterIndexForEditorPoint(point, false);
    ScopedTextStorage* storage = editor->scopedTextStorage();
    if (!storage)
        return nothing();
    const Index length = storage->length();
    const CharacterSet set = editor->grammarSupport() ? editor->grammarSupport()->wordAndVariableCharacterSetForLocation(index)
                                                      : CharacterSet::wordCharacterSet();
    // Only a slice around the mouse is searched, so the cost does not grow with the document. For
    // index 1000 in a long text the slice runs from 744 to 1256 and the mouse is at offset 256 in
    // it; for index 100 it starts at 0 and the offset is 100.
    const Index start = std::max<Index>(0, index - WordWindow);
    const QString window = storage->string().substringWithRange({ start, std::min(length, index + WordWindow) - start });
    Range range = expandRange(window, Range(index - start, 0), set, Range(0, window.size()));
    if (range.length == 0)
        return nothing();
    const QString word = window.mid(range.location, range.length);
    // Back from slice to document positions: with start 744, a word found at offset 254 begins at
    // 998. The layout and the scope check below need document positions, while `word` had to be
    // cut out before the shift.
    range.location += start;
    LayoutManager* layout = editor->layoutManager();
    if (!layout || !editor->textContainer())
        return nothing();
    const QRectF rect = layout->boundingRectForGlyphRange(layout->glyphRangeForCharacterRange(range, nullptr), editor->textContainer())
                            .translated(editor->textContainerOrigin());
    // Having a character index does not prove that the mouse is on the word, so the point must
    // also lie within the rectangle of the laid-out word.
    if (!rect.contains(point))
        return nothing();
    // The first run of word characters: "$x" and "self.x" hover "x"'s record too.
    QString inner;
    const CharacterSet& wordCharacters = CharacterSet::wordCharacterSet();
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (!wordCharacters.contains(word[i].unicode())) {
            if (!inner.isEmpty())
                break;
            continue;
        }
        inner.append(word[i]);
    }
    DebuggerVariables records;
    // The scope decides whether the word may name a variable at all. If the selector does not
    // match, the list stays empty, even when a record has the same name.
    const ScopeSelector::Ptr selector = ScopeSelector::compile(ScopeSelectorText, QString());
    if (storage->matchesScopeSelector(*selector, range)) {
        // The loop does not stop at the first hit: if the listing has the name more than once,
        // each record becomes a row of its own, in listing order.
        for (const DebuggerVariablePtr& variable : m_controller.variables()) {
            if (variable->name == word || (!inner.isEmpty() && variable->name == inner))
                records.append(variable);
        }
    }
    if (records.isEmpty())
        return nothing();
    hoverVariables(records, rect, editor, range, false);
}

// Compares the wanted records and rectangle with what is showing. No difference leaves all as it
// is. Otherwise an open pop-up is closed first, unless `force` is false and the user is editing in
// it or the mouse is still in the keep zone; then the method returns and the new records are
// dropped, even if they belong to another word.
void DebuggerHover::hoverVariables(const DebuggerVariables& given, QRectF rect, Editor* editor, Range range, bool force)
{
    (void)range;
    DebuggerVariables records = given;
    if (editor && !editor->window())
        records.clear();
    // With the setting off, any call turns into a forced close.
    if (!isEnabled()) {
        records.clear();
        force = true;
    }
    const bool changed = rect != m_rect || !sameRecords(records, m_variables);
    if (m_popup && changed) {
        if (!force) {
            if (m_outline->isEditing())
                return;
            if (rect != m_rect) {
                const QRect outline(m_outline->mapToGlobal(QPoint(0, 0)), m_outline->size());
                // The zone is the bounding rectangle of the widened outline and the word, so the
                // mouse can cross the gap between them. An outline from (100, 50) to (300, 68)
                // gives 90 to 310 across and 45 to 73 down before the word is added. The zone is
                // only asked when the rectangle differs; new records for the same word replace the
                // old ones at once.
                const QRectF keep = QRectF(outline).adjusted(-KeepZoneX, -KeepZoneY, KeepZoneX, KeepZoneY).united(wordRectOnScreen());
                if (keep.contains(mouseLocation()))
                    return;
            }
        }
        close();
    }
    // close() has emptied m_variables, so hovering the same word again counts as changed and opens
    // a new pop-up, although m_rect still has the old rectangle.
    if (!records.isEmpty() && changed)
        open(records, rect, editor);
}

void DebuggerHover::close()
{
    if (m_popup) {
        // An edit made in the pop-up had it active: the editor's window takes over again.
        const bool wasActive = m_popup->isActiveWindow() || m_popup->isAncestorOf(QApplication::focusWidget());
        m_popup->hide();
        // Deleted later, so that a call which came out of one of the pop-up's own widgets can
        // return before they go.
        m_popup->deleteLater();
        if (wasActive && m_editor) {
            m_editor->window()->activateWindow();
            m_editor->setFocus(Qt::OtherFocusReason);
        }
    }
    m_popup.clear();
    // Plain pointers that do not clear themselves when the widgets go. The callbacks, reload() and
    // updatePopupSize() test them, so they must be nulled along with m_popup.
    m_outline = nullptr;
    m_model = nullptr;
    m_cell = nullptr;
    m_variables.clear();
    delete m_mark.data();
    m_editor.clear();
    m_textObserver.reset();
    m_buttonsAtLeftEdge = false;
}

// Expects that no pop-up is open; hoverVariables() sees to that. The rectangle and editor are
// stored first because sizing and placing read them through wordRectOnScreen().
void DebuggerHover::open(const DebuggerVariables& records, QRectF rect, Editor* editor)
{
    m_variables = records;
    m_rect = rect;
    m_editor = editor;
    const bool dark = editor->isDarkTheme();
    m_mark = new WordMark(editor, dark ? QColor::fromRgbF(1, 1, 1, 0.07) : QColor::fromRgbF(0, 0, 0, 0.07),
        editor->defaultBezierRadius());
    m_mark->setGeometry(editor->convertRectToView(rect, editor).toAlignedRect());
    m_mark->show();

    // A tool window shown without activation leaves the keyboard focus in the editor while the
    // mouse wanders over the code. It has no parent, so close() or the destructor has to delete
    // it.
    m_popup = new QFrame(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_popup->setObjectName(QStringLiteral("debuggerHoverPopup"));
    m_popup->setAttribute(Qt::WA_ShowWithoutActivating);
    // A hairline frame sets the records apart from the code they float over.
    m_popup->setFrameShape(QFrame::Box);
    m_popup->setLineWidth(1);
    auto* layout = new QVBoxLayout(m_popup);
    layout->setContentsMargins(0, 0, 0, 0);
    m_model = new DebuggerVariablesModel(m_popup);
    m_outline = new ThemeSelectionOutlineView(m_popup);
    m_outline->setObjectName(QStringLiteral("debuggerHoverOutline"));
    m_outline->setModel(m_model);
    // Just the first column stays; the cell draws the whole row there, and updatePopupSize()
    // measures that same row text.
    m_outline->header()->hideSection(DebuggerVariablesModel::ValueColumn);
    m_outline->header()->hideSection(DebuggerVariablesModel::TypeColumn);
    m_outline->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_outline->setSelectionMode(QAbstractItemView::SingleSelection);
    m_outline->setDontDrawSelection(true);
    m_outline->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_outline->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_outline->setFrameShape(QFrame::NoFrame);
    m_outline->setRowHeight(DebuggerRowMetrics::rowHeight(DebuggerRowMetrics::editorFont().pointSizeF()));
    QPalette palette = m_outline->palette();
    palette.setColor(QPalette::Base, ColorController::shared().currentBackgroundColor());
    palette.setColor(QPalette::Window, ColorController::shared().currentBackgroundColor());
    palette.setColor(QPalette::Text, ColorController::shared().currentForegroundColor());
    m_outline->setPalette(palette);
    // A plain box frame is painted in the WindowText colour, so the hairline becomes the theme's
    // foreground at 35 percent.
    QColor edge = ColorController::shared().currentForegroundColor();
    edge.setAlphaF(0.35);
    palette.setColor(QPalette::WindowText, edge);
    m_popup->setPalette(palette);
    m_cell = new VariableCell(*m_outline, *m_model, m_outline);
    m_outline->setItemDelegate(m_cell);
    m_cell->setDisplayTypes([this] { return m_controller.variablesDisplayTypes(); });
    m_cell->setButtonsAtLeftEdge([this] { return m_buttonsAtLeftEdge; });
    m_cell->addButton({ imageNamed(QStringLiteral("info")), QStringLiteral("Print Description"),
        [this](const QModelIndex& index) {
            if (m_model)
                m_controller.printVariable(m_model->pathTo(index));
        } });
    m_cell->addButton({ imageNamed(QStringLiteral("actions")), QStringLiteral("Actions..."), [this](const QModelIndex& index) {
                           const QRectF frame = m_cell->cellFrame(index);
                           const QRectF button = m_cell->rightButtonRect(frame, m_cell->layoutFor(index));
                           menuForRow(index)->popup(
                               m_outline->viewport()->mapToGlobal(QPoint(int(button.left()), int(frame.bottom()) + 3)));
                       } });
    // The cell knows a record only by its address, while the controller wants the path from the
    // top-level record down to it, so both callbacks look the record up in the model. The first
    // tells whether the value can be edited, the second carries out the edit.
    m_cell->setEditing(
        [this](const DebuggerVariable& variable) {
            return m_model && m_controller.canSetVariable(m_model->pathTo(m_model->indexOf(&variable)));
        },
        [this](DebuggerVariable& variable, const QString& text) {
            if (m_model)
                m_controller.setVariableValue(m_model->pathTo(m_model->indexOf(&variable)), text);
        });
    m_outline->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_outline, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        menuForRow(m_outline->indexAt(at))->popup(m_outline->viewport()->mapToGlobal(at));
    });
    connect(m_outline, &ThemeSelectionOutlineView::willUserExpandItem, this, [this](const QModelIndex& index) {
        if (const DebuggerVariable* variable = m_model ? m_model->variableAt(index) : nullptr)
            m_controller.variablesWillUserExpand(*variable);
    });
    // The current size is passed as the lower limit, so expanding a row can only make the pop-up
    // larger. Collapsing is not connected and leaves the size alone.
    const auto resize = [this] {
        if (m_popup)
            updatePopupSize(m_popup->size());
    };
    connect(m_outline, &ThemeSelectionOutlineView::didExpandSingleItem, this, resize);
    connect(m_outline, &ThemeSelectionOutlineView::expanded, this, resize);
    layout->addWidget(m_outline);
    // The rows must be in the model before they can be measured. The empty size marks the first
    // measurement, which has no lower limit and also picks the side for the buttons; showing comes
    // last, when the size and position are set.
    reload();
    updatePopupSize(QSize());
    m_popup->show();

    // After an edit the stored rectangle may no longer lie over the word. The observer watches
    // this one editor and is dropped in close().
    m_textObserver = NotificationCenter::defaultCenter().addObserver(
        EditorDidChangeTextNotification, editor, [this](const Notification&) {
            m_waitingForMouse = true;
            clearHover();
        });
}

void DebuggerHover::reload()
{
    if (!m_model)
        return;
    m_model->apply(m_variables, DebuggerVariablesChange { true, {} });
    bool expandable = false;
    for (const DebuggerVariablePtr& variable : std::as_const(m_variables))
        expandable = expandable || m_model->hasChildren(m_model->indexOf(variable.get()));
    // A flat list needs no room for disclosure arrows, so its rows start at the left edge; if any
    // top-level record has members, each level is indented by one row height.
    m_outline->setIndentation(expandable ? m_outline->rowHeight() : 0);
    if (m_popup && m_popup->isVisible())
        updatePopupSize(m_popup->size());
}

// Fits the pop-up to its visible rows, never below `oldSize` unless the width limit demands it.
// With a row height of 18, a 1 pixel frame and three rows, the widest 150.5, the margin is 4, the
// inside 155 by 54 and the window 157 by 56; the inside width stops at 50 * 18 - 2 = 898.
void DebuggerHover::updatePopupSize(QSize oldSize)
{
    if (!m_popup || !m_outline)
        return;
    const int pitch = std::max(1, m_outline->rowHeight());
    double width = 0;
    int rows = 0;
    // Visits the rows as they are seen: members count only if their parent is expanded, and a
    // member's width includes the indentation of its level.
    std::function<void(const QModelIndex&, int)> walk = [&](const QModelIndex& parent, int level) {
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            ++rows;
            if (const DebuggerVariable* variable = m_model->variableAt(index))
                width = std::max(width,
                    m_cell->desiredWidth(m_cell->rowText(*variable), m_cell->layoutFor(index))
                        + (m_outline->indentation() != 0 ? level * m_outline->indentation() : 0));
            if (m_outline->isExpanded(index))
                walk(index, level + 1);
        }
    };
    walk({}, 0);
    const int margin = int(std::ceil(pitch * 0.2));
    // The sizes of the records, inside the pop-up's frame.
    const QSize frame(2 * m_popup->frameWidth(), 2 * m_popup->frameWidth());
    // An empty QSize is -1 by -1, which loses against any measured size below; taking the frame
    // off is only right for a real window size.
    const QSize oldInside = oldSize.isEmpty() ? oldSize : oldSize - frame;
    const int newWidth
        = std::min(MaxWidthInRows * pitch - frame.width(), std::max(int(std::ceil(width + margin)), oldInside.width()));
    const int newHeight = std::max(rows * pitch, oldInside.height());
    const QSize size(newWidth, newHeight);
    if (size == oldInside)
        return;
    m_outline->setColumnWidth(0, std::max(0, newWidth - margin));
    m_popup->setFixedSize(size + frame);
    place();
    // Decided once, at the first sizing, so the buttons do not change sides while the pop-up
    // grows. place() must have run, as the window's geometry is compared: a single row ending at
    // 700 beside a word ending at 500 reaches 200 past it, more than 180, and gets its buttons at
    // the left.
    if (oldSize.isEmpty()) {
        const bool leftEdge = rows == 1
            && m_popup->geometry().right() > wordRectOnScreen().right() + ButtonsAtLeftEdgeDistance;
        if (leftEdge != m_buttonsAtLeftEdge) {
            m_buttonsAtLeftEdge = leftEdge;
            m_outline->viewport()->update();
        }
    }
}

QPointF DebuggerHover::mouseLocation() const
{
    // Until the first mouse move has been seen, the system's cursor position is used.
    return m_mouse.value_or(QPointF(QCursor::pos()));
}

QRectF DebuggerHover::wordRectOnScreen() const
{
    // Without an editor the rectangle is null, and uniting the keep zone with it leaves just the
    // area around the outline.
    return m_editor ? m_editor->convertRectToView(m_rect, nullptr) : QRectF();
}

void DebuggerHover::place()
{
    // Beside the word on its right, else on its left, kept on the screen.
    const QRectF word = wordRectOnScreen();
    const QSize size = m_popup->size();
    const QScreen* screen = m_editor ? m_editor->screen() : QGuiApplication::primaryScreen();
    const QRect bounds = screen ? screen->availableGeometry() : QRect(0, 0, 1 << 20, 1 << 20);
    constexpr int Gap = 4;
    // For a word from 500 to 540 and a pop-up 200 wide, x is 544. If the screen ends at 700 that
    // does not fit, and the left side is taken: 500 - 4 - 200 = 296.
    int x = int(std::ceil(word.right())) + Gap;
    if (x + size.width() > bounds.right() && word.left() - Gap - size.width() >= bounds.left())
        x = int(word.left()) - Gap - size.width();
    int y = int(word.center().y()) - size.height() / 2;
    // The inner maximum keeps the upper limit from falling below the lower one, which std::clamp
    // does not allow. A pop-up taller than the screen is thus put at its top.
    y = std::clamp(y, bounds.top(), std::max(bounds.top(), bounds.bottom() - size.height()));
    m_popup->move(x, y);
}

// Builds a new menu on each call, which deletes itself when closed. If there is no record for the
// index, every action but the first is disabled; that one beeps in reveal().
QMenu* DebuggerHover::menuForRow(const QModelIndex& index)
{
    auto* menu = new QMenu(m_popup);
    menu->setObjectName(QStringLiteral("debuggerHoverMenu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const DebuggerVariables path = m_model ? m_model->pathTo(index) : DebuggerVariables();
    const DebuggerVariablePtr variable = path.isEmpty() ? nullptr : path.last();
    const bool hasValue = variable && !std::holds_alternative<std::monostate>(variable->value);
    // The menu can stay open while the listing changes. A persistent index follows its row or
    // turns invalid, and the handlers check for that; the path copied into the other actions holds
    // on to the records themselves.
    const QPersistentModelIndex row(index);
    menu->addAction(QStringLiteral("Reveal in Variables View"), this, [this, row] { reveal(row); });
    menu->addSeparator();
    const bool topLevel = hasValue && path.size() == 1;
    menu->addAction(
            topLevel ? QStringLiteral("Print Description of \"%1\"").arg(variable->name) : QStringLiteral("Print Description"),
            this, [this, path] { m_controller.printVariable(path); })
        ->setEnabled(hasValue);
    const QString watch = hasValue ? m_controller.watchCommand(path) : QString();
    menu->addAction(topLevel ? QStringLiteral("Watch \"%1\"").arg(variable->name) : QStringLiteral("Watch"), this,
            [this, path] { m_controller.watchVariable(path); })
        ->setEnabled(!watch.isEmpty());
    menu->addAction(QStringLiteral("Edit Value"), this, [this, row] {
            if (row.isValid() && m_outline) {
                // The pop-up was shown without activation, so it has to become the active window
                // before its value editor can take the keys.
                m_popup->activateWindow();
                m_outline->setCurrentIndex(row);
                m_outline->edit(row);
            }
        })->setEnabled(hasValue && m_controller.canSetVariable(path));
    menu->addAction(QStringLiteral("Copy"), this, [variable] {
            QApplication::clipboard()->setText(plainTextValueOfVariable(*variable));
        })->setEnabled(hasValue);
    return menu;
}

// Looks for the pane inside the runner's console and switches to the variables view only if the
// pane could reveal the record. An index that has become invalid just beeps.
void DebuggerHover::reveal(const QModelIndex& index)
{
    const DebuggerVariables path = m_model && index.isValid() ? m_model->pathTo(index) : DebuggerVariables();
    if (path.isEmpty()) {
        QApplication::beep();
        return;
    }
    auto* console = dynamic_cast<Console*>(m_controller.runnerConsole());
    DebuggerPane* pane = console ? console->findChild<DebuggerPane*>() : nullptr;
    if (pane && pane->revealVariable(path))
        m_controller.showVariablesView();
}

Editor* DebuggerHover::editor() const
{
    return m_editor;
}

// Walks the rows as updatePopupSize() does, so members of collapsed rows are left out; with no
// pop-up the list is empty.
QStringList DebuggerHover::rows() const
{
    QStringList rows;
    if (!m_model)
        return rows;
    std::function<void(const QModelIndex&, const QString&)> walk = [&](const QModelIndex& parent, const QString& indent) {
        for (int row = 0; row < m_model->rowCount(parent); ++row) {
            const QModelIndex index = m_model->index(row, 0, parent);
            if (const DebuggerVariable* variable = m_model->variableAt(index))
                rows.append(indent + m_cell->rowText(*variable).text());
            if (m_outline->isExpanded(index))
                walk(index, indent + QStringLiteral("  "));
        }
    };
    walk({}, QString());
    return rows;
}

} // namespace qv

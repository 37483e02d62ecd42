/*
 * Draws a debugger variable as one line of name, optional type and value, and handles editing the
 * value and the buttons that appear on the hovered row. VariableRowText::make splits the line into
 * styled runs and records where the value lies in it. layoutFor gathers what depends on the row's
 * state, and buttonRect and valueRect turn that into rectangles. Painting, the edit field, clicks
 * and tooltips take their places from these same functions, so a change to the geometry has to go
 * there. The tracking members carry a button press from press to release.
 */
#include "debugger/variable_cell.h"

#include "controls/borderless_button.h"
#include "controls/drawn_image.h"
#include "controls/symbol_kind_image.h"
#include "debugger/debugger_variables_model.h"
#include "debugger/theme_selection_outline_view.h"
#include "platform/user_defaults.h"
#include "preferences/binding_value_transformers.h"
#include "preferences/color_controller.h"

#include <QApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QToolTip>

#include <cmath>

namespace qv {

namespace {

// Keeps a row on one line. Backslashes already in the text are not doubled, so the result cannot
// be turned back for certain; the edit field starts from this escaped text too.
QString escapedLineBreaks(QString text)
{
    text.replace(QLatin1Char('\n'), QLatin1String("\\n"));
    text.replace(QLatin1Char('\r'), QLatin1String("\\r"));
    return text;
}

// Scales the alpha the colour already has: 1.0 becomes 0.6, and 0.5 becomes 0.3.
QColor dimmed(QColor color)
{
    color.setAlphaF(color.alphaF() * 0.6f);
    return color;
}

} // namespace

// ---- Row text

VariableRowText VariableRowText::make(
    const QString& name, const QString& type, const DebuggerVariable::Value& value, const QString& description)
{
    VariableRowText row;
    const QString shownName = escapedLineBreaks(name);
    // A leading sigil stays plain and the rest is bold: "$corner" becomes "$" and "corner". A name
    // that is only a sigil gives a single run.
    if (!shownName.isEmpty() && QStringLiteral("$%@").contains(shownName.front())) {
        row.runs.append({ shownName.left(1), false, false });
        if (shownName.size() > 1)
            row.runs.append({ shownName.mid(1), true, false });
    } else {
        row.runs.append({ shownName, true, false });
    }
    // No value at all, unlike an empty one: the row ends after the name, before any " = " or type.
    if (std::holds_alternative<std::monostate>(value))
        return row;
    row.runs.append({ QStringLiteral(" = "), false, false });
    if (!type.isEmpty())
        row.runs.append({ QStringLiteral("(%1) ").arg(type), false, true });
    QString valueText;
    bool dim = false;
    if (const QString* text = std::get_if<QString>(&value)) {
        valueText = *text;
    } else {
        const DebuggerVariables& members = std::get<DebuggerVariables>(value);
        // Matches summaries that merely count, such as "3 items", "No items" or "2 key/value
        // pairs", but not one like "{1, 2}".
        static const QRegularExpression countPattern(QStringLiteral("^(\\d+|[Nn]o)\\s+(key/value|items?)\\b"));
        if (!description.isEmpty()) {
            valueText = description;
            // A count is no value to start typing from, so setEditorData opens an empty field for
            // it. Other summaries are offered for editing as they stand.
            dim = row.clearOnEdit = countPattern.match(description).hasMatch();
        } else {
            dim = row.clearOnEdit = true;
            // A lone placeholder is not counted as a member, so the value text stays empty.
            // Otherwise one member gives "1 item", and none gives "0 items".
            if (!(members.size() == 1 && members.first()->isPlaceholder()))
                valueText = QStringLiteral("%1 item%2").arg(members.size()).arg(members.size() == 1 ? "" : "s");
        }
    }
    valueText = escapedLineBreaks(valueText);
    if (!valueText.isEmpty()) {
        row.runs.append({ valueText, false, dim });
    } else if (row.runs.last().text == QLatin1String(" = ")) {
        // Nothing follows the equals sign, so it goes: an empty value without a type shows the
        // name alone. With a type, the " = " and the type stay.
        row.runs.removeLast();
    }
    const qsizetype length = row.text().size();
    // The value is the tail of the line, so it is found from the end: "x = 6" has length 5 and a
    // value of length 1, which gives start 4.
    row.valueStart = length - valueText.size();
    row.valueLength = valueText.size();
    return row;
}

// valueStart and valueLength are offsets into this joined text, and drawRuns counts its positions
// the same way.
QString VariableRowText::text() const
{
    QString text;
    for (const Run& run : runs)
        text += run.text;
    return text;
}

// ---- Metrics

namespace DebuggerRowMetrics {

// 12 points give 15.72, rounded to 16 pixels.
int rowHeight(double editorFontPointSize)
{
    return int(std::lround(editorFontPointSize * 1.31));
}

// The preference is read on each call, so a changed font takes effect at the next paint or
// measurement without any notice to this code.
QFont editorFont()
{
    return FontFromDataValueTransformer()
        .transformedValue(UserDefaults::standard().objectForKey(QStringLiteral("Font")))
        .value<QFont>();
}

// The application's own typeface, sized from the editor font: 12 points there give 10.32 here.
QFont textFont(bool bold)
{
    QFont font = QApplication::font();
    font.setPointSizeF(editorFont().pointSizeF() * 0.86);
    font.setBold(bold);
    return font;
}

QFont lightFont()
{
    QFont font = textFont(false);
    font.setItalic(true);
    font.setWeight(QFont::Light);
    return font;
}

namespace {
QFont fontOf(const VariableRowText::Run& run)
{
    // light wins over bold, so a run with both set is drawn in the light font.
    return run.light ? lightFont() : textFont(run.bold);
}
} // namespace

// Measures each run in the font drawRuns uses for it; otherwise valueRect would place the edit
// field beside the painted value.
double runsWidth(const QList<VariableRowText::Run>& runs)
{
    double width = 0;
    for (const VariableRowText::Run& run : runs)
        width += QFontMetricsF(fontOf(run)).horizontalAdvance(run.text);
    return width;
}

void drawRuns(QPainter& painter, const QRectF& rect, const QList<VariableRowText::Run>& runs, const QColor& foreground,
    const QList<QTextLayout::FormatRange>& extra)
{
    // One line, truncated at the tail: each run as far as it fits, the one that does not ends in "…".
    double x = rect.left();
    // Offset of the run's first character in the whole line, to be compared with the ranges in
    // extra.
    qsizetype at = 0;
    for (const VariableRowText::Run& run : runs) {
        const QFont font = fontOf(run);
        const QFontMetricsF metrics(font);
        QColor color = run.dim ? dimmed(foreground) : foreground;
        // A range colours a whole run when the run's first character lies in it; it does not split
        // runs. That suits the value, which is a run of its own starting at valueStart. The
        // range's colour also replaces the dimmed one.
        for (const QTextLayout::FormatRange& range : extra) {
            if (range.start <= at && at < range.start + range.length)
                color = range.format.foreground().color();
        }
        const double width = metrics.horizontalAdvance(run.text);
        const double room = rect.right() - x;
        // With 30 pixels left, a run 50 wide is shortened to fit in 30, and the loop ends after
        // it.
        const QString shown = width <= room ? run.text : metrics.elidedText(run.text, Qt::ElideRight, room);
        painter.setFont(font);
        painter.setPen(color);
        // Centres the font's height in the row, then goes down to the baseline: a row of 20, a
        // height of 14 and an ascent of 11 give 3 + 11 = 14 below the top.
        const double y = rect.top() + (rect.height() - metrics.height()) / 2 + metrics.ascent();
        painter.drawText(QPointF(x, std::round(y)), shown);
        at += run.text.size();
        if (width > room)
            break;
        x += width;
    }
}

} // namespace DebuggerRowMetrics

// ---- The cell

VariableCell::VariableCell(ThemeSelectionOutlineView& view, DebuggerVariablesModel& model, QObject* parent)
    : QStyledItemDelegate(parent)
    , m_view(view)
    , m_model(model)
{
}

// Either function may be empty: without canEdit a double click may edit any value, and without
// commit the typed text is dropped.
void VariableCell::setEditing(
    std::function<bool(const DebuggerVariable&)> canEdit, std::function<void(DebuggerVariable&, const QString&)> commit)
{
    m_canEdit = std::move(canEdit);
    m_commit = std::move(commit);
}

VariableRowText VariableCell::rowText(const DebuggerVariable& variable) const
{
    // The setting is asked each time a row is built, so switching types on or off needs no change
    // to the variables, only a new layout and repaint.
    const QString type = m_displayTypes && m_displayTypes() ? variable.type : QString();
    return VariableRowText::make(variable.displayName(), type, variable.value, variable.summary);
}

VariableCell::Layout VariableCell::layoutFor(const QModelIndex& index) const
{
    Layout layout;
    const DebuggerVariable* variable = m_model.variableAt(index);
    // Only top-level variables get a kind, with "variable" standing in for a missing one. Members
    // keep an empty kind.
    if (variable && !variable->isChild)
        layout.kind = variable->kind.isEmpty() ? QStringLiteral("variable") : variable->kind;
    // The test for -1 is needed because rowOf also gives -1 for an index that is not shown, which
    // would otherwise match when no row is hovered.
    layout.buttonsVisible = m_view.mouseInRow() != -1 && m_view.rowOf(index) == m_view.mouseInRow();
    layout.buttonsAtLeftEdge = m_buttonsAtLeftEdge && m_buttonsAtLeftEdge();
    return layout;
}

QRectF VariableCell::buttonRect(int i, const QRectF& frame, const Layout& layout) const
{
    const int n = numberOfButtons();
    // Hidden buttons get an empty rectangle at the right edge: it contains no point, so it cannot
    // be clicked, and paint skips it by its width.
    if (!layout.buttonsVisible || n == 0)
        return QRectF(frame.right(), frame.top(), 0, frame.height());
    const double side = DebuggerRowMetrics::buttonSide(frame.height());
    if (layout.buttonsAtLeftEdge)
        return QRectF(frame.left() + i * side, frame.top(), side, frame.height());
    // Button 0 is leftmost on this side too: in a frame 200 wide with two buttons of 20, they
    // start at 160 and 180.
    return QRectF(frame.right() - side - (n - 1 - i) * side, frame.top(), side, frame.height());
}

QRectF VariableCell::valueRect(const QRectF& frame, const Layout& layout, const VariableRowText& text) const
{
    if (!text.hasValue())
        return {};
    QRectF area = frame;
    const QRectF right = rightButtonRect(frame, layout);
    const bool buttonsLeft = right.width() > 0 && layout.buttonsAtLeftEdge;
    if (buttonsLeft)
        area.setLeft(right.right());
    if (layout.displayValueOnly)
        return area;
    const double h = frame.height();
    // t becomes the left edge of the value: first the icon with a pad on each side, if there is a
    // kind, then the runs before the value.
    double t = area.left() + (layout.kind.isEmpty() ? 0 : 2 * DebuggerRowMetrics::pad(h) + DebuggerRowMetrics::iconSide(h));
    QList<VariableRowText::Run> before;
    qsizetype at = 0;
    for (const VariableRowText::Run& run : text.runs) {
        // Stops at the value's own run, so the name, the equals sign and the type are measured.
        if (at >= text.valueStart)
            break;
        before.append(run);
        at += run.text.size();
    }
    t += DebuggerRowMetrics::runsWidth(before);
    double u = area.right() - t;
    // The field should get at least 40 pixels, so it moves left over the name if need be: with an
    // area from 0 to 200 and t at 180, u is 20, and t becomes 160. An area narrower than 40 in all
    // is used whole.
    if (u < 40) {
        if (t - area.left() >= 40 - u) {
            t -= 40 - u;
            u = 40;
        } else {
            return area;
        }
    }
    QRectF rect(t, area.top(), u, area.height());
    // Buttons at the right are taken off last, so the field may end up narrower than 40 on a
    // hovered row.
    if (!buttonsLeft)
        rect.setRight(leftButtonRect(frame, layout).left());
    return rect;
}

double VariableCell::desiredWidth(const VariableRowText& text, const Layout& layout) const
{
    const double r = m_view.rowHeight();
    double width = DebuggerRowMetrics::runsWidth(text.runs);
    if (layout.displayValueOnly)
        width = QFontMetricsF(DebuggerRowMetrics::textFont(false)).horizontalAdvance(text.valueText());
    double extra = layout.displayValueOnly ? 0 : DebuggerRowMetrics::iconSide(r) + 2 * DebuggerRowMetrics::pad(r);
    // Buttons count only while they show, so the same row asks for more width when hovered.
    if (layout.buttonsVisible && numberOfButtons() > 0)
        extra += numberOfButtons() * DebuggerRowMetrics::buttonSide(r);
    return std::ceil(0.2 * r + m_view.indentation() + width + extra);
}

// Runs from the cell's left edge to the right edge of the viewport, not just to the end of the
// column: a cell at 40 in a viewport of 300 is 260 wide.
QRectF VariableCell::cellFrame(const QModelIndex& index) const
{
    const QRect rect = m_view.visualRect(index.siblingAtColumn(0));
    return QRectF(rect.left(), rect.top(), m_view.viewport()->width() - rect.left(), rect.height());
}

void VariableCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const DebuggerVariable* variable = m_model.variableAt(index);
    if (!variable)
        return;
    const QRectF frame = QRectF(option.rect).adjusted(0, 0, 0, 0);
    const double h = frame.height();
    const Layout layout = layoutFor(index);
    const VariableRowText text = rowText(*variable);
    const QColor foreground = ColorController::shared().currentForegroundColor();
    painter->save();
    QRectF content = frame;
    const QRectF right = rightButtonRect(frame, layout);
    // Buttons at the left push icon and text right, with a gap of a fifth of the row height, 4
    // pixels for a row of 20.
    if (right.width() > 0 && layout.buttonsAtLeftEdge)
        content.setLeft(right.right() + std::ceil(0.2 * h));
    double textStart = content.left();
    if (!layout.displayValueOnly) {
        const int pad = DebuggerRowMetrics::pad(h);
        // Without an image for the kind, the text moves left and starts after a single pad.
        if (const auto image = SymbolKindImage::imageForKind(layout.kind)) {
            const int side = DebuggerRowMetrics::iconSide(h);
            image->draw(*painter, QRectF(std::round(content.left() + pad), std::round(frame.top() + (h - side) / 2), side, side),
                ColorController::shared().isDarkTheme());
            textStart += 2 * pad + side;
        } else {
            textStart += pad;
        }
    }
    QRectF textRect(textStart, frame.top(), content.right() - textStart, h);
    const QRectF left = leftButtonRect(frame, layout);
    // The text ends where the buttons begin, so drawRuns shortens it there instead of drawing
    // beneath them.
    if (left.width() > 0 && !layout.buttonsAtLeftEdge)
        textRect.setRight(left.left());
    QList<VariableRowText::Run> runs = text.runs;
    // The value becomes the only run, so valueStart no longer fits the runs; the hiding below is
    // therefore left out in this layout.
    if (layout.displayValueOnly && text.hasValue())
        runs = { { text.valueText(), false, false } };
    QList<QTextLayout::FormatRange> extra;
    // The edited value is shown by the field over it.
    if (m_view.isEditing() && m_view.currentIndex() == index.siblingAtColumn(0)
        && text.hasValue() && !layout.displayValueOnly) {
        // Transparent rather than removed, so that the name and type keep their places while the
        // field is open.
        QTextCharFormat clear;
        clear.setForeground(Qt::transparent);
        extra.append({ int(text.valueStart), int(text.valueLength), clear });
    }
    DebuggerRowMetrics::drawRuns(*painter, textRect, runs, foreground, extra);
    for (int i = 0; i < numberOfButtons(); ++i) {
        QRectF rect = buttonRect(i, frame, layout);
        if (rect.width() <= 0 || !m_buttons[i].image)
            continue;
        // Makes the button's area a square centred in the row: 16 wide in a row of 20 moves it
        // down by 2.
        rect = QRectF(rect.left(), rect.top() + (rect.height() - rect.width()) / 2, rect.width(), rect.width());
        const bool pressed = m_trackingPressed && m_trackingButton == i && m_trackingIndex == index.siblingAtColumn(0);
        BorderlessButton::drawImage(*painter, rect, *m_buttons[i].image, 1.0, &m_view, pressed, true, true);
    }
    painter->restore();
}

QSize VariableCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const DebuggerVariable* variable = m_model.variableAt(index);
    const int height = m_view.rowHeight();
    // An index without a variable still asks for the full row height, which keeps the rows even.
    if (!variable)
        return QSize(0, height);
    return QSize(int(desiredWidth(rowText(*variable), layoutFor(index))), height);
}

// ---- Editing the value

QWidget* VariableCell::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const DebuggerVariable* variable = m_model.variableAt(index);
    // Returning no editor makes the view drop the edit.
    if (!variable || !rowText(*variable).hasValue())
        return nullptr;
    auto* editor = new QLineEdit(parent);
    editor->setObjectName(QStringLiteral("debuggerValueEditor"));
    editor->setFrame(false);
    editor->setFont(DebuggerRowMetrics::textFont(false));
    QPalette palette = editor->palette();
    // The field lies over the row, so it takes the theme's colours instead of the application's.
    palette.setColor(QPalette::Text, ColorController::shared().currentForegroundColor());
    palette.setColor(QPalette::Base, ColorController::shared().currentBackgroundColor());
    palette.setColor(QPalette::Highlight, ColorController::shared().currentSelectionColor());
    editor->setPalette(palette);
    return editor;
}

void VariableCell::setEditorData(QWidget* editor, const QModelIndex& index) const
{
    auto* field = qobject_cast<QLineEdit*>(editor);
    DebuggerVariable* variable = m_model.variableAt(index);
    if (!field || !variable)
        return;
    const VariableRowText text = rowText(*variable);
    const QString value = text.clearOnEdit ? QString() : text.valueText();
    // Stored in the variable itself, so the text the field began with stays known after the user
    // has typed.
    variable->editString = value;
    field->setText(value);
    // A quoted value is edited between its quotes.
    static const QRegularExpression quoted(QStringLiteral("\".*\"|'.*'$"));
    const QRegularExpressionMatch match = quoted.match(value);
    // At most one character may stand before the opening quote. For @"abc" the match starts at 1
    // with length 5, so 3 characters from position 2 are selected. When the quote comes later, the
    // view's selection of the whole text stays.
    if (!match.hasMatch() || match.capturedStart() > 1)
        return;
    // After the view's own select-all of a new field.
    QMetaObject::invokeMethod(field, [field, start = int(match.capturedStart() + 1), length = int(match.capturedLength() - 2)] {
        field->setSelection(start, length);
    }, Qt::QueuedConnection);
}

// The text goes to the commit function, not into the model, and also when it was not changed.
void VariableCell::setModelData(QWidget* editor, QAbstractItemModel*, const QModelIndex& index) const
{
    auto* field = qobject_cast<QLineEdit*>(editor);
    DebuggerVariable* variable = m_model.variableAt(index);
    if (field && variable && m_commit)
        m_commit(*variable, field->text());
}

void VariableCell::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    const DebuggerVariable* variable = m_model.variableAt(index);
    if (!variable)
        return;
    // Rounded outwards to whole pixels, so the field covers the whole rectangle.
    editor->setGeometry(valueRect(QRectF(option.rect), layoutFor(index), rowText(*variable)).toAlignedRect());
}

// ---- Buttons and clicks

int VariableCell::buttonAt(const QPointF& point, const QRectF& frame, const Layout& layout) const
{
    // Gives -1 when no button is hit, which includes every row whose buttons are hidden.
    for (int i = 0; i < numberOfButtons(); ++i) {
        if (buttonRect(i, frame, layout).contains(point))
            return i;
    }
    return -1;
}

bool VariableCell::editorEvent(
    QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option, const QModelIndex& index)
{
    const QRectF frame(option.rect);
    const Layout layout = layoutFor(index);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Other mouse buttons, and presses beside the row's buttons, are left to the view.
        const int button = mouse->button() == Qt::LeftButton ? buttonAt(mouse->position(), frame, layout) : -1;
        if (button < 0)
            return false;
        m_trackingIndex = index.siblingAtColumn(0);
        m_trackingButton = button;
        m_trackingPressed = true;
        m_view.viewport()->update(option.rect);
        return true;
    }
    case QEvent::MouseMove: {
        if (m_trackingButton < 0 || m_trackingIndex != index.siblingAtColumn(0))
            return false;
        // As with an ordinary button, dragging off releases the look and dragging back restores
        // it; the row is repainted only when that changes.
        const bool inside = buttonRect(m_trackingButton, frame, layout).contains(static_cast<QMouseEvent*>(event)->position());
        if (inside != m_trackingPressed) {
            m_trackingPressed = inside;
            m_view.viewport()->update(option.rect);
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        if (m_trackingButton < 0)
            return false;
        // The tracking state is cleared before the action runs, because the action may change the
        // model or start further events.
        const int button = std::exchange(m_trackingButton, -1);
        m_trackingPressed = false;
        const QPersistentModelIndex tracked = std::exchange(m_trackingIndex, QPersistentModelIndex());
        // The release may come over another row than the press, so the whole viewport is
        // repainted, not just this row.
        m_view.viewport()->update();
        // The action runs only when the release is on the same row and the same button; letting go
        // elsewhere cancels it.
        if (tracked == index.siblingAtColumn(0)
            && buttonRect(button, frame, layout).contains(static_cast<QMouseEvent*>(event)->position())
            && m_buttons[button].action)
            m_buttons[button].action(tracked);
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        // Only a double click on the value edits it; one on the name does not.
        const DebuggerVariable* variable = m_model.variableAt(index);
        const QPointF at = static_cast<QMouseEvent*>(event)->position();
        // A row without a value has an empty rectangle and is refused here too. Without a canEdit
        // function, any value may be edited.
        if (!variable || !valueRect(frame, layout, rowText(*variable)).contains(at) || (m_canEdit && !m_canEdit(*variable)))
            return false;
        // paint hides the edited value by comparing with the current index, so the row has to be
        // current before the field opens.
        m_view.setCurrentIndex(index.siblingAtColumn(0));
        m_view.edit(index.siblingAtColumn(0));
        return true;
    }
    default:
        return false;
    }
}

bool VariableCell::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
    const QModelIndex& index)
{
    const DebuggerVariable* variable = m_model.variableAt(index);
    if (!event || !view || !variable || event->type() != QEvent::ToolTip)
        return QStyledItemDelegate::helpEvent(event, view, option, index);
    const QRectF frame(option.rect);
    const Layout layout = layoutFor(index);
    const int button = buttonAt(event->pos(), frame, layout);
    if (button >= 0) {
        // The rectangle limits the tip to this button: it closes when the pointer leaves it, so
        // the neighbouring button can show its own.
        QToolTip::showText(event->globalPos(), m_buttons[button].tooltip, view->viewport(),
            buttonRect(button, frame, layout).toAlignedRect());
        return true;
    }
    // Leaves the buttons out, so the row's tip closes when the pointer moves onto one of them.
    QRectF rest = frame;
    if (layout.buttonsAtLeftEdge)
        rest.setLeft(rightButtonRect(frame, layout).right());
    else
        rest.setRight(leftButtonRect(frame, layout).left());
    // Shows the complete line, including what drawRuns cut off at the right.
    QToolTip::showText(event->globalPos(), rowText(*variable).text(), view->viewport(), rest.toAlignedRect());
    return true;
}

} // namespace qv

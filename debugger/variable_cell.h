#pragma once

#include "debugger/debugger_variable.h"

#include <QFont>
#include <QRectF>
#include <QStyledItemDelegate>
#include <QTextLayout>

#include <functional>
#include <memory>

namespace qv {

class DrawnImage;
class DebuggerVariablesModel;
class ThemeSelectionOutlineView;

// The text of one variable row: the name in bold (a leading "$", "%" or "@" in regular weight), " = ",
// the type in parentheses, dim, and the value (a container's summary, or its member count, dim). Line
// breaks show as "\n" and "\r".
struct VariableRowText {
    struct Run {
        QString text;
        bool bold = false;
        bool dim = false;
        bool light = false; // light italic
    };
    QList<Run> runs;
    qsizetype valueStart = -1; // -1: the row has no value
    qsizetype valueLength = 0;
    // The value shown is a summary (a member count): editing starts with an empty field.
    bool clearOnEdit = false;

    static VariableRowText make(const QString& name, const QString& type, const DebuggerVariable::Value& value,
        const QString& description);
    QString text() const;
    QString valueText() const { return valueStart < 0 ? QString() : text().mid(valueStart, valueLength); }
    bool hasValue() const { return valueStart >= 0; }
};

// Sizes of the debugger's rows, all from the row height h and the editor font.
namespace DebuggerRowMetrics {
// round(pointSize × 1.31), halves away from zero.
int rowHeight(double editorFontPointSize);
// The editor font as the "Font" default holds it.
QFont editorFont();
// The system font at 0.86 × the editor font's size; bold or regular.
QFont textFont(bool bold);
// The light italic of the stack rows' file and line.
QFont lightFont();
inline int pad(double h) { return int(std::lround(0.18 * h)); }
inline int iconSide(double h) { return int(std::lround(0.94 * h)); }
inline int buttonSide(double h) { return int(std::lround(0.75 * h)); }
// Lays a line of runs out in the row's fonts (regular, or bold runs in bold).
void drawRuns(QPainter& painter, const QRectF& rect, const QList<VariableRowText::Run>& runs, const QColor& foreground,
    const QList<QTextLayout::FormatRange>& extra = {});
double runsWidth(const QList<VariableRowText::Run>& runs);
} // namespace DebuggerRowMetrics

// Draws the rows of the variables outline (and of the hover outline): the kind icon of a top-level
// variable, the row text truncated at the tail, and, on the row under the pointer, small buttons at the
// right edge (or the left) that act on the row's variable. A double click on the value edits it in place.
class VariableCell : public QStyledItemDelegate {
    Q_OBJECT
public:
    struct Button {
        std::shared_ptr<const DrawnImage> image;
        QString tooltip;
        std::function<void(const QModelIndex&)> action;
    };
    // What a row shows beyond its text.
    struct Layout {
        bool buttonsVisible = false;
        bool buttonsAtLeftEdge = false;
        bool displayValueOnly = false;
        QString kind; // empty: no icon
    };

    VariableCell(ThemeSelectionOutlineView& view, DebuggerVariablesModel& model, QObject* parent = nullptr);

    void addButton(Button button) { m_buttons.append(std::move(button)); }
    int numberOfButtons() const { return int(m_buttons.size()); }
    // Whether types are shown (asked for each row).
    void setDisplayTypes(std::function<bool()> displayTypes) { m_displayTypes = std::move(displayTypes); }
    // Whether the buttons stand at the row's left edge (the one-row hover pop-up that reaches far).
    void setButtonsAtLeftEdge(std::function<bool()> atLeft) { m_buttonsAtLeftEdge = std::move(atLeft); }
    // Whether a value may be edited, and what to do with an edit (the text the field held).
    void setEditing(std::function<bool(const DebuggerVariable&)> canEdit,
        std::function<void(DebuggerVariable&, const QString&)> commit);

    VariableRowText rowText(const DebuggerVariable& variable) const;
    Layout layoutFor(const QModelIndex& index) const;

    // Geometry within a cell frame (Layout and n = numberOfButtons()).
    QRectF buttonRect(int i, const QRectF& frame, const Layout& layout) const;
    QRectF leftButtonRect(const QRectF& frame, const Layout& layout) const { return buttonRect(0, frame, layout); }
    QRectF rightButtonRect(const QRectF& frame, const Layout& layout) const
    {
        return buttonRect(numberOfButtons() - 1, frame, layout);
    }
    QRectF valueRect(const QRectF& frame, const Layout& layout, const VariableRowText& text) const;
    double desiredWidth(const VariableRowText& text, const Layout& layout) const;
    // The cell frame of the index: its row from the text start of the outline column to the right end.
    QRectF cellFrame(const QModelIndex& index) const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

private:
    int buttonAt(const QPointF& point, const QRectF& frame, const Layout& layout) const;

    ThemeSelectionOutlineView& m_view;
    DebuggerVariablesModel& m_model;
    QList<Button> m_buttons;
    std::function<bool()> m_displayTypes;
    std::function<bool()> m_buttonsAtLeftEdge;
    std::function<bool(const DebuggerVariable&)> m_canEdit;
    std::function<void(DebuggerVariable&, const QString&)> m_commit;
    // The button pressed (from the press to the release), and whether the pointer is inside it.
    QPersistentModelIndex m_trackingIndex;
    int m_trackingButton = -1;
    bool m_trackingPressed = false;
};

} // namespace qv

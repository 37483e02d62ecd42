#pragma once

#include "debugger/debugger_variable.h"
#include "platform/observer_token.h"
#include "platform/range.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QSize>

#include <optional>

class QFrame;
class QMenu;

namespace qv {

class DebugController;
class DebuggerVariablesModel;
class Editor;
class ThemeSelectionOutlineView;
class VariableCell;

// Shows the variable under the mouse while the program is paused: resting on a variable's name in the
// editor of the current frame opens a pop-up beside the word with the records of that name from the
// current listing (rows, cells and actions as in the variables outline) and marks the word faintly. The
// pop-up stays while the mouse is on the word or near the pop-up, and closes when the text changes, the
// program goes on, or the setting "HoverVariables" is turned off. Nothing is asked of the debugger.
// Main thread.
class DebuggerHover : public QObject {
    Q_OBJECT
public:
    // How far around the pop-up's outline the mouse may stray (points, each side).
    static constexpr int KeepZoneX = 10;
    static constexpr int KeepZoneY = 5;
    // The pop-up is never wider than this many row pitches.
    static constexpr int MaxWidthInRows = 50;
    // A one-row pop-up reaching further than this past the word draws its buttons at its left edge.
    static constexpr int ButtonsAtLeftEdgeDistance = 180;
    static const QString ScopeSelectorText;

    explicit DebuggerHover(DebugController& controller);
    ~DebuggerHover() override;

    // Watches the mouse while debugging.
    void setActive(bool active);
    static bool isEnabled();
    // Flips "HoverVariables" and closes the pop-up.
    static void toggleEnabled();

    // Looks for a variable under the mouse and shows it, or closes the pop-up.
    void updateHover();
    void clearHover();
    // Shows, keeps or closes the pop-up for the records hovered in the word's rectangle (editor coordinates).
    void hoverVariables(const DebuggerVariables& records, QRectF rect, Editor* editor, Range range, bool force);

    QFrame* popup() const;
    ThemeSelectionOutlineView* outlineView() const { return m_outline; }
    const DebuggerVariables& variables() const { return m_variables; }
    Editor* editor() const;
    bool buttonsAtLeftEdge() const { return m_buttonsAtLeftEdge; }
    // The mark over the hovered word in the editor, or null.
    QWidget* wordMark() const;
    // The rows as drawn, members indented by two blanks.
    QStringList rows() const;
    // The menu of a row of the pop-up; the caller pops it up.
    QMenu* menuForRow(const QModelIndex& index);
    void updatePopupSize(QSize oldSize);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void open(const DebuggerVariables& records, QRectF rect, Editor* editor);
    void close();
    void reload();
    void place();
    void reveal(const QModelIndex& index);
    QRectF wordRectOnScreen() const;
    QPointF mouseLocation() const;

    DebugController& m_controller;
    bool m_active = false;
    // Where the last mouse move went (screen coordinates).
    std::optional<QPointF> m_mouse;
    // Typing closed the pop-up: a listing that lands before the mouse moves again does not reopen it.
    bool m_waitingForMouse = false;
    QPointer<QFrame> m_popup;
    ThemeSelectionOutlineView* m_outline = nullptr;
    DebuggerVariablesModel* m_model = nullptr;
    VariableCell* m_cell = nullptr;
    DebuggerVariables m_variables;
    QRectF m_rect;
    QPointer<Editor> m_editor;
    QPointer<QWidget> m_mark;
    bool m_buttonsAtLeftEdge = false;
    ObserverToken m_textObserver;
};

} // namespace qv

#pragma once

#include "controls/text_fields.h"
#include "find/bar/find_bar_driver.h"

#include <QPointer>

#include <optional>

class QAction;

namespace qv {

class ActionRegistry;

// The find and replace fields of a find bar: a search field with a label inside, whose keys reach the
// finder. Escape, Tab, Shift-Tab and Return are the finder's commands; a finder that does not search
// automatically runs one search on a plain Return. Undo and redo work on the editor the bar belongs to
// (the focus moves there first), else on the field's own text. Each field has its own editing state.
// GUI thread only.
class FindBarFieldEditor : public LabeledSearchField {
    Q_OBJECT
public:
    explicit FindBarFieldEditor(FindBarDriver* finder, QWidget* parent = nullptr);

    FindBarDriver* textFinder() const { return m_finder; }
    void setTextFinder(FindBarDriver* finder) { m_finder = finder; }

    // The menu and key actions the field answers while it has the focus.
    void performTextFinderAction(QObject* sender);
    void setTextFinderMatchingType(QObject* sender);
    void toggleTextFinderIgnoreCase(QObject* sender);
    void toggleTextFinderWrapAround(QObject* sender);
    void undo(QObject* sender);
    void redo(QObject* sender);
    void centerSelectionInVisibleArea(QObject* sender);
    // Gives the focus to the editor of the bar; false when the bar serves no editor.
    bool makeEditorFirstResponder();
    // Where the caret is drawn, in the field's coordinates.
    QRect caretRect() const { return cursorRect(); }
    // Menu items of the find actions are validated by the finder; undo and redo by the editor.
    std::optional<bool> validateItem(QAction* item);

    static void registerActions(ActionRegistry& registry);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // A key command for the finder; true when it took it.
    bool doCommand(const QString& selector);
    void undoOrRedo(bool redo, QObject* sender);

    QPointer<FindBarDriver> m_finder;
};

} // namespace qv

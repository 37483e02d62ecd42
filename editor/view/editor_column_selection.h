#pragma once

#include "editor/view/editor_text_operations.h"
#include "platform/text/text_view.h"

#include <optional>

namespace qv {

// Column (block) selection from the keyboard, and splitting selections into lines or words. A column
// selection replays the vertical moves made since it began from the initial selection, then selects
// the characters of every line inside the rectangle spanned by the initial selection and the moved
// caret. It ends with any other selection change.
class EditorColumnSelection {
public:
    explicit EditorColumnSelection(EditorTextOperations& operations);

    static void registerCommands(QHash<QString, EditorTextOperations::Command>& own, ActionRegistry& registry);

    void selectColumn(bool up);
    void splitSelectionByLines();
    void splitSelectionByWords();
    bool isActive() const { return m_state.has_value(); }

    void selectionDidChange()
    {
        if (!m_working)
            m_state.reset();
    }

private:
    struct State {
        QList<Range> initial;
        SelectionAffinity affinity = SelectionAffinity::Downstream;
        QStringList moves;
    };
    QList<Range> rangesInRectangle(const QList<Range>& spanning) const;

    EditorTextOperations& m_operations;
    Editor& m_editor;
    std::optional<State> m_state;
    bool m_working = false;
};

} // namespace qv

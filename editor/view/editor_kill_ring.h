#pragma once

#include "editor/view/editor_text_operations.h"

#include <optional>

namespace qv {

// Killed text in a ring of entries, in the order it was killed, and the commands on the editor's marks. The slots live
// in this process's memory only, shared by all editors: killed lines can hold secrets, so they never go
// to a clipboard other programs read. An entry killed from several selections keeps one piece per
// selection. Each editor keeps its own index into the shared slots.
class EditorKillRing {
public:
    explicit EditorKillRing(EditorTextOperations& operations);

    static void registerCommands(QHash<QString, EditorTextOperations::Command>& own, ActionRegistry& registry);

    // The slots shared by every editor; tests start from empty ones.
    static QList<QStringList>& slots();
    // True while no slot holds any text.
    static bool isEmpty();
    Index killRingIndex() const { return m_killRingIdx; }
    // The slot the next kill writes (the index is lowered when the ring size was lowered).
    Index currentSlot();

    void writeSelectionToKillRing(bool append);
    void readSelectionFromKillRing(bool rotate);
    // The four line and paragraph kills; `selector` names which.
    void killWithSelector(const QString& selector);
    void deleteSelection();
    void yank();
    void yankAndSelect();

    void setMark();
    void selectToMark();
    void swapWithMark();
    void deleteToMark();

    void selectionDidChange() { m_recentlyKilledRanges.reset(); }

private:
    Index ringSize() const;
    QStringList selectedTexts() const;
    Range widenedRange(const QString& selector, Index x) const;

    EditorTextOperations& m_operations;
    Editor& m_editor;
    Index m_killRingIdx = 0;
    std::optional<QList<Range>> m_recentlyKilledRanges;
};

} // namespace qv

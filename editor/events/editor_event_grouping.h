#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>

namespace qv {

// The phases of an editor's event group.
enum class EditorEventGroupingActivity : unsigned {
    None = 0, // no group open
    Event = 1, // the event is being handled
    SelectionAndState = 2, // first end phase
    Scrolling = 3, // second end phase
    Display = 4, // third end phase
};

// The named after-event blocks of one editor, by phase. A name stands for one piece of work: registering
// it again replaces the earlier block and moves it to the later phase and place. Blocks for a phase that
// has not come yet wait; any other block runs at once, before the registering call returns. While a block
// runs, its name counts as pending, so code that registers only when nothing is pending does not register
// it again. Main thread only.
class EditorEventGrouping {
public:
    using Block = std::function<void()>;

    EditorEventGroupingActivity activity() const { return m_activity; }
    void setActivity(EditorEventGroupingActivity activity) { m_activity = activity; }
    bool isOpen() const { return m_activity != EditorEventGroupingActivity::None; }

    // An empty block cancels the name.
    void performBlockAfterEvent(const QString& name, EditorEventGroupingActivity activity, Block block);
    bool hasBlockForName(const QString& name) const { return m_blocks.contains(name); }
    bool hasPendingBlocks() const { return !m_blocks.isEmpty(); }
    // True when a group is open and the given phase is still ahead, so a block for it would wait.
    bool willPerformActivity(EditorEventGroupingActivity activity) const;
    // The names waiting for a phase, in running order.
    QStringList namesForActivity(EditorEventGroupingActivity activity) const;

    // Runs the blocks of the current phase, including those that they register for it.
    void runBlocksOfCurrentActivity();
    // Drops every pending block.
    void clear();

private:
    void cancel(const QString& name);
    static std::size_t slot(EditorEventGroupingActivity activity) { return std::size_t(activity); }

    EditorEventGroupingActivity m_activity = EditorEventGroupingActivity::None;
    QHash<QString, Block> m_blocks;
    std::array<QStringList, 5> m_names;
};

} // namespace qv

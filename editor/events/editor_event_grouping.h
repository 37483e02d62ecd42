#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <vector>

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
    bool hasBlockForName(const QString& name) const;
    bool hasPendingBlocks() const { return m_blockCount > 0; }
    // True when a group is open and the given phase is still ahead, so a block for it would wait.
    bool willPerformActivity(EditorEventGroupingActivity activity) const;
    // The names waiting for a phase, in running order.
    QStringList namesForActivity(EditorEventGroupingActivity activity) const;

    // Runs the blocks of the current phase, including those that they register for it.
    void runBlocksOfCurrentActivity();
    // Drops every pending block.
    void clear();

private:
    // One name: its block (if any) and the phase whose list holds it (None: no list). The two are kept
    // apart because a running block's name has a block but no phase, and a name its own block registered
    // again has a phase but, once the block returns, no block. An event has a handful of names, looked up
    // by a short scan: typing registers and runs several per key.
    struct Entry {
        QString name;
        Block block;
        bool hasBlock = false;
        EditorEventGroupingActivity phase = EditorEventGroupingActivity::None;
        std::uint64_t order = 0; // registration order within the phase
    };

    Entry* find(const QString& name);
    const Entry* find(const QString& name) const;
    Entry& findOrAdd(const QString& name);
    void setBlock(Entry& entry, Block block);
    void dropBlock(const QString& name);
    void removeIfUnused(const QString& name);
    void cancel(const QString& name);

    EditorEventGroupingActivity m_activity = EditorEventGroupingActivity::None;
    std::vector<Entry> m_entries;
    qsizetype m_blockCount = 0;
    std::uint64_t m_nextOrder = 0;
};

} // namespace qv

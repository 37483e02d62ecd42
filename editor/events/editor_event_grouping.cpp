/*
 * Keeps named blocks until their phase of an event comes, and runs at once those whose phase is
 * not ahead. Registration stores one entry per name; the owner then sets each phase in turn and
 * calls runBlocksOfCurrentActivity(), which takes the waiting names in batches. An entry lives as
 * long as it has a block or a phase, and m_blockCount follows the entries that have a block.
 */
#include "editor/events/editor_event_grouping.h"

#include <algorithm>
#include <stdexcept>

namespace qv {

namespace {

void doNothing() { }

bool sameName(const QString& a, const QString& b)
{
    // The names are mostly the same static strings: one pointer test answers most lookups.
    return a.size() == b.size() && (a.constData() == b.constData() || a == b);
}

} // namespace

// The pointer goes into m_entries, so it is good only until an entry is added or erased; running a
// block can do both.
EditorEventGrouping::Entry* EditorEventGrouping::find(const QString& name)
{
    for (Entry& entry : m_entries)
        if (sameName(entry.name, name))
            return &entry;
    return nullptr;
}

const EditorEventGrouping::Entry* EditorEventGrouping::find(const QString& name) const
{
    return const_cast<EditorEventGrouping*>(this)->find(name);
}

EditorEventGrouping::Entry& EditorEventGrouping::findOrAdd(const QString& name)
{
    if (Entry* entry = find(name))
        return *entry;
    Entry entry;
    entry.name = name;
    m_entries.push_back(std::move(entry));
    return m_entries.back();
}

bool EditorEventGrouping::hasBlockForName(const QString& name) const
{
    const Entry* entry = find(name);
    return entry && entry->hasBlock;
}

void EditorEventGrouping::setBlock(Entry& entry, Block block)
{
    // Replacing a block leaves the count alone; only a name that had none adds to it.
    if (!entry.hasBlock)
        ++m_blockCount;
    entry.hasBlock = true;
    entry.block = std::move(block);
}

void EditorEventGrouping::dropBlock(const QString& name)
{
    Entry* entry = find(name);
    if (!entry || !entry->hasBlock)
        return;
    entry->hasBlock = false;
    entry->block = nullptr;
    --m_blockCount;
    removeIfUnused(name);
}

void EditorEventGrouping::removeIfUnused(const QString& name)
{
    const auto it = std::find_if(
        m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return sameName(entry.name, name); });
    if (it != m_entries.end() && !it->hasBlock && it->phase == EditorEventGroupingActivity::None)
        m_entries.erase(it);
}

void EditorEventGrouping::cancel(const QString& name)
{
    Entry* entry = find(name);
    if (!entry)
        return;
    // With the phase cleared first, dropBlock() can erase the entry. The last call covers an entry
    // that had a phase but no block, where dropBlock() returns early.
    entry->phase = EditorEventGroupingActivity::None;
    dropBlock(name);
    removeIfUnused(name);
}

void EditorEventGrouping::performBlockAfterEvent(const QString& name, EditorEventGroupingActivity activity, Block block)
{
    if (!block) {
        cancel(name);
        return;
    }
    if (activity < EditorEventGroupingActivity::SelectionAndState || activity > EditorEventGroupingActivity::Display)
        throw std::invalid_argument("after-event phase must be 2, 3 or 4");
    if (willPerformActivity(activity)) {
        Entry& entry = findOrAdd(name);
        entry.phase = activity;
        entry.order = m_nextOrder++;
        setBlock(entry, std::move(block));
        return;
    }
    // The placeholder makes the name pending while its block runs. cancel() afterwards also
    // discards a wait for a later phase, whether registered earlier or by the block itself.
    setBlock(findOrAdd(name), doNothing);
    block();
    cancel(name);
}

bool EditorEventGrouping::willPerformActivity(EditorEventGroupingActivity activity) const
{
    return isOpen() && m_activity < activity;
}

QStringList EditorEventGrouping::namesForActivity(EditorEventGroupingActivity activity) const
{
    std::vector<const Entry*> waiting;
    for (const Entry& entry : m_entries)
        if (entry.phase == activity)
            waiting.push_back(&entry);
    // Entries keep their place in the vector when registered again, so the order number, renewed
    // each time, decides.
    std::sort(waiting.begin(), waiting.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
    QStringList names;
    for (const Entry* entry : waiting)
        names.append(entry->name);
    return names;
}

void EditorEventGrouping::runBlocksOfCurrentActivity()
{
    const EditorEventGroupingActivity phase = m_activity;
    // The names that wait for this phase are taken out of it together, in registration order; names that
    // their blocks register for it meanwhile make the next batch.
    for (QStringList batch = namesForActivity(phase); !batch.isEmpty(); batch = namesForActivity(phase)) {
        for (Entry& entry : m_entries)
            if (entry.phase == phase)
                entry.phase = EditorEventGroupingActivity::None;
        for (const QString& name : std::as_const(batch)) {
            Entry* entry = find(name);
            if (!entry || !entry->hasBlock) {
                removeIfUnused(name);
                continue;
            }
            // The block is moved to a local because it may erase or move its own entry. hasBlock
            // stays true, and dropBlock() looks the name up afresh afterwards.
            const Block block = std::exchange(entry->block, Block(doNothing));
            block();
            dropBlock(name);
        }
    }
}

void EditorEventGrouping::clear()
{
    m_entries.clear();
    m_blockCount = 0;
}

} // namespace qv

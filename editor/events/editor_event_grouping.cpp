#include "editor/events/editor_event_grouping.h"

#include <stdexcept>

namespace qv {

namespace {

void doNothing() { }

} // namespace

void EditorEventGrouping::cancel(const QString& name)
{
    for (QStringList& names : m_names)
        names.removeOne(name);
    m_blocks.remove(name);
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
        for (QStringList& names : m_names)
            names.removeOne(name);
        m_names[slot(activity)].append(name);
        m_blocks.insert(name, std::move(block));
        return;
    }
    m_blocks.insert(name, doNothing);
    block();
    cancel(name);
}

bool EditorEventGrouping::willPerformActivity(EditorEventGroupingActivity activity) const
{
    return isOpen() && m_activity < activity;
}

QStringList EditorEventGrouping::namesForActivity(EditorEventGroupingActivity activity) const
{
    return m_names[slot(activity)];
}

void EditorEventGrouping::runBlocksOfCurrentActivity()
{
    QStringList& names = m_names[slot(m_activity)];
    while (!names.isEmpty()) {
        const QStringList batch = std::exchange(names, {});
        for (const QString& name : batch) {
            const auto it = m_blocks.find(name);
            if (it == m_blocks.end())
                continue;
            const Block block = std::exchange(it.value(), Block(doNothing));
            block();
            m_blocks.remove(name);
        }
    }
}

void EditorEventGrouping::clear()
{
    m_blocks.clear();
    for (QStringList& names : m_names)
        names.clear();
}

} // namespace qv

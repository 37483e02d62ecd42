/*
 * Turns browser states into variant maps and back, and moves them between the two history stacks.
 * Both record methods take the state being left, and the end of a stack is its nearest entry.
 * Saved stacks go out through toList and come back through fromList, whose results setStacks can
 * install.
 */
#include "browser/browser_state.h"

namespace qv {

namespace {

const QString PathKey = QStringLiteral("path");
const QString ExpandedPathsKey = QStringLiteral("expandedPaths");
const QString SelectedPathsKey = QStringLiteral("selectedPaths");
const QString ScrollPositionKey = QStringLiteral("scrollPosition");

} // namespace

QVariantMap BrowserState::toMap() const
{
    return {
        { PathKey, path },
        { ExpandedPathsKey, expandedPaths },
        { SelectedPathsKey, selectedPaths },
        { ScrollPositionKey, scrollPosition },
    };
}

// Only the path is required: a missing list reads as empty and a missing scroll position as 0.
std::optional<BrowserState> BrowserState::fromMap(const QVariantMap& map)
{
    const QString path = map.value(PathKey).toString();
    if (path.isEmpty())
        return std::nullopt;
    BrowserState state;
    state.path = path;
    state.expandedPaths = map.value(ExpandedPathsKey).toStringList();
    state.selectedPaths = map.value(SelectedPathsKey).toStringList();
    state.scrollPosition = map.value(ScrollPositionKey).toDouble();
    return state;
}

void BrowserHistory::setStacks(QList<BrowserState> back, QList<BrowserState> forward)
{
    m_back = std::move(back);
    m_forward = std::move(forward);
}

void BrowserHistory::recordNewPlace(const BrowserState& current)
{
    m_forward.clear();
    m_back.append(current);
}

// With A, B, C on the back stack and D current, following index 0 empties that stack and appends
// D, C, B to the forward one, so B is the nearest step forward.
void BrowserHistory::recordFollowing(Segment segment, int index, const BrowserState& current)
{
    QList<BrowserState>& source = segment == Back ? m_back : m_forward;
    QList<BrowserState>& destination = segment == Back ? m_forward : m_back;
    // An index outside the stack is treated as a move to a new place, which also empties the
    // forward stack.
    if (index < 0 || index >= source.size()) {
        recordNewPlace(current);
        return;
    }
    const QList<BrowserState> skipped = source.mid(index + 1);
    // The followed entry is erased too, since it becomes the current place; a reference to it
    // taken from the stack does not survive this.
    source.erase(source.begin() + index, source.end());
    destination.append(current);
    for (auto it = skipped.crbegin(); it != skipped.crend(); ++it)
        destination.append(*it);
}

QVariantList BrowserHistory::toList(Segment segment) const
{
    QVariantList list;
    for (const BrowserState& state : segment == Back ? m_back : m_forward)
        list.append(state.toMap());
    return list;
}

// Entries without a path are dropped, so the result can be shorter than the list and positions can
// shift.
QList<BrowserState> BrowserHistory::fromList(const QVariantList& list)
{
    QList<BrowserState> states;
    for (const QVariant& entry : list) {
        if (auto state = BrowserState::fromMap(entry.toMap()))
            states.append(*state);
    }
    return states;
}

} // namespace qv

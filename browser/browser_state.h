#pragma once

#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qv {

// What the browser shows: its root folder, the expanded folders (parents before children), the selected
// rows and how far it is scrolled. History entries, window restoration and every refresh use it; stored as
// a dictionary with "path", "expandedPaths", "selectedPaths" and "scrollPosition".
struct BrowserState {
    QString path;
    QStringList expandedPaths;
    QStringList selectedPaths;
    double scrollPosition = 0;

    QVariantMap toMap() const;
    // Nothing for a dictionary without a path.
    static std::optional<BrowserState> fromMap(const QVariantMap& map);
    bool operator==(const BrowserState&) const = default;
};

// The back and forward history of the browser's root folders. The nearest entry is the last of each stack.
class BrowserHistory {
public:
    enum Segment { Back = 0, Forward = 1 };

    const QList<BrowserState>& backStack() const { return m_back; }
    const QList<BrowserState>& forwardStack() const { return m_forward; }
    void setStacks(QList<BrowserState> back, QList<BrowserState> forward);

    // Leaving `current` for a new place: it goes on the back stack and the forward stack is emptied.
    void recordNewPlace(const BrowserState& current);
    // Leaving `current` for the entry at `index` of a stack: the entries beyond it move to the other stack,
    // nearest last, followed by `current`; so going back from C to A over B leaves C, B forward.
    void recordFollowing(Segment segment, int index, const BrowserState& current);

    QVariantList toList(Segment segment) const;
    static QList<BrowserState> fromList(const QVariantList& list);

private:
    QList<BrowserState> m_back;
    QList<BrowserState> m_forward;
};

} // namespace qv

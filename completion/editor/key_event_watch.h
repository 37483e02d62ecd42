#pragma once

#include <QObject>

#include <cstdint>
#include <functional>

namespace qv {

// Whether key presses are still arriving, for automatic completion requests that should wait for the
// last of a burst of keys. Qt offers no look into the queue of unhandled events, so the watch counts the
// key presses the application delivers (an application event filter) and hands out marks: keys arrived
// since a mark tells that the user is typing on. Work deferred with `whenIdle` runs once the event loop
// is about to wait for new events (or, in a loop that never waits, after a short pause in the keys).
// Main thread.
class KeyEventWatch : public QObject {
    Q_OBJECT
public:
    static KeyEventWatch& shared();

    std::uint64_t mark() const { return m_keyPresses; }
    bool keysArrivedSince(std::uint64_t mark) const { return m_keyPresses != mark; }
    // Runs the work once, when the event loop is about to block (or, in a loop that never blocks, once no
    // key has come for a short while); the context object bounds its life.
    void whenIdle(QObject* context, std::function<void()> work);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyEventWatch();
    void runAfterKeysPause(QObject* context, std::uint64_t since, std::function<void()> work);
    std::uint64_t m_keyPresses = 0;
};

} // namespace qv

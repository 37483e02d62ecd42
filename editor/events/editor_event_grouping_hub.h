#pragma once

#include "platform/observer_token.h"

#include <QMetaObject>

#include <cstddef>
#include <vector>

namespace qv {

// What the hub calls on an editor that observes the event loop.
class EditorEventGroupingClient {
public:
    virtual ~EditorEventGroupingClient() = default;
    virtual void beginEditorEventGrouping() = 0;
    virtual void endEditorEventGrouping() = 0;
};

// Opens and ends the event groups of every observing editor: it opens them when the main event loop
// wakes up to handle events and when the application announces an event or action, and ends them when
// the loop is about to wait and after each event. One hub serves all editors, so an event costs one
// pass over the observing editors and no per-editor notification lookups. Main thread only.
class EditorEventGroupingHub {
public:
    static EditorEventGroupingHub& shared();

    // Clients are called in the order they were added; adding one twice does nothing.
    void add(EditorEventGroupingClient* client);
    void remove(EditorEventGroupingClient* client);
    bool contains(const EditorEventGroupingClient* client) const;
    std::size_t count() const;

    // What the event loop and the application's notifications trigger.
    void beginAll();
    void endAll();

private:
    EditorEventGroupingHub() = default;
    void startObserving();
    void stopObserving();
    template <typename F> void forEach(F&& f);

    std::vector<EditorEventGroupingClient*> m_clients; // null slots are removed clients awaiting compaction
    int m_iterating = 0;
    ObserverToken m_willSend;
    ObserverToken m_didSend;
    QMetaObject::Connection m_awake;
    QMetaObject::Connection m_aboutToBlock;
};

} // namespace qv

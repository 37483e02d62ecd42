/*
 * Passes the start and end of event handling on to a list of clients. The first client added
 * starts the observation of the event dispatcher and the application's notifications, and the last
 * one removed stops it. Both sources lead to the same two passes and nothing here pairs them, so a
 * client can get several begins in a row.
 */
#include "editor/events/editor_event_grouping_hub.h"

#include "platform/event_funnel.h"
#include "platform/notification_center.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

#include <algorithm>

namespace qv {

EditorEventGroupingHub& EditorEventGroupingHub::shared()
{
    static EditorEventGroupingHub hub;
    return hub;
}

void EditorEventGroupingHub::add(EditorEventGroupingClient* client)
{
    if (!client || contains(client))
        return;
    m_clients.push_back(client);
    // count() skips null slots, so observing also starts again when the list holds only clients
    // removed during a pass.
    if (count() == 1)
        startObserving();
}

void EditorEventGroupingHub::remove(EditorEventGroupingClient* client)
{
    const auto it = std::find(m_clients.begin(), m_clients.end(), client);
    if (it == m_clients.end())
        return;
    // Erasing during a pass would shift the later clients down one index and the pass would skip
    // one.
    if (m_iterating > 0)
        *it = nullptr;
    else
        m_clients.erase(it);
    if (count() == 0)
        stopObserving();
}

bool EditorEventGroupingHub::contains(const EditorEventGroupingClient* client) const
{
    return client && std::find(m_clients.begin(), m_clients.end(), client) != m_clients.end();
}

std::size_t EditorEventGroupingHub::count() const
{
    return std::size_t(std::count_if(m_clients.begin(), m_clients.end(), [](auto* c) { return c != nullptr; }));
}

// Indexes are used because a callback may add a client and reallocate the vector. Passes can nest:
// only the outermost one, where the counter returns to 0, compacts the list.
template <typename F> void EditorEventGroupingHub::forEach(F&& f)
{
    ++m_iterating;
    // Clients added meanwhile wait for the next pass; removed ones leave a null slot.
    const std::size_t n = m_clients.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (EditorEventGroupingClient* client = m_clients[i])
            f(*client);
    }
    if (--m_iterating == 0)
        m_clients.erase(std::remove(m_clients.begin(), m_clients.end(), nullptr), m_clients.end());
}

void EditorEventGroupingHub::beginAll()
{
    forEach([](EditorEventGroupingClient& c) { c.beginEditorEventGrouping(); });
}

void EditorEventGroupingHub::endAll()
{
    forEach([](EditorEventGroupingClient& c) { c.endEditorEventGrouping(); });
}

void EditorEventGroupingHub::startObserving()
{
    NotificationCenter& center = NotificationCenter::defaultCenter();
    m_willSend = center.addObserver(
        ApplicationWillSendEventNotification, nullptr, [this](const Notification&) { beginAll(); });
    m_didSend
        = center.addObserver(ApplicationDidSendEventNotification, nullptr, [this](const Notification&) { endAll(); });
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no dispatcher to connect to, and the notifications
    // alone drive the passes.
    if (!app)
        return;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(app->thread())) {
        m_awake = QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, app, [this] { beginAll(); });
        m_aboutToBlock
            = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, app, [this] { endAll(); });
    }
}

void EditorEventGroupingHub::stopObserving()
{
    m_willSend.reset();
    m_didSend.reset();
    QObject::disconnect(m_awake);
    QObject::disconnect(m_aboutToBlock);
}

} // namespace qv

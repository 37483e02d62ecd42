/*
 * Keeps registered windows in activation order and writes their states to one property list, which
 * the next launch reads back. Changes pass through invalidate(), which starts a single-shot timer;
 * the running timer is also the mark that a write is pending. The timer, an early request through
 * saveIfInvalidated() and the application's quit signal all end in saveNow(). Controllers are held
 * through QPointer and are not owned, and each registered one points back here until it is removed
 * or this object is destroyed.
 */
#include "platform/document/window_restoration.h"

#include "platform/document/safe_write.h"
#include "platform/document/window_controller_base.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/property_list.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <QWidget>

namespace qv {

namespace {
// These keys are part of the file format. A file written under other keys would read back as a
// session without windows.
const QString WindowsKey = QStringLiteral("windows");
const QString WindowStateKey = QStringLiteral("windowState");
} // namespace

// An empty result turns off scheduled writes in invalidate() and makes savedWindowStates() return
// nothing.
QString WindowRestoration::defaultFilePath()
{
    auto folder = Paths::stateFolder();
    if (!folder) {
        qCWarning(QuorvelLog) << "No window restoration:" << folder.error().message;
        return QString();
    }
    return *folder + QStringLiteral("/Restoration.plist");
}

WindowRestoration::WindowRestoration(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_timer(new QTimer(this))
{
    m_timer->setSingleShot(true);
    m_timer->setInterval(1000);
    connect(m_timer, &QTimer::timeout, this, &WindowRestoration::saveReportingFailure);
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this,
            &WindowRestoration::saveReportingFailure);
}

WindowRestoration::~WindowRestoration()
{
    // Controllers may outlive this object, so their back pointers are cleared before it goes.
    for (const auto& controller : std::as_const(m_activationOrder)) {
        if (controller)
            controller->setRestoration(nullptr);
    }
}

void WindowRestoration::setCoalescingInterval(int milliseconds)
{
    m_timer->setInterval(milliseconds);
}

void WindowRestoration::addWindowController(WindowControllerBase* controller)
{
    // A controller already registered keeps its place; noteActivated() is what moves it to the
    // front.
    if (!controller || m_activationOrder.contains(controller))
        return;
    m_activationOrder.prepend(controller);
    controller->setRestoration(this);
    connect(
        controller, &WindowControllerBase::windowActivated, this, [this, controller] { noteActivated(controller); });
    connect(controller, &WindowControllerBase::windowClosed, this,
        [this, controller] { removeWindowController(controller); });
    invalidate();
}

void WindowRestoration::removeWindowController(WindowControllerBase* controller)
{
    // Nothing removed means the controller was not registered, so its connections and back pointer
    // are left alone and no write is scheduled.
    if (m_activationOrder.removeAll(controller) == 0)
        return;
    disconnect(controller, nullptr, this, nullptr);
    controller->setRestoration(nullptr);
    invalidate();
}

QList<WindowControllerBase*> WindowRestoration::windowControllersFrontToBack() const
{
    QList<WindowControllerBase*> list;
    for (const auto& controller : m_activationOrder) {
        if (controller)
            list.append(controller);
    }
    return list;
}

void WindowRestoration::noteActivated(WindowControllerBase* controller)
{
    const qsizetype index = m_activationOrder.indexOf(controller);
    // Index 0 is already in front and -1 is not registered, so neither costs a write. Otherwise
    // the rest keep their order: with c, b, a, activating a gives a, c, b.
    if (index <= 0)
        return;
    m_activationOrder.move(index, 0);
    invalidate();
}

void WindowRestoration::invalidate()
{
    // A running timer is not restarted, so steady changes cannot postpone the write. With the 1000
    // ms interval, changes at 0, 400 and 900 ms share one write at about 1000 ms.
    if (!m_filePath.isEmpty() && !m_timer->isActive())
        m_timer->start();
}

void WindowRestoration::saveIfInvalidated()
{
    if (m_timer->isActive())
        saveReportingFailure();
}

void WindowRestoration::saveReportingFailure()
{
    if (auto saved = saveNow(); !saved)
        qCWarning(QuorvelLog) << "Cannot save the window restoration:" << saved.error().message;
}

Result<void> WindowRestoration::saveNow()
{
    // Stopped before the states are collected, so a change reported during collection starts a new
    // timer and is not lost. After a failed write nothing is pending until the next invalidation.
    m_timer->stop();
    QVariantList windows;
    for (WindowControllerBase* controller : windowControllersFrontToBack())
        windows.append(QVariantMap { { WindowStateKey, controller->restorableState() } });
    // XML where it can carry the state; the binary form where it cannot, as for a path that is not UTF-8.
    auto data = PropertyList::toFileData(QVariantMap { { WindowsKey, windows } });
    if (!data)
        return data.error();
    auto written = SafeWrite::writeFile(m_filePath, *data, 0600);
    if (written)
        Q_EMIT saved();
    return written;
}

QList<QVariantMap> WindowRestoration::savedWindowStates() const
{
    // A missing file is normal on a first launch, so it returns without a warning.
    if (m_filePath.isEmpty() || !QFileInfo::exists(m_filePath))
        return {};
    auto root = PropertyList::readFile(m_filePath);
    if (!root) {
        qCWarning(QuorvelLog) << "Ignoring the window restoration file:" << root.error().message;
        return {};
    }
    if (root->typeId() != QMetaType::QVariantMap) {
        qCWarning(QuorvelLog) << "Ignoring the window restoration file:" << m_filePath << "holds no dictionary";
        return {};
    }
    QList<QVariantMap> states;
    for (const QVariant& window : root->toMap().value(WindowsKey).toList()) {
        // An entry that is not a dictionary converts to an empty map and yields no state. It is
        // skipped, and the remaining windows keep their order.
        const QVariant state = window.toMap().value(WindowStateKey);
        if (state.typeId() == QMetaType::QVariantMap)
            states.append(state.toMap());
    }
    return states;
}

void WindowRestoration::orderFrontToBack(const QList<WindowControllerBase*>& controllers)
{
    // Runs from back to front, since each window shown lands on top. For a, b, c it shows c, then
    // b, then a, leaving a in front. The list must not contain null.
    for (auto it = controllers.crbegin(); it != controllers.crend(); ++it) {
        WindowControllerBase* controller = *it;
        addWindowController(controller);
        controller->showWindow();
        noteActivated(controller); // the window system may report the activation late, or not at all
    }
}

} // namespace qv

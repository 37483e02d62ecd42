#pragma once

#include "platform/error.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

class QTimer;

namespace qv {

class WindowControllerBase;

// Brings windows back after a quit or a crash. Each registered window controller gives a state
// dictionary; all of them are written to one property list when one is invalidated (a burst of
// invalidations within the coalescing interval, 1 s, costs one write), at once before an autosave file
// is written while a write is pending (so that the list names every autosave file that exists), and
// when the application is about to quit (a window closed before that leaves the list, so quitting saves
// before closing windows). The file
// holds {"windows": [{"windowState": ...}, ...]} front to back, the order taken from which window was
// activated last. At launch savedWindowStates() reads them; a file that cannot be read is logged and
// ignored, so the launch starts clean.
class WindowRestoration : public QObject {
    Q_OBJECT
public:
    // $XDG_STATE_HOME/Quorvel/Restoration.plist (an empty path when the state folder is refused).
    static QString defaultFilePath();

    explicit WindowRestoration(const QString& filePath, QObject* parent = nullptr);
    ~WindowRestoration() override;

    QString filePath() const { return m_filePath; }
    void setCoalescingInterval(int milliseconds);

    // A registered controller joins the front of the activation order and moves there when its window
    // is activated; it leaves when destroyed or removed.
    void addWindowController(WindowControllerBase* controller);
    void removeWindowController(WindowControllerBase* controller);
    QList<WindowControllerBase*> windowControllersFrontToBack() const;
    void noteActivated(WindowControllerBase* controller);

    // Schedules a write of every window's state.
    void invalidate();
    Result<void> saveNow();
    // Writes now when an invalidation is waiting for its write.
    void saveIfInvalidated();

    // The states stored by the last launch, front to back.
    QList<QVariantMap> savedWindowStates() const;
    // Shows restored windows so that the first of the list ends up in front.
    void orderFrontToBack(const QList<WindowControllerBase*>& controllers);

Q_SIGNALS:
    void saved();

private:
    void saveReportingFailure();

    QString m_filePath;
    QTimer* m_timer;
    QList<QPointer<WindowControllerBase>> m_activationOrder; // front first
};

} // namespace qv

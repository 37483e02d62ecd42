#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QRecursiveMutex>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace qv {

// The progress of a project search as its find bar shows it. Reports come from the search and from the
// processing of its matches; the indicator appears only when a search takes a while: nothing for the
// first 0.45 s, then the indicator alone up to 1.05 s, then the indicator with the fraction and label.
// A nested step may show its own label and put the previous one back (save and restore).
//
// Reports and ticks run on the main thread; the lock keeps the fields consistent for callers on other
// threads.
class SearchProgress : public QObject {
    Q_OBJECT
public:
    // How the bar shows progress: (show, fraction or -1, label).
    using Display = std::function<void(bool show, double value, const QString& label)>;

    static constexpr int TimerInterval = 500;

    explicit SearchProgress(Display display, QObject* parent = nullptr);

    // `value` is the fraction done (-1 unknown); a smaller fraction than the one shown is ignored. An
    // empty label over a shown one reads "Searching...".
    void update(double value, const QString& label, bool finished);
    void saveLabel();
    void restoreLabel();
    // Shows the current state at once (many matches are being processed).
    void fireNow();

    double value() const;
    QString label() const;
    bool isRunning() const;

private:
    void tick(quint64 finishedCounter);

    Display m_display;
    mutable QRecursiveMutex m_lock;
    double m_value = -1;
    QString m_label;
    QTimer* m_timer = nullptr;
    QElapsedTimer m_started;
    quint64 m_finishedCounter = 0;
    QStringList m_saveStack;
};

} // namespace qv

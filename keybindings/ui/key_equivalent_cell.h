#pragma once

#include "platform/event.h"
#include "platform/event_funnel.h"

#include <QObject>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QPainter;
class QWidget;

namespace qv {

// Shows a key-equivalent string by its name and records a new one: a click makes it wait for the next
// key press (or, recording a sequence, for keys until a click anywhere), which becomes its title. Key
// mode records keys; trigger mode also records "Any Key", clicks on the cell, "Selection Change" and a
// timing mark, through a menu opened by its action button. While recording, a prioritised monitor of
// the application's event funnel swallows key-downs and left clicks, so no key binding fires.
// Main thread only.
class KeyEquivalentCell : public QObject {
    Q_OBJECT
public:
    static constexpr char16_t PerformBefore = 0xF801;
    static constexpr char16_t PerformAfter = 0xF802;
    static constexpr char16_t AnyKey = 0xF803;
    static constexpr char16_t Click = 0xF804;
    static constexpr char16_t DoubleClick = 0xF805;
    static constexpr char16_t SelectionChange = 0xF806;
    static constexpr int DoubleClickMilliseconds = 300;
    static constexpr int ModifierPollMilliseconds = 50;

    explicit KeyEquivalentCell(QObject* parent = nullptr);
    ~KeyEquivalentCell() override;

    QString title() const { return m_title; }
    // Sets the title (and redraws); sends no action.
    void setTitle(const QString& title);
    QString unsetDisplayString() const { return m_unsetDisplayString; }
    void setUnsetDisplayString(const QString& text);
    bool supportsAllEvents() const { return m_supportsAllEvents; }
    void setSupportsAllEvents(bool on);
    bool showsClearButton() const { return m_showsClearButton; }
    void setShowsClearButton(bool on);

    // The widget the cell draws in; it takes the focus when recording starts.
    QWidget* controlView() const { return m_controlView; }
    void setControlView(QWidget* view) { m_controlView = view; }
    // The frame of the last drawing, in the control view's coordinates.
    QRectF lastCellFrame() const { return m_lastCellFrame; }
    void setLastCellFrame(const QRectF& frame) { m_lastCellFrame = frame; }

    // What the optional delegate would answer.
    std::function<QList<QAction*>(KeyEquivalentCell*)> otherMenuItems;
    std::function<QString(KeyEquivalentCell*, const QString& proposed, const QString& title, bool* isMeta)>
        titleForProposedTitle;
    std::function<void(KeyEquivalentCell*)> willClear;
    // Asks before a sequence is recorded; answers true to record. The default shows the suppressible
    // "Record" message.
    std::function<void(std::function<void(bool)>)> sequencePrompt;

    bool isRecording() const { return m_monitor.has_value(); }
    bool isRecordingSequence() const { return m_recordingSequence; }
    bool isAdditive() const { return m_additive; }
    bool canClear() const;
    QRectF clearButtonRectForFrame(const QRectF& frame) const;

    void activate();
    void addKey();
    void activateSequence();
    void endMonitor();
    void clearButtonClicked();
    void clearAll();
    void eventMenuItemClicked(const QString& entry);
    void optionsMenuItemClicked(const QString& title);

    // A left press at point (control view coordinates) in the cell's frame; true when handled.
    bool trackMouse(const QPointF& point, const QRectF& frame);

    // Key mode: Escape and "Sequence..."; trigger mode: the menu of triggers and options.
    void fillMenu(QMenu* menu);
    // The trigger menu for the action button, kept in step with the held modifiers while open.
    QMenu* makeTriggerMenu(QWidget* parent);

    // The name shown now ("Waiting" / "Recording" while recording).
    QString currentDisplayName(bool* isMeta = nullptr) const;
    QString displayNameForKeyEquivalentString(const QString& title, bool* isMeta = nullptr) const;
    QString toolTip() const;
    bool isTruncated() const { return m_truncated; }
    // Draws into frame; `emphasised` is a selected row of a focused table.
    void draw(QPainter& painter, const QRectF& frame, bool emphasised);

    // The modifier flags held now, limited to shift, control, option and command (tests replace it).
    static void setModifierFlagsSource(std::function<std::uint64_t()> source);

Q_SIGNALS:
    // A recording ended with a title for the owner to read (also the clear button and Escape in an
    // empty cell).
    void action(qv::KeyEquivalentCell* cell);
    void needsDisplay();

private:
    std::optional<Event> handleEvent(const Event& event);
    void sendAction() { Q_EMIT action(this); }
    QString withTimingMarkOf(const QString& reference, QString key) const;
    bool isInsideCell(const Event& event) const;

    QString m_title;
    QString m_unsetDisplayString = QStringLiteral("None");
    bool m_supportsAllEvents = false;
    bool m_showsClearButton = true;
    std::optional<EventFunnel::MonitorToken> m_monitor;
    QString m_buildingTitle;
    bool m_awaitingSecondClick = false;
    bool m_recordingSequence = false;
    bool m_additive = false;
    bool m_truncated = false;
    QString m_displayName;
    QRectF m_lastCellFrame;
    QPointer<QWidget> m_controlView;
    QTimer m_delayedEnd;
    QTimer m_flagsTimer;
    std::uint64_t m_watchedFlags = 0;
};

} // namespace qv

#pragma once

#include "platform/range.h"

#include <QColor>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QPainter;
class QTimer;

namespace qv {

// How one caret style looks and blinks; durations in seconds.
struct InsertionPointStyle {
    double blinkDuration = 0.56;
    double animationDuration = 0.25;
    double lowOpacity = 0;
    double highOpacity = 1.0;
    bool visuallyOnCharacter = false;
    // "bar", "block" or "underline".
    QString name = QStringLiteral("bar");

    // The named style; an unknown name gets the bar.
    static InsertionPointStyle named(const QString& name);
};

// One drawn caret: the selection it stands for, its frame in the editor and the part of the frame left
// after trimming against its neighbours.
struct InsertionPointLayer {
    Range range;
    QRectF frame;
    QRectF visibleFrame;
    // A flash dims the other carets and scales one about its centre.
    double opacity = 1.0;
    QSizeF scale { 1, 1 };
};

// The carets of one editor: laid out from the selections, trimmed where they touch, drawn at the blink
// phase's opacity.
class InsertionPoints {
public:
    const QList<InsertionPointLayer>& layers() const { return m_layers; }
    QList<InsertionPointLayer>& mutableLayers() { return m_layers; }
    void setLayers(QList<InsertionPointLayer> layers, const InsertionPointStyle& style);
    void clear() { m_layers.clear(); }
    const InsertionPointStyle& style() const { return m_style; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    double opacity() const { return m_visible ? m_style.highOpacity : m_style.lowOpacity; }
    void draw(QPainter& painter, QRectF rect, QColor color) const;

    // Carets that touch, one above the other or side by side, are each trimmed by half a point along the
    // shared edge (bars and blocks vertically, blocks and underlines horizontally).
    static void trimAdjoining(QList<InsertionPointLayer>& layers, const QString& style);

private:
    QList<InsertionPointLayer> m_layers;
    InsertionPointStyle m_style;
    bool m_visible = true;
};

// The blink of the focused editor's carets: one timer on the GUI thread serves every editor. Without
// blinking there is no timer at all.
class InsertionPointBlinker {
public:
    static InsertionPointBlinker& shared();

    // Makes `view` the active editor; with reset (or a new active editor) its carets show at full opacity
    // and the next toggle comes one blink duration later.
    // `redraw` repaints the carets after a toggle.
    void activate(
        QWidget* view, InsertionPoints* points, double blinkDuration, bool reset, std::function<void()> redraw);
    // The editor lost focus or went away: its blink stops.
    void deactivate(QWidget* view);
    QWidget* activeView() const { return m_view; }
    bool hasTimer() const { return m_timer != nullptr; }

private:
    InsertionPointBlinker() = default;
    void toggle();

    QPointer<QWidget> m_view;
    InsertionPoints* m_points = nullptr;
    std::function<void()> m_redraw;
    std::unique_ptr<QTimer> m_timer;
    // A reset while the timer runs only restarts this clock (typing resets on every key): the timer, when
    // it fires early for the phase, waits out the rest of it.
    QElapsedTimer m_phase;
    int m_interval = 0;
};

} // namespace qv

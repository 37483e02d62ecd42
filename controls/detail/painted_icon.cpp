/*
 * Wraps a paint callback in an icon engine, so an icon is drawn afresh for the size asked. Direct
 * painting and pixmap requests end in the same callback, which is told neither mode nor state.
 */
#include "controls/detail/painted_icon.h"

#include <QIconEngine>
#include <QPainter>
#include <QPixmap>

namespace qv::detail {

namespace {

class PaintedIconEngine : public QIconEngine {
public:
    explicit PaintedIconEngine(std::function<void(QPainter&, const QRect&)> paint)
        : m_paint(std::move(paint))
    {
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode, QIcon::State) override { m_paint(*painter, rect); }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        QPixmap pixmap(size);
        // A new pixmap starts with undefined contents, so it is cleared first.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(), size), mode, state);
        return pixmap;
    }
    QIconEngine* clone() const override { return new PaintedIconEngine(m_paint); }

private:
    std::function<void(QPainter&, const QRect&)> m_paint;
};

} // namespace

QIcon paintedIcon(std::function<void(QPainter& painter, const QRect& rect)> paint)
{
    // QIcon takes ownership of the engine.
    return QIcon(new PaintedIconEngine(std::move(paint)));
}

} // namespace qv::detail

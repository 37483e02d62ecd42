/*
 * Judges dark or light from a palette's window colour, sets such palettes on widgets and reports
 * changes of the application's palette through an event filter on qApp. The filter object belongs
 * to qApp, while the returned token can delete it earlier.
 */
#include "platform/appearance.h"

#include <QApplication>
#include <QEvent>
#include <QPalette>
#include <QPointer>
#include <QStyle>
#include <QWidget>

namespace qv {

namespace {

bool isDarkPalette(const QPalette& palette)
{
    // valueF is the largest of the three channels, from 0 to 1: the window grey 0x32 of
    // darkPalette gives 50 / 255, about 0.2, and so reads as dark.
    return palette.color(QPalette::Window).valueF() <= 0.5;
}

class PaletteWatcher : public QObject {
public:
    explicit PaletteWatcher(std::function<void()> changed)
        : QObject(qApp)
        , m_changed(std::move(changed))
    {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == qApp && event->type() == QEvent::ApplicationPaletteChange) {
            // Called through a copy, since the callback may end its token, which deletes this
            // watcher and m_changed with it.
            auto changed = m_changed;
            changed();
        }
        return false;
    }

private:
    std::function<void()> m_changed;
};

QPalette darkPalette()
{
    QPalette p;
    const QColor window(0x32, 0x32, 0x32), base(0x1E, 0x1E, 0x1E), text(0xE6, 0xE6, 0xE6);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
    return p;
}

} // namespace

bool Appearance::applicationDarkMode()
{
    return qApp && isDarkPalette(QApplication::palette());
}

bool Appearance::darkMode(const QWidget* widget)
{
    return widget ? isDarkPalette(widget->palette()) : applicationDarkMode();
}

void Appearance::setDarkMode(QWidget* widget, bool dark)
{
    if (!widget)
        return;
    // The light palette is the style's standard one, unless the application itself is light: then
    // its own palette is used.
    QPalette palette = dark ? darkPalette() : QApplication::style()->standardPalette();
    if (!dark && !isDarkPalette(QApplication::palette()))
        palette = QApplication::palette();
    widget->setPalette(palette);
}

ObserverToken Appearance::observeApplicationAppearance(std::function<void()> changed)
{
    if (!qApp)
        return {};
    // If qApp goes first it deletes the watcher, the QPointer turns null and the token deletes
    // nothing.
    QPointer<PaletteWatcher> watcher = new PaletteWatcher(std::move(changed));
    return ObserverToken([watcher] { delete watcher.data(); });
}

} // namespace qv

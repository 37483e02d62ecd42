#pragma once

#include <QColor>
#include <QPalette>

namespace qv {

// The light or dark palette the screenshot tests grab their widgets in, the same in every group so that
// focus and enabled state do not change the colours the pixel probes read.
inline QPalette screenshotPalette(bool dark)
{
    QPalette palette;
    const QColor window = dark ? QColor(40, 40, 40) : QColor(236, 236, 236);
    const QColor text = dark ? QColor(230, 230, 230) : QColor(20, 20, 20);
    for (QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::Button, window);
        palette.setColor(group, QPalette::Base, dark ? QColor(30, 30, 30) : Qt::white);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::ButtonText, text);
    }
    return palette;
}

} // namespace qv

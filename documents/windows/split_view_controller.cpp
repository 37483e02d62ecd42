/*
 * Keeps the divider positions of a window in the user's settings. A splitter move writes the whole
 * splitter state under a key made from the autosave name, and setting that name reads the state
 * back.
 */
#include "documents/windows/split_view_controller.h"

#include "platform/user_defaults.h"

#include <cmath>

namespace qv {

namespace {

QString settingsKey(const QString& name)
{
    return QStringLiteral("NSSplitView Subview Frames ") + name;
}

} // namespace

SplitViewController::SplitViewController(QWidget* parent)
    : QSplitter(Qt::Horizontal, parent)
{
    setObjectName(QStringLiteral("SplitViewController"));
    setChildrenCollapsible(false);
    // Stores nothing until setAutosaveName has given a name and a settings object.
    connect(this, &QSplitter::splitterMoved, this, [this] {
        if (m_settings && !m_autosaveName.isEmpty())
            m_settings->setObject(saveState(), settingsKey(m_autosaveName));
    });
}

double SplitViewController::constrainSplitPosition(double proposed)
{
    return std::round(proposed);
}

void SplitViewController::setDividerPosition(double position, int divider)
{
    moveSplitter(int(constrainSplitPosition(position)), divider);
}

void SplitViewController::setAutosaveName(const QString& name, UserDefaults* settings)
{
    m_autosaveName = name;
    m_settings = settings ? settings : &UserDefaults::standard();
    // An empty name also ends the storing, as the move handler tests for it.
    if (name.isEmpty())
        return;
    const QByteArray state = m_settings->objectForKey(settingsKey(name)).toByteArray();
    if (!state.isEmpty())
        restoreState(state);
}

} // namespace qv

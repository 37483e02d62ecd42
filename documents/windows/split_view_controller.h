#pragma once

#include <QSplitter>

namespace qv {

class UserDefaults;

// The content of a document window: the sidebar, then the document tabs. Dividers settle on whole
// pixels, and with an autosave name their positions are kept in the user's settings. Main thread only.
class SplitViewController : public QSplitter {
    Q_OBJECT
public:
    explicit SplitViewController(QWidget* parent = nullptr);

    // The proposed divider position on the nearest whole number, halves going away from zero.
    static double constrainSplitPosition(double proposed);

    // Drags the divider (1 the first) to the position, which settles as constrainSplitPosition says.
    void setDividerPosition(double position, int divider = 1);

    // Restores the positions stored under the name and stores them on every move.
    void setAutosaveName(const QString& name, UserDefaults* settings = nullptr);
    QString autosaveName() const { return m_autosaveName; }

private:
    QString m_autosaveName;
    UserDefaults* m_settings = nullptr;
};

} // namespace qv

#pragma once

#include "platform/observer_token.h"
#include "preferences/preferences_window.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QPlainTextEdit;
class QThread;

namespace qv {

class ShellVariableController;
class UserDefaults;

// Where the Shell pane gets the PATH that runs use. `determine` may block (it can start the user's login
// shell, which has a time-out of its own) and is called off the main thread; `forget` drops a kept PATH so
// that the next `determine` finds it again; `changeNotification` names the notification posted when the
// PATH in effect changes.
struct ShellPathSource {
    std::function<QString()> determine;
    std::function<void()> forget;
    QString changeNotification;
};

// The Shell pane: the PATH runs get (determined from the login shell while "AutomaticallyDeterminePATH" is
// on and then read-only and dimmed, else typed by the user into "PATH") and the table of further
// environment variables ("Environment"). Determining the PATH never blocks the window. Main thread only.
class ShellPreferencesViewController : public QObject, public PreferencesViewControllerProtocol {
    Q_OBJECT
public:
    static inline const QString AutomaticallyDeterminePathKey = QStringLiteral("AutomaticallyDeterminePATH");
    static inline const QString PathKey = QStringLiteral("PATH");
    // How long a requested refresh shows the empty field before the PATH is determined again.
    static constexpr int RefreshDelayMilliseconds = 100;

    ShellPreferencesViewController(UserDefaults& defaults, ShellPathSource source, QObject* parent = nullptr);
    ~ShellPreferencesViewController() override;

    QString identifier() const override { return QStringLiteral("Shell"); }
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override { return QStringLiteral("Shell"); }
    QWidget* view() override;
    void preferencesViewDidAppear() override;

    QPlainTextEdit* pathEditor() const { return m_pathEditor; }
    QCheckBox* automaticButton() const { return m_automatic; }
    ShellVariableController* variableController() const { return m_variables; }
    // Whether a determination of the PATH is under way.
    bool isDetermining() const { return m_running != nullptr; }

    // The refresh button: empties the field, then determines the PATH again.
    void refreshPathVariable();
    // Shows the PATH in effect, determined off the main thread.
    void refreshView();

private:
    void buildView();
    void showPath(const QString& path);
    void updateEditable(bool initial);
    bool automaticallyDeterminesPath() const;

    UserDefaults& m_defaults;
    ShellPathSource m_source;
    std::unique_ptr<QWidget> m_view;
    QPlainTextEdit* m_pathEditor = nullptr;
    QCheckBox* m_automatic = nullptr;
    ShellVariableController* m_variables = nullptr;
    QThread* m_running = nullptr;
    bool m_refreshAgain = false;
    bool m_refreshPending = false;
    bool m_showing = false;
    std::vector<ObserverToken> m_observers;
};

} // namespace qv

#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

class DocumentWindows;
class UserDefaults;

// Notices launches that ended without a normal exit, each soon after the one before, and offers first
// not to reopen the previous run's windows, then to reset the configuration (the support folder goes to
// the trash, the stored settings are removed). Runs at launch before anything reads the support folder
// or the settings, so that a reset starts clean.
class UnexpectedQuitCheck {
public:
    static inline const QString CountKey = QStringLiteral("LaunchesWithoutNormalExit");
    static inline const QString DateKey = QStringLiteral("LastLaunchDate");

    struct Alert {
        QString message;
        QString informativeText;
        QStringList buttons;
    };
    // Shows the alert application-modal and answers the index of the button chosen.
    using AlertPresenter = std::function<int(const Alert&)>;

    UnexpectedQuitCheck(UserDefaults& defaults, DocumentWindows& windows, QString supportFolder);

    void setAlertPresenter(AlertPresenter presenter) { m_presenter = std::move(presenter); }
    // Brings the program to the front before the reset offer.
    void setActivate(std::function<void()> activate) { m_activate = std::move(activate); }

    // Checks and counts this launch.
    void run(const QDateTime& now = QDateTime::currentDateTimeUtc());

private:
    void reset();

    UserDefaults& m_defaults;
    DocumentWindows& m_windows;
    QString m_supportFolder;
    AlertPresenter m_presenter;
    std::function<void()> m_activate;
};

} // namespace qv

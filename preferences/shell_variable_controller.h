#pragma once

#include "preferences/preferences_alert.h"

#include <QObject>
#include <QVariantMap>

class QTableWidget;

namespace qv {

class UserDefaults;

// Keeps the Shell pane's table of environment variables in step with the user default "Environment": the
// rows are loaded from it, and every edit of a name or a value stores the whole table again (in row order,
// a later row winning over an earlier one with the same name). Values are never logged. Main thread only.
class ShellVariableController : public QObject {
    Q_OBJECT
public:
    static inline const QString EnvironmentKey = QStringLiteral("Environment");

    ShellVariableController(UserDefaults& defaults, QTableWidget* tableView, QObject* parent = nullptr);

    void setAlertPresenter(AlertPresenter presenter) { m_alertPresenter = std::move(presenter); }
    QTableWidget* tableView() const { return m_tableView; }
    QVariantMap content() const { return m_content; }

    // Loads the rows from the default.
    void awakeFromNib();
    // Adds a row "VARIABLE" = "value" and starts editing its name.
    void add();
    void editSelected();
    // Removes the selected rows.
    void remove();
    // After asking, restores the variables registered at launch.
    void reset();

private:
    void setRows(const QVariantMap& variables);
    void store();

    UserDefaults& m_defaults;
    QTableWidget* m_tableView;
    QVariantMap m_content;
    AlertPresenter m_alertPresenter;
    bool m_loading = false;
};

} // namespace qv

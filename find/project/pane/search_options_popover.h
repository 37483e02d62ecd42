#pragma once

#include <QFrame>

#include <functional>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace qv {

// The "Search Options" popover of the project search pane: the file extensions to search or leave out,
// the folders to leave out (with a button that makes the value the default of new panes), a scope
// selector and what the walk includes. Each change is reported with the changed item's name. Main
// thread only.
class SearchOptionsPopover : public QFrame {
    Q_OBJECT
public:
    struct Values {
        QString searchFileExtensions;
        QString excludedFileExtensions;
        QString excludedDirectories;
        QString scopeSelector;
        bool searchSubdirectories = true;
        bool searchHiddenFiles = false;
        bool searchBinaryFiles = false;
        bool askBeforeOverwriting = true;
    };
    // The user default that "Make Default" stores into.
    inline static const QString ExcludedDirectoriesDefaultsKey = QStringLiteral("SearchExcludedDirectories");

    explicit SearchOptionsPopover(const Values& values, QWidget* parent = nullptr);

    Values values() const;
    QLineEdit* excludedDirectoriesField() const { return m_excludedDirectories; }
    QPushButton* makeDefaultButton() const { return m_makeDefault; }
    // Hides "Make Default" exactly when the value is the stored default.
    void validateMakeDefaultButton();
    void setChangeHandler(std::function<void(const QString& item)> handler) { m_changed = std::move(handler); }

private:

    QLineEdit* m_extensions = nullptr;
    QLineEdit* m_excludedExtensions = nullptr;
    QLineEdit* m_excludedDirectories = nullptr;
    QLineEdit* m_scopeSelector = nullptr;
    QCheckBox* m_subdirectories = nullptr;
    QCheckBox* m_hidden = nullptr;
    QCheckBox* m_binary = nullptr;
    QCheckBox* m_askBeforeOverwriting = nullptr;
    QPushButton* m_makeDefault = nullptr;
    std::function<void(const QString&)> m_changed;
};

} // namespace qv

#pragma once

#include "platform/observer_token.h"
#include "preferences/preferences_window.h"

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QCheckBox;
class QColorDialog;
class QListWidget;
class QPushButton;
class QTableWidget;

namespace qv {

class ColorController;

// The Themes pane: the list of themes (the selected one is current), the current theme's theme-wide
// colours and a table of its named items (name, scope, foreground, background, bold, italic, underline)
// drawn in the theme's own colours, and the buttons and list menu of the theme actions. Edits go through
// the ColorController. Main thread only.
class ColorsPreferencesViewController : public QObject, public PreferencesViewControllerProtocol {
    Q_OBJECT
public:
    explicit ColorsPreferencesViewController(ColorController& controller, QObject* parent = nullptr);
    ~ColorsPreferencesViewController() override;

    QString identifier() const override { return QStringLiteral("Themes"); }
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override { return QStringLiteral("Themes"); }
    QWidget* view() override;
    void preferencesViewDidAppear() override;

    QListWidget* tableView() const { return m_themeList; }
    QTableWidget* settingsTableView() const { return m_itemTable; }
    QCheckBox* showAllButton() const { return m_showAll; }
    // The well of a theme-wide colour ("background", "lineHighlight", ...).
    QPushButton* colorWell(const QString& key) const;
    // The shared colour panel while a colour is edited, else null.
    QColorDialog* colorPanel() const;

    // The target of a theme action: the theme of the clicked row (context menu), else the current one.
    int targetThemeIndex() const;
    void setClickedRow(int row) { m_clickedRow = row; }

    // Actions.
    void addItem();
    void deleteItem();
    void showAllButtonClicked();
    void deleteTheme();
    void duplicateTheme();
    void resetTheme();
    void renameTheme();
    void importTheme();
    void exportTheme();
    void showThemeInFileManager();
    // Opens the colour panel on the selected item's colour ("foreground" or "background").
    void editItemColor(const QString& key);
    // Selects the last listed item with that scope selector; its row or -1.
    int selectItemWithScope(const QString& selector);

    // Rebuilds both tables from the controller.
    void updateControllers();

private:
    void buildView();
    void refreshItemTable();
    void styleItemRow(int row);
    void applyTableColors();
    void itemChanged(int row, int column);
    void editGlobalColor(const QString& key);
    // The shared colour panel, created on first use, on the colour and without earlier receivers.
    void openColorPanel(const QString& hex);

    ColorController& m_controller;
    std::unique_ptr<QWidget> m_view;
    QListWidget* m_themeList = nullptr;
    QTableWidget* m_itemTable = nullptr;
    QCheckBox* m_showAll = nullptr;
    QList<QPushButton*> m_wells;
    QPointer<QColorDialog> m_colorPanel;
    int m_clickedRow = -1;
    bool m_ignoreChanges = false;
    std::vector<ObserverToken> m_observers;
};

} // namespace qv

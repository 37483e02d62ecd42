/*
 * Declares a table model, an item delegate and a controller that put one KeyboardPane on screen.
 * The controller owns the pane, while the model and the delegate each hold a plain reference to
 * it, so all of them work on the same rows and selection. The model answers the view's questions
 * about cells and takes edits through setData, and the delegate paints cells and receives their
 * mouse events. Widgets are reached through pointers that start out null, so the accessors can
 * return null.
 */
#pragma once

#include "keybindings/ui/keyboard_pane.h"
#include "preferences/preferences_window.h"

#include <QAbstractTableModel>
#include <QPointer>
#include <QStyledItemDelegate>

#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QSplitter;
class QTabBar;
class QTableView;
class QToolButton;
class QPushButton;

namespace qv {

// The rows of the Keyboard pane: title, key, enabled and reset columns.
class KeyBindingsTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    // ColumnCount has to stay last: numbering starts at 0, so after four columns its value is 4,
    // the number of real columns.
    enum Column { TitleColumn, KeyColumn, EnabledColumn, ResetColumn, ColumnCount };
    static QString identifier(int column);

    explicit KeyBindingsTableModel(KeyboardPane& pane, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    void reload();

private:
    // Not owned, and a reference cannot be reseated, so a model serves one pane for its whole
    // life.
    KeyboardPane& m_pane;
};

// Draws a row's key by its recorder and gives it the clicks; draws the reset button.
class KeyEquivalentDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    KeyEquivalentDelegate(KeyboardPane& pane, QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
        const QModelIndex& index) override;

private:
    // Constness does not pass through a reference, so the const paint() can still call non-const
    // methods of the pane.
    KeyboardPane& m_pane;
};

// The "Key Bindings" preference pane.
class KeyboardPreferencesViewController : public QObject, public PreferencesViewControllerProtocol {
    Q_OBJECT
public:
    // Serves both as the identifier and as the toolbar label, so changing the text changes both at
    // once.
    static inline const QString Identifier = QStringLiteral("Key Bindings");

    explicit KeyboardPreferencesViewController(KeyBindings& manager, QObject* parent = nullptr);
    ~KeyboardPreferencesViewController() override;

    QString identifier() const override { return Identifier; }
    QIcon toolbarItemImage() const override;
    QString toolbarItemLabel() const override { return Identifier; }
    QWidget* view() override;
    void preferencesViewWillAppear() override;

    // Dereferences without a check, so it relies on m_pane being set.
    KeyboardPane& pane() { return *m_pane; }
    QTableView* tableView() const { return m_table; }
    QLineEdit* filterField() const { return m_filter; }
    QComboBox* popup() const { return m_popup; }
    QTabBar* segmentedControl() const { return m_segments; }
    QPlainTextEdit* compoundCommandTextView() const { return m_editor; }

private:
    void build();
    void updatePopup();
    void updateButtons();
    void updateTab();
    void syncSelectionToView();
    void popupActivated(int index);
    void importSet();
    void exportSet();

    std::unique_ptr<KeyboardPane> m_pane;
    // A QPointer turns null by itself when the widget is deleted elsewhere; the raw pointers below
    // do not.
    QPointer<QWidget> m_view;
    KeyBindingsTableModel* m_model = nullptr;
    QComboBox* m_popup = nullptr;
    QTabBar* m_segments = nullptr;
    QLineEdit* m_filter = nullptr;
    QTableView* m_table = nullptr;
    QSplitter* m_split = nullptr;
    QWidget* m_editorHalf = nullptr;
    QPlainTextEdit* m_editor = nullptr;
    QLabel* m_errorLabel = nullptr;
    QPushButton* m_renameButton = nullptr;
    QPushButton* m_deleteButton = nullptr;
    QPushButton* m_resetGlobalButton = nullptr;
    QToolButton* m_addItemButton = nullptr;
    QToolButton* m_deleteItemButton = nullptr;
    bool m_syncing = false;
};

} // namespace qv

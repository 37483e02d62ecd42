#pragma once

#include "controls/prompt_window.h"
#include "keybindings/key_bindings.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>

class QMenu;
class QWidget;

namespace qv {

class KeyEquivalentCell;

// What the Keyboard pane shows and does, apart from its widgets: the rows of the four tabs (menu
// commands, commands, compound commands, global compound commands), filtering, recording and
// resetting keys, the set commands, import and export, adding, deleting, copying and renaming rows,
// and the delayed storing of compound-command code. Every change of a set is bracketed by the
// manager's willChangeSet and didChangeSet, so an edit of a shipped set lands in its customised copy.
// Main thread only.
class KeyboardPane : public QObject {
    Q_OBJECT
public:
    enum Segment { MenuCommandsSegment = 0, CommandsSegment = 1, CompoundCommandsSegment = 2, GlobalSegment = 3 };

    // The pasteboard of copied rows, and its one type.
    static inline const QString PasteboardName = QStringLiteral("KeyBindings");
    static inline const QString PasteboardType = QStringLiteral("keyBindings");
    static inline const QString TitleSeparator = QStringLiteral(" \u2023 ");

    explicit KeyboardPane(KeyBindings& manager, QObject* parent = nullptr);
    ~KeyboardPane() override;
    KeyBindings& manager() const { return m_manager; }

    // What the widgets supply; the defaults show dialogs on window().
    using Confirm
        = std::function<void(const QString& message, const QString& informativeText, std::function<void(bool)>)>;
    Confirm confirm;
    std::function<void(PromptOptions)> prompt;
    std::function<void(const QString& message)> showError;
    std::function<QWidget*()> window;
    // How long code edits wait before they are stored (1 s; tests shorten it).
    static void setCommitDelay(int milliseconds);

    int segment() const { return m_segment; }
    // A tab change: clears the filter, rebuilds the rows and lays the pane out.
    void setSegment(int segment);
    QString filter() const { return m_filter; }
    void setFilter(const QString& filter);
    // The set that edits on the current tab change: the global set on the last tab, else the active one.
    KeyBindingSet* setOfCurrentTab() const;

    // Rows.
    const QList<KeyBindingPtr>& tableData() const { return m_tableData; }
    void updateTableData();
    // The table became visible: the main menu is walked again, and the binding index and the display
    // titles are rebuilt before the rows are.
    void tableBecameVisible();
    // Coalesced: rebuilds on the next pass of the event loop.
    void scheduleUpdateTableData();
    QString displayTitleForBinding(const KeyBindingPtr& binding);
    QString displayTitleForMenuItem(const QAction* item, bool addPlaceholders = true, bool includeLastMenuTitle = true);
    KeyEquivalentCell* cellForBinding(const KeyBinding& binding) const;
    int rowOfBinding(const KeyBinding* binding) const;
    bool rowShowsReset(int row) const;
    // Whether any row from first to last (inclusive) shows the reset button.
    bool resetColumnShown(int first, int last) const;
    QString toolTipForRow(int row, const QString& column);
    // Why the row's entry cannot work (as the log told when its set was read), or an empty string.
    QString problemOfRow(int row) const;

    // Selection (the widgets keep it in step).
    QList<int> selectedRows() const;
    void selectRows(const QList<int>& rows);
    KeyBindingPtr firstSelectedBinding() const;
    // The row a context menu was opened on (-1 for none); it counts alone when outside the selection.
    void setClickedRow(int row) { m_clickedRow = row; }
    QList<int> selectedOrClickedRows() const;
    void setEditingTitleRow(int row);

    // Keys.
    void keyEquivalentCellAction(KeyEquivalentCell* cell);
    void resetBinding(const KeyBindingPtr& binding);
    void resetRow(int row);
    void setRowEnabled(int row, bool enabled);

    // Rows: add, delete, duplicate, copy and paste, rename.
    void addItem(QWidget* button = nullptr);
    void addBinding(const KeyBindingPtr& binding);
    void deleteItems();
    void duplicateItems();
    bool copyItems(const QString& pasteboard = PasteboardName);
    bool canPaste(const QString& pasteboard = PasteboardName) const;
    void paste(const QString& pasteboard = PasteboardName);
    void renameCompoundCommand(int row, const QString& title);
    void fillContextMenu(QMenu* menu);
    void resetGlobal();

    // Compound-command code.
    QString editorText() const { return m_editorText; }
    bool errorShown() const { return m_errorShown; }
    bool deleteItemEnabled() const { return m_deleteItemEnabled; }
    void editorDidChangeText(const QString& text);
    // Parses code into the binding (delayMs > 0 stores it that much later, once the validator allows);
    // true when it parsed. A failed parse still stores the text, with the last good command list.
    bool setCompoundCommandCode(const QString& code, const KeyBindingPtr& binding, int delayMs, bool callDidChangeSet,
        std::function<bool()> validator = {});

    // Sets.
    QStringList popupTitles() const;
    void chooseSet(const QString& title);
    void duplicateSet();
    void renameSet();
    void deleteSet();
    void importFile(const QString& path);
    bool exportFile(const QString& path);

Q_SIGNALS:
    void tableReloaded();
    void selectionChanged();
    void editorTextReplaced(const QString& text, bool preset);
    void errorShownChanged(bool shown);
    void startEditingTitle(int row);
    void setsChanged();
    void segmentChanged(int segment);

private:
    void gatherRows();
    bool offer(const KeyBindingPtr& binding);
    // The binding that a press of the binding's key runs instead of it, if any.
    KeyBindingPtr bindingTakingKeyOf(const KeyBinding& binding) const;
    void sortRows();
    void removeNearDuplicates();
    void updateTableViewSelection();
    KeyBindingSet* setHoldingBinding(const KeyBinding* binding) const;
    QStringList sortedMenuItemTitles();
    void setErrorShown(bool shown);
    void confirmLoadCommands(KeyBindingSet* set, std::function<void(bool)> done);
    void showErrorMessage(const QString& message);
    void ask(const QString& message, const QString& informativeText, std::function<void(bool)> done);

    KeyBindings& m_manager;
    int m_segment = 0;
    QString m_filter;
    QList<KeyBindingPtr> m_tableData;
    QList<KeyBindingPtr> m_selection;
    KeyBindingPtr m_editingTitle;
    int m_clickedRow = -1;
    // Both hold their bindings: the manager rebuilds its command bindings freely, and an address freed
    // by a rebuild must not find the title or the key recorder of the binding that had it before.
    struct CachedTitle {
        KeyBindingPtr binding;
        QString title;
    };
    struct RowCell {
        KeyBindingPtr binding;
        QPointer<KeyEquivalentCell> cell;
    };
    void dropCellsOfReleasedBindings();
    QHash<const KeyBinding*, CachedTitle> m_displayTitles;
    QHash<const KeyBinding*, RowCell> m_cells;
    mutable QHash<int, QString> m_rowProblems;
    // Rows whose key another binding takes, with what it runs instead.
    QHash<const KeyBinding*, QString> m_takenKeys;
    QStringList m_sortedMenuTitles;
    bool m_sortedMenuTitlesValid = false;
    QString m_editorText;
    bool m_errorShown = false;
    bool m_deleteItemEnabled = false;
    bool m_updateScheduled = false;
};

} // namespace qv

#pragma once

#include "platform/observer_token.h"

#include <QTableView>
#include <QVariantList>

#include <functional>

namespace qv {

class DocsListModel;
class LanguageController;
class LanguagePaneController;
class UserDefaults;
struct LanguagePaneServices;

// A table of documentation sources. Rows can be dragged to another place in it or to the other table;
// drops land between rows. A drag between the tables copies, with Shift or Alt held it moves.
class DocsTableView : public QTableView {
    Q_OBJECT
public:
    // Takes (source table, the drag's data, row to insert at, move) and answers whether it took the drop.
    using DropHandler = std::function<bool(DocsTableView* source, const QByteArray& data, int dropRow, bool move)>;

    explicit DocsTableView(bool global, QWidget* parent = nullptr);
    bool isGlobal() const { return m_global; }
    void setDropHandler(DropHandler handler) { m_dropHandler = std::move(handler); }
    // The row a drop at the point inserts at: before the row under its upper half, after it otherwise.
    int dropRowForPosition(const QPoint& position) const;

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    bool accepts(const QDropEvent* event) const;

    bool m_global;
    DropHandler m_dropHandler;
};

// The documentation tab of the Languages pane: the selected language's sources ("Docs") above the
// global ones (the user default "GlobalDocs"), each with add and delete buttons, and in each row the
// buttons that add or edit the source's own style sheet and script. Main thread only.
class LanguageDocsTab : public QWidget {
    Q_OBJECT
public:
    enum class FileKind { StyleSheet, Script };
    // Column of the style-sheet and script buttons.
    static constexpr int StyleSheetColumn = 5;
    static constexpr int ScriptColumn = 6;

    LanguageDocsTab(LanguageController& store, LanguagePaneController& pane, UserDefaults& defaults,
        LanguagePaneServices& services, QWidget* parent = nullptr);
    ~LanguageDocsTab() override;

    // Shows the selected language's sources and the global ones again.
    void reload();

    DocsTableView* languageTable() const { return m_languageTable; }
    DocsTableView* globalTable() const { return m_globalTable; }
    QVariantList entries(bool global) const;

    // The buttons' actions; they act on the table's current row.
    void addDoc(bool global);
    void deleteDoc(bool global);
    // Opens the row's own style sheet or script, creating it from the shipped one first (after asking
    // when the source uses another source's file now). Beeps without a row.
    void editDocsFile(bool global, int row, FileKind kind);
    // "Add" or "Edit": whether the row's own file exists.
    QString fileButtonTitle(bool global, int row, FileKind kind) const;
    // Asks whether the source gets a file of its own instead of the one it shares at `sharedPath`; "Edit
    // Existing File" opens that one and answers false.
    bool promptUserToCreateNewDocsFile(const QString& fileType, const QString& sharedPath);
    // A drop of the row the data names, from `source` into `target` at `dropRow`.
    bool dropRow(DocsTableView* source, const QByteArray& data, DocsTableView* target, int dropRow, bool move);

private:
    QWidget* buildList(bool global);
    void storeEntries(bool global, const QVariantList& entries, bool reloadTable);
    void refreshFileButtons(bool global);
    QString ownFilePath(bool global, const QString& uuid, FileKind kind, bool shared) const;
    DocsTableView* table(bool global) const { return global ? m_globalTable : m_languageTable; }
    DocsListModel* model(bool global) const { return global ? m_globalModel : m_languageModel; }

    LanguageController& m_store;
    LanguagePaneController& m_pane;
    UserDefaults& m_defaults;
    LanguagePaneServices& m_services;
    DocsTableView* m_languageTable = nullptr;
    DocsTableView* m_globalTable = nullptr;
    DocsListModel* m_languageModel = nullptr;
    DocsListModel* m_globalModel = nullptr;
    ObserverToken m_preferredObserver;
    ObserverToken m_usePreferredObserver;
};

} // namespace qv

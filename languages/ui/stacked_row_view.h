#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QMenu;
class QScrollArea;
class QToolButton;
class QVBoxLayout;

namespace qv {

class StackedRowView;

// The data source and delegate of a StackedRowView. A row is one widget that the delegate makes; the
// row view owns it while it is in the list.
class StackedRowViewDelegate {
public:
    virtual ~StackedRowViewDelegate() = default;
    virtual int numberOfRowsForStackedRowView(StackedRowView& view) = 0;
    virtual QWidget* viewForRow(StackedRowView& view, int row) = 0;
    // After a row was loaded and placed; a row equal to the previous row count is one the user adds.
    virtual void didLoadRow(StackedRowView& view, int row, QWidget* rowView) { }
    // After a loaded row left the list (reload or delete); the row view deletes it afterwards.
    virtual void didUnloadRow(StackedRowView& view, int row, QWidget* rowView) { }

    // Called with a configuration to run on the new row once it is loaded (or none).
    using AddHandler = std::function<void(bool add, std::function<void(int row, QWidget* rowView)> configure)>;
    virtual void shouldAddRow(StackedRowView& view, const AddHandler& handler) { handler(true, nullptr); }
    virtual void shouldDeleteRow(StackedRowView& view, int row, const std::function<void(bool)>& handler)
    {
        handler(true);
    }
    // Rows can be moved only when this answers true; shouldExchangeRows then exchanges the data.
    virtual bool canExchangeRows() const { return false; }
    virtual void shouldExchangeRows(StackedRowView& view, int row, int otherRow) { }
};

// A vertical, scrolling list of rows of any height, with an add button below it, a delete button in each
// row, a contextual menu that moves or deletes rows, and a hint when it is empty. Rows load lazily: a
// reload loads the first row only, the others stand in as empty placeholders of the first row's size
// until they scroll into sight. Main thread only.
class StackedRowView : public QWidget {
    Q_OBJECT
public:
    explicit StackedRowView(QWidget* parent = nullptr);
    ~StackedRowView() override;

    void setDelegate(StackedRowViewDelegate* delegate) { m_delegate = delegate; }
    StackedRowViewDelegate* delegate() const { return m_delegate; }

    // Add button, delete buttons, menu and the "Click + to add" line exist only while editable.
    bool isEditable() const { return m_editable; }
    void setEditable(bool editable);
    bool hidesDeleteButtons() const { return m_hidesDeleteButtons; }
    void setHidesDeleteButtons(bool hides) { m_hidesDeleteButtons = hides; }
    bool centersDeleteButtons() const { return m_centersDeleteButtons; }
    void setCentersDeleteButtons(bool centers) { m_centersDeleteButtons = centers; }
    double horizontalMargin() const { return m_horizontalMargin; }
    void setHorizontalMargin(double margin);
    // What a row is called, singular and lower case ("diagnostic").
    QString noun() const { return m_noun; }
    void setNoun(const QString& noun);

    void reloadData();
    void numberOfRowsChanged();
    int numberOfRows() const { return int(m_rows.size()); }
    void loadRow(int row);
    void unloadRow(int row);
    bool isRowLoaded(int row) const { return m_loadedRows.contains(row); }
    QSet<int> loadedRows() const { return m_loadedRows; }
    // The row's view, loading it first; null outside the rows.
    QWidget* viewForRow(int row);
    // The row whose view holds the widget; -1 when none does.
    int rowContainingView(const QWidget* view) const;
    QList<int> visibleRows() const;
    void ensureVisibleRowsLoaded();
    void scrollToRow(int row);

    // The add button's action.
    void addRow();
    // A delete button's action (the button is the sender), or a menu's (the row given).
    void deleteRowOfView(const QWidget* sender);
    void deleteRow(int row);
    // The contextual menu for a point in this view; null where there is none. The caller owns it.
    QMenu* menuForPosition(const QPoint& position);

    QToolButton* addButton() const { return m_addButton; }
    QScrollArea* scrollArea() const { return m_scrollArea; }
    QLabel* emptyTextLabel() const { return m_emptyText; }

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Row {
        QPointer<QWidget> view; // the loaded view or the placeholder
    };
    void placeRow(int row, QWidget* view);
    void addDeleteButton(QWidget* rowView);
    void updateAddButtonToolTip();
    void scheduleVisibleRowsCheck();
    void updateContentGeometry() const;
    QString capitalizedNoun() const;

    StackedRowViewDelegate* m_delegate = nullptr;
    bool m_editable = true;
    bool m_hidesDeleteButtons = false;
    bool m_centersDeleteButtons = false;
    double m_horizontalMargin = 10.0;
    QString m_noun;
    QList<Row> m_rows;
    QSet<int> m_loadedRows;
    bool m_didCompleteInitialLayout = false;
    bool m_checkScheduled = false;
    QScrollArea* m_scrollArea = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_layout = nullptr;
    QToolButton* m_addButton = nullptr;
    QLabel* m_emptyText = nullptr;
};

} // namespace qv

#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QStackedWidget;

namespace qv {

class Document;
class TabView;

// Hears a tab view's selection and count changes. Main thread only.
class TabViewDelegate {
public:
    virtual ~TabViewDelegate() = default;
    virtual void tabViewWillSelectItem(TabView& tabView, int index)
    {
        (void)tabView;
        (void)index;
    }
    virtual void tabViewDidSelectItem(TabView& tabView, int index)
    {
        (void)tabView;
        (void)index;
    }
    virtual void tabViewDidChangeNumberOfItems(TabView& tabView) { (void)tabView; }
};

// The pages of a document window, one per document, of which one is shown. An item's identifier is its
// document; its view is a child of the tab view while the item exists and is handed back (unparented, not
// deleted) when the item is removed. Main thread only.
class TabView : public QWidget {
    Q_OBJECT
public:
    explicit TabView(QWidget* parent = nullptr);
    ~TabView() override;

    int count() const { return int(m_items.size()); }
    Document* documentAt(int index) const;
    QString labelAt(int index) const;
    QWidget* viewAt(int index) const;
    void setLabel(int index, const QString& label);
    // The index of the document's item, or -1.
    int indexOfDocument(const Document* document) const;
    QList<Document*> documents() const;

    // -1 when no item is selected.
    int selectedIndex() const { return m_selected; }
    Document* selectedDocument() const { return documentAt(m_selected); }

    // index is clamped to 0 ... count(); the item is not selected.
    void insertItem(int index, Document* document, const QString& label, QWidget* view);
    // Removes the item; when it was selected, none is afterwards. Returns its view.
    QWidget* removeItem(int index);
    // Selects the item (nothing happens for the selected one or an index out of range).
    void selectItem(int index);
    void selectNextItem();
    void selectPreviousItem();

    TabViewDelegate* delegate() const { return m_delegate; }
    void setDelegate(TabViewDelegate* delegate) { m_delegate = delegate; }

Q_SIGNALS:
    // Items were inserted, removed or relabelled.
    void itemsChanged();
    void selectionChanged(int index);

private:
    struct Item {
        QPointer<Document> document;
        QString label;
        QPointer<QWidget> view;
    };

    QStackedWidget* m_stack = nullptr;
    QWidget* m_emptyPage = nullptr;
    QList<Item> m_items;
    int m_selected = -1;
    TabViewDelegate* m_delegate = nullptr;
};

} // namespace qv

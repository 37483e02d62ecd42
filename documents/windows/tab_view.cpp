/*
 * Keeps an ordered list of documents with their labels and views, and shows the selected view in a
 * stack. Insertion, removal and selection update the list and the stack first, then tell the
 * delegate, and emit their signal last, so listeners see the finished state. The selection is
 * stored as an index, so it has to be shifted whenever items before it come or go.
 */
#include "documents/windows/tab_view.h"

#include "documents/document.h"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace qv {

TabView::TabView(QWidget* parent)
    : QWidget(parent)
    , m_stack(new QStackedWidget(this))
    , m_emptyPage(new QWidget)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_stack);
    // Shown when nothing is selected or the selected item has no view, so the stack has a page to
    // fall back on.
    m_stack->addWidget(m_emptyPage);
}

TabView::~TabView() = default;

Document* TabView::documentAt(int index) const
{
    return index >= 0 && index < count() ? m_items.at(index).document.data() : nullptr;
}

QString TabView::labelAt(int index) const
{
    return index >= 0 && index < count() ? m_items.at(index).label : QString();
}

QWidget* TabView::viewAt(int index) const
{
    return index >= 0 && index < count() ? m_items.at(index).view.data() : nullptr;
}

void TabView::setLabel(int index, const QString& label)
{
    if (index < 0 || index >= count() || m_items[index].label == label)
        return;
    m_items[index].label = label;
    Q_EMIT itemsChanged();
}

int TabView::indexOfDocument(const Document* document) const
{
    for (int i = 0; i < count(); ++i) {
        // A null document matches no item, not even one whose own document is null.
        if (document && m_items.at(i).document == document)
            return i;
    }
    return -1;
}

QList<Document*> TabView::documents() const
{
    QList<Document*> list;
    for (const Item& item : m_items) {
        if (item.document)
            list.append(item.document);
    }
    return list;
}

void TabView::insertItem(int index, Document* document, const QString& label, QWidget* view)
{
    index = std::clamp(index, 0, count());
    m_items.insert(index, Item { document, label, view });
    if (view)
        m_stack->addWidget(view);
    // Keeps the same document selected: inserting at 1 with 1 selected makes it 2. With no
    // selection, -1 stays, and the new item is not selected.
    if (m_selected >= index)
        ++m_selected;
    if (m_delegate)
        m_delegate->tabViewDidChangeNumberOfItems(*this);
    Q_EMIT itemsChanged();
}

QWidget* TabView::removeItem(int index)
{
    if (index < 0 || index >= count())
        return nullptr;
    const Item item = m_items.takeAt(index);
    if (item.view) {
        m_stack->removeWidget(item.view);
        // The view leaves without a parent, so the caller owns the returned widget.
        item.view->setParent(nullptr);
    }
    if (m_selected == index) {
        // No neighbour is chosen in its place; the caller has to select one.
        m_selected = -1;
        m_stack->setCurrentWidget(m_emptyPage);
    } else if (m_selected > index) {
        --m_selected;
    }
    if (m_delegate)
        m_delegate->tabViewDidChangeNumberOfItems(*this);
    Q_EMIT itemsChanged();
    return item.view;
}

void TabView::selectItem(int index)
{
    if (index < 0 || index >= count() || index == m_selected)
        return;
    // Called while m_selected still holds the old index, so the delegate can look at the tab being
    // left.
    if (m_delegate)
        m_delegate->tabViewWillSelectItem(*this, index);
    // The delegate may have changed the items meanwhile.
    if (index >= count())
        return;
    m_selected = index;
    QWidget* view = m_items.at(index).view;
    m_stack->setCurrentWidget(view ? view : m_emptyPage);
    if (m_delegate)
        m_delegate->tabViewDidSelectItem(*this, index);
    Q_EMIT selectionChanged(m_selected);
}

void TabView::selectNextItem()
{
    // With nothing selected, -1 + 1 picks the first item; at the last item nothing happens.
    if (m_selected + 1 < count())
        selectItem(m_selected + 1);
}

void TabView::selectPreviousItem()
{
    if (m_selected > 0)
        selectItem(m_selected - 1);
}

} // namespace qv

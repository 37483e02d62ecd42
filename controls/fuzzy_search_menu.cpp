/*
 * Filters a menu as the user types, and adds small menu and table helpers. The menu's event filter
 * turns typed characters, Backspace and Escape into a new query; performFuzzySearch() ranks the
 * titles, hides those without a match and highlights the best. The results live on the actions as
 * dynamic properties: one marks items the filter hid, the other holds the matched ranges, which
 * the menu's style reads back to draw bold letters. closeFuzzyMenu() undoes this whenever the menu
 * is about to show or hide.
 */
#include "controls/fuzzy_search_menu.h"

#include "foundation/fuzzy_matcher.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QTextLayout>
#include <QTimer>

namespace qv {

namespace {

// Setting either property to an invalid QVariant removes it from the action.
constexpr char HiddenKey[] = "fuzzyHidden";
constexpr char RangesKey[] = "fuzzyMatchedRanges";

constexpr QChar IndentationStep = QChar(0x2003); // an em space

// Each range becomes a pair, location first, which matchedRanges() reads back in that order.
QVariant rangesToVariant(const QList<Range>& ranges)
{
    QVariantList list;
    for (const Range& range : ranges)
        list.append(QVariant(QVariantList { qint64(range.location), qint64(range.length) }));
    return list;
}

// Draws menu items whose titles carry matched ranges with those letters bold.
class BoldMatchStyle : public QProxyStyle {
public:
    void drawControl(
        ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
        const auto* menu = qobject_cast<const QMenu*>(widget);
        if (element != CE_MenuItem || !item || !menu || item->menuItemType != QStyleOptionMenuItem::Normal) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        const QAction* action = nullptr;
        // The style option does not name its action, so the action is found by its rect.
        for (const QAction* candidate : menu->actions()) {
            if (candidate->isVisible() && menu->actionGeometry(const_cast<QAction*>(candidate)) == item->rect)
                action = candidate;
        }
        const QList<Range> ranges = action ? FuzzySearchMenu::matchedRanges(action) : QList<Range>();
        if (ranges.isEmpty()) {
            QProxyStyle::drawControl(element, option, painter, widget);
            return;
        }
        // The style draws everything but the title, which is laid out here with bold runs.
        QStyleOptionMenuItem plain = *item;
        // A shortcut follows a tab: "Open\tCtrl+O" splits into the title "Open" and "\tCtrl+O",
        // which the base style still draws.
        const QString title = item->text.section(QLatin1Char('\t'), 0, 0);
        plain.text = item->text.mid(title.size());
        QProxyStyle::drawControl(element, &plain, painter, widget);
        // The ranges are of the action's title, which the indentation precedes.
        int indentation = 0;
        // In an item of level 2, a range at 0 has to start at 2 in the text laid out here.
        while (indentation < title.size() && title.at(indentation) == IndentationStep)
            ++indentation;
        QList<QTextLayout::FormatRange> formats;
        for (const Range& range : ranges) {
            QTextCharFormat bold;
            bold.setFontWeight(QFont::Bold);
            formats.append({ int(range.location) + indentation, int(range.length), bold });
        }
        // The search ran on the title without ampersands, so they are removed here too; otherwise
        // the bold runs would be shifted.
        QTextLayout layout(QString(title).remove(QLatin1Char('&')), item->font);
        layout.setFormats(formats);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        const int margin = item->maxIconWidth + 8;
        const QRect text = item->rect.adjusted(margin, 0, 0, 0);
        painter->save();
        painter->setPen(
            item->state & State_Selected ? item->palette.highlightedText().color() : item->palette.text().color());
        layout.draw(painter, QPointF(text.left(), text.top() + (text.height() - layout.boundingRect().height()) / 2));
        painter->restore();
    }
};

} // namespace

FuzzySearchMenu::FuzzySearchMenu(QWidget* parent)
    : QMenu(parent)
{
    init();
}

FuzzySearchMenu::FuzzySearchMenu(const QString& title, QWidget* parent)
    : QMenu(title, parent)
{
    init();
}

void FuzzySearchMenu::init()
{
    auto* style = new BoldMatchStyle;
    // setStyle() does not take ownership, so the menu becomes the parent that deletes the style.
    style->setParent(this);
    setStyle(style);
    installEventFilter(this);
    connect(this, &QMenu::aboutToShow, this, [this] { closeFuzzyMenu(); });
    connect(this, &QMenu::aboutToHide, this, [this] { closeFuzzyMenu(); });
}

void FuzzySearchMenu::initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const
{
    QMenu::initStyleOption(option, action);
    const int level = action ? action->property(MenuItemIndentationLevelProperty).toInt() : 0;
    // The indentation goes into the drawn text only; the action's own text, which is searched,
    // stays as it is.
    if (level > 0 && option->menuItemType == QStyleOptionMenuItem::Normal)
        option->text.prepend(QString(level, IndentationStep));
}

QList<Range> FuzzySearchMenu::matchedRanges(const QAction* item)
{
    QList<Range> ranges;
    for (const QVariant& entry : item->property(RangesKey).toList()) {
        const QVariantList pair = entry.toList();
        ranges.append(Range(pair.value(0).toLongLong(), pair.value(1).toLongLong()));
    }
    return ranges;
}

bool FuzzySearchMenu::isHiddenByFilter(const QAction* item)
{
    return item->property(HiddenKey).toBool();
}

bool FuzzySearchMenu::canFuzzySearchItem(const QAction* item) const
{
    // An item the filter hid may match the next query, so it stays in the search; one hidden by
    // its owner is left out.
    return item->isVisible() || isHiddenByFilter(item);
}

bool FuzzySearchMenu::performFuzzySearch(const QString& query)
{
    m_query = query;
    // Read before any item is hidden. On equal ranks the first item wins, unless the highlighted
    // one ties, so the highlight does not jump without need.
    QAction* highlighted = activeAction();
    QAction* best = nullptr;
    FuzzyRank bestRank = 0;
    for (QAction* item : actions()) {
        if (!canFuzzySearchItem(item))
            continue;
        QList<Range> found;
        const QString title = item->isSeparator() ? QString() : item->text().remove(QLatin1Char('&'));
        const FuzzyRank rank = fuzzySearch(title, query, nullptr, &found);
        if (rank == 0) {
            // The mark is what lets canFuzzySearchItem() accept the item again once it is
            // invisible.
            item->setProperty(HiddenKey, true);
            item->setProperty(RangesKey, QVariant());
            item->setVisible(false);
            continue;
        }
        if (rank > bestRank || (rank == bestRank && item == highlighted)) {
            bestRank = rank;
            best = item;
        }
        item->setProperty(RangesKey, query.isEmpty() ? QVariant() : rangesToVariant(found));
        item->setProperty(HiddenKey, QVariant());
        item->setVisible(true);
    }
    // With no match at all, the last character is dropped and the search runs again: "abx" falls
    // back to "ab", and so on down to the empty query. The nested call also resets m_query and
    // brings matching items back. The result is false even if a shorter query succeeds.
    if (!best) {
        QApplication::beep();
        if (!query.isEmpty())
            performFuzzySearch(query.left(query.size() - 1));
        return false;
    }
    if (isVisible()) {
        adjustSize();
        update();
    }
    highlightMenuItem(this, best);
    return true;
}

void FuzzySearchMenu::handleFuzzySearchKey(const QString& text, int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return;
    if (key == Qt::Key_Backspace) {
        if (m_query.isEmpty())
            QApplication::beep();
        else
            performFuzzySearch(m_query.left(m_query.size() - 1));
        return;
    }
    // With a query, Escape clears it and the menu stays open; without one, it hides the menu, and
    // closeFuzzyMenu() then wipes the marks left by the search with the empty query.
    if (key == Qt::Key_Escape) {
        if (m_query.isEmpty())
            hide();
        performFuzzySearch(QString());
        if (!isVisible())
            closeFuzzyMenu();
        return;
    }
    performFuzzySearch(m_query + text);
}

bool FuzzySearchMenu::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != this || event->type() != QEvent::KeyPress)
        return QMenu::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const QString text = key->text();
    bool filterKey = key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Escape;
    // Control characters, such as the "\r" of Return, fail this test. A space passes, so it
    // extends the query instead of reaching QMenu.
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c.isSymbol() || c.isPunct() || c == QLatin1Char(' '))
            filterKey = true;
    }
    // False leaves arrows and Return to QMenu; true below swallows the key, so a typed letter does
    // not also act as a mnemonic.
    if (!filterKey)
        return false;
    handleFuzzySearchKey(text, key->key());
    return true;
}

void FuzzySearchMenu::closeFuzzyMenu()
{
    for (QAction* item : actions()) {
        // Checked before the mark is removed, as it alone tells these items from those their owner
        // hid.
        if (isHiddenByFilter(item))
            item->setVisible(true);
        item->setProperty(HiddenKey, QVariant());
        item->setProperty(RangesKey, QVariant());
    }
    m_query.clear();
}

LargeMenu::LargeMenu(QWidget* parent)
    : QMenu(parent)
{
    connect(this, &QMenu::aboutToShow, this, [this] {
        // aboutToShow comes before the menu is on screen, so the highlight waits for the next turn
        // of the event loop. With this as context, the call is dropped if the menu is deleted
        // first.
        QTimer::singleShot(0, this, [this] {
            QList<QAction*> checked;
            for (QAction* item : actions()) {
                if (item->isCheckable() && item->isChecked())
                    checked.append(item);
            }
            // With none or several checked, no single item stands for the current choice, so
            // nothing is highlighted.
            if (checked.size() == 1)
                highlightMenuItem(this, checked.first());
        });
    });
}

void highlightMenuItem(QMenu* menu, QAction* item)
{
    // Null for either argument is accepted and does nothing.
    if (menu && item)
        menu->setActiveAction(item);
}

ResponderDelegateTableView::ResponderDelegateTableView(QWidget* parent)
    : QTableView(parent)
{
}

void ResponderDelegateTableView::perform(const QString& selector)
{
    // The handler answers whether it took the command; a refusal or a missing handler beeps.
    if (!m_handler || !m_handler(selector))
        QApplication::beep();
}

void ResponderDelegateTableView::keyPressEvent(QKeyEvent* event)
{
    // These three commands do not go on to QTableView, even when the handler refuses them.
    // Backspace is matched by key alone, whatever the modifiers.
    if (event->matches(QKeySequence::Copy))
        perform(QStringLiteral("copy:"));
    else if (event->matches(QKeySequence::Paste))
        perform(QStringLiteral("paste:"));
    else if (event->key() == Qt::Key_Backspace)
        perform(QStringLiteral("deleteBackward:"));
    else
        QTableView::keyPressEvent(event);
}

} // namespace qv

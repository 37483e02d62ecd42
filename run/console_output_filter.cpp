/*
 * Edits scope filters as plain text and derives the output menu's checkmarks and title from them.
 * Adding and removing split a wrapped filter into members, change the list and join it again,
 * while the membership test searches the text directly. updateOutputMenuItems() uses that test for
 * its checkmarks, and outputPopUpTitle() reads those checkmarks, so it has to run afterwards.
 */
#include "run/console_output_filter.h"

namespace qv {

namespace {

bool isCombined(const QString& filter)
{
    return filter.startsWith(u'(') && filter.endsWith(u')');
}

// Needs a filter that passed isCombined(): cutting the outer parentheses of "(a),(b)" leaves
// "a),(b", which splits into a and b.
QStringList members(const QString& filter)
{
    return filter.mid(1, filter.size() - 2).split(QStringLiteral("),("));
}

} // namespace

std::optional<QString> combinedFilterScopeSelectors(const QStringList& selectors)
{
    if (selectors.isEmpty())
        return std::nullopt;
    return u'(' + selectors.join(QStringLiteral("),(")) + u')';
}

std::optional<QString> filterScopeSelectorAddingSelector(const std::optional<QString>& filter, const QString& selector)
{
    if (filter && isCombined(*filter)) {
        QStringList list = members(*filter);
        if (list.contains(selector))
            return filter;
        list.append(selector);
        return combinedFilterScopeSelectors(list);
    }
    // A bare filter equal to the selector stays bare instead of becoming "(a),(a)".
    if (filter && *filter == selector)
        return filter;
    if (!filter)
        return selector;
    return combinedFilterScopeSelectors({ *filter, selector });
}

std::optional<QString> filterScopeSelectorRemovingSelector(
    const std::optional<QString>& filter, const QString& selector)
{
    if (!filter)
        return std::nullopt;
    if (isCombined(*filter)) {
        QStringList list = members(*filter);
        if (!list.contains(selector))
            return filter;
        // Duplicates go too. One member left over stays wrapped, so "(a),(b)" without b is "(a)",
        // and an empty list becomes nullopt.
        list.removeAll(selector);
        return combinedFilterScopeSelectors(list);
    }
    if (*filter == selector)
        return std::nullopt;
    return filter;
}

bool filterScopeSelectorContainsSelector(const QString& filter, const QString& selector)
{
    if (filter.isEmpty() || selector.isEmpty())
        return false;
    if (filter == selector)
        return true;
    const qsizetype at = filter.indexOf(u'(' + selector + u')');
    if (at < 0)
        return false;
    // The test for position 0 comes first because there is no character before it to read. In
    // "-(a)" the match is at 1, after the minus, so a is not a member.
    return at == 0 || filter.at(at - 1) != u'-';
}

void updateOutputMenuItems(QList<OutputMenuItem>& items, const QString& currentSelector)
{
    bool removing = false;
    for (qsizetype i = 0; i < items.size();) {
        OutputMenuItem& item = items[i];
        const bool hasObject = item.representedObject.isValid();
        if (hasObject || item.separator) {
            item.checked = item.representedObject.typeId() == QMetaType::QString
                && filterScopeSelectorContainsSelector(currentSelector, item.representedObject.toString());
            // The index stays put after a removal, as the next item has moved into this place. The
            // marker itself is kept.
            if (removing) {
                items.removeAt(i);
                continue;
            }
        } else if (item.enabled) {
            item.checked = currentSelector.isEmpty();
        } else {
            item.checked = false;
            removing = true;
        }
        ++i;
    }
    // Combination items need a second pass, since they depend on the checkmarks of selector items
    // that may come later in the menu. The first pass has already unchecked them.
    for (OutputMenuItem& item : items) {
        if (!item.representedObject.isValid() || item.representedObject.typeId() == QMetaType::QString
            || item.separator)
            continue;
        const qint64 mask = item.representedObject.toLongLong();
        // With mask 3, the selectors tagged 1 and 2 must both be checked. A bit that no item
        // carries as its tag does not count against the combination.
        bool all = true;
        for (int bit = 0; bit < 20 && all; ++bit) {
            if (!(mask & (qint64(1) << bit)))
                continue;
            for (const OutputMenuItem& member : std::as_const(items))
                if (member.tag == (1 << bit) && !member.checked)
                    all = false;
        }
        // A checked selector outside the mask, such as tag 4 with mask 3, means more is shown than
        // the combination covers.
        bool others = false;
        for (const OutputMenuItem& other : std::as_const(items))
            if (other.checked && other.tag != 0 && !(other.tag & mask)
                && other.representedObject.typeId() == QMetaType::QString)
                others = true;
        if (all && !others)
            item.checked = true;
    }
}

QString outputPopUpTitle(const QList<OutputMenuItem>& items)
{
    QString title;
    QStringList checkedSelectors;
    bool found = false;
    for (const OutputMenuItem& item : items) {
        if (!item.checked || item.separator)
            continue;
        if (item.representedObject.typeId() == QMetaType::QString) {
            checkedSelectors.append(item.title);
        } else if (!found) {
            // Overrides selector titles gathered so far, so a checked combination names the output
            // even when its members come first.
            title = item.title;
            found = true;
            break;
        }
    }
    if (!found) {
        if (checkedSelectors.size() == 1 || checkedSelectors.size() == 2)
            title = checkedSelectors.join(QStringLiteral(" + "));
        else
            title = QStringLiteral("Custom Output");
    }
    // Five is the length of " Only"; in a joined title just the last part loses it.
    if (title.endsWith(QStringLiteral(" Only")))
        title.chop(5);
    return title;
}

} // namespace qv

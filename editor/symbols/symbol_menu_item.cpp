#include "editor/symbols/symbol_menu_item.h"

#include "controls/symbol_kind_image.h"

#include <QAction>
#include <QApplication>
#include <QHash>
#include <QMenu>

#include <algorithm>

namespace qv {

SymbolMenuItem SymbolMenuItem::placeholder(const QString& title)
{
    SymbolMenuItem item;
    item.title = title;
    item.enabled = false;
    return item;
}

SymbolMenuItem makeSymbolMenuItem(const SymbolRecord& record)
{
    SymbolMenuItem item;
    item.indentationLevel = record.level;
    if (record.title == QLatin1String("-")) {
        item.separator = true;
        return item;
    }
    item.title = record.title;
    const QVariantMap& settings = record.settings;
    item.bold = settings.value(QStringLiteral("bold")).toBool();
    item.italic = !item.bold && settings.value(QStringLiteral("italic")).toBool();
    item.gray = settings.value(QStringLiteral("gray")).toBool();
    if (!record.image.isNull())
        item.image = record.image;
    else if (record.hasKind())
        item.kindImage = SymbolKindImage::imageForKind(record.kind());
    return item;
}

QList<SymbolMenuItem> makeSymbolMenuItems(const QList<SymbolRecord>& records)
{
    QList<SymbolMenuItem> items;
    items.reserve(records.size());
    for (const SymbolRecord& record : records)
        items.append(makeSymbolMenuItem(record));
    return items;
}

QFont menuItemDefaultFont()
{
    QFont font = QApplication::font();
    font.setPointSizeF(11.0);
    return font;
}

QFont symbolMenuItemFont(const SymbolMenuItem& item)
{
    QFont font = menuItemDefaultFont();
    if (item.bold)
        font.setBold(true);
    else if (item.italic)
        font.setItalic(true);
    return font;
}

namespace {

// Menus of large files hold tens of thousands of items, most of them showing one of a few badges:
// they share one icon per badge instead of an icon engine each.
QIcon sharedKindIcon(const std::shared_ptr<const SymbolKindImage>& image)
{
    static QHash<const SymbolKindImage*, std::pair<std::shared_ptr<const SymbolKindImage>, QIcon>> icons;
    auto found = icons.constFind(image.get());
    if (found != icons.constEnd())
        return found->second;
    if (icons.size() >= 256)
        icons.clear();
    const QIcon icon = image->icon();
    icons.insert(image.get(), { image, icon });
    return icon;
}

} // namespace

QAction* makeSymbolMenuAction(const SymbolMenuItem& item, QObject* parent)
{
    auto* action = new QAction(parent);
    // Dynamic properties cost an allocation each: only the levels other than the outermost are written.
    if (item.indentationLevel != 0)
        action->setProperty(SymbolMenuIndentationLevelProperty, qint64(item.indentationLevel));
    if (item.separator) {
        action->setSeparator(true);
        return action;
    }
    // A title is shown as written: "&" is no mnemonic here.
    action->setText(QString(item.title).replace(QLatin1Char('&'), QLatin1String("&&")));
    action->setFont(symbolMenuItemFont(item));
    action->setEnabled(item.enabled);
    if (item.gray)
        action->setProperty("secondaryLabelColor", true);
    if (!item.image.isNull())
        action->setIcon(item.image);
    else if (item.kindImage)
        action->setIcon(sharedKindIcon(item.kindImage));
    return action;
}

void installSymbolMenuItems(QMenu& menu, const QList<SymbolMenuItem>& items)
{
    // Deletes the actions the menu owns.
    menu.clear();
    QList<QAction*> actions;
    actions.reserve(items.size());
    for (const SymbolMenuItem& item : items)
        actions.append(makeSymbolMenuAction(item, &menu));
    menu.addActions(actions);
}

void installSymbolMenuItems(QMenu& menu, const QList<SymbolMenuItem>& items, const QList<SymbolMenuItem>& shown)
{
    const QList<QAction*> actions = menu.actions();
    if (shown.isEmpty() || actions.size() != shown.size()) {
        installSymbolMenuItems(menu, items);
        return;
    }
    const auto same = [](const SymbolMenuItem& a, const SymbolMenuItem& b) {
        return a.separator == b.separator && a.bold == b.bold && a.italic == b.italic && a.gray == b.gray
            && a.enabled == b.enabled && a.indentationLevel == b.indentationLevel && a.kindImage == b.kindImage
            && a.image.cacheKey() == b.image.cacheKey() && a.title == b.title;
    };
    const qsizetype common = std::min(items.size(), shown.size());
    qsizetype prefix = 0;
    while (prefix < common && same(items[prefix], shown[prefix]))
        ++prefix;
    qsizetype suffix = 0;
    while (suffix < common - prefix && same(items[items.size() - 1 - suffix], shown[shown.size() - 1 - suffix]))
        ++suffix;
    for (qsizetype i = prefix; i < shown.size() - suffix; ++i) {
        // As clear() does: the menu's own actions are deleted, others only taken out.
        if (actions[i]->parent() == &menu)
            delete actions[i];
        else
            menu.removeAction(actions[i]);
    }
    QList<QAction*> added;
    added.reserve(items.size() - suffix - prefix);
    for (qsizetype i = prefix; i < items.size() - suffix; ++i)
        added.append(makeSymbolMenuAction(items[i], &menu));
    menu.insertActions(suffix > 0 ? actions[shown.size() - suffix] : nullptr, added);
}

} // namespace qv

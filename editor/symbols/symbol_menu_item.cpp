/*
 * Turns symbol records into the plain values a row shows, and derives the font and icon from those
 * values when the row is drawn. Making an item touches neither fonts nor icon engines; the
 * functions that do belong to the GUI thread. Icons of kind images come from one static cache,
 * which has no lock.
 */
#include "editor/symbols/symbol_menu_item.h"

#include "controls/symbol_kind_image.h"

#include <QApplication>
#include <QHash>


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
        // The item stays enabled with an empty title, so isPlaceholder() is false for it, and the
        // style settings are not read.
        item.separator = true;
        return item;
    }
    item.title = record.title;
    const QVariantMap& settings = record.settings;
    item.bold = settings.value(QStringLiteral("bold")).toBool();
    // Bold wins when the settings ask for both, so the two flags are never set together.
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

// Large files hold tens of thousands of symbols, most of them showing one of a few badges: they share
// one icon per badge instead of an icon engine each.
QIcon sharedKindIcon(const std::shared_ptr<const SymbolKindImage>& image)
{
    // Each entry also holds its image, so the address used as key cannot pass to another image
    // while the entry stands.
    static QHash<const SymbolKindImage*, std::pair<std::shared_ptr<const SymbolKindImage>, QIcon>> icons;
    auto found = icons.constFind(image.get());
    if (found != icons.constEnd())
        return found->second;
    // The whole cache is dropped at 256 entries; icons already handed out stay valid, since QIcon
    // copies share counted data.
    if (icons.size() >= 256)
        icons.clear();
    const QIcon icon = image->icon();
    icons.insert(image.get(), { image, icon });
    return icon;
}

} // namespace

QIcon symbolMenuItemIcon(const SymbolMenuItem& item)
{
    if (!item.image.isNull())
        return item.image;
    return item.kindImage ? sharedKindIcon(item.kindImage) : QIcon();
}

} // namespace qv

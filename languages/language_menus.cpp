/*
 * Turns language settings into menu state and menu choices back into settings. The tab-mode and
 * console functions only read the language: titles and check marks come from its values, and a
 * choice becomes a list of edits that the caller has to store. The languages menu is made in two
 * steps, first as plain entries from the store's sorted list, then as a QMenu. Tags link items to
 * settings, so titles, check marks and edits must read them alike.
 */
#include "languages/language_menus.h"

#include "languages/language_controller.h"
#include "platform/responder.h"

#include <QMenu>

namespace qv::LanguageMenus {

QString tabModeTitle(const LanguageDefinition& language)
{
    // While the custom flag is off, the stored width and soft-tab values have no effect on the
    // title.
    if (!language.boolValue(LanguageKey::CustomTabMode))
        return QStringLiteral("Default");
    const qint64 width = language.integerValue(LanguageKey::TabWidth);
    if (language.boolValue(LanguageKey::SoftTabs))
        return QStringLiteral("%1 space%2").arg(width).arg(width == 1 ? QString() : QStringLiteral("s"));
    return QStringLiteral("Tabs, %1 wide").arg(width);
}

// Mode and width are checked independently, so a language with four soft tabs marks both the
// soft-tabs item and the item with tag 4.
bool tabModeItemChecked(const LanguageDefinition& language, int tag)
{
    const bool custom = language.boolValue(LanguageKey::CustomTabMode);
    const bool soft = language.boolValue(LanguageKey::SoftTabs);
    switch (tag) {
    case TabModeTag::Default:
        return !custom;
    case TabModeTag::SoftTabs:
        return custom && soft;
    case TabModeTag::HardTabs:
        return custom && !soft;
    default:
        // Any other positive tag is a width. The named tags 100 and 101 are caught above, so those
        // two numbers cannot serve as widths. Zero and the heading's negative tag are never
        // checked.
        return tag > 0 && custom && tag == language.integerValue(LanguageKey::TabWidth);
    }
}

// Returns only what has to be stored; the heading and the zero tag yield an empty list.
LanguageEdits tabModeEdits(const LanguageDefinition& language, int tag, bool defaultSoftTabs)
{
    const bool custom = language.boolValue(LanguageKey::CustomTabMode);
    LanguageEdits edits;
    if (tag == TabModeTag::HardTabs || tag == TabModeTag::SoftTabs) {
        if (!custom)
            edits.append({ LanguageKey::CustomTabMode, true });
        edits.append({ LanguageKey::SoftTabs, tag == TabModeTag::SoftTabs });
    } else if (tag == TabModeTag::Default) {
        // Only the flag is cleared, so the width and soft-tab values remain for a later return to
        // custom mode.
        edits.append({ LanguageKey::CustomTabMode, false });
    } else if (tag > 0) {
        // A width chosen in default mode first turns custom mode on and takes the soft-tab setting
        // from the defaults. With tag 8 and defaultSoftTabs false, the edits are custom on, soft
        // tabs off, width 8. A language already in custom mode gets only the width.
        if (!custom) {
            edits.append({ LanguageKey::CustomTabMode, true });
            edits.append({ LanguageKey::SoftTabs, defaultSoftTabs });
        }
        edits.append({ LanguageKey::TabWidth, qint64(tag) });
    }
    return edits;
}

QString consoleTitle(const LanguageDefinition& language, const QList<ConsoleItem>& items)
{
    const qint64 type = language.integerValue(LanguageKey::ConsoleType);
    const qint64 position = language.integerValue(LanguageKey::ConsolePosition);
    QString title;
    for (const ConsoleItem& item : items) {
        if (item.kind == ConsoleItem::Type && item.tag == type)
            title = item.title;
    }
    // A second pass puts the position after the type's title whatever the order of the items.
    for (const ConsoleItem& item : items) {
        if (position != 0 && item.kind == ConsoleItem::Position && item.tag == position)
            title += QStringLiteral(" (%1)").arg(item.title);
    }
    return title;
}

bool consoleItemChecked(const LanguageDefinition& language, const ConsoleItem& item)
{
    switch (item.kind) {
    case ConsoleItem::Type:
        return item.tag == language.integerValue(LanguageKey::ConsoleType);
    case ConsoleItem::Position:
        return item.tag == language.integerValue(LanguageKey::ConsolePosition);
    case ConsoleItem::Switchable:
        return language.boolValue(LanguageKey::ConsoleTypeSwitchable);
    case ConsoleItem::Live:
        return language.boolValue(LanguageKey::LiveConsole);
    }
    return false;
}

LanguageEdits consoleEdits(const LanguageDefinition& language, const ConsoleItem& item)
{
    switch (item.kind) {
    case ConsoleItem::Type:
        return { { LanguageKey::ConsoleType, qint64(item.tag) } };
    case ConsoleItem::Position:
        return { { LanguageKey::ConsolePosition, qint64(item.tag) } };
    case ConsoleItem::Switchable:
        // The two switches ignore the item's tag and store the opposite of the current value.
        return { { LanguageKey::ConsoleTypeSwitchable, !language.boolValue(LanguageKey::ConsoleTypeSwitchable) } };
    case ConsoleItem::Live:
        return { { LanguageKey::LiveConsole, !language.boolValue(LanguageKey::LiveConsole) } };
    }
    return {};
}

QList<LanguageMenuEntry> languageMenuEntries(const LanguageController& store, bool group)
{
    QList<LanguageMenuEntry> entries;
    entries.append({ QStringLiteral("Plain Text"), QString(), PlainTextTag, false, {} });
    entries.append({ QString(), QString(), 0, true, {} });
    const QList<LanguageRef> sorted = store.sortedLanguages();
    for (qsizetype i = 0; i < sorted.size(); ++i) {
        const LanguageRef& language = sorted[i];
        if (!LanguageController::isLanguageEnabled(language))
            continue;
        // Grouping relies on the sorted order, since only neighbours by name are joined. For
        // "Python 2" and "Python 3", both in group "Python", one entry with two members results.
        if (group && i + 1 < sorted.size()) {
            const auto own = LanguageController::groupName(language);
            LanguageMenuEntry groupEntry { own.group, QString(), 0, false, {} };
            qsizetype last = i;
            for (qsizetype j = i + 1; j < sorted.size(); ++j) {
                if (!LanguageController::isLanguageEnabled(sorted[j]))
                    continue;
                const auto other = LanguageController::groupName(sorted[j]);
                if (other.group != own.group)
                    break;
                // The first language joins only once a second one matches, so a lone language
                // leaves members empty and becomes a plain item below.
                if (groupEntry.members.isEmpty())
                    groupEntry.members.append({ own.self, language->uuid(), 0, false, {} });
                groupEntry.members.append({ other.self, sorted[j]->uuid(), 0, false, {} });
                last = j;
            }
            if (!groupEntry.members.isEmpty()) {
                entries.append(groupEntry);
                // Resumes after the last member, not where the scan stopped, so the language that
                // ended the run gets its own turn.
                i = last;
                continue;
            }
        }
        entries.append({ language->name(), language->uuid(), 0, false, {} });
    }
    return entries;
}

QMenu* buildLanguageMenu(const QList<LanguageMenuEntry>& entries, const QString& checkedUUID, bool hasTarget)
{
    auto* menu = new QMenu;
    const auto addItem = [&](QMenu* into, const LanguageMenuEntry& entry) {
        QAction* item = into->addAction(entry.title);
        Responder::setItemAction(item, QStringLiteral("languageMenuItemClicked:"));
        item->setCheckable(true);
        // "Plain Text" has no uuid and is checked when none is given, whatever hasTarget says; a
        // language also needs a target.
        if (entry.uuid.isEmpty()) {
            item->setChecked(checkedUUID.isEmpty());
        } else {
            item->setData(entry.uuid);
            item->setChecked(hasTarget && entry.uuid == checkedUUID);
        }
        if (entry.tag != 0)
            item->setProperty("tag", entry.tag);
        return item->isChecked();
    };
    for (const LanguageMenuEntry& entry : entries) {
        if (entry.separator) {
            menu->addSeparator();
        } else if (entry.members.isEmpty()) {
            addItem(menu, entry);
        } else {
            QMenu* submenu = menu->addMenu(entry.title);
            Responder::setItemAction(submenu->menuAction(), QStringLiteral("languageSubmenuAction:"));
            // The addItem call must stay on the left of the || below; otherwise the members after
            // a checked one would be skipped and missing from the submenu.
            bool anyChecked = false;
            for (const LanguageMenuEntry& member : entry.members)
                anyChecked = addItem(submenu, member) || anyChecked;
            submenu->menuAction()->setCheckable(true);
            submenu->menuAction()->setChecked(anyChecked);
        }
    }
    return menu;
}

} // namespace qv::LanguageMenus

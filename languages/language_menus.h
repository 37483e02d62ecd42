#pragma once

#include "languages/language_definition.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QVariant>

class QMenu;

namespace qv {

class LanguageController;

// Tags of the tab-mode menu's items.
namespace TabModeTag {
inline constexpr int Default = -1;
inline constexpr int Heading = -2;
inline constexpr int Drop = 0;
inline constexpr int SoftTabs = 100;
inline constexpr int HardTabs = 101;
} // namespace TabModeTag

using LanguageEdits = QList<QPair<QString, QVariant>>;

// The tab-mode and console pop-ups of the Languages pane and the languages menu of documents.
namespace LanguageMenus {

// "Default", "4 spaces", "1 space" or "Tabs, 8 wide".
QString tabModeTitle(const LanguageDefinition& language);
// Whether the item with the tag shows a check mark (tags of TabModeTag or a width).
bool tabModeItemChecked(const LanguageDefinition& language, int tag);
// What choosing the item with the tag stores in the language, in order.
LanguageEdits tabModeEdits(const LanguageDefinition& language, int tag, bool defaultSoftTabs);

// One item of the console pop-up: a console type, a console position, or one of the two switches.
struct ConsoleItem {
    enum Kind { Type, Position, Switchable, Live };
    Kind kind;
    int tag;
    QString title;
};
// The type's title, followed by " (position title)" unless the position is 0.
QString consoleTitle(const LanguageDefinition& language, const QList<ConsoleItem>& items);
bool consoleItemChecked(const LanguageDefinition& language, const ConsoleItem& item);
LanguageEdits consoleEdits(const LanguageDefinition& language, const ConsoleItem& item);

// One item of the languages menu: "Plain Text" (tag 1, no uuid), a separator, a language (its uuid), or
// a group whose members carry their own names.
struct LanguageMenuEntry {
    QString title;
    QString uuid;
    int tag = 0;
    bool separator = false;
    QList<LanguageMenuEntry> members;
};
inline constexpr int PlainTextTag = 1;
// The enabled languages in sorted order; with grouping, runs of languages of one group name form a
// group (disabled languages between them do not split it; a group of one stays a plain item).
QList<LanguageMenuEntry> languageMenuEntries(const LanguageController& store, bool group);
// A new menu of the entries: items carry the uuid as data, groups are submenus; the caller owns it.
// Items of languages and "Plain Text" send "languageMenuItemClicked:", groups "languageSubmenuAction:".
QMenu* buildLanguageMenu(const QList<LanguageMenuEntry>& entries, const QString& checkedUUID, bool hasTarget);

} // namespace LanguageMenus

} // namespace qv

#pragma once

#include <QList>
#include <QString>

class QObject;

namespace qv {

class SettingsItem;

// What a project search walks and reads, as the pane's options popover edits it.
struct SearchOptions {
    QString searchFileExtensions;
    QString excludedFileExtensions;
    QString excludedDirectories;
    QString scopeSelector;
    bool searchSubdirectories = true;
    bool searchHiddenFiles = false;
    bool searchBinaryFiles = false;
    // A rename by replace may overwrite an existing item without asking.
    bool replaceOverwrite = false;

    // The user default that "Make Default" stores the excluded folders into.
    inline static const QString ExcludedDirectoriesDefaultsKey = QStringLiteral("SearchExcludedDirectories");
};

// The settings items of the "Search Options" popover, each bound to the property of the same name of
// `pane` (the ask-before-overwriting box negates "replaceOverwrite"). The items belong to `owner`.
struct SearchOptionsItems {
    QList<SettingsItem*> items;
    SettingsItem* excludeDirectories = nullptr;
    SettingsItem* makeDefault = nullptr;

    static SearchOptionsItems make(QObject* pane, QObject* owner);
};

} // namespace qv

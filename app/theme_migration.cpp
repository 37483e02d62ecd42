// The theme step of the migration: untouched old shipped themes go, shipped themes are merged into the
// user's copies of them or installed beside them.

#include "app/migration_controller.h"
#include "app/migration_files.h"
#include "platform/file_operations.h"
#include "platform/log.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace qv {

namespace {

// The bound is inclusive: a store last used by build 46955 still counts as old.
constexpr qint64 LastOldThemeBuild = 46955;
// Without a dot, since it is compared with QFileInfo::suffix(), which leaves the dot out.
const QString LegacyThemeExtension = QStringLiteral("qvtheme");
const QString NameKey = QStringLiteral("name");
const QString UuidKey = QStringLiteral("uuid");
const QString ScopeKey = QStringLiteral("scope");
const QString SettingsKey = QStringLiteral("settings");

// The parsed content is edited in place and written back to the same path, so a later shipped
// theme is matched against what an earlier one changed.
struct UserTheme {
    QVariantMap theme;
    QString path;
};

// The first rule that gives a match: name, file name, the one theme with the uuid (two or more: none, and
// the shipped theme is skipped), a base name shared with a theme that has no uuid.
struct Match {
    // With skip unset, -1 means that the shipped theme is installed as a new file. With skip set
    // it is neither merged nor installed.
    int index = -1;
    bool skip = false;
};

// Each rule runs over all themes before the next is tried, so a stronger rule wins over list
// order. For a shipped A.tmTheme named "A", a user's second theme named "A" is taken before a
// first one that merely has the file name A.tmTheme.
Match findMatch(const QList<UserTheme>& themes, const QString& uuid, const QString& name, const QFileInfo& shipped)
{
    for (int i = 0; i < themes.size(); ++i) {
        if (themes[i].theme.value(NameKey).toString() == name)
            return { i };
    }
    for (int i = 0; i < themes.size(); ++i) {
        if (QFileInfo(themes[i].path).fileName() == shipped.fileName())
            return { i };
    }
    // All hits are collected, because a single one identifies the user's copy while several leave
    // open which of them to change.
    QList<int> sameUuid;
    for (int i = 0; i < themes.size(); ++i) {
        if (themes[i].theme.value(UuidKey).toString() == uuid)
            sameUuid.append(i);
    }
    if (sameUuid.size() >= 2)
        return { -1, true };
    if (sameUuid.size() == 1)
        return { sameUuid.first() };
    // Reached when no file name was equal, so these files differ in extension only. The first such
    // file decides: if it has a uuid, that uuid is a different one, and the file counts as another
    // theme.
    for (int i = 0; i < themes.size(); ++i) {
        if (QFileInfo(themes[i].path).completeBaseName() == shipped.completeBaseName())
            return { themes[i].theme.contains(UuidKey) ? -1 : i };
    }
    return {};
}

// Older themes named the console's scopes only by the program's own names.
bool addConsoleScopes(QVariantList& settings)
{
    // An entry that already has one of the general scopes is left as it is, which keeps a second
    // run from adding them again.
    static const QRegularExpression present(QStringLiteral("\\bconsole\\.(warning|notice|debugger|error|prompt)"));
    // The old scope is kept behind the new ones: "meta.quorvel.console-error" becomes
    // "console.error, meta.quorvel.console-error".
    static const std::pair<QRegularExpression, QString> rewrites[] = {
        { QRegularExpression(QStringLiteral("\\b(meta\\.quorvel\\.console-informative)\\b")),
            QStringLiteral("console.warning, console.notice, console.debugger, \\1") },
        { QRegularExpression(QStringLiteral("\\b(meta\\.quorvel\\.console-error)\\b")),
            QStringLiteral("console.error, \\1") },
        { QRegularExpression(QStringLiteral("\\b(meta\\.quorvel\\.debugger-prompt)\\b")),
            QStringLiteral("console.prompt, \\1") },
    };
    bool changed = false;
    for (QVariant& entry : settings) {
        QVariantMap item = entry.toMap();
        if (!item.contains(ScopeKey))
            continue;
        const QString scope = item.value(ScopeKey).toString();
        if (present.match(scope).hasMatch())
            continue;
        QString rewritten = scope;
        for (const auto& [pattern, replacement] : rewrites)
            rewritten.replace(pattern, replacement);
        if (rewritten != scope) {
            item.insert(ScopeKey, rewritten);
            // toMap() gave a copy, so the edited item has to be stored back into the list.
            entry = item;
            changed = true;
        }
    }
    return changed;
}

// Inserts the shipped items whose name and scope the user's theme has none of, at their shipped position.
bool addMissingItems(QVariantList& settings, const QVariantList& shipped)
{
    // Names and scopes share one set, and it is not extended while items are inserted: two shipped
    // items with the same scope both go in if the user's theme has neither.
    QSet<QString> known;
    for (const QVariant& entry : std::as_const(settings)) {
        const QVariantMap item = entry.toMap();
        if (item.contains(NameKey))
            known.insert(item.value(NameKey).toString());
        if (item.contains(ScopeKey))
            known.insert(item.value(ScopeKey).toString());
    }
    bool changed = false;
    for (qsizetype k = 0; k < shipped.size(); ++k) {
        const QVariantMap item = shipped[k].toMap();
        const bool hasName = item.contains(NameKey);
        const bool hasScope = item.contains(ScopeKey);
        // An item with neither name nor scope holds the theme's general colours, where the user's
        // own are kept.
        if (!hasName && !hasScope)
            continue;
        if ((hasName && known.contains(item.value(NameKey).toString()))
            || (hasScope && known.contains(item.value(ScopeKey).toString())))
            continue;
        // Going forward keeps the positions right: a user's A, C and a shipped A, B, C give B at
        // index 1. The minimum appends when the user's list is shorter, as index 5 would be past
        // the end of two items.
        settings.insert(std::min(k, settings.size()), item);
        changed = true;
    }
    return changed;
}

void installTheme(const QFileInfo& shipped, const QString& uuid, const QString& folder)
{
    QString target = folder + QLatin1Char('/') + shipped.fileName();
    // A parsed theme with this file name would have been matched, so the place is taken by
    // something left out of the list, such as a file that did not parse. It is not overwritten;
    // Dawn.tmTheme becomes Dawn-uuid.tmTheme instead.
    if (MigrationFiles::exists(target)) {
        const std::optional<QString> name
            = MigrationFiles::componentForName(shipped.completeBaseName() + QLatin1Char('-') + uuid);
        if (!name)
            return;
        target = folder + QLatin1Char('/') + *name
            + (shipped.suffix().isEmpty() ? QString() : QString(QLatin1Char('.') + shipped.suffix()));
    }
    // The uuid is read from the theme's content and may be part of the path, so the path is
    // checked before anything is copied.
    if (!MigrationFiles::isDirectlyInside(target, folder))
        return;
    if (auto copied = copyItem(shipped.filePath(), target); !copied)
        MigrationFiles::logFailure(
            QStringLiteral("Could not install the theme %1.").arg(shipped.fileName()), copied.error());
}

} // namespace

// MD5 in lower-case hex, the form toHex() gives. One changed byte gives another digest, so an
// edited copy counts as the user's own.
const QStringList& MigrationController::shippedThemeDigests()
{
    // The light and dark themes of the first builds, before the console's colours were added.
    static const QStringList digests { QStringLiteral("925d017b006314162085fd116b8df4d5"),
        QStringLiteral("c163771ed67b81b975b1b5bc64ee65dc") };
    return digests;
}

// Works in three steps whose order matters: old names are cleared, the user's themes are read,
// then each shipped theme is merged or installed. Without a theme folder nothing happens, not even
// an installation.
void MigrationController::migrateThemes()
{
    const QString folder = m_locations.themeDirectory;
    if (!MigrationFiles::isFolder(folder))
        return;
    const bool oldStore = m_previousBuild <= LastOldThemeBuild;

    if (oldStore) {
        const QString themeKey = QStringLiteral("ColorTheme");
        if (m_defaults.stringForKey(themeKey) == QLatin1String("Quorvel 2"))
            m_defaults.removeObjectForKey(themeKey);
        const QString former = folder + QStringLiteral("/Quorvel.tmTheme");
        // A theme without a uuid gives up this file name before the folder is listed, so the list
        // below holds its new path. If the move fails, it is listed under the old one.
        if (const auto theme = MigrationFiles::readDictionary(former); theme && !theme->contains(UuidKey))
            (void)moveItem(former, folder + QStringLiteral("/Old Quorvel.tmTheme"));
    }

    QList<UserTheme> themes;
    for (const QString& name : MigrationFiles::entries(folder)) {
        if (QFileInfo(name).suffix() == LegacyThemeExtension)
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        const std::optional<QByteArray> bytes = MigrationFiles::contents(path);
        if (!bytes)
            continue;
        const QString digest = QString::fromLatin1(QCryptographicHash::hash(*bytes, QCryptographicHash::Md5).toHex());
        // A removed theme never enters the list, so it cannot be matched below. It is left out
        // even when the removal fails.
        if (shippedThemeDigests().contains(digest)) {
            if (auto removed = removeItem(path); !removed)
                MigrationFiles::logFailure(QStringLiteral("Could not remove an old shipped theme."), removed.error());
            continue;
        }
        const Result<QVariant> parsed = PropertyList::parse(*bytes, path);
        if (!parsed) {
            qCWarning(QuorvelLog).noquote() << "Skipping a theme that does not parse:" << parsed.error().message;
            continue;
        }
        if (parsed->typeId() == QMetaType::QVariantMap)
            themes.append({ parsed->toMap(), path });
    }

    const QString shippedFolder = m_locations.bundledThemeDirectory;
    for (const QString& name : MigrationFiles::entries(shippedFolder)) {
        const QFileInfo shipped(shippedFolder + QLatin1Char('/') + name);
        const auto shippedTheme = MigrationFiles::readDictionary(shipped.filePath());
        if (!shippedTheme)
            continue;
        const QString uuid = shippedTheme->value(UuidKey).toString();
        const QString themeName = shippedTheme->value(NameKey).toString();
        const Match match = findMatch(themes, uuid, themeName, shipped);
        if (match.skip)
            continue;
        if (match.index < 0) {
            installTheme(shipped, uuid, folder);
            continue;
        }

        // A reference, so that the edits reach the list and not a copy. Newly installed themes are
        // not added to it.
        UserTheme& user = themes[match.index];
        bool changed = false;
        // A uuid already there is kept, even if it differs from the shipped one after a match by
        // name.
        if (!user.theme.contains(UuidKey)) {
            user.theme.insert(UuidKey, uuid);
            changed = true;
        }
        if (user.theme.value(NameKey).toString() != themeName) {
            user.theme.insert(NameKey, themeName);
            changed = true;
        }
        QVariantList settings = user.theme.value(SettingsKey).toList();
        // Has to run before the missing items are added: scopes are compared as whole strings, so
        // a shipped item with the new scopes is recognised only once the user's scope has been
        // rewritten.
        if (oldStore && addConsoleScopes(settings))
            changed = true;
        if (addMissingItems(settings, shippedTheme->value(SettingsKey).toList()))
            changed = true;
        // An unchanged theme is not written, so its file keeps its bytes and formatting.
        if (changed) {
            user.theme.insert(SettingsKey, settings);
            MigrationFiles::writeDictionary(user.theme, user.path);
        }
    }
}

} // namespace qv

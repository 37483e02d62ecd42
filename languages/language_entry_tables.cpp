/*
 * Edits lists of template and documentation entries in place, and keeps documentation folders and
 * the preferred-source settings in step with them. Template operations touch nothing but the array
 * they are given. Documentation operations also ask the language store for folder paths and keep
 * the global list's state in the user defaults. A drop changes the lists and files but does not
 * save the lists; its result tells the caller which uuid was placed and whether the preferred
 * source moved out. Row indexes are checked before use.
 */
#include "languages/language_entry_tables.h"

#include "foundation/string_transforms.h"
#include "languages/language_controller.h"
#include "platform/file_operations.h"
#include "platform/log.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFileInfo>

namespace qv {

namespace {

const QString Untitled = QStringLiteral("Untitled");

bool validRow(const QVariantList& list, int row)
{
    return row >= 0 && row < list.size();
}

void setEntryValue(QVariantList& list, int row, const QString& key, const QVariant& value)
{
    // toMap returns a copy, so the changed entry has to be written back into the list. The row
    // must already be valid here.
    QVariantMap entry = list[row].toMap();
    entry.insert(key, value);
    list[row] = entry;
}

} // namespace

namespace TemplateTable {

QVariantMap newEntry(const QVariantList& templates)
{
    // A missing Default key converts to false, so an empty list, or one with no default, makes the
    // new template the default.
    const bool anyDefault = std::any_of(templates.cbegin(), templates.cend(),
        [](const QVariant& entry) { return entry.toMap().value(EntryKey::Default).toBool(); });
    return { { EntryKey::Name, Untitled }, { EntryKey::Default, qint64(anyDefault ? 0 : 1) },
        { EntryKey::Template, QString() }, { EntryKey::Extension, QString() }, { EntryKey::NameOnCreation, false } };
}

bool nameEdited(QVariantList& templates, int row)
{
    // False covers both a bad row and a name that needs no change.
    if (!validRow(templates, row) || !templates[row].toMap().value(EntryKey::Name).toString().isEmpty())
        return false;
    setEntryValue(templates, row, EntryKey::Name, Untitled);
    return true;
}

void textEdited(QVariantList& templates, int row)
{
    if (validRow(templates, row))
        setEntryValue(templates, row, EntryKey::TemplateModified, true);
}

void syncNameOnCreation(QVariantList& templates, int row)
{
    if (!validRow(templates, row))
        return;
    const QVariantMap selected = templates[row].toMap();
    const QString name = selected.value(EntryKey::Name).toString();
    const bool value = selected.value(EntryKey::NameOnCreation).toBool();
    for (int i = 0; i < templates.size(); ++i) {
        const QVariantMap entry = templates[i].toMap();
        // Names are compared exactly, including case. Flags are compared as booleans, so a missing
        // key equals false and that entry is left as it is.
        if (i != row && entry.value(EntryKey::Name).toString() == name
            && entry.value(EntryKey::NameOnCreation).toBool() != value)
            setEntryValue(templates, i, EntryKey::NameOnCreation, value);
    }
}

void toggleDefault(QVariantList& templates, int row)
{
    if (!validRow(templates, row))
        return;
    // Returning here leaves the list with no default at all; falling through to the loop would
    // switch this row on again.
    if (templates[row].toMap().value(EntryKey::Default).toBool()) {
        setEntryValue(templates, row, EntryKey::Default, qint64(0));
        return;
    }
    for (int i = 0; i < templates.size(); ++i)
        setEntryValue(templates, i, EntryKey::Default, qint64(i == row ? 1 : 0));
}

QString defaultButtonTitle(const QVariantList& templates, int row)
{
    const bool isDefault = validRow(templates, row) && templates[row].toMap().value(EntryKey::Default).toBool();
    return isDefault ? QStringLiteral("Unset as Default") : QStringLiteral("Set as Default");
}

bool deleteNeedsConfirmation(const QVariantMap& entry)
{
    // Text made up only of whitespace counts as empty.
    return !entry.value(EntryKey::Template).toString().trimmed().isEmpty();
}

QString deleteQuestion(const QVariantMap& entry)
{
    return QStringLiteral("Are you sure you want to delete the template \"%1\"?")
        .arg(entry.value(EntryKey::Name).toString());
}

} // namespace TemplateTable

namespace DocsTable {

QVariantMap newEntry()
{
    return { { EntryKey::Uuid, stringWithUUID() }, { EntryKey::Name, Untitled }, { EntryKey::URL, QString() },
        { EntryKey::POST, QString() }, { EntryKey::Enabled, true }, { EntryKey::Type, qint64(0) } };
}

QString deleteQuestion(const QVariantMap& entry)
{
    const QString name = entry.value(EntryKey::Name).toString();
    // The two-argument arg fills both places in one pass, so a "%1" inside the name is not
    // replaced. An unnamed entry gives "the selected documentation entry?".
    return QStringLiteral("Are you sure you want to delete the %1documentation entry%2?")
        .arg(name.isEmpty() ? QStringLiteral("selected ") : QString(),
            name.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(name));
}

Result<QString> entryFolder(const LanguageController& store, const LanguageRef& language, const QString& uuid)
{
    if (!isCanonicalUUID(uuid))
        return Error { FileOperationsErrorDomain, FileOperationFailed,
            QStringLiteral("\"%1\" is not a documentation entry's uuid").arg(uuid) };
    const QString docs = store.docsDirectoryForLanguage(language);
    if (docs.isEmpty())
        return Error { FileOperationsErrorDomain, FileOperationFailed, QStringLiteral("No documentation folder") };
    return QString(docs + QLatin1Char('/') + uuid);
}

void globalDocsEdited(UserDefaults& defaults, const QVariantList& globalDocs)
{
    defaults.setObject(globalDocs, GlobalDocsKey);
    // This must come before the check below, which reads the preferred uuid back. With a single
    // disabled entry, that entry becomes preferred and then the always-use setting is turned off.
    if (globalDocs.size() == 1)
        defaults.setObject(globalDocs.first().toMap().value(EntryKey::Uuid).toString(), PreferredGlobalDocsUUIDKey);
    if (!defaults.boolForKey(UsePreferredGlobalDocsUUIDKey))
        return;
    const QString preferred = defaults.stringForKey(PreferredGlobalDocsUUIDKey);
    for (const QVariant& item : globalDocs) {
        const QVariantMap entry = item.toMap();
        if (entry.value(EntryKey::Uuid).toString() == preferred && !entry.value(EntryKey::Enabled).toBool())
            defaults.setBool(false, UsePreferredGlobalDocsUUIDKey);
    }
}

bool enablePreferredGlobalDocs(const UserDefaults& defaults, QVariantList& globalDocs)
{
    const QString preferred = defaults.stringForKey(PreferredGlobalDocsUUIDKey);
    // An empty preferred uuid is refused first, because an entry without a uuid would also read as
    // empty and match it.
    if (!defaults.boolForKey(UsePreferredGlobalDocsUUIDKey) || preferred.isEmpty())
        return false;
    for (int row = 0; row < globalDocs.size(); ++row) {
        const QVariantMap entry = globalDocs[row].toMap();
        if (entry.value(EntryKey::Uuid).toString() == preferred && !entry.value(EntryKey::Enabled).toBool()) {
            setEntryValue(globalDocs, row, EntryKey::Enabled, true);
            return true;
        }
    }
    return false;
}

void forgetPreferredGlobalDocs(UserDefaults& defaults)
{
    // With both settings cleared, enablePreferredGlobalDocs returns false and leaves the list
    // alone.
    defaults.removeObjectForKey(PreferredGlobalDocsUUIDKey);
    defaults.setBool(false, UsePreferredGlobalDocsUUIDKey);
}

int rowFromPasteboard(const QByteArray& data)
{
    bool ok = false;
    const int row = QString::fromUtf8(data).toInt(&ok);
    // "-3" parses as a number but still gives -1, as do empty data and "2x".
    return ok && row >= 0 ? row : -1;
}

Result<DropResult> acceptDrop(const LanguageController& store, List source, int sourceRow, List target, int dropRow,
    bool sameList, bool move, const QString& preferredGlobalUUID)
{
    // dropRow may equal the list size, which means dropping after the last entry; sourceRow must
    // name an existing one.
    if (!source.entries || !target.entries || !validRow(*source.entries, sourceRow) || dropRow < 0
        || dropRow > target.entries->size())
        return Error { QStringLiteral("DocsDrop"), 1, QStringLiteral("The dragged row is not in the list.") };
    // This copy keeps the entry's contents after its row is removed from the source list.
    QVariantMap entry = source.entries->at(sourceRow).toMap();
    if (sameList) {
        source.entries->removeAt(sourceRow);
        // dropRow was counted before the removal, so a target below the source shifts up by one.
        // Dragging row 1 of A B C D to dropRow 3 inserts at 2 and gives A C B D. Dropping at 1 or
        // 2 leaves the order unchanged.
        source.entries->insert(sourceRow < dropRow ? dropRow - 1 : dropRow, entry);
        return DropResult { false, entry.value(EntryKey::Uuid).toString() };
    }
    DropResult result;
    const QString oldUUID = entry.value(EntryKey::Uuid).toString();
    // A copy needs its own uuid because the uuid also names the folder; sharing one would make two
    // entries point to the same name.
    result.uuid = move ? oldUUID : stringWithUUID();
    if (move) {
        source.entries->removeAt(sourceRow);
        // The test for empty keeps an entry without a uuid from matching when no preferred source
        // is set.
        result.movedOutPreferred = !oldUUID.isEmpty() && oldUUID == preferredGlobalUUID;
    }
    auto from = entryFolder(store, source.language, oldUUID);
    auto to = entryFolder(store, target.language, result.uuid);
    // Files are carried over only when both uuids are canonical, both docs folders are known and
    // the source folder exists. Otherwise the entry is placed without touching the disk.
    if (from && to && QFileInfo::exists(*from)) {
        // Creates the target language's docs folder, since the entry's folder is placed inside it.
        QDir().mkpath(store.docsDirectoryForLanguage(target.language));
        auto done = move ? moveItem(*from, *to) : copyItem(*from, *to);
        // A failed file operation is only logged: the entry is still placed below and the drop
        // still returns a result.
        if (!done)
            qCWarning(QuorvelLog).noquote() << "Failed to copy docs folder for drag. Error:" << done.error().message;
    }
    // For a copy this replaces the old uuid, so the entry matches the folder name used above.
    entry.insert(EntryKey::Uuid, result.uuid);
    target.entries->insert(dropRow, entry);
    return result;
}

} // namespace DocsTable

} // namespace qv

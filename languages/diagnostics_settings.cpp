/*
 * Holds the rules for editing a language's diagnostics entries, which are maps in one array on the
 * language. The menu, name and text functions compute from the values passed in and change
 * nothing. Deleting, adding and exchanging share one pattern: copy the array, change the copy, set
 * it back on the language, then ask the store to write the language. The first two also post a
 * notification once the new array is in place, so observers can read the current entries.
 */
#include "languages/diagnostics_settings.h"

#include "foundation/string_transforms.h"
#include "languages/language_controller.h"
#include "languages/language_notifications.h"
#include "platform/notification_center.h"

#include <algorithm>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

namespace qv::DiagnosticsSettings {

namespace {

void postLintersChanged(LanguageController& store, const LanguageRef& language, QVariantMap info = {})
{
    info.insert(LanguageUUIDKey, language->uuid());
    NotificationCenter::defaultCenter().post(LanguageLintersDidChangeNotification, &store, info);
}

QByteArray contentsOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

QVariantMap newEntry()
{
    // Update mode 3 joins the bits for on edit (1) and on run (2).
    return { { EntryKey::Uuid, stringWithUUID() }, { EntryKey::Name, QStringLiteral("Command Diagnostic") },
        { EntryKey::UpdateMode, qint64(3) }, { EntryKey::Type, qint64(1) }, { EntryKey::OutputMode, qint64(0) },
        { EntryKey::Command, QString() }, { EntryKey::OutputRegex, QString() },
        { EntryKey::OutputScriptUUID, QString() }, { EntryKey::KeyEquivalent, QString() } };
}

bool isConsoleType(int type)
{
    return type == TypeConsoleMessages || type == TypeConsoleHighlights;
}

int correctedUpdateMode(int type, int updateMode)
{
    // A console type with mode 3 becomes 2, while 4 stays; other types keep what they have.
    if (isConsoleType(type) && updateMode != UpdateModeOnRun && updateMode != UpdateModeManually)
        return UpdateModeOnRun;
    return updateMode;
}

UpdateMenu updateMenu(int type, int updateMode, int options)
{
    const int mode = correctedUpdateMode(type, updateMode);
    const bool console = isConsoleType(type);
    UpdateMenu menu;
    // "On Edit" is tested as a bit but "On Run" as a whole value, so a type 1 entry with mode 3,
    // which has both bits, shows one check mark, at "On Edit".
    menu.items = {
        { UpdateModeOnEdit, QString(), QStringLiteral("On Edit"), !console, !console && (mode & UpdateModeOnEdit) },
        { UpdateModeOnRun, QString(), QStringLiteral("On Run"), true, mode == UpdateModeOnRun },
        { UpdateModeManually, QString(), console ? QStringLiteral("Disabled") : QStringLiteral("Manually"), true,
            mode == UpdateModeManually },
    };
    if (!console) {
        const bool onRun = mode & UpdateModeOnRun;
        const QList<QPair<QString, int>> switches { { QStringLiteral("errors"), OptionErrors },
            { QStringLiteral("warnings"), OptionWarnings }, { QStringLiteral("notices"), OptionNotices } };
        // The switches carry tag 0 and are told apart by identifier. They count only while the
        // on-run bit is set: mode 3 with options 12 (4 + 8) checks errors and warnings, whereas
        // mode 4 disables and unchecks all three.
        for (const auto& [identifier, bit] : switches) {
            QString title = identifier;
            title[0] = title[0].toUpper();
            menu.items.append({ 0, identifier, title, onRun, onRun && (options & bit) });
        }
    }
    // The edit bit is tested first because mode 3 has both bits. A mode with none of the three
    // bits leaves the title empty.
    if (mode & UpdateModeOnEdit)
        menu.title = menu.items[0].title;
    else if (mode & UpdateModeOnRun)
        menu.title = menu.items[1].title;
    else if (mode & UpdateModeManually)
        menu.title = menu.items[2].title;
    return menu;
}

UpdateChoice chooseUpdateItem(int updateMode, int options, int tag, const QString& identifier)
{
    // The last flag depends on the tag alone, so the option switches, whose tag is 0, set it as
    // well.
    UpdateChoice choice { updateMode, options, tag != UpdateModeOnEdit };
    // Identifiers are tested before tags. A switch flips its own bit and leaves the mode alone:
    // options 12 with "errors" become 8. "On Edit" stores 3, so the entry goes on running on run
    // too.
    if (identifier == QStringLiteral("errors"))
        choice.options ^= OptionErrors;
    else if (identifier == QStringLiteral("warnings"))
        choice.options ^= OptionWarnings;
    else if (identifier == QStringLiteral("notices"))
        choice.options ^= OptionNotices;
    else if (tag == UpdateModeOnEdit)
        choice.updateMode = 3;
    else if (tag == UpdateModeOnRun)
        choice.updateMode = 2;
    else if (tag == UpdateModeManually)
        choice.updateMode = 4;
    return choice;
}

QString nameAfterTypeChange(const QString& currentName, int newType, const QList<QPair<int, QString>>& typeItems)
{
    // Each item's title is turned into the name it would give: "Linter: Foo (built in)" gives
    // "Foo", and "Command" with tag 1 gives "Command Diagnostic". A current name that equals none
    // of these counts as the user's own and is kept; it is also kept when the new type has no
    // item.
    bool bearsDerivedName = false;
    QString derivedForType;
    for (const auto& [tag, title] : typeItems) {
        QString name;
        if (const qsizetype colon = title.indexOf(QStringLiteral(": ")); colon >= 0)
            name = title.mid(colon + 2);
        else
            name = tag == 1 ? title + QStringLiteral(" Diagnostic") : title;
        if (const qsizetype paren = name.indexOf(QStringLiteral(" (")); paren >= 0)
            name.truncate(paren);
        bearsDerivedName = bearsDerivedName || name == currentName;
        if (tag == newType)
            derivedForType = name;
    }
    return bearsDerivedName && !derivedForType.isNull() ? derivedForType : currentName;
}

QList<QPair<QString, QString>> customScriptChoices(const QVariantList& entries, const QString& selfUUID)
{
    QList<QPair<QString, QString>> choices;
    for (const QVariant& item : entries) {
        const QVariantMap entry = item.toMap();
        const QString uuid = entry.value(EntryKey::Uuid).toString();
        // An entry that borrows its parser is left out, so a choice leads straight to an entry
        // that has its own.
        if (uuid != selfUUID && entry.value(EntryKey::OutputMode).toInt() == OutputModeScript
            && entry.value(EntryKey::OutputScriptUUID).toString().isEmpty())
            choices.append(
                { QStringLiteral("Custom Script From \"%1\"").arg(entry.value(EntryKey::Name).toString()), uuid });
    }
    return choices;
}

namespace {

bool holdsOnlyJSON(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::QString:
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Nullptr:
        return true;
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        // One unfit value at any depth makes the whole list unfit; an empty list passes.
        return std::all_of(list.cbegin(), list.cend(), holdsOnlyJSON);
    }
    case QMetaType::QVariantMap: {
        const QVariantMap map = value.toMap();
        return std::all_of(map.cbegin(), map.cend(), holdsOnlyJSON);
    }
    default:
        // An invalid variant passes because JSON can show it as null.
        return !value.isValid();
    }
}

} // namespace

QString testRunOutputText(const QVariant& output)
{
    if (output.typeId() == QMetaType::QString)
        return output.toString();
    if (output.typeId() != QMetaType::QVariantList && output.typeId() != QMetaType::QStringList)
        return {};
    QJsonArray array;
    // Elements are replaced whole: a map with one date among its values becomes "<data>".
    for (const QVariant& element : output.toList())
        array.append(holdsOnlyJSON(element) ? QJsonValue::fromVariant(element) : QJsonValue(QStringLiteral("<data>")));
    return QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Indented));
}

QString testRunTitle(qsizetype count)
{
    return QStringLiteral("The diagnostics test run produced %1 diagnostic%2.")
        .arg(count)
        .arg(count == 1 ? QString() : QStringLiteral("s"));
}

bool entryFolderHoldsFiles(const LanguageController& store, const LanguageRef& language, const QString& uuid)
{
    const QString folder = store.diagnosticsDirectoryForLanguage(language, uuid);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return false;
    // Hidden files and subfolders are listed too, so they count as content worth keeping.
    const QStringList contents = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    const QString parser = store.diagnosticsScriptPathForLanguage(language, uuid, false);
    // A folder with just the parser in it goes on to a byte comparison with the shipped one. With
    // no shipped parser to compare against, the entry's parser counts as changed.
    if (contents.size() != 1 || QFileInfo(parser).fileName() != contents.first())
        return true;
    const QString shipped = store.defaultDiagnosticsScriptPath();
    return shipped.isEmpty() || contentsOf(parser) != contentsOf(shipped);
}

QString deleteQuestion(const QVariantMap& entry)
{
    return QStringLiteral("Are you sure you want to delete the diagnostic \"%1\"?")
        .arg(entry.value(EntryKey::Name).toString());
}

bool deleteEntry(
    LanguageController& store, const LanguageRef& language, const QString& uuid, const LanguageTrashFunction& trash)
{
    if (!language)
        return false;
    QVariantList entries = language->arrayValue(LanguageKey::Diagnostics);
    const auto found = std::find_if(entries.cbegin(), entries.cend(),
        [&](const QVariant& item) { return item.toMap().value(EntryKey::Uuid).toString() == uuid; });
    if (found == entries.cend())
        return false;
    // Sharers lose the parser with the folder, whatever it holds: they get their own copy first.
    const bool holdsFiles = entryFolderHoldsFiles(store, language, uuid);
    if (isCanonicalUUID(uuid))
        store.resolveSharedDiagnosticsScript(language, uuid);
    if (holdsFiles) {
        const QString folder = store.diagnosticsDirectoryForLanguage(language, uuid);
        if (!folder.isEmpty())
            (void)trash(folder);
    }
    // Read again, because the step above may have changed the sharers' entries; setting the
    // earlier copy would undo that.
    entries = language->arrayValue(LanguageKey::Diagnostics);
    entries.removeIf([&](const QVariant& item) { return item.toMap().value(EntryKey::Uuid).toString() == uuid; });
    language->setValue(LanguageKey::Diagnostics, entries);
    postLintersChanged(store, language, { { QStringLiteral("deletedUUID"), uuid } });
    store.writeLanguagePlistForLanguage(language);
    return true;
}

QVariantMap addEntry(LanguageController& store, const LanguageRef& language)
{
    // The language must not be null here, whereas deleteEntry accepts null. The returned entry
    // carries the fresh uuid, by which a caller can find it again.
    const QVariantMap entry = newEntry();
    QVariantList entries = language->arrayValue(LanguageKey::Diagnostics);
    entries.append(entry);
    language->setValue(LanguageKey::Diagnostics, entries);
    postLintersChanged(store, language);
    store.writeLanguagePlistForLanguage(language);
    return entry;
}

bool exchangeEntries(LanguageController& store, const LanguageRef& language, int a, int b)
{
    QVariantList entries = language->arrayValue(LanguageKey::Diagnostics);
    // Both positions are checked before the array is touched, so a failed call changes and saves
    // nothing. Unlike adding and deleting, an exchange posts no linters notification from here.
    if (a < 0 || b < 0 || a >= entries.size() || b >= entries.size())
        return false;
    entries.swapItemsAt(a, b);
    language->setValue(LanguageKey::Diagnostics, entries);
    store.writeLanguagePlistForLanguage(language);
    return true;
}

} // namespace qv::DiagnosticsSettings

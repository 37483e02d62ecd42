/*
 * Keeps language definitions in memory as shared objects, loaded from folders that each hold a
 * property list, and writes edits back after a delay. Construction prepares the support folder and
 * fills the list. The edit operations look up the stored object by uuid, change it there and ask
 * for a save. Such a request puts the object in a map of pending saves with its own timer. When
 * the timer fires, or a flush comes first, the entry leaves the map, the folder is renamed if the
 * name changed, and the plist is written.
 */
#include "languages/language_controller.h"

#include "foundation/string_transforms.h"
#include "languages/language_notifications.h"
#include "platform/file_operations.h"
#include "platform/log.h"
#include "platform/notification_center.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTimer>

namespace qv {

namespace {

const QString LanguageExtension = QStringLiteral(".qvLanguage");
const QString LanguagePlist = QStringLiteral("Language.plist");

bool itemExists(const QString& path)
{
    return QFileInfo::exists(path);
}

// The folder name a language gets from its Name; empty when the name cannot be one path component.
QString folderNameForName(const QString& name)
{
    // Blank names are refused, but a name that passes is not trimmed, so surrounding spaces stay
    // in the folder name.
    if (name.trimmed().isEmpty())
        return {};
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return {};
    }
    QString folder = name;
    // A slash would split the name into two path components, so "C/C++" becomes
    // "C:C++.qvLanguage". The suffix also keeps a name such as ".." from meaning a parent folder:
    // it becomes "...qvLanguage".
    folder.replace(QLatin1Char('/'), QLatin1Char(':'));
    return folder + LanguageExtension;
}

void logFailure(const char* what, const Error& error)
{
    qCWarning(QuorvelLog).noquote() << QString::fromLatin1(what) << "Error:" << error.message;
}

} // namespace

LanguageController::LanguageController(LanguageFolders folders, UserDefaults& defaults, QObject* parent)
    : QObject(parent)
    , m_folders(std::move(folders))
    , m_defaults(defaults)
{
    // A store can be built without an application object. It then has no quit signal to listen to,
    // and the destructor alone flushes what is pending.
    if (QCoreApplication::instance()) {
        connect(
            QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &LanguageController::flushPendingSaves);
    }
    initializeLanguages();
}

LanguageController::~LanguageController()
{
    // Runs while the members still exist, because the flush uses the pending map, the folders and
    // the language list.
    flushPendingSaves();
}

namespace {

// The hook sits in a function-local static, built on first call, so it can be set at any point of
// program start without depending on the order in which globals are initialised.
std::function<void()>& beforeSharedCreation()
{
    static std::function<void()> work;
    return work;
}

std::function<void(LanguageController&)>& afterSharedCreation()
{
    static std::function<void(LanguageController&)> work;
    return work;
}

LanguageController* sharedInstance = nullptr;

} // namespace

void LanguageController::setBeforeSharedCreation(std::function<void()> work)
{
    beforeSharedCreation() = std::move(work);
}

void LanguageController::setAfterSharedCreation(std::function<void(LanguageController&)> work)
{
    afterSharedCreation() = std::move(work);
    // Once the store exists, new work runs immediately. An empty function is stored but not
    // called, since calling an empty std::function throws.
    if (sharedInstance && afterSharedCreation())
        afterSharedCreation()(*sharedInstance);
}

LanguageController& LanguageController::shared()
{
    // Both hooks run inside the initialiser of this static, so neither may call shared(): entering
    // it again before it finishes is undefined behaviour. That is why the second hook receives the
    // store as an argument.
    static LanguageController* instance = [] {
        // The hook is copied before it is called, so work that replaces the hook while running
        // does not destroy the function being executed.
        if (const std::function<void()> work = beforeSharedCreation())
            work();
        // The pointer is set before the second hook runs, so a call to setAfterSharedCreation made
        // from within that hook already finds the store.
        sharedInstance = new LanguageController(
            LanguageFolders::standard(), UserDefaults::standard(), QCoreApplication::instance());
        if (const std::function<void(LanguageController&)> work = afterSharedCreation())
            work(*sharedInstance);
        return sharedInstance;
    }();
    return *instance;
}

// ---- Loading

void LanguageController::initializeLanguages()
{
    const QString languages = m_folders.languageDirectory();
    if (!QDir().mkpath(m_folders.supportFolder)) {
        logFailure("Could not create application support directory to initialize languages.",
            Error { FileOperationsErrorDomain, FileOperationFailed, m_folders.supportFolder });
    }
    // The shipped languages are copied only when the whole Languages folder is absent, so a user
    // who deleted a single language does not get it back at the next start. The second, default
    // copy is refreshed at the same moment.
    if (!itemExists(languages)) {
        if (auto copied = copyItem(m_folders.bundledLanguageDirectory(), languages); !copied)
            logFailure("Could not copy language directory.", copied.error());
        if (auto copied
            = replaceItemWithCopy(m_folders.bundledLanguageDirectory(), m_folders.defaultLanguageDirectory());
            !copied)
            logFailure("Could not copy default language directory.", copied.error());
    }

    // Both lists are emptied first because this method may run again on a live store; otherwise
    // each reload would append a second set.
    m_content.clear();
    m_unreadable.clear();
    const QDir folder(languages);
    // A missing folder is only logged. The listing below is then empty, and the debugger and
    // documentation steps still run.
    if (!folder.exists()) {
        logFailure(
            "Could not enumerate language directory.", Error { FileOperationsErrorDomain, SourceMissing, languages });
    }
    // Sorting by name makes the result repeatable: when two folders share a uuid, the one that
    // sorts first keeps it.
    const QStringList entries = folder.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& entry : entries) {
        if (!entry.endsWith(LanguageExtension, Qt::CaseSensitive))
            continue;
        auto added = addLanguageFromFolder(languages + QLatin1Char('/') + entry, entry);
        if (!added) {
            logFailure("Could not read a language.", added.error());
            m_unreadable.append({ entry, added.error() });
            continue;
        }
        // Two folders with one uuid would make lookups by uuid ambiguous: the later one gets a new uuid.
        const LanguageRef& language = *added;
        // The new language is already the last element, so the search stops one short of the end;
        // otherwise it would find itself and every language would count as a duplicate.
        const bool duplicate = std::any_of(m_content.cbegin(), m_content.cend() - 1,
            [&](const LanguageRef& other) { return other->uuid() == language->uuid(); });
        if (duplicate) {
            language->setValue(LanguageKey::Uuid, stringWithUUID());
            // The new uuid has to reach the disk, or the next load would meet the same clash and
            // hand out yet another one.
            writeLanguagePlistForLanguage(language);
        }
    }

    if (!itemExists(m_folders.debuggerDirectory()) && itemExists(m_folders.bundledDebuggerDirectory())) {
        if (auto copied = copyItem(m_folders.bundledDebuggerDirectory(), m_folders.debuggerDirectory()); !copied)
            logFailure("Could not copy debugger directory.", copied.error());
    }
    // The default copy of the documentation is made only after the first copy succeeded, so a
    // failure there is logged once and the second step is skipped.
    if (!itemExists(m_folders.globalDocsDirectory()) && itemExists(m_folders.bundledGlobalDocsDirectory())) {
        if (auto copied = copyItem(m_folders.bundledGlobalDocsDirectory(), m_folders.globalDocsDirectory()); !copied) {
            logFailure("Could not copy global docs directory.", copied.error());
        } else if (auto pristine = replaceItemWithCopy(
                       m_folders.bundledGlobalDocsDirectory(), m_folders.defaultGlobalDocsDirectory());
                   !pristine) {
            logFailure("Could not copy default global docs directory.", pristine.error());
        }
    }
}

// Appends to the store only after the plist was read and found to be a dictionary, so a failure
// leaves the list as it was. Completion comes before the append, so a generated uuid is in place
// when the language joins the list.
Result<LanguageRef> LanguageController::addLanguageFromFolder(const QString& path, const QString& folderName)
{
    auto read = PropertyList::readFile(path + QLatin1Char('/') + LanguagePlist);
    if (!read)
        return read.error();
    if (read->typeId() != QMetaType::QVariantMap) {
        return Error { PropertyList::ErrorDomain, PropertyList::Malformed,
            QStringLiteral("%1/%2 does not hold a dictionary").arg(path, LanguagePlist) };
    }
    auto language = std::make_shared<LanguageDefinition>(read->toMap());
    processImportedLanguage(*language, folderName);
    m_content.append(language);
    return language;
}

void LanguageController::processImportedLanguage(LanguageDefinition& language, const QString& filename)
{
    // A null filename means the caller has none to give, and the value already there stays.
    if (!filename.isNull())
        language.setValue(LanguageKey::Filename, filename);
    if (!language.contains(LanguageKey::LanguageBundleVersion))
        language.setValue(LanguageKey::LanguageBundleVersion, qint64(1));
    if (!language.contains(LanguageKey::Uuid))
        generateUUIDForLanguage(language);
}

QVariantMap LanguageController::processLanguageForOutput(const LanguageDefinition& language)
{
    QVariantMap output = language.values();
    // The filename is the folder's own name, set again at each load. A written copy would only
    // repeat it and go stale if the folder were renamed by hand.
    output.remove(LanguageKey::Filename);
    return output;
}

bool LanguageController::generateUUIDForLanguage(LanguageDefinition& language) const
{
    const QVariant uuid = language.value(LanguageKey::Uuid);
    // The language is compared by address to leave itself out, so the check works both for one
    // already in the store and for one not yet added. If another stored language has uuid X and
    // this one also carries X, this one gets the new uuid.
    const bool taken
        = uuid.isValid() && std::any_of(m_content.cbegin(), m_content.cend(), [&](const LanguageRef& other) {
              return other.get() != &language && other->value(LanguageKey::Uuid).toString() == uuid.toString();
          });
    if (uuid.isValid() && !taken)
        return false;
    language.setValue(LanguageKey::Uuid, stringWithUUID());
    return true;
}

// ---- Saving

void LanguageController::writeLanguagePlistForLanguage(const LanguageRef& language)
{
    if (!language)
        return;
    // The map is keyed by address. The entry also holds a shared reference, so the object lives
    // until its save has run and its address cannot be reused by another language meanwhile.
    PendingSave& pending = m_pendingSaves[language.get()];
    if (!pending.timer) {
        pending.language = language;
        pending.timer = std::make_unique<QTimer>();
        pending.timer->setSingleShot(true);
        const LanguageDefinition* key = language.get();
        connect(pending.timer.get(), &QTimer::timeout, this, [this, key] { runPendingSave(key); });
    }
    // Starting a running timer restarts it. With a delay of 1000 ms, requests at 0, 400 and 900 ms
    // lead to one write at about 1900 ms.
    pending.timer->start(m_saveDelay);
}

void LanguageController::runPendingSave(const LanguageDefinition* key)
{
    // The entry leaves the map before the write, so a request made by a listener of
    // languagePlistWritten gets a fresh entry and timer. A key that is no longer there ends the
    // call without effect.
    auto node = m_pendingSaves.extract(key);
    if (node.empty())
        return;
    // The timer may be the one whose signal is running.
    node.mapped().timer.release()->deleteLater();
    writeLanguagePlistNow(node.mapped().language);
}

void LanguageController::writeLanguagePlistForSelectedLanguage()
{
    if (LanguageRef language = selectedLanguage())
        writeLanguagePlistForLanguage(language);
}

void LanguageController::flushPendingSaves()
{
    // The first entry is looked up afresh each round because runPendingSave removes it, which
    // would invalidate a held iterator. Entries added during a write are picked up too.
    while (!m_pendingSaves.empty())
        runPendingSave(m_pendingSaves.begin()->first);
}

Result<LanguageRef> LanguageController::addLanguageNamed(const QString& name)
{
    QString folderName = folderNameForName(name);
    if (folderName.isEmpty())
        return Error { FileOperationsErrorDomain, FileOperationFailed,
            QStringLiteral("No folder name for the language") };
    // A folder of that name that holds no readable language stays as it is; the new one goes beside it.
    for (int n = 2; itemExists(m_folders.languageDirectory() + QLatin1Char('/') + folderName); ++n)
        folderName = folderNameForName(name + QLatin1Char(' ') + QString::number(n));
    const QString target = m_folders.languageDirectory() + QLatin1Char('/') + folderName;
    const QString shipped = m_folders.sharedSupportFolder + QStringLiteral("/Default.qvLanguage");
    if (itemExists(shipped)) {
        if (auto copied = copyItem(shipped, target); !copied)
            return copied.error();
    } else {
        // Uuid and bundle version are left out here, because addLanguageFromFolder fills them in
        // when it reads the file back.
        QVariantMap bare { { LanguageKey::Name, name }, { LanguageKey::Enabled, true } };
        if (!QDir().mkpath(target))
            return Error { FileOperationsErrorDomain, FileOperationFailed, target };
        if (auto written = PropertyList::writeFile(bare, target + QLatin1Char('/') + LanguagePlist); !written)
            return written.error();
    }
    auto added = addLanguageFromFolder(target, folderName);
    if (!added)
        return added;
    LanguageRef language = *added;
    language->setValue(LanguageKey::Name, name);
    // A copy of the shipped folder may bring its own uuid. Clearing it makes
    // generateUUIDForLanguage assign a new one even when no stored language uses the old one.
    language->setValue(LanguageKey::Uuid, QVariant());
    generateUUIDForLanguage(*language);
    return language;
}

void LanguageController::removeLanguage(const LanguageRef& language)
{
    if (auto node = m_pendingSaves.extract(language.get()); !node.empty())
        node.mapped().timer.release()->deleteLater();
    // Compares references, not uuids, so the caller must pass the object the store itself holds;
    // an equal copy would stay in the list.
    m_content.removeAll(language);
}

void LanguageController::writeLanguagePlistNow(const LanguageRef& language)
{
    if (!language)
        return;
    const QString languages = m_folders.languageDirectory();
    const QString wanted = folderNameForName(language->name());
    const QString current = language->filename();
    // After a rename from "Ruby" to "Crystal", current is "Ruby.qvLanguage" and wanted
    // "Crystal.qvLanguage", so the folder moves. A name that gives no folder name leaves the
    // folder where it is. If the move fails, the filename is unchanged and the plist is still
    // written to the old folder.
    if (!wanted.isEmpty() && !current.isEmpty() && wanted != current) {
        auto moved = moveItem(languages + QLatin1Char('/') + current, languages + QLatin1Char('/') + wanted);
        if (moved)
            language->setValue(LanguageKey::Filename, wanted);
        else
            qCInfo(QuorvelLog).noquote() << "Keeping the language folder" << current
                                         << "Error:" << moved.error().message;
    }
    // Asked for only after the move, so that the path follows the updated filename.
    const QString plist = languagePlistPathForLanguage(language);
    if (plist.isEmpty())
        return;
    if (auto written = PropertyList::writeFile(processLanguageForOutput(*language), plist); !written) {
        qCWarning(QuorvelLog).noquote() << "Could not write" << plist << "Error:" << written.error().message;
        return;
    }
    Q_EMIT languagePlistWritten(language->uuid());
}

// ---- Changes

LanguageRef LanguageController::storedLanguage(const LanguageRef& language) const
{
    // Goes through the uuid, so a caller holding another object for the same language still
    // changes the one in the store. Null or unknown languages give null, which the edit operations
    // treat as nothing to do.
    return language ? languageWithUUID(language->uuid()) : nullptr;
}

void LanguageController::postLanguageNotification(const QString& name, const QString& uuid)
{
    QVariantMap info;
    // Tests for null rather than empty: a default-constructed QString leaves the uuid out of the
    // notification altogether.
    if (!uuid.isNull())
        info.insert(LanguageUUIDKey, uuid);
    NotificationCenter::defaultCenter().post(name, this, info);
}

void LanguageController::setValue(const QVariant& value, const QString& key, const QString& languageUUID)
{
    if (LanguageRef language = languageWithUUID(languageUUID)) {
        language->setValue(key, value);
        writeLanguagePlistForLanguage(language);
    }
}

void LanguageController::addDocsEntryForLanguage(
    const LanguageRef& language, const QString& name, int type, const QString& urlString)
{
    LanguageRef stored = storedLanguage(language);
    if (!stored)
        return;
    const QVariantMap entry {
        { EntryKey::Uuid, stringWithUUID() },
        { EntryKey::Name, name },
        { EntryKey::Type, qint64(type) },
        { EntryKey::URL, urlString },
        { EntryKey::POST, QString() },
        { EntryKey::Enabled, true },
    };
    QVariantList docs = stored->arrayValue(LanguageKey::Docs);
    docs.append(entry);
    stored->setValue(LanguageKey::Docs, docs);
    postLanguageNotification(DocsDidChangeNotification, QString());
    writeLanguagePlistForLanguage(stored);
}

void LanguageController::setDocsURLString(
    const QString& urlString, const QString& docsUUID, const LanguageRef& language)
{
    LanguageRef stored = storedLanguage(language);
    if (!stored)
        return;
    QVariantList docs = stored->arrayValue(LanguageKey::Docs);
    // The list and its maps are copies, so the changed entry goes back into the list and the list
    // back into the language. Only the first entry with that uuid is changed.
    for (QVariant& item : docs) {
        QVariantMap entry = item.toMap();
        if (entry.value(EntryKey::Uuid).toString() != docsUUID)
            continue;
        entry.insert(EntryKey::URL, urlString);
        item = entry;
        stored->setValue(LanguageKey::Docs, docs);
        postLanguageNotification(DocsDidChangeNotification, QString());
        writeLanguagePlistForLanguage(stored);
        return;
    }
}

namespace {

// Shared by the diagnostics and actions setters, which differ only in the array they name. An
// invalid value removes the key from an entry, and a uuid that matches no entry changes nothing.
void setEntryKey(LanguageDefinition& language, const QString& arrayKey, const QString& key, const QVariant& value,
    const QString& entryUUID)
{
    if (entryUUID.isEmpty()) {
        language.setValue(key, value);
        return;
    }
    QVariantList entries = language.arrayValue(arrayKey);
    for (QVariant& item : entries) {
        QVariantMap entry = item.toMap();
        if (entry.value(EntryKey::Uuid).toString() != entryUUID)
            continue;
        if (value.isValid())
            entry.insert(key, value);
        else
            entry.remove(key);
        item = entry;
        language.setValue(arrayKey, entries);
        return;
    }
}

} // namespace

void LanguageController::setDiagnosticKey(
    const QString& key, const QVariant& value, const QString& diagnosticsUUID, const LanguageRef& language)
{
    if (LanguageRef stored = storedLanguage(language)) {
        setEntryKey(*stored, LanguageKey::Diagnostics, key, value, diagnosticsUUID);
        writeLanguagePlistForLanguage(stored);
    }
}

void LanguageController::setActionsKey(
    const QString& key, const QVariant& value, const QString& actionsUUID, const LanguageRef& language)
{
    if (LanguageRef stored = storedLanguage(language)) {
        setEntryKey(*stored, LanguageKey::Actions, key, value, actionsUUID);
        writeLanguagePlistForLanguage(stored);
    }
}

QVariantMap LanguageController::addDiagnosticEntryForBuiltinDiagnostic(
    const QVariantMap& builtin, const LanguageRef& language)
{
    QVariantMap entry = builtin;
    // The built-in's own uuid is replaced, so the new entry can be addressed separately from its
    // origin.
    entry.insert(EntryKey::Uuid, stringWithUUID());
    for (const QString& key :
        { EntryKey::Command, EntryKey::OutputRegex, EntryKey::OutputScriptUUID, EntryKey::KeyEquivalent })
        entry.insert(key, QString());
    entry.insert(EntryKey::OutputMode, qint64(0));

    LanguageRef stored = storedLanguage(language);
    // Without a stored language the completed entry is still returned, but it is neither given a
    // unique name nor saved.
    if (!stored)
        return entry;
    QVariantList diagnostics = stored->arrayValue(LanguageKey::Diagnostics);
    QStringList names;
    for (const QVariant& item : diagnostics)
        names << item.toMap().value(EntryKey::Name).toString();
    const QString name = entry.value(EntryKey::Name).toString();
    if (names.contains(name)) {
        const qint64 type = entry.value(EntryKey::Type).toLongLong();
        // Applies only when the name is already taken. A second "Lint" of type 2 is numbered from
        // "Lint (Auto)", one of type 1 from "Lint" itself.
        const QString base = type == 2 || type == 3 ? name + QStringLiteral(" (Auto)") : name;
        entry.insert(EntryKey::Name, uniqueNumberedStringWithUsedStrings(base, names));
    }
    diagnostics.append(entry);
    stored->setValue(LanguageKey::Diagnostics, diagnostics);
    writeLanguagePlistForLanguage(stored);
    return entry;
}

// Each setDiagnosticKey call requests a save, but the requests share one pending timer, so a
// language with many linters is still written once.
void LanguageController::disableAllDiagnosticsForLanguage(const LanguageRef& language)
{
    LanguageRef stored = storedLanguage(language);
    if (!stored)
        return;
    for (const QVariant& item : stored->arrayValue(LanguageKey::Diagnostics))
        setDiagnosticKey(
            EntryKey::UpdateMode, qint64(UpdateModeManually), item.toMap().value(EntryKey::Uuid).toString(), stored);
    // The empty entry uuid puts this flag on the language itself instead of on one linter.
    setDiagnosticKey(LanguageKey::DiagnosticsDontUseBuiltins, false, QString(), stored);
}

} // namespace qv

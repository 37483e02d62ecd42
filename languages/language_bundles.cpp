// Language bundles: import (outside bundles only after the user's consent), duplicate, export, reset,
// and the default-editor registration of a language's file types.

#include "foundation/string_paths.h"
#include "foundation/string_transforms.h"
#include "languages/default_editor_registration.h"
#include "languages/language_controller.h"
#include "languages/language_grammar_registry.h"
#include "languages/language_notifications.h"
#include "platform/file_operations.h"
#include "platform/log.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace qv {

namespace {

const QString BundleErrorDomain = QStringLiteral("LanguageBundle");
// The dot belongs to the constant: it is matched with endsWith() and cut off by its full length,
// so "C.qvLanguage" less its 11 characters leaves "C".
const QString LanguageExtension = QStringLiteral(".qvLanguage");

// The code is 1 for every error made here, so such errors differ only in their message.
Error bundleError(const QString& message)
{
    return Error { BundleErrorDomain, 1, message };
}

// Passes on the reader's own error and makes one of its own when the root is not a dictionary.
// Callers can therefore use the map without checking its type.
Result<QVariantMap> readLanguagePlist(const QString& folder)
{
    auto read = PropertyList::readFile(folder + QStringLiteral("/Language.plist"));
    if (!read)
        return read.error();
    if (read->typeId() != QMetaType::QVariantMap)
        return bundleError(QStringLiteral("%1/Language.plist does not hold a dictionary").arg(folder));
    return read->toMap();
}

// A folder that does not exist gives an empty list, so callers loop over optional parts of a
// bundle without testing for them. Hidden entries are included, and the order is by name.
QStringList entriesOf(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Entry uuids name folders: ones that are not UUIDs get new ones, and references follow them.
void replaceNonCanonicalEntryUUIDs(LanguageDefinition& language)
{
    for (const QString& arrayKey : { LanguageKey::Docs, LanguageKey::Diagnostics }) {
        QVariantList entries = language.arrayValue(arrayKey);
        // The map is made anew for each array, so a renamed docs entry never redirects a reference
        // among the linters.
        QHash<QString, QString> renamed;
        for (QVariant& item : entries) {
            QVariantMap entry = item.toMap();
            const QString uuid = entry.value(EntryKey::Uuid).toString();
            if (isCanonicalUUID(uuid))
                continue;
            const QString fresh = stringWithUUID();
            renamed.insert(uuid, fresh);
            entry.insert(EntryKey::Uuid, fresh);
            // toMap() returned a copy, so the changed entry has to be put back into the list.
            item = entry;
        }
        if (renamed.isEmpty())
            continue;
        // A second pass is needed because an entry can refer to one that stands later in the
        // array, whose new uuid is not known during the first. If "x" became a fresh uuid, an
        // entry whose OutputScriptUUID is "x" gets that same uuid.
        for (QVariant& item : entries) {
            QVariantMap entry = item.toMap();
            const QString shared = entry.value(EntryKey::OutputScriptUUID).toString();
            if (renamed.contains(shared)) {
                entry.insert(EntryKey::OutputScriptUUID, renamed.value(shared));
                item = entry;
            }
        }
        language.setValue(arrayKey, entries);
    }
}

// Linters of an outside bundle run only when the user asks, until the user changes that.
void makeLintersManual(LanguageDefinition& language)
{
    QVariantList entries = language.arrayValue(LanguageKey::Diagnostics);
    for (QVariant& item : entries) {
        QVariantMap entry = item.toMap();
        entry.insert(EntryKey::UpdateMode, qint64(UpdateModeManually));
        item = entry;
    }
    // A language without linters is left as it is instead of being given an empty array.
    if (!entries.isEmpty())
        language.setValue(LanguageKey::Diagnostics, entries);
}

// A file that cannot be opened counts as different, which makes exportLanguage() pack the debugger
// rather than leave it out.
bool sameFileContents(const QString& a, const QString& b)
{
    QFile fa(a);
    QFile fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    return fa.readAll() == fb.readAll();
}

// Every file of the shipped bundle is in `bundle` with the same bytes (extra files do not count).
bool isUnchangedShippedBundle(const QString& shipped, const QString& bundle)
{
    // Without a shipped folder of that name there is nothing to be unchanged from, so a debugger
    // of the user's own gives false.
    if (!QFileInfo(shipped).isDir())
        return false;
    // Only the shipped side is walked. A shipped file "lib/run.sh" is looked up as "lib/run.sh"
    // below `bundle`, and one that is missing there fails the comparison as much as one that was
    // edited.
    QDirIterator files(shipped, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString file = files.next();
        const QString relative = QDir(shipped).relativeFilePath(file);
        if (!sameFileContents(file, bundle + QLatin1Char('/') + relative))
            return false;
    }
    return true;
}

} // namespace

// Reads the bundle and runs nothing from it. Only a bad Language.plist is an error; a script or
// folder that is absent leaves its field empty, and importSummaryText() then drops that section.
Result<LanguageImportSummary> LanguageController::inspectLanguageBundle(const QString& path)
{
    auto plist = readLanguagePlist(path);
    if (!plist)
        return plist.error();
    const LanguageDefinition language(*plist);
    LanguageImportSummary summary;
    summary.name = language.name();
    summary.runCommand = language.runCommand();
    QFile compile(path + QStringLiteral("/Scripts/compile.sh"));
    if (compile.open(QIODevice::ReadOnly))
        summary.compileScript = QString::fromUtf8(compile.readAll());
    for (const QVariant& item : language.arrayValue(LanguageKey::Diagnostics)) {
        const QVariantMap entry = item.toMap();
        const QString command = entry.value(EntryKey::Command).toString();
        // Linters without a command are left out. The others read as the name, a colon and the
        // command, such as "Lint: check -q".
        if (!command.trimmed().isEmpty())
            summary.linterCommands << entry.value(EntryKey::Name).toString() + QStringLiteral(": ") + command;
    }
    for (const QString& entry : entriesOf(path + QStringLiteral("/Diagnostics"))) {
        // Paths are kept relative to the bundle, because the folder being inspected during an
        // import is the temporary copy, whose name would mean nothing to the user.
        const QString parser = QStringLiteral("Diagnostics/%1/parser").arg(entry);
        if (QFileInfo::exists(path + QLatin1Char('/') + parser))
            summary.parserScripts << parser;
    }
    for (const QString& entry : entriesOf(path + QStringLiteral("/Docs"))) {
        const QString script = QStringLiteral("Docs/%1/script.js").arg(entry);
        if (QFileInfo::exists(path + QLatin1Char('/') + script))
            summary.pageScripts << script;
    }
    // These two list the entries by name without filtering by suffix, though
    // importDebuggersOfBundle() later takes only the debugger bundles among them.
    summary.debuggers = entriesOf(path + QStringLiteral("/Debuggers"));
    summary.grammars = entriesOf(path + QStringLiteral("/Grammars"));
    return summary;
}

Result<LanguageRef> LanguageController::importLanguageWithPath(const QString& path, const ImportConfirmation& confirm)
{
    // An empty callback is a mistake in the calling code, not a failed import, so it throws
    // instead of returning an error. A language that needs no question goes through
    // duplicateLanguage().
    if (!confirm)
        throw std::invalid_argument("importLanguageWithPath needs the user's confirmation");
    return importLanguageFolder(path, &confirm);
}

Result<LanguageRef> LanguageController::duplicateLanguage(const LanguageRef& language)
{
    const QString folder = languageDirectoryForLanguage(language);
    if (folder.isEmpty())
        return bundleError(QStringLiteral("The language has no folder"));
    // The copy is taken from disk, so what is still waiting to be saved goes first.
    runPendingSave(language.get());
    // A null confirmation marks the language as the user's own: no question is asked and its
    // linters keep their update mode.
    return importLanguageFolder(folder, nullptr);
}

// Copies the bundle under a temporary name, checks it, asks when `confirm` is set, moves it to its
// final name and then registers it. Until the move succeeds every failure goes through `refuse`,
// which removes the copy, and m_content is untouched. After the move no step returns an error: a
// debugger that cannot be copied, for instance, is only logged.
Result<LanguageRef> LanguageController::importLanguageFolder(const QString& path, const ImportConfirmation* confirm)
{
    const QString languages = m_folders.languageDirectory();
    QDir().mkpath(languages);
    // The bundle is copied under a hidden name first: what the user is shown is what is imported.
    const QString staged = temporarySiblingPath(languages + QLatin1Char('/') + QFileInfo(path).fileName());
    if (auto copied = copyItem(path, staged); !copied) {
        qCWarning(QuorvelLog).noquote() << "Unable to import language. Error:" << copied.error().message;
        return copied.error();
    }
    const auto refuse = [&](const Error& error) -> Result<LanguageRef> {
        (void)removeItem(staged);
        qCWarning(QuorvelLog).noquote() << "Unable to import language. Error:" << error.message;
        return error;
    };
    auto plist = readLanguagePlist(staged);
    if (!plist)
        return refuse(plist.error());
    auto language = std::make_shared<LanguageDefinition>(*plist);
    const QVariant uuid = language->value(LanguageKey::Uuid);
    // A bundle without a uuid is accepted, but one that is present must have the form of a UUID.
    if (uuid.isValid() && !isCanonicalUUID(uuid.toString()))
        return refuse(bundleError(QStringLiteral("The language's uuid \"%1\" is not a UUID").arg(uuid.toString())));
    if (confirm) {
        auto summary = inspectLanguageBundle(staged);
        if (!summary)
            return refuse(summary.error());
        // Declining is reported as an error too, so the caller needs no separate case and the
        // temporary copy is cleaned up in the same way.
        if (!(*confirm)(*summary))
            return refuse(bundleError(QStringLiteral("The import of %1 was declined").arg(path)));
    }

    QString folderName = QFileInfo(path).fileName();
    if (!folderName.endsWith(LanguageExtension))
        folderName += LanguageExtension;
    auto moved = moveItem(staged, languages + QLatin1Char('/') + folderName);
    // Any failure of the first move leads to one more try under another name. If "C.qvLanguage"
    // cannot be used, uniqueName() is asked about "C"; when it gives "C" back, no language has
    // that name but the folder name still failed, so the second try uses "C 2.qvLanguage".
    if (!moved) {
        const QString base = folderName.chopped(LanguageExtension.size());
        QString unique = uniqueName(base);
        if (unique == base)
            unique += QStringLiteral(" 2");
        folderName = unique + LanguageExtension;
        moved = moveItem(staged, languages + QLatin1Char('/') + folderName);
    }
    if (!moved)
        return refuse(moved.error());
    const QString folder = languages + QLatin1Char('/') + folderName;

    // From here on grammars and debuggers leave the bundle for their shared places, while the
    // other changes are made to the definition in memory. They reach the disk with
    // writeLanguagePlistNow(), which therefore has to come after them.
    importGrammarsOfBundle(folder);
    language->setValue(LanguageKey::Name, uniqueName(language->name()));
    importDebuggersOfBundle(folder, *language);
    replaceNonCanonicalEntryUUIDs(*language);
    if (confirm)
        makeLintersManual(*language);
    generateUUIDForLanguage(*language);
    processImportedLanguage(*language, folderName);
    m_content.append(language);
    // Makes the new language the current one. The uuid is read only now because
    // generateUUIDForLanguage() has to run before it is stored anywhere.
    m_defaults.setObject(language->uuid(), QStringLiteral("CurrentLanguageUUID"));
    // Written at once, so that the folder never holds the bundle's own linter settings on its own.
    writeLanguagePlistNow(language);
    updateSystemDefaultAppForFileExtensionsWithLanguage(language);
    return language;
}

void LanguageController::importGrammarsOfBundle(const QString& folder)
{
    const QString grammars = folder + QStringLiteral("/Grammars");
    const QStringList entries = entriesOf(grammars);
    bool imported = false;
    for (const QString& entry : entries) {
        if (m_grammarRegistry && m_grammarRegistry->importGrammarFileAtPath(grammars + QLatin1Char('/') + entry))
            imported = true;
    }
    // Sent once for the whole folder, however many grammars it held, and not at all when none was
    // taken in.
    if (imported)
        Q_EMIT grammarsImported();
    (void)removeItem(grammars);
}

// Moves the bundle's debuggers into the shared debugger folder. It takes the definition because a
// debugger that has to be renamed changes the language's Debugger setting as well.
void LanguageController::importDebuggersOfBundle(const QString& folder, LanguageDefinition& language)
{
    const QString debuggers = folder + QStringLiteral("/Debuggers");
    for (const QString& entry : entriesOf(debuggers)) {
        if (QFileInfo(entry).suffix().toLower() != QStringLiteral("qvdebugger"))
            continue;
        QDir().mkpath(m_folders.debuggerDirectory());
        const QString base = QFileInfo(entry).completeBaseName();
        QString target = m_folders.debuggerDirectory() + QLatin1Char('/') + entry;
        // A debugger that is already there is never overwritten. With "gdb.qvDebugger" taken the
        // copy becomes "gdb 2.qvDebugger", or "gdb 3.qvDebugger" if that exists too, and the
        // setting is given the new name without its suffix.
        if (QFileInfo::exists(target)) {
            for (int n = 2;; ++n) {
                const QString name = base + QLatin1Char(' ') + QString::number(n);
                target = m_folders.debuggerDirectory() + QLatin1Char('/') + name + QStringLiteral(".qvDebugger");
                if (!QFileInfo::exists(target)) {
                    language.setValue(LanguageKey::Debugger, name);
                    break;
                }
            }
        }
        // A failed copy does not stop the import; the loop goes on with the next debugger.
        if (auto copied = copyItem(debuggers + QLatin1Char('/') + entry, target); !copied)
            qCWarning(QuorvelLog).noquote()
                << "Failed to copy debugger on language import. Error:" << copied.error().message;
    }
    (void)removeItem(debuggers);
}

// Copies one debugger bundle into the shared folder and returns the path where it ended up, which
// can carry a number that the source's name did not have.
Result<QString> LanguageController::importDebuggerWithPath(const QString& path)
{
    const QFileInfo source(path);
    if (source.suffix().toLower() != QStringLiteral("qvdebugger"))
        return bundleError(QStringLiteral("%1 is not a debugger bundle").arg(path));
    QDir().mkpath(m_folders.debuggerDirectory());
    QString target = m_folders.debuggerDirectory() + QLatin1Char('/') + source.fileName();
    // The user may pick a bundle that already lies in the debugger folder. It is returned as it
    // is, since copying it would only make a numbered duplicate.
    if (isEqualToPath(path, target))
        return target;
    if (QFileInfo::exists(target)) {
        for (int n = 2; n <= 99; ++n) {
            // The source's own suffix is kept, so "gdb.QVDebugger" turns into "gdb 2.QVDebugger".
            const QString candidate = m_folders.debuggerDirectory() + QLatin1Char('/') + source.completeBaseName()
                + QLatin1Char(' ') + QString::number(n) + QLatin1Char('.') + source.suffix();
            if (!QFileInfo::exists(candidate)) {
                target = candidate;
                break;
            }
        }
    }
    if (auto copied = copyItem(path, target); !copied) {
        qCWarning(QuorvelLog).noquote() << "Failed to copy debugger bundle. Error:" << copied.error().message;
        return copied.error();
    }
    return target;
}

// Writes a bundle that importLanguageFolder() can read back, with the grammar and debugger it
// depends on packed inside. All edits are made to the temporary copy and to a definition read from
// it; `language` itself and its folder keep their values.
Result<void> LanguageController::exportLanguage(const LanguageRef& language, const QString& path)
{
    const QString folder = languageDirectoryForLanguage(language);
    if (folder.isEmpty())
        return bundleError(QStringLiteral("The language has no folder"));
    // The copy is taken from disk, so edits that still wait for their timer have to be written
    // first or the export would lack them.
    runPendingSave(language.get());
    // Built beside the target and swapped in whole, so an existing bundle is never lost to a failed export.
    const QString staged = temporarySiblingPath(path);
    const auto fail = [&](const Error& error) -> Result<void> {
        (void)removeItem(staged);
        qCWarning(QuorvelLog).noquote() << "Unable to export language. Error:" << error.message;
        return error;
    };
    if (auto copied = copyItem(folder, staged); !copied)
        return fail(copied.error());

    auto plist = readLanguagePlist(staged);
    if (!plist)
        return fail(plist.error());
    LanguageDefinition exported(*plist);
    // bundledLanguage() matches by uuid, so with a fresh one the exported copy of a shipped
    // language no longer counts as the shipped one.
    exported.setValue(LanguageKey::Uuid, stringWithUUID());
    exported.setValue(LanguageKey::LastUsed, QVariant());
    exported.setValue(LanguageKey::UseCount, QVariant());
    // Guarded so that a language without templates does not gain an empty array.
    if (exported.contains(LanguageKey::Templates)) {
        QVariantList templates = exported.arrayValue(LanguageKey::Templates);
        for (QVariant& item : templates) {
            QVariantMap entry = item.toMap();
            entry.remove(EntryKey::TemplateModified);
            item = entry;
        }
        exported.setValue(LanguageKey::Templates, templates);
    }
    if (auto written = PropertyList::writeFile(exported.values(), staged + QStringLiteral("/Language.plist")); !written)
        return fail(written.error());

    if (m_grammarRegistry && !exported.grammar().isEmpty()) {
        const QString grammar = m_grammarRegistry->grammarPathForScopeName(exported.grammar());
        // A grammar inside the shared support folder is left out; one from elsewhere goes into
        // "Grammars", where importGrammarsOfBundle() looks for it. The result of the copy is
        // ignored, so an export can succeed without the grammar.
        if (!grammar.isEmpty() && !isSubPathOfPath(grammar, m_folders.sharedSupportFolder)) {
            QDir().mkpath(staged + QStringLiteral("/Grammars"));
            (void)copyItem(grammar, staged + QStringLiteral("/Grammars/") + QFileInfo(grammar).fileName());
        }
    }

    // The lookup takes a shared reference, so it gets its own copy of the exported definition. The
    // bundle is the folder that holds the script: "/d/gdb.qvDebugger/run" gives
    // "/d/gdb.qvDebugger".
    const QString script = debuggerScriptPathForLanguage(std::make_shared<LanguageDefinition>(exported));
    const QString bundle = script.isEmpty() ? QString() : QFileInfo(script).path();
    if (!bundle.isEmpty() && QFileInfo(bundle).isDir()) {
        const QString name = QFileInfo(bundle).fileName();
        // A debugger that still matches the shipped one is not packed. One that was edited, or
        // that was never shipped, goes along.
        if (!isUnchangedShippedBundle(m_folders.bundledDebuggerDirectory() + QLatin1Char('/') + name, bundle)) {
            QDir().mkpath(staged + QStringLiteral("/Debuggers"));
            // Only logged, so the language is still exported without its debugger.
            if (auto copied = copyItem(bundle, staged + QStringLiteral("/Debuggers/") + name); !copied) {
                qCWarning(QuorvelLog).noquote()
                    << "Failed to copy debugger bundle during language export. Error:" << copied.error().message;
            }
        }
    }
    if (auto swapped = swapItemIntoPlace(staged, path); !swapped)
        return fail(swapped.error());
    return {};
}

// Finds the shipped original by uuid, not by name or folder, so a language that the user renamed
// can still be reset. Shipped bundles whose plist cannot be read are passed over, and the result
// is empty when none matches or `language` is null.
std::optional<LanguageController::BundledLanguage> LanguageController::bundledLanguage(
    const LanguageRef& language) const
{
    if (!language)
        return std::nullopt;
    const QString shipped = m_folders.bundledLanguageDirectory();
    for (const QString& entry : QDir(shipped).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
        if (!entry.endsWith(LanguageExtension))
            continue;
        const QString folder = shipped + QLatin1Char('/') + entry;
        auto plist = readLanguagePlist(folder);
        if (plist && plist->value(LanguageKey::Uuid).toString() == language->uuid())
            return BundledLanguage { *plist, folder };
    }
    return std::nullopt;
}

// Puts the shipped bundle back in place of the language's folder, then brings the object in memory
// in line with it. Failing to find or copy the shipped bundle returns an error before the object
// or its pending save is touched.
Result<void> LanguageController::resetLanguage(const LanguageRef& language)
{
    const auto shipped = bundledLanguage(language);
    if (!shipped) {
        return bundleError(QStringLiteral("The language \"%1\" cannot be reset. This language was not bundled "
                                          "with Quorvel and cannot be reset.")
                               .arg(language ? language->name() : QString()));
    }
    const QString shippedName = QFileInfo(shipped->path).fileName();
    // The language keeps the folder it has, and the shipped name serves only when that folder is
    // gone. A language in "My C.qvLanguage" is reset there even if it shipped as "C.qvLanguage";
    // the copy in the default folder always uses the shipped name.
    QString folderName = language->filename();
    if (languageDirectoryForLanguage(language).isEmpty())
        folderName = shippedName;
    const QString target = m_folders.languageDirectory() + QLatin1Char('/') + folderName;
    if (auto replaced = replaceItemWithCopy(shipped->path, target); !replaced)
        return replaced.error();
    // A save still waiting holds settings that were just given up. It is dropped only after the
    // replacement worked, so a failed reset does not lose the user's edits.
    m_pendingSaves.erase(language.get());
    QDir().mkpath(m_folders.defaultLanguageDirectory());
    (void)replaceItemWithCopy(shipped->path, m_folders.defaultLanguageDirectory() + QLatin1Char('/') + shippedName);

    // The same object keeps standing for the language, so every holder sees the shipped settings.
    language->setValues(shipped->definition);
    processImportedLanguage(*language, folderName);
    writeLanguagePlistForLanguage(language);

    // Listeners are told last, when the object already holds the shipped settings, since a handler
    // may read them at once. The uuid is the same as before the reset, because the shipped bundle
    // was found by it.
    const QString uuid = language->uuid();
    postLanguageNotification(LanguagesChangedNotification, QString());
    postLanguageNotification(LanguageGrammarDidChangeNotification, uuid);
    postLanguageNotification(LanguageFileExtensionsDidChangeNotification, uuid);
    postLanguageNotification(DocsDidChangeNotification, QString());
    return {};
}

Result<void> LanguageController::resetAllLanguages()
{
    // The timers are stopped and the saves dropped before the folders are replaced; one that fired
    // afterwards could write old settings into a fresh folder.
    for (auto& [key, pending] : m_pendingSaves)
        pending.timer->stop();
    m_pendingSaves.clear();
    // Only this replacement can make the reset fail. The results of the later copies and removals
    // are ignored.
    if (auto replaced = replaceItemWithCopy(m_folders.bundledLanguageDirectory(), m_folders.languageDirectory());
        !replaced)
        return replaced.error();
    (void)replaceItemWithCopy(m_folders.bundledLanguageDirectory(), m_folders.defaultLanguageDirectory());
    // When no global documentation folder is shipped, resetting means having none, so the user's
    // folder is removed instead of replaced.
    if (QFileInfo::exists(m_folders.bundledGlobalDocsDirectory())) {
        (void)replaceItemWithCopy(m_folders.bundledGlobalDocsDirectory(), m_folders.globalDocsDirectory());
        (void)replaceItemWithCopy(m_folders.bundledGlobalDocsDirectory(), m_folders.defaultGlobalDocsDirectory());
    } else {
        (void)removeItem(m_folders.globalDocsDirectory());
    }
    m_defaults.removeObjectForKey(QStringLiteral("GlobalDocs"));
    // Has to run last, when the folders and the "GlobalDocs" default are already back in their
    // initial state.
    initializeLanguages();
    return {};
}

// Does nothing unless the user turned on "SetAsDefaultEditor", so callers need not check the
// setting themselves. A registration object set on the controller takes precedence over the
// standard one.
void LanguageController::updateSystemDefaultAppForFileExtensionsWithLanguage(const LanguageRef& language)
{
    if (!language || !m_defaults.boolForKey(QStringLiteral("SetAsDefaultEditor")))
        return;
    DefaultEditorRegistration& registration
        = m_defaultEditor ? *m_defaultEditor : DefaultEditorRegistration::standard();
    registration.registerForExtensions(language->fileExtensions());
}

// Handles the extension changes collected so far in one go. Uuids that no longer belong to a
// language are skipped, and the collection is emptied afterwards so that the next call does not
// register the same changes again.
void LanguageController::updateSystemDefaultAppForChangedExtensionLanguages()
{
    for (const QString& uuid : std::as_const(m_changedExtensionUUIDs)) {
        if (LanguageRef language = languageWithUUID(uuid))
            updateSystemDefaultAppForFileExtensionsWithLanguage(language);
    }
    m_changedExtensionUUIDs.clear();
}

} // namespace qv

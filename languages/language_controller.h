#pragma once

#include "languages/language_definition.h"
#include "languages/language_folders.h"
#include "platform/error.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <map>
#include <memory>
#include <optional>

class QTimer;

namespace qv {

class DefaultEditorRegistration;
class LanguageGrammarRegistry;
class UserDefaults;

// What an outside language bundle would run on this machine once imported: shown to the user, who
// decides whether it is imported.
struct LanguageImportSummary {
    QString name;
    QString runCommand;
    QString compileScript; // the text of Scripts/compile.sh; empty when the bundle has none
    QStringList linterCommands; // "Name: command" of every Diagnostics entry with a command
    QStringList parserScripts; // Diagnostics/<uuid>/parser files the bundle carries
    QStringList debuggers; // debugger bundles it carries
    QStringList grammars; // grammar files it carries
    QStringList pageScripts; // script.js files of its documentation sources
};

// A language folder whose Language.plist could not be read: left on disk as it is, not loaded.
struct UnreadableLanguage {
    QString filename; // the folder's name, "<Name>.qvLanguage"
    Error error; // names the file and says why
};

// The language store: the one owner and writer of the language definitions. At its creation it prepares
// the support folder (copying the shipped languages, debuggers and global documentation when they are
// missing) and loads every "<Name>.qvLanguage" folder of the Languages folder. From then on it hands out
// shared references to those definitions; every change ends in a request to save the language, and the
// save happens SaveDelay after the last request for that language (pending saves are written when the
// application quits or the store goes).
//
// Lookups (which language a file extension, grammar or uuid means, orders and names), the paths of
// everything that belongs to a language, and bundle import, export and reset are operations of this class
// too. Failures of file operations on the support folder are logged and never stop the store.
//
// Main thread only.
class LanguageController : public QObject {
    Q_OBJECT
public:
    explicit LanguageController(LanguageFolders folders, UserDefaults& defaults, QObject* parent = nullptr);
    ~LanguageController() override;

    // The program's store, on the standard folders and user defaults, created on first use.
    static LanguageController& shared();
    // Work that must be done before the program's store reads the support folder (the migration of data
    // written by older builds); runs once, when shared() creates the store.
    static void setBeforeSharedCreation(std::function<void()> work);
    // Work that connects the program's store to its neighbours once it exists: run when shared() creates
    // it, or at once when it exists already.
    static void setAfterSharedCreation(std::function<void(LanguageController&)> work);

    const LanguageFolders& folders() const { return m_folders; }

    // ---- Store

    // Prepares the support folder and loads the languages again.
    void initializeLanguages();
    // All languages: in folder-listing order at load, then those added later.
    const QList<LanguageRef>& languages() const { return m_content; }
    // The language folders the last load could not read, in folder-listing order.
    const QList<UnreadableLanguage>& unreadableLanguages() const { return m_unreadable; }

    // Schedules the save of the language (at most one pending save per language).
    void writeLanguagePlistForLanguage(const LanguageRef& language);
    // The same for the language the Languages pane has selected; nothing without one.
    void writeLanguagePlistForSelectedLanguage();
    // Saves now: renames the folder after Name when that name is free, then writes Language.plist.
    void writeLanguagePlistNow(const LanguageRef& language);
    // Writes every pending save now.
    void flushPendingSaves();

    // A new language folder "<name>.qvLanguage" made from the shipped "Default.qvLanguage" (a bare
    // definition when that is missing), named `name`, with a fresh uuid, added to the store. When a folder
    // of that name exists (one that could not be read), the folder is numbered on.
    Result<LanguageRef> addLanguageNamed(const QString& name);
    // Takes the language out of the store and drops its pending save, so that nothing writes its
    // folder again. Its folder is the caller's.
    void removeLanguage(const LanguageRef& language);

    // Completes a definition just read from disk: filename, bundle version 1, a uuid when it has none.
    void processImportedLanguage(LanguageDefinition& language, const QString& filename);
    // What is written to disk: the values without filename.
    static QVariantMap processLanguageForOutput(const LanguageDefinition& language);
    // Gives the language a new uuid when it has none or one that a stored language already has; true
    // when it did.
    bool generateUUIDForLanguage(LanguageDefinition& language) const;

    // Change operations; each schedules the save of the language it changes. Unknown uuids change nothing.
    void setValue(const QVariant& value, const QString& key, const QString& languageUUID);
    void addDocsEntryForLanguage(const LanguageRef& language, const QString& name, int type, const QString& urlString);
    void setDocsURLString(const QString& urlString, const QString& docsUUID, const LanguageRef& language);
    // With an empty entry uuid the key is set on the language itself.
    void setDiagnosticKey(
        const QString& key, const QVariant& value, const QString& diagnosticsUUID, const LanguageRef& language);
    void setActionsKey(
        const QString& key, const QVariant& value, const QString& actionsUUID, const LanguageRef& language);
    // Makes a built-in linter an entry of the language's own list, named uniquely; returns the entry.
    QVariantMap addDiagnosticEntryForBuiltinDiagnostic(const QVariantMap& builtin, const LanguageRef& language);
    void disableAllDiagnosticsForLanguage(const LanguageRef& language);

    // How long a change waits before it is saved (1000 ms; tests shorten it).
    void setSaveDelay(int milliseconds) { m_saveDelay = milliseconds; }
    int saveDelay() const { return m_saveDelay; }

    // ---- Lookups

    LanguageRef languageWithUUID(const QString& uuid) const;
    // The preferred enabled language listing the extension (ignoring case); empty when none.
    QString languageUUIDForFileExtension(const QString& extension) const;
    // The enabled languages whose Grammar, as a scope selector, matches the scope name, in store order.
    QStringList languageUUIDsForGrammarName(const QString& grammarName) const;
    QString languageUUIDForGrammarName(const QString& grammarName) const;
    // Sorts by priority and answers the first; empty for an empty list.
    QString guessWantedLanguageUUID(QStringList& uuids) const;
    // Most recently used first; among never used: enabled, greater use count, with a run command.
    void sortLanguagesByPriority(QStringList& uuids) const;
    QList<LanguageRef> sortedLanguages() const;
    QList<LanguageRef> sortedLanguagesByMostRecent() const;
    LanguageRef mostUsedLanguage() const;
    static bool isLanguageEnabled(const LanguageRef& language) { return language && language->isEnabled(); }
    static bool canRunLanguage(const LanguageRef& language);
    // The language selected in the Languages pane (through the provider the pane installs), or null.
    LanguageRef selectedLanguage() const;
    void setSelectedLanguageProvider(std::function<LanguageRef()> provider)
    {
        m_selectedLanguageProvider = std::move(provider);
    }
    // "$filename" and "$compiler" wrapped in double quotes where they stand outside any quoted span; a
    // null command gives a null string. The paths reach the shell as the environment variables
    // `filename` and `compiler`, so quoting only keeps them one word each.
    static QString quotedRunCommand(const QString& command);
    // The name, or the name numbered on, so that no other language has it (ignoring case).
    QString uniqueName(const QString& name, const LanguageRef& ignoring = nullptr) const;
    struct GroupName {
        QString group;
        QString self;
    };
    // "Python (3.8)" -> Python and 3.8; "Ruby 2.7" -> Ruby and Ruby 2.7.
    static GroupName groupName(const LanguageRef& language);

    // ---- Paths (null strings where the language has no folder or an entry uuid is not canonical)

    QString languageDirectoryForLanguage(const LanguageRef& language) const;
    QString languagePlistPathForLanguage(const LanguageRef& language) const;
    QString scriptDirectoryForLanguage(const LanguageRef& language) const;
    QString compileScriptPathForLanguage(const LanguageRef& language) const;
    QString debuggerScriptPathForLanguage(const LanguageRef& language) const;
    // Debuggers/<name>.qvDebugger/debugger.sh for a name that is one path component.
    QString debuggerScriptPathForDebuggerName(const QVariant& name) const;
    // A null language means the global documentation folder.
    QString docsDirectoryForLanguage(const LanguageRef& language) const;
    QString docsStyleSheetPathForLanguage(
        const LanguageRef& language, const QString& docsUUID, bool useSharedFile) const;
    QString docsScriptPathForLanguage(const LanguageRef& language, const QString& docsUUID, bool useSharedFile) const;
    // The source's own file; with sharing, when it has none, the file of another source of the same web
    // site that has one (enabled sources of enabled languages first, then the closest address).
    QString docsFilePathWithFilename(
        const QString& filename, const LanguageRef& language, const QString& docsUUID, bool useSharedFile) const;
    QString diagnosticsDirectoryForLanguage(const LanguageRef& language) const;
    QString diagnosticsDirectoryForLanguage(const LanguageRef& language, const QString& diagnosticsUUID) const;
    // With sharing, the parser of the entry named by the linter's OutputScriptUUID (one level).
    QString diagnosticsScriptPathForLanguage(
        const LanguageRef& language, const QString& diagnosticsUUID, bool useSharedFile) const;
    // The shipped default output parser, or a null string when it is not there.
    QString defaultDiagnosticsScriptPath() const;
    // Gives every linter that borrows the parser of `diagnosticsUUID` a copy of its own.
    void resolveSharedDiagnosticsScript(const LanguageRef& language, const QString& diagnosticsUUID);

    // ---- Bundles

    // What the bundle would run; an error when it holds no readable Language.plist.
    static Result<LanguageImportSummary> inspectLanguageBundle(const QString& path);
    // Asked before an outside bundle is imported; answering false stops the import.
    using ImportConfirmation = std::function<bool(const LanguageImportSummary&)>;
    // Imports an outside bundle: it is copied in, shown to `confirm`, and only then added. Its linters
    // start as manual, its Grammars and Debuggers folders are taken into the registry and the Debuggers
    // folder. Refused: a bundle without a readable Language.plist, one whose uuid is not a UUID, one the
    // user declines.
    Result<LanguageRef> importLanguageWithPath(const QString& path, const ImportConfirmation& confirm);
    // A copy of the language under the next free name and a new uuid.
    Result<LanguageRef> duplicateLanguage(const LanguageRef& language);
    // Copies a debugger bundle into the Debuggers folder (numbered when the name is taken); returns its path.
    Result<QString> importDebuggerWithPath(const QString& path);
    // Writes the language as a bundle to `path` (replacing what is there only once the copy is complete),
    // with a new uuid, without use data, carrying the grammar and debugger the user installed.
    Result<void> exportLanguage(const LanguageRef& language, const QString& path);
    // The shipped definition with the language's uuid and its folder.
    struct BundledLanguage {
        QVariantMap definition;
        QString path;
    };
    std::optional<BundledLanguage> bundledLanguage(const LanguageRef& language) const;
    // Puts the shipped version in the language's place, keeping its uuid and its reference; an error
    // when the language was not shipped.
    Result<void> resetLanguage(const LanguageRef& language);
    // Replaces the Languages and GlobalDocs folders by the shipped ones and loads again.
    Result<void> resetAllLanguages();

    void setGrammarRegistry(LanguageGrammarRegistry* registry) { m_grammarRegistry = registry; }
    void setDefaultEditorRegistration(DefaultEditorRegistration* registration) { m_defaultEditor = registration; }
    // Makes this program the default editor of the language's file types, when "SetAsDefaultEditor" is on.
    void updateSystemDefaultAppForFileExtensionsWithLanguage(const LanguageRef& language);
    void updateSystemDefaultAppForChangedExtensionLanguages();
    QSet<QString>& changedExtensionUUIDs() { return m_changedExtensionUUIDs; }

Q_SIGNALS:
    // A Language.plist was written.
    void languagePlistWritten(const QString& uuid);
    // Grammars of an imported bundle were added to the registry.
    void grammarsImported();

private:
    Result<LanguageRef> addLanguageFromFolder(const QString& path, const QString& folderName);
    // Imports a bundle; with a confirmation it is an outside bundle (shown first, linters made manual).
    Result<LanguageRef> importLanguageFolder(const QString& path, const ImportConfirmation* confirm);
    LanguageRef storedLanguage(const LanguageRef& language) const;
    void postLanguageNotification(const QString& name, const QString& uuid);
    void importDebuggersOfBundle(const QString& folder, LanguageDefinition& language);
    void importGrammarsOfBundle(const QString& folder);

    LanguageFolders m_folders;
    UserDefaults& m_defaults;
    QList<LanguageRef> m_content;
    QList<UnreadableLanguage> m_unreadable;
    struct PendingSave {
        LanguageRef language;
        std::unique_ptr<QTimer> timer;
    };
    void runPendingSave(const LanguageDefinition* key);
    std::map<const LanguageDefinition*, PendingSave> m_pendingSaves;
    int m_saveDelay = 1000;
    std::function<LanguageRef()> m_selectedLanguageProvider;
    LanguageGrammarRegistry* m_grammarRegistry = nullptr;
    DefaultEditorRegistration* m_defaultEditor = nullptr;
    QSet<QString> m_changedExtensionUUIDs;
};

} // namespace qv

// The language step of the migration: the shipped languages are merged into the user's copies by a
// three-way comparison with the pristine copy of what shipped last; new languages are installed; a
// language whose compile script or forced setting both sides changed is set aside as "<Name> (Customized)"
// and replaced by the shipped one.

#include "app/migration_controller.h"
#include "app/migration_files.h"
#include "foundation/string_transforms.h"
#include "platform/file_operations.h"
#include "platform/log.h"

#include <QFileInfo>
#include <QHash>
#include <QUuid>

#include <optional>

namespace qv {

namespace {

// The limit is inclusive: coming from this build or an earlier one can lead to the renaming in
// renamePython2().
constexpr qint64 LastOldPythonBuild = 46955;
const QString LanguageExtension = QStringLiteral("qvLanguage");
const QString LanguagePlist = QStringLiteral("/Language.plist");
const QString UuidKey = QStringLiteral("uuid");
const QString NameKey = QStringLiteral("Name");
const QString GrammarKey = QStringLiteral("Grammar");
const QString RunCommandKey = QStringLiteral("RunCommand");
// These two languages are found by uuid, so a folder or title the user has renamed makes no
// difference.
const QString Python3Uuid = QStringLiteral("3CB7EE93-841D-41F6-96EE-4C8E8C6927E4");
const QString Python2Uuid = QStringLiteral("449F8083-10A9-446C-9482-F14F7C1A9464");

// One language as held in memory. The plist can differ from the file on disk, since
// readLanguages() may add a uuid and update() works on a copy before anything is staged.
struct Language {
    QVariantMap plist;
    QString folder;
};
using Languages = QMap<QString, Language>;

// Only the part after the last dot counts, so a name with further dots, such as "A.b.qvLanguage",
// is accepted too.
bool isLanguageFolderName(const QString& name)
{
    return QFileInfo(name).suffix() == LanguageExtension;
}

QString languageFolderName(const QString& component)
{
    return component + QLatin1Char('.') + LanguageExtension;
}

// Deep equality of two property-list values; a missing value equals nothing.
bool sameValue(const QVariantMap& a, const QVariantMap& b, const QString& key)
{
    return a.contains(key) && b.contains(key) && a.value(key) == b.value(key);
}

// Language.plist files parsed already, by their bytes: a language the user left as shipped has the bytes of
// its pristine twin.
using ParsedPlists = QHash<QByteArray, QVariantMap>;

// Gives nothing when the file can't be read or parsed. Failures are not remembered, so a broken
// file is parsed again whenever it is met; a known one comes back as a copy that callers may
// change without touching the cache.
std::optional<QVariantMap> readPlist(const QString& path, ParsedPlists& parsed)
{
    const std::optional<QByteArray> bytes = MigrationFiles::contents(path);
    if (!bytes)
        return std::nullopt;
    if (const auto known = parsed.constFind(*bytes); known != parsed.cend())
        return *known;
    std::optional<QVariantMap> plist = MigrationFiles::parseDictionary(*bytes, path);
    if (plist)
        parsed.insert(*bytes, *plist);
    return plist;
}

// `asRead`, when given, receives each folder's Language.plist as it was read, before any change.
Languages readLanguages(
    const QString& folder, bool rewriteGrammars, ParsedPlists& parsed, QHash<QString, QVariantMap>* asRead = nullptr)
{
    // Old grammar names and what replaces them. The name is read once before the pairs are tried,
    // so a name just put in is not itself looked up again: "source.python.3" ends as
    // "source.python".
    static const QList<std::pair<QString, QString>> grammarNames {
        { QStringLiteral("none"), QStringLiteral("text.plain") },
        { QStringLiteral("source.php"), QStringLiteral("text.html.php") },
        { QStringLiteral("source.python.3"), QStringLiteral("source.python") },
    };
    Languages languages;
    for (const QString& name : MigrationFiles::entries(folder)) {
        if (!isLanguageFolderName(name))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        std::optional<QVariantMap> plist = readPlist(path + LanguagePlist, parsed);
        if (!plist)
            continue;
        // Has to stand before the changes below: run() uses these maps in place of reading the
        // shipped file, so they must show the file as it is, without an invented uuid.
        if (asRead)
            asRead->insert(path, *plist);
        bool rewritten = false;
        if (rewriteGrammars) {
            const QString grammar = plist->value(GrammarKey).toString();
            for (const auto& [old, current] : grammarNames) {
                if (grammar == old) {
                    plist->insert(GrammarKey, current);
                    rewritten = true;
                }
            }
        }
        // A language without a uuid still needs a key in the map. The new uuid reaches the disk
        // only if the grammar name was rewritten as well.
        if (!plist->contains(UuidKey))
            plist->insert(UuidKey, stringWithUUID());
        // Written at once, not staged, so the new grammar name stays even if the rest of the run
        // ends early.
        if (rewritten)
            MigrationFiles::writeDictionary(*plist, path + LanguagePlist);
        // The uuid is the key, so of two folders with the same uuid only the one listed later
        // remains in the result.
        languages.insert(plist->value(UuidKey).toString(), { *plist, path });
    }
    return languages;
}

// Compares the names directly inside the two folders, in any order, and not their contents. run()
// needs it because its loop goes over shipped names only and would not notice an item that exists
// just in the pristine folder.
bool sameNames(const QString& folder, const QString& other)
{
    QStringList names = MigrationFiles::entries(folder);
    QStringList others = MigrationFiles::entries(other);
    names.sort();
    others.sort();
    return names == others;
}

// Looks at the top level only: a folder the user already has is left alone, even if items inside
// it are missing. A copy that fails is passed over without a message.
void copyMissingItems(const QString& shippedPath, const QString& userFolder)
{
    for (const QString& name : MigrationFiles::entries(shippedPath)) {
        const QString target = userFolder + QLatin1Char('/') + name;
        if (!MigrationFiles::exists(target))
            (void)copyItem(shippedPath + QLatin1Char('/') + name, target);
    }
}

// One run of the merge. run() sorts the languages by uuid and passes each shipped one to install()
// or update(), which may turn to backupAndInstall(). Replaced files and edited settings mostly
// gather in m_changes until a commit, while new items, backups and folder moves take effect at
// once.
class LanguageMerge {
public:
    // m_languageFolder is worked out from m_folders, so it must stay declared after it. The
    // folders and the table are held by reference and have to outlive this object.
    LanguageMerge(const MigrationController& controller, const MigrationController::ForcedUpdates& table)
        : m_folders(controller.locations().folders)
        , m_table(table)
        , m_previousBuild(controller.previousBuild())
        , m_currentBuild(controller.currentBuild())
        , m_languageFolder(m_folders.languageDirectory())
    {
    }

    void run()
    {
        // Without a languages folder of the user's there is nothing to merge into, and the
        // pristine copy is not refreshed either.
        if (!MigrationFiles::exists(m_languageFolder))
            return;
        ParsedPlists parsed;
        // Grammar names are rewritten for the user's languages only; the pristine ones must stay
        // as they shipped, being the base of the comparison. The shared cache lets equal files be
        // parsed once.
        m_user = readLanguages(m_languageFolder, true, parsed);
        m_pristine = readLanguages(m_folders.defaultLanguageDirectory(), false, parsed, &m_pristineAsRead);
        const QString shippedFolder = m_folders.bundledLanguageDirectory();
        const QString pristineFolder = m_folders.defaultLanguageDirectory();
        // Whether the pristine folder is a copy of the shipped one already, found out on the way.
        bool pristineCurrent = !m_pristine.isEmpty() && sameNames(shippedFolder, pristineFolder);
        // With no pristine languages there is no base to tell the user's changes from shipped
        // ones, so nothing is installed or updated. The refresh below still runs and gives the
        // next migration its base.
        if (!m_pristine.isEmpty()) {
            for (const QString& name : MigrationFiles::entries(shippedFolder)) {
                const QString shippedPath = shippedFolder + QLatin1Char('/') + name;
                const QString pristineTwin = pristineFolder + QLatin1Char('/') + name;
                // Compared before the name is checked, because the pristine folder is current only
                // if its other items match as well.
                const bool unchanged = MigrationFiles::sameTree(shippedPath, pristineTwin);
                pristineCurrent = pristineCurrent && unchanged;
                if (!isLanguageFolderName(name))
                    continue;
                // A shipped language equal to its pristine twin has the Language.plist read already.
                const auto twin = m_pristineAsRead.constFind(pristineTwin);
                const std::optional<QVariantMap> shipped = unchanged && twin != m_pristineAsRead.cend()
                    ? std::optional<QVariantMap>(*twin)
                    : MigrationFiles::readDictionary(shippedPath + LanguagePlist);
                // An unreadable plist and a missing uuid both end up empty here, and such a folder
                // is skipped: it could not be matched with anything.
                const QString uuid = shipped ? shipped->value(UuidKey).toString() : QString();
                if (uuid.isEmpty())
                    continue;
                // Three cases: a uuid unknown to the pristine copy is new and gets installed; one
                // the user also has is updated; one in the pristine copy but not among the user's
                // languages was removed by the user and stays away. The shortcut for unchanged
                // languages also needs the pristine entry to be this very twin, since another
                // folder may have the same uuid.
                if (!m_pristine.contains(uuid))
                    install(shippedPath, uuid);
                else if (m_user.contains(uuid))
                    update(shippedPath, *shipped, uuid, unchanged && m_pristine.value(uuid).folder == pristineTwin);
            }
        }
        // Waits for the loop to end, since it needs both Python languages as they are after their
        // updates.
        renamePython2();
        // The pristine copy changes last: until it does, a run that ends early finds every change again.
        if (!pristineCurrent && MigrationFiles::exists(shippedFolder))
            m_changes.stageCopy(
                shippedFolder, pristineFolder, QStringLiteral("Could not refresh the pristine languages."));
        // Carries out what is still staged; update() may have committed earlier changes already
        // when it renamed a folder.
        m_changes.commit();
    }

private:
    // A language new in this build: under its shipped folder name, else "<name> (New)", else its uuid.
    void install(const QString& shippedPath, const QString& uuid)
    {
        const QFileInfo shipped(shippedPath);
        QString target = m_languageFolder + QLatin1Char('/') + shipped.fileName();
        bool renamed = false;
        // The folder name being taken does not settle it: with the same uuid the language is there
        // already and nothing is done, otherwise another language holds the name. "Foo.qvLanguage"
        // then becomes "Foo (New).qvLanguage", and if that is taken too, the uuid names the
        // folder.
        if (MigrationFiles::exists(target)) {
            const auto installed = MigrationFiles::readDictionary(target + LanguagePlist);
            if (installed && installed->value(UuidKey).toString() == uuid)
                return;
            target = m_languageFolder + QLatin1Char('/')
                + languageFolderName(shipped.completeBaseName() + QStringLiteral(" (New)"));
            renamed = true;
        }
        if (MigrationFiles::exists(target)) {
            // Only a canonical uuid may name a folder.
            if (QUuid::fromString(uuid).isNull() || uuid.size() != 36)
                return;
            target = m_languageFolder + QLatin1Char('/') + languageFolderName(uuid);
        }
        // The last candidate can be taken as well, and a target outside the languages folder is
        // refused; in both cases the language is not installed.
        if (MigrationFiles::exists(target) || !MigrationFiles::isDirectlyInside(target, m_languageFolder))
            return;
        // Copied at once, and m_user is not told, so renamePython2() does not see a language
        // installed in this run.
        if (auto copied = copyItem(shippedPath, target); !copied) {
            MigrationFiles::logFailure(
                QStringLiteral("Could not install the language %1.").arg(shipped.fileName()), copied.error());
            return;
        }
        if (!renamed)
            return;
        if (std::optional<QVariantMap> plist = MigrationFiles::readDictionary(target + LanguagePlist)) {
            // Also applies when the uuid names the folder, as `renamed` stays set. The uuid in the
            // plist is unchanged, so later runs match it with the shipped language.
            plist->insert(NameKey, QString(plist->value(NameKey).toString() + QStringLiteral(" (New)")));
            MigrationFiles::writeDictionary(*plist, target + LanguagePlist);
        }
    }

    // `unchanged`: the shipped language is byte for byte the pristine one, so only the items the user's
    // copy lacks can arrive.
    void update(const QString& shippedPath, const QVariantMap& shipped, const QString& uuid, bool unchanged)
    {
        // Both are copies. The changes to `user` count only once it is put back into m_user at the
        // end, so a return before that drops them.
        const Language pristine = m_pristine.value(uuid);
        Language user = m_user.value(uuid);
        if (unchanged) {
            copyMissingItems(shippedPath, user.folder);
            return;
        }
        // Replacements only queue up here and are applied after the last point where the language
        // may be set aside. Until then the user's versions of those files are untouched, and the
        // backup takes them along.
        MigrationFiles::Replacements queue;
        qsizetype pendingScript = -1; // the last script replacement queued

        // Scripts: a compile script both sides changed replaces the whole language.
        const QString scripts = QStringLiteral("/Scripts");
        for (const QString& name : MigrationFiles::entries(shippedPath + scripts)) {
            const QString inner = scripts + QLatin1Char('/') + name;
            const MigrationFiles::Item item { shippedPath + inner, pristine.folder + inner, user.folder + inner };
            // Each script is judged by its three versions: shipped, pristine and the user's.
            switch (MigrationFiles::decide(item.shipped, item.pristine, item.user)) {
            case MigrationFiles::Merge::Keep:
                break;
            case MigrationFiles::Merge::CopyNew:
                (void)copyItem(item.shipped, item.user);
                break;
            case MigrationFiles::Merge::Replace:
            case MigrationFiles::Merge::Descend: {
                // mergeItem() may queue nothing, so the size tells whether something was added.
                // Only a file counts as a pending script, not a whole folder.
                const qsizetype queued = queue.size();
                MigrationFiles::mergeItem(item, queue, MigrationFiles::NewItems::IntoExistingFolders);
                if (queue.size() > queued && QFileInfo(queue.last().shipped).isFile())
                    pendingScript = queue.size() - 1;
                break;
            }
            // For other scripts the user's version simply stays. It also stays when the backup
            // can't be made; once it is made, user.folder has moved and the update must end.
            case MigrationFiles::Merge::Conflict:
                if (name == QLatin1String("compile.sh") && backupAndInstall(uuid, shippedPath))
                    return;
                break;
            }
        }

        // Documentation: no folder is made for a documentation source new to this language.
        const QString docs = QStringLiteral("/Docs");
        for (const QString& source : MigrationFiles::entries(shippedPath + docs)) {
            const QString sourceFolder = docs + QLatin1Char('/') + source;
            // Loose files directly in Docs are not merged; only the contents of its folders are.
            if (!MigrationFiles::isFolder(shippedPath + sourceFolder))
                continue;
            for (const QString& name : MigrationFiles::entries(shippedPath + sourceFolder)) {
                const QString inner = sourceFolder + QLatin1Char('/') + name;
                MigrationFiles::mergeItem({ shippedPath + inner, pristine.folder + inner, user.folder + inner }, queue,
                    MigrationFiles::NewItems::IntoExistingFolders);
            }
        }

        // Brings in top-level items the user's folder has no counterpart for, and touches none
        // that exist.
        copyMissingItems(shippedPath, user.folder);

        // Settings.
        bool changed = false;
        bool nameChanged = false;
        // Each setting is compared three ways. If the pristine value is 1 and the shipped one 2, a
        // user's 1 or a missing key becomes 2, while a user's 3 stays, unless the forced table
        // below names the key. A shipped 1 changes nothing.
        for (auto it = shipped.cbegin(); it != shipped.cend(); ++it) {
            const QString& key = it.key();
            if (sameValue(shipped, pristine.plist, key))
                continue;
            if (!user.plist.contains(key) || sameValue(user.plist, pristine.plist, key)) {
                user.plist.insert(key, it.value());
                changed = true;
                if (key == NameKey) {
                    nameChanged = true;
                    // Noted only when the shipped name actually replaced the user's; a Python 3
                    // language the user renamed does not start the renaming of the older one.
                    if (m_previousBuild <= LastOldPythonBuild && uuid == Python3Uuid)
                        m_pythonRenamed = true;
                }
                continue;
            }
            // The user's own run command stays, so the script file queued last is held back to
            // leave the script as the user has it. Documentation was queued behind it, so the
            // index still fits; resetting it keeps a second removal from happening.
            if (key == RunCommandKey && pendingScript >= 0) {
                queue.removeAt(pendingScript);
                pendingScript = -1;
            }
            // Reached only for settings both sides changed. The builds that count lie after the
            // previous one, up to and including the current: going from 100 to 200, entries for
            // 101 and 200 apply and one for 100 does not. When the backup can't be made, the
            // user's value stays.
            for (auto build = m_table.cbegin(); build != m_table.cend(); ++build) {
                if (m_previousBuild < build.key() && build.key() <= m_currentBuild
                    && build.value().value(uuid).contains(key) && backupAndInstall(uuid, shippedPath))
                    return;
            }
        }

        // From here on the language can no longer be set aside, so the queue may be handed over.
        MigrationFiles::applyReplacements(queue, m_changes);
        // Settings the shipped language has dropped go from the user's copy too, but only if they
        // still hold the pristine value. keys() returns a list of its own, so removing inside the
        // loop is fine.
        for (const QString& key : user.plist.keys()) {
            if (!shipped.contains(key) && sameValue(user.plist, pristine.plist, key)) {
                user.plist.remove(key);
                changed = true;
            }
        }
        if (changed)
            m_changes.stageDictionary(user.plist, user.folder + LanguagePlist);
        if (nameChanged) {
            // The folder moves with what is staged inside it.
            m_changes.commit();
            // The folder follows the new name only if the name gives a usable component and the
            // target is free; otherwise it keeps its old name and the update still counts.
            if (const auto component = MigrationFiles::componentForName(user.plist.value(NameKey).toString())) {
                const QString target = m_languageFolder + QLatin1Char('/') + languageFolderName(*component);
                if (!MigrationFiles::exists(target) && MigrationFiles::isDirectlyInside(target, m_languageFolder)
                    && moveItem(user.folder, target))
                    user.folder = target;
            }
        }
        // renamePython2() reads the merged settings and the possibly new folder from here.
        m_user.insert(uuid, user);
    }

    // Sets the user's language aside as "<Name> (Customized)" with a new uuid and installs the shipped one
    // under its folder name. False when nothing was moved.
    bool backupAndInstall(const QString& uuid, const QString& shippedPath)
    {
        // Taken from m_user, not from the copy update() is changing, so the backup is named after
        // the user's own title.
        const Language user = m_user.value(uuid);
        const QString backupName = user.plist.value(NameKey).toString() + QStringLiteral(" (Customized)");
        const auto component = MigrationFiles::componentForName(backupName);
        if (!component)
            return false;
        const QString backup = m_languageFolder + QLatin1Char('/') + languageFolderName(*component);
        // An earlier backup of that name is never overwritten. This and the other refusals come
        // before anything moves, so false means the user's language is where it was.
        if (MigrationFiles::exists(backup) || !MigrationFiles::isDirectlyInside(backup, m_languageFolder))
            return false;
        if (auto moved = moveItem(user.folder, backup); !moved) {
            MigrationFiles::logFailure(
                QStringLiteral("Failed to move user modified language to backup location."), moved.error());
            return false;
        }
        // Read again from its new place. The backup needs a uuid of its own because the shipped
        // language installed next brings the old one.
        if (std::optional<QVariantMap> plist = MigrationFiles::readDictionary(backup + LanguagePlist)) {
            plist->insert(NameKey, backupName);
            plist->insert(UuidKey, stringWithUUID());
            MigrationFiles::writeDictionary(*plist, backup + LanguagePlist);
        }
        // Its folder is gone from the recorded path, and renamePython2() must not stage anything
        // there.
        m_user.remove(uuid);
        const QString target = m_languageFolder + QLatin1Char('/') + QFileInfo(shippedPath).fileName();
        if (auto copied = copyItem(shippedPath, target); !copied) {
            MigrationFiles::logFailure(
                QStringLiteral("Failed to copy new language after backing up user modified language."), copied.error());
        }
        // True even after a failed copy: the user's folder has moved, so the caller must not go on
        // working in it.
        return true;
    }

    // The first build with Python 3 as "Python" leaves two languages of that name: the older becomes
    // "Python 2".
    void renamePython2()
    {
        if (!m_pythonRenamed || !m_user.contains(Python2Uuid) || !m_user.contains(Python3Uuid))
            return;
        Language older = m_user.value(Python2Uuid);
        const QVariantMap& newer = m_user.value(Python3Uuid).plist;
        // The title must be exactly "Python". The space ending each command matters: "python3 x"
        // does not start with "python ".
        const auto is = [](const QVariantMap& plist, const char* command) {
            return plist.value(NameKey).toString() == QLatin1String("Python")
                && plist.value(RunCommandKey).toString().startsWith(QLatin1String(command));
        };
        if (!is(older.plist, "python ") || !is(newer, "python3 "))
            return;
        older.plist.insert(NameKey, QStringLiteral("Python 2"));
        // Only the title changes; the folder of the older language keeps its name.
        m_changes.stageDictionary(older.plist, older.folder + LanguagePlist);
        m_user.insert(Python2Uuid, older);
    }

    const LanguageFolders& m_folders;
    const MigrationController::ForcedUpdates& m_table;
    const qint64 m_previousBuild;
    const qint64 m_currentBuild;
    const QString m_languageFolder;
    // Both maps go by uuid. m_user follows the updates and backups of this run, m_pristine stays
    // as read.
    Languages m_user;
    Languages m_pristine;
    QHash<QString, QVariantMap> m_pristineAsRead; // by pristine folder path
    // Committed at the end of run(), and before a language's folder is renamed.
    MigrationFiles::StagedChanges m_changes;
    bool m_pythonRenamed = false;
};

} // namespace

// The merge object lives for this one call, which is why it may hold references to the
// controller's folders and the table.
void MigrationController::migrateLanguagesWithForcedUpdateDictionary(const ForcedUpdates& table)
{
    LanguageMerge(*this, table).run();
}

} // namespace qv

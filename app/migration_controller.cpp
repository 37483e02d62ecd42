/*
 * Brings settings and support-folder data written by an earlier build up to the running one.
 * migrate() settles the previous build, then runSteps() takes the steps in list order, each inside
 * runGuarded(), which turns an exception into a failed try. Progress is kept in the defaults, so a
 * later launch of the same build repeats just what is left, up to a limit of tries. Steps such as
 * migrateTabMode() and migrateDefaults() decide by m_previousBuild, so it must be settled before
 * they run.
 */
#include "app/migration_controller.h"

#include "app/migration_files.h"
#include "foundation/crash_report.h"
#include "platform/file_operations.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFileInfo>

#include <exception>

namespace qv {

namespace {

const QString BundleVersionKey = QStringLiteral("BundleVersion");
const QString OldBundleVersionKey = QStringLiteral("LanguagesBundleVersion");
// The progress of a run: {"build", "previousBuild", "done": [step], "attempts": {step: count}}.
const QString StepsKey = QStringLiteral("MigrationSteps");
const QString BuildField = QStringLiteral("build");
const QString PreviousBuildField = QStringLiteral("previousBuild");
const QString DoneField = QStringLiteral("done");
const QString AttemptsField = QStringLiteral("attempts");
constexpr qint64 MaxAttempts = 2;

constexpr qint64 LastVersion1Build = 999;
constexpr qint64 LastPerLanguageTabModeBuild = 6714;
// Build 61185 lies between these two limits: as the previous build it is too new to convert, and
// as the current build too old.
constexpr qint64 FirstListEnvironmentBuild = 61186;
constexpr qint64 LastDictionaryEnvironmentBuild = 61184;

const QString OldDefaultPath = QStringLiteral("/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin");
const QString LanguageExtension = QStringLiteral("qvLanguage");
const QString LanguagePlist = QStringLiteral("Language.plist");

} // namespace

MigrationController::MigrationController(UserDefaults& defaults, Locations locations, qint64 currentBuild)
    : m_defaults(defaults)
    , m_locations(std::move(locations))
    , m_currentBuild(currentBuild)
{
}

MigrationController::Locations MigrationController::standardLocations()
{
    const QString support = Paths::supportFolderPath();
    const QString shared = Paths::sharedSupportFolder();
    return { LanguageFolders { support, shared }, support + QStringLiteral("/Themes"),
        shared + QStringLiteral("/Themes") };
}

qint64 MigrationController::bundleBuild()
{
    return QV_BUILD_NUMBER;
}

MigrationController::ForcedUpdates MigrationController::forcedUpdateTable()
{
    // Every pair below shares this one-name list; an identifier that needs other names must get a
    // list of its own.
    const QStringList runCommand { QStringLiteral("RunCommand") };
    ForcedUpdates table;
    table[5680] = { { QStringLiteral("123A91F7-DC75-4DA4-AC58-2D9FBC35F8C5"), runCommand },
        { QStringLiteral("31392064-DD21-4114-9BEB-7FA18B503CD8"), runCommand } };
    table[18597] = { { QStringLiteral("1D9475F2-F52D-4F8B-AD10-257A00223011"), runCommand } };
    table[60000] = { { QStringLiteral("F158B03F-4059-4FBE-95FB-F101FC3C2097"), runCommand },
        { QStringLiteral("EC55AB59-7920-4862-B7EB-963CD4BB928A"), runCommand },
        { QStringLiteral("AE688137-77E1-44B1-8D36-92AFF8C442CA"), runCommand },
        { QStringLiteral("54152989-9931-4123-8B23-584872677F75"), runCommand },
        { QStringLiteral("834D5121-761E-4B58-B40B-82FA581EB2AE"), runCommand },
        { QStringLiteral("8EB61A41-AAC1-4C23-B110-2E2C8B5E1162"), runCommand } };
    return table;
}

// migrate() reads the previous build from the defaults, so the value given here holds only until
// then or for steps called directly.
void MigrationController::setBuilds(qint64 previous, qint64 current)
{
    m_previousBuild = previous;
    m_currentBuild = current;
}

void MigrationController::migrate()
{
    if (m_migrated)
        return;
    // Set before the work starts, so a second call does nothing even if the first one ended early.
    m_migrated = true;

    if (m_defaults.hasUserValue(OldBundleVersionKey)) {
        // The value under the old key wins over one already under the new key. It is copied before
        // the old key goes.
        m_defaults.setObject(m_defaults.objectForKey(OldBundleVersionKey), BundleVersionKey);
        m_defaults.removeObjectForKey(OldBundleVersionKey);
    }
    m_previousBuild = m_defaults.integerForKey(BundleVersionKey);
    if (m_defaults.wasReset()) {
        // Settings that could not be read tell nothing of the build that wrote the support folder: it is
        // taken for this build's own, so nothing of it is converted, and this is no first launch.
        m_previousBuild = m_currentBuild;
        // With the running build stored, the next launch of this build finds nothing to convert
        // either.
        m_defaults.setInteger(m_currentBuild, BundleVersionKey);
        if (const Result<void> written = m_defaults.synchronize(); !written)
            MigrationFiles::logFailure(QStringLiteral("Could not store the running build."), written.error());
        return;
    }
    // A previous build of 0 is not enough: an existing language folder shows earlier use. This is
    // asked before the steps get to work on the support folder.
    if (m_previousBuild == 0 && !MigrationFiles::exists(m_locations.folders.languageDirectory()))
        m_firstLaunch = true;
    runSteps();
}

// The name is stored in the progress record, so renaming a step makes a resumed run forget its
// tries and that it was done. A step that does not apply is neither tried nor recorded.
struct MigrationController::Step {
    QString name;
    bool applies;
    std::function<void()> run;
};

void MigrationController::runSteps()
{
    QVariantMap record = m_defaults.dictionaryForKey(StepsKey);
    const bool resuming = !record.isEmpty() && record.value(BuildField).toLongLong() == m_currentBuild;
    if (resuming) {
        // An unfinished run has already stored the current build under BundleVersion, so the build
        // the data really came from survives only in the record. Without this line the steps would
        // see the current build and skip their conversions.
        m_previousBuild = record.value(PreviousBuildField).toLongLong();
    } else if (m_previousBuild >= m_currentBuild) {
        // Version-1 data is converted whatever the builds say.
        if (m_previousBuild >= 1 && m_previousBuild <= LastVersion1Build)
            runGuarded(QStringLiteral("migrateFromQuorvel1"), [this] { migrateFromQuorvel1(); });
        return;
    } else {
        // A record left by another build is dropped together with its counts, so each new build
        // starts with fresh tries for all its steps.
        record = { { BuildField, m_currentBuild }, { PreviousBuildField, m_previousBuild } };
    }

    // Builds 1 to 999 count as version 1. A previous build of 0 does not, so the other steps run
    // without this one.
    const bool version1 = m_previousBuild >= 1 && m_previousBuild <= LastVersion1Build;
    const QList<Step> steps {
        { QStringLiteral("migrateFromQuorvel1"), version1, [this] { migrateFromQuorvel1(); } },
        { QStringLiteral("migrateThemes"), true, [this] { migrateThemes(); } },
        { QStringLiteral("migrateTabMode"), true, [this] { migrateTabMode(); } },
        { QStringLiteral("migrateLanguagesWithForcedUpdateDictionary:"), true,
            [this] { migrateLanguagesWithForcedUpdateDictionary(forcedUpdateTable()); } },
        { QStringLiteral("migrateDebuggers"), true, [this] { migrateDebuggers(); } },
        { QStringLiteral("migrateCompletionScripts"), true, [this] { migrateCompletionScripts(); } },
        { QStringLiteral("migrateGlobalDocs"), true, [this] { migrateGlobalDocs(); } },
        { QStringLiteral("migrateDefaults"), true, [this] { migrateDefaults(); } },
    };

    QStringList done = record.value(DoneField).toStringList();
    QVariantMap attempts = record.value(AttemptsField).toMap();
    QList<const Step*> pending;
    for (const Step& step : steps) {
        if (!step.applies || done.contains(step.name))
            continue;
        // With no stored count this is try 1, with a stored 1 it is try 2, and a stored 2 gives 3,
        // which is over the limit. The step is then listed as done, so it no longer keeps the
        // record alive.
        const qint64 attempt = attempts.value(step.name).toLongLong() + 1;
        if (attempt > MaxAttempts) {
            qCWarning(QuorvelLog).noquote()
                << QStringLiteral("The migration step %1 failed twice; it is not tried again.").arg(step.name);
            done.append(step.name);
            continue;
        }
        attempts.insert(step.name, attempt);
        // The pointers stay valid because the list of steps is const and outlives the loop that
        // runs them.
        pending.append(&step);
    }
    // The attempts are on disk before the steps start: a launch that ends inside them counts as a try of
    // every step it had not finished. Finished steps are recorded with the result, in one more write.
    record.insert(AttemptsField, attempts);
    record.insert(DoneField, done);
    // The done list on disk stays as it is until all pending steps have run. If the launch ends in
    // between, steps that had finished run again next time, so a step must bear being repeated on
    // converted data.
    m_defaults.setObject(record, StepsKey);
    (void)m_defaults.synchronize();

    bool complete = true;
    for (const Step* step : pending) {
        if (runGuarded(step->name, step->run))
            done.append(step->name);
        else
            complete = false;
    }

    // Stored even when a step failed: the record kept below, not this number, is what makes the
    // next launch resume.
    m_defaults.setInteger(m_currentBuild, BundleVersionKey);
    if (complete) {
        m_defaults.removeObjectForKey(StepsKey);
    } else {
        record.insert(DoneField, done);
        m_defaults.setObject(record, StepsKey);
    }
    if (const Result<void> written = m_defaults.synchronize(); !written)
        MigrationFiles::logFailure(QStringLiteral("Could not store the migrated build."), written.error());
}

// Only an exception counts as failure. A step that logs a problem and returns is recorded as done
// and not tried again. An exception outside std::exception is logged without a crash report, as
// there is no object to hand over.
bool MigrationController::runGuarded(const QString& method, const std::function<void()>& step)
{
    try {
        step();
        return true;
    } catch (const std::exception& exception) {
        qCWarning(QuorvelLog).noquote()
            << QStringLiteral("Caught exception in %1: %2").arg(method, QString::fromUtf8(exception.what()));
        CrashReport::saveCrashReportWithException(exception, QStringLiteral("MigrationController::") + method);
    } catch (...) {
        qCWarning(QuorvelLog).noquote() << QStringLiteral("Caught exception in %1: unknown exception").arg(method);
    }
    return false;
}

// ---- Program-owned bundles: the shipped versions replace the user's

void MigrationController::migrateDebuggers()
{
    // Without a debugger folder of the user's there is nothing to update, and none is made. The
    // loop goes over the shipped names, so debuggers that only the user has are left alone, and
    // one failed copy does not stop the others.
    const QString user = m_locations.folders.debuggerDirectory();
    if (!MigrationFiles::isFolder(user))
        return;
    const QString shipped = m_locations.folders.bundledDebuggerDirectory();
    for (const QString& name : MigrationFiles::entries(shipped)) {
        if (QFileInfo(name).suffix().toLower() != QLatin1String("qvdebugger"))
            continue;
        if (auto replaced = replaceItemWithCopy(shipped + QLatin1Char('/') + name, user + QLatin1Char('/') + name);
            !replaced)
            MigrationFiles::logFailure(QStringLiteral("Could not update the debugger %1.").arg(name), replaced.error());
    }
}

void MigrationController::migrateCompletionScripts()
{
    // Works like migrateDebuggers(), but takes every shipped entry whatever its suffix.
    const QString user = m_locations.completionDirectory();
    if (!MigrationFiles::isFolder(user))
        return;
    const QString shipped = m_locations.bundledCompletionDirectory();
    for (const QString& name : MigrationFiles::entries(shipped)) {
        if (auto replaced = replaceItemWithCopy(shipped + QLatin1Char('/') + name, user + QLatin1Char('/') + name);
            !replaced)
            MigrationFiles::logFailure(
                QStringLiteral("Could not update the completion script %1.").arg(name), replaced.error());
    }
}

// ---- Global documentation: merged three ways like the languages' files

void MigrationController::migrateGlobalDocs()
{
    const LanguageFolders& folders = m_locations.folders;
    const QString user = folders.globalDocsDirectory();
    if (!MigrationFiles::exists(user))
        return;
    // The shipped folder is looked up under the same last name as the user's, so the two names
    // must stay equal.
    const QString shipped = folders.sharedSupportFolder + QLatin1Char('/') + QFileInfo(user).fileName();
    const QString pristine = folders.defaultGlobalDocsDirectory();
    MigrationFiles::Replacements replacements;
    for (const QString& source : MigrationFiles::entries(shipped)) {
        const QString sourcePath = shipped + QLatin1Char('/') + source;
        if (!MigrationFiles::isFolder(sourcePath))
            continue;
        for (const QString& name : MigrationFiles::entries(sourcePath)) {
            // The same relative path is put under all three roots: an entry b in folder a is /a/b
            // in the shipped, pristine and user trees. Files directly under the shipped root are
            // passed over.
            const QString item = QLatin1Char('/') + source + QLatin1Char('/') + name;
            MigrationFiles::mergeItem({ shipped + item, pristine + item, user + item }, replacements,
                MigrationFiles::NewItems::CreateFolders);
        }
    }
    MigrationFiles::StagedChanges changes;
    MigrationFiles::applyReplacements(replacements, changes);
    // The pristine copy is the base of the merge above, so it is brought up to the shipped version
    // only after the merge has used it. Both go into one set of changes with a single commit.
    MigrationFiles::refreshCopy(shipped, pristine, QStringLiteral("the pristine global documentation"), changes);
    changes.commit();
}

// ---- Settings that older builds stored differently

void MigrationController::migrateDefaults()
{
    if (m_currentBuild < FirstListEnvironmentBuild || m_previousBuild > LastDictionaryEnvironmentBuild)
        return;
    // Removed before the environment is looked at, so it goes even when the checks below return
    // early.
    m_defaults.removeObjectForKey(QStringLiteral("RunAsLoginShell"));
    const QString environmentKey = QStringLiteral("Environment");
    const QVariant environment = m_defaults.objectForKey(environmentKey);
    if (environment.typeId() != QMetaType::QVariantMap)
        return;
    QVariantMap variables = environment.toMap();
    const QVariant path = variables.value(QStringLiteral("PATH"));
    // Only a PATH exactly equal to the old default is dropped; one that differs by a single folder
    // is taken as the user's own and kept.
    if (path.typeId() != QMetaType::QString || path.toString() != OldDefaultPath)
        return;
    variables.remove(QStringLiteral("PATH"));
    m_defaults.setObject(variables, environmentKey);
}

// Moves tab settings held by each language to one default if the languages agree, or else marks
// each as having its own mode. Languages with the mark are skipped, so a repeated run leaves them
// alone.
void MigrationController::migrateTabMode()
{
    if (m_previousBuild > LastPerLanguageTabModeBuild)
        return;
    const QString customKey = QStringLiteral("CustomTabMode");
    const QString folder = m_locations.folders.languageDirectory();
    qint64 count = 0;
    qint64 agreedWidth = 0;
    bool agreedSoft = false;
    QList<std::pair<QVariantMap, QString>> writes;
    for (const QString& name : MigrationFiles::entries(folder)) {
        if (QFileInfo(name).suffix() != LanguageExtension)
            continue;
        const QString path = folder + QLatin1Char('/') + name + QLatin1Char('/') + LanguagePlist;
        std::optional<QVariantMap> language = MigrationFiles::readDictionary(path);
        if (!language || language->contains(customKey))
            continue;
        const qint64 width = language->value(QStringLiteral("TabWidth")).toLongLong();
        const bool soft = language->value(QStringLiteral("SoftTabs")).toBool();
        // Hard tabs of width 4 have no say in the agreement and get no mark.
        if (width == 4 && !soft)
            continue;
        if (count == 0) {
            agreedWidth = width;
            agreedSoft = soft;
            count = 1;
        } else if (count > 0) {
            // Widths 2, 2 and 2, all soft, count to 3. With 2 soft and then 8 soft the count
            // becomes -1 and stays there, since neither branch takes a negative count.
            count = (width == agreedWidth && soft == agreedSoft) ? count + 1 : -1;
        }
        // This changes only the copy in memory. The files are written at the end, and only if no
        // common default was found.
        language->insert(customKey, true);
        writes.append({ *language, path });
    }
    // A width of 0 (languages that stored none) is no width for the defaults: those languages keep their
    // own mode instead.
    if (count >= 2 && agreedWidth >= 1) {
        m_defaults.setInteger(agreedWidth, QStringLiteral("DefaultTabModeWidth"));
        m_defaults.setBool(agreedSoft, QStringLiteral("DefaultTabModeSoftTabs"));
        return;
    }
    for (const auto& [language, path] : writes)
        MigrationFiles::writeDictionary(language, path);
}

} // namespace qv

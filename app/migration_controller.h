#pragma once

#include "app/migration.h"
#include "languages/language_folders.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace qv {

class UserDefaults;

// Brings the support folder and the user defaults written by an older build up to the running build, and
// tells whether this launch is the very first one. migrate() does its work once per controller; the
// program has one controller, so the launch sequence and the language store may both call it.
//
// The steps run when the build stored under "BundleVersion" is older than the running one; the running
// build is stored once they have run. Each step runs under its own guard: one that throws is logged and
// reported, the others still run, and the failed one is tried once more at the next launch. Progress is
// recorded under "MigrationSteps" (the attempts before the steps start, the finished steps after them),
// so a launch that ends half-way is resumed, and no step is tried more than twice. Settings that were
// reset because their file could not be read are no older data: nothing runs, and the running build is
// stored.
//
// Main thread only.
class MigrationController : public Migration {
public:
    struct Locations {
        LanguageFolders folders; // the support folder and the shipped resources
        QString themeDirectory;
        QString bundledThemeDirectory;

        QString completionDirectory() const { return folders.supportFolder + QStringLiteral("/Completion"); }
        QString bundledCompletionDirectory() const
        {
            return folders.sharedSupportFolder + QStringLiteral("/Completion");
        }
        // The shipped template of a language: Language.plist and Scripts/compile.sh.
        QString templateLanguageDirectory() const
        {
            return folders.sharedSupportFolder + QStringLiteral("/Default.qvLanguage");
        }
    };
    // Build number → language uuid → Language.plist keys whose shipped change replaces a customised
    // language when a launch crosses that build.
    using ForcedUpdates = QMap<qint64, QMap<QString, QStringList>>;

    MigrationController(UserDefaults& defaults, Locations locations, qint64 currentBuild);

    // The program's folders (nothing is created) and build number.
    static Locations standardLocations();
    static qint64 bundleBuild();
    static ForcedUpdates forcedUpdateTable();
    // MD5 digests (lower-case hexadecimal) of theme files exactly as earlier builds shipped them.
    static const QStringList& shippedThemeDigests();

    void migrate() override;
    bool firstLaunch() const override { return m_firstLaunch; }

    qint64 previousBuild() const { return m_previousBuild; }
    qint64 currentBuild() const { return m_currentBuild; }
    const Locations& locations() const { return m_locations; }
    UserDefaults& defaults() const { return m_defaults; }

    // The steps, called by migrate() with the builds set; tests call them after setBuilds().
    void setBuilds(qint64 previous, qint64 current);
    virtual void migrateFromQuorvel1();
    virtual void migrateThemes();
    virtual void migrateTabMode();
    virtual void migrateLanguagesWithForcedUpdateDictionary(const ForcedUpdates& table);
    virtual void migrateDebuggers();
    virtual void migrateCompletionScripts();
    virtual void migrateGlobalDocs();
    virtual void migrateDefaults();

private:
    struct Step;
    void runSteps();
    bool runGuarded(const QString& method, const std::function<void()>& step);

    UserDefaults& m_defaults;
    Locations m_locations;
    qint64 m_previousBuild = 0;
    qint64 m_currentBuild = 0;
    bool m_migrated = false;
    bool m_firstLaunch = false;
};

} // namespace qv

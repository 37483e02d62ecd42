/*
 * Times one migrate() call over 200 generated languages, once with nothing changed and once with
 * every language changed. Three trees are written before the loop: the new shipped languages under
 * shared, and under before the user's languages with the defaults they came from. Each pass
 * rebuilds support from before and resets the stored version with the clock paused, so that no
 * pass starts from folders already migrated.
 */
#include "app/migration_controller.h"
#include "bench/bench_application.h"
#include "platform/file_operations.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

using namespace qv;

constexpr int LanguageCount = 200;

void writeFile(const QString& path, const QByteArray& bytes)
{
    // Drops the last path component, so ".../Docs/Ref/index.html" makes ".../Docs/Ref"; QFile
    // creates the file but not its folders.
    QDir().mkpath(path.section(QLatin1Char('/'), 0, -2));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
}

// 200 languages as a build ships them: Language.plist, a compile script and a documentation page.
void writeLanguages(const QString& folder, const QString& runCommand, const QByteArray& script)
{
    for (int i = 0; i < LanguageCount; ++i) {
        const QString path = folder + QStringLiteral("/Language %1.qvLanguage").arg(i);
        // The uuid ends in the index padded to twelve digits, 7 giving 000000000007. Name and uuid
        // depend on the index alone, so language 7 is the same language in every tree.
        QVariantMap plist { { "Name", QStringLiteral("Language %1").arg(i) },
            { "uuid", QStringLiteral("5A1E0000-0000-4000-8000-%1").arg(i, 12, 10, QLatin1Char('0')) },
            { "RunCommand", runCommand }, { "Grammar", QStringLiteral("source.l%1").arg(i) },
            { "FileExtensions", QStringList { QStringLiteral("l%1").arg(i) } }, { "TabWidth", 4 },
            { "SoftTabs", false }, { "CustomTabMode", false }, { "Enabled", true }, { "CompilerScript", false },
            { "Templates", QVariantList { QVariantMap { { "Name", "File" }, { "Template", "<##>" } } } } };
        QDir().mkpath(path);
        (void)PropertyList::writeFile(plist, path + QStringLiteral("/Language.plist"));
        writeFile(path + QStringLiteral("/Scripts/compile.sh"), script);
        writeFile(path + QStringLiteral("/Docs/Ref/index.html"), "<html>reference</html>");
    }
}

// The launch's whole migration after an update, with every language left as shipped (`changed` false)
// or with a new run command and compile script in every shipped language, all of which the user kept.
void migrateAfterUpdate(benchmark::State& state, bool changed)
{
    bench::ensureApplication();
    QTemporaryDir root;
    const QString support = root.filePath(QStringLiteral("support"));
    const QString shared = root.filePath(QStringLiteral("shared"));
    const QString before = root.filePath(QStringLiteral("before"));
    // Only the shared tree depends on `changed`; both trees under before keep "run $file" and
    // "v1".
    writeLanguages(shared + QStringLiteral("/Languages"),
        changed ? QStringLiteral("run2 $file") : QStringLiteral("run $file"), changed ? "v2" : "v1");
    writeLanguages(before + QStringLiteral("/Languages"), QStringLiteral("run $file"), "v1");
    // Same contents as the Languages folder above, so the user's copies show no edits of their
    // own.
    writeLanguages(before + QStringLiteral("/.DefaultLanguages"), QStringLiteral("run $file"), "v1");
    const MigrationController::Locations locations { LanguageFolders { support, shared },
        support + QStringLiteral("/Themes"), shared + QStringLiteral("/Themes") };

    for (auto _ : state) {
        state.PauseTiming();
        (void)removeItem(support);
        (void)copyItem(before, support);
        UserDefaults defaults(root.filePath(QStringLiteral("UserDefaults.plist")));
        // Put back on every pass, as the defaults file lies outside support and outlasts it; 69000
        // is below the 70000 given to the controller.
        defaults.setInteger(69000, QStringLiteral("BundleVersion"));
        (void)defaults.synchronize();
        MigrationController migration(defaults, locations, 70000);
        state.ResumeTiming();
        migration.migrate();
    }
}

void BM_MigrationWith200UnchangedLanguages(benchmark::State& state)
{
    migrateAfterUpdate(state, false);
}
// The count is fixed because the library would otherwise choose it from the timed part alone,
// leaving out the paused copying.
BENCHMARK(BM_MigrationWith200UnchangedLanguages)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_MigrationWith200MergedLanguages(benchmark::State& state)
{
    migrateAfterUpdate(state, true);
}
BENCHMARK(BM_MigrationWith200MergedLanguages)->Unit(benchmark::kMillisecond)->Iterations(10);

} // namespace

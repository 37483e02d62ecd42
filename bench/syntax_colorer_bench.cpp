/*
 * Times how syntax scopes are turned into runs of text attributes under a colour theme. The
 * fixture writes a theme file into a temporary folder, selects it through the defaults, and builds
 * the colour controller on both; it then fills a scope collection from a fixed seed. All of that
 * happens before the timed loop, which colours the full length into a new run array each round.
 */
#include "bench/bench_application.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "preferences/syntax_colorer.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scopes.h"

#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <random>

namespace {

using namespace qv;

// A theme of 60 items over 12 scope names, and a text of `length` characters: one source scope with
// short nested scopes of those names, from a fixed seed.
struct Fixture {
    // Declared first and so destroyed last: the defaults and the controller below hold paths
    // inside it.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    // Built from *defaults, so it must stay below that member to be destroyed before it.
    std::unique_ptr<ColorController> colors;
    Scopes scopes;

    explicit Fixture(Index length)
    {
        bench::ensureApplication();
        static const char* const names[] = { "comment", "string.quoted", "constant.numeric", "keyword.control",
            "storage.type", "entity.name.function", "variable.parameter", "support.function", "punctuation",
            "meta.brace", "constant.language", "variable.other" };
        // The first item has settings but no scope, which in this theme format gives the colours
        // for text that no other item matches.
        QVariantList items { QVariantMap { { "settings", QVariantMap { { "foreground", "#DDDDDD" } } } } };
        for (int i = 0; i < 60; ++i) {
            // The first 12 items take the plain names, later ones a suffix: item 0 is "comment",
            // item 12 "comment.x12". The selectors stay distinct, while the scopes below use the
            // plain names.
            const QString scope
                = QString::fromLatin1(names[i % 12]) + (i >= 12 ? QStringLiteral(".x%1").arg(i) : QString());
            // Each item gets its own six-digit colour: item 1 is #101003, item 59 #13b0b1. Every
            // fifth item is bold.
            items.append(QVariantMap { { "name", scope }, { "scope", scope },
                { "settings",
                    QVariantMap { { "foreground", QStringLiteral("#%1").arg(0x100000 + i * 4099, 6, 16, QChar(u'0')) },
                        { "fontStyle", i % 5 == 0 ? "bold" : "" } } } });
        }
        QDir().mkpath(dir.filePath("Themes"));
        [[maybe_unused]] const auto written = PropertyList::writeFile(
            QVariantMap { { "name", "T" }, { "uuid", "U" }, { "settings", items } }, dir.filePath("Themes/T.tmTheme"));
        defaults = std::make_unique<UserDefaults>(dir.filePath("defaults.plist"));
        // "T" is the name written inside the theme file above.
        defaults->registerDefaults({ { "ColorTheme", "T" }, { "UseSeparateColorThemes", false } });
        colors = std::make_unique<ColorController>(*defaults,
            ColorController::Locations { dir.filePath("Themes"), dir.filePath("shipped"), QString(), QString() });

        std::mt19937 random(25);
        const ScopeName* source = ScopeName::scopeNameWithString(QStringLiteral("source.c"));
        scopes.beginEditing();
        scopes.addScope(Scope::scopeWithName(source, Range { 0, length }, {}));
        // Starts lie 3 to 10 apart and lengths are 1 to 6, so neighbours can overlap. The last
        // start is at most length - 9, so a scope ends by length - 3, inside the source scope.
        for (Index at = 0; at + 8 < length; at += 3 + Index(random() % 8)) {
            const ScopeName* name = ScopeName::scopeNameWithString(QString::fromLatin1(names[random() % 12]));
            scopes.addScope(Scope::scopeWithName(name, Range { at, 1 + Index(random() % 6) }, { source }));
        }
        scopes.endEditing();
    }
};

// The editor's form: a key's attribute runs over a displayed stretch.
void BM_ColorRunArray(benchmark::State& state)
{
    const Index length = state.range(0);
    Fixture fixture(length);
    for (auto _ : state) {
        // New in each round, so that runs are added to an empty array and the rounds do equal
        // work.
        AttributesRunArray runs;
        SyntaxColorer::addAttributesToRunArray(
            runs, Range { 0, length }, &fixture.scopes, Range { 0, length }, false, *fixture.colors);
        benchmark::DoNotOptimize(runs.runCount());
    }
    // Counts characters, which makes the rates for 200 and 5000 comparable.
    state.SetItemsProcessed(state.iterations() * length);
}
BENCHMARK(BM_ColorRunArray)->Arg(200)->Arg(5000)->Unit(benchmark::kMicrosecond);

} // namespace

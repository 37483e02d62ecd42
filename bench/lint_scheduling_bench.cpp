#include "bench/bench_application.h"
#include "diagnostics/lint_controller.h"
#include "editor/view/editor.h"
#include "platform/notification_center.h"
#include "platform/user_defaults.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

using namespace qv;

namespace {

constexpr int Documents = 20;
constexpr int LintInfosPerDocument = 5;
constexpr int BenchLinterType = 990;

// A document that answers at once from fields, so that only the scheduler is timed.
class BenchDocument : public LintableDocument {
public:
    BenchDocument(QString identifier, LanguageRef language)
        : m_identifier(std::move(identifier))
        , m_language(std::move(language))
    {
    }
    QString lintIdentifier() override { return m_identifier; }
    Editor* editor() override { return nullptr; }
    bool isActiveForLinting() override { return true; }
    Document* document() override { return nullptr; }
    QString stringForLinting() override { return {}; }
    QString ignoredDiagnostics() override { return {}; }
    void setIgnoredDiagnostics(const QString&) override { }
    QStringList disabledDiagnosticsUUIDs() override { return {}; }
    void setDisabledDiagnosticsUUIDs(const QStringList&) override { }
    LanguageRef currentLanguage() override { return m_language; }
    QString filePath() override { return {}; }
    QString compilerFlags() override { return {}; }
    const void* notificationSender() override { return this; }

private:
    QString m_identifier;
    LanguageRef m_language;
};

// A linter that is still working when the next key comes.
class SlowLinter : public Linter {
public:
    void lintDocument(LintableDocument&, CompletionHandler completion) override { m_completion = std::move(completion); }

private:
    CompletionHandler m_completion;
};

// Twenty open documents of a language with five lint infos, all queued once, and the controller that
// serves them with typing on and a long delay (the timer never fires while timing).
struct Setup {
    Setup()
        : defaults(dir.filePath(QStringLiteral("defaults.plist")))
    {
        defaults.setBool(true, LintController::WhileTypingKey);
        defaults.setDouble(60, LintController::DelayKey);
        controller.setUserDefaults(&defaults);
        controller.setReopeningWindowsProvider([] { return false; });
        controller.registerBuiltinLinter(BenchLinterType,
            BuiltinLinter { QStringLiteral("Bench"), [] { return std::make_shared<SlowLinter>(); }, true });
        QVariantList infos;
        for (int i = 0; i < LintInfosPerDocument; ++i)
            infos.append(QVariantMap { { QStringLiteral("uuid"), QStringLiteral("L%1").arg(i) },
                { QStringLiteral("Type"), BenchLinterType }, { QStringLiteral("UpdateMode"), 3 } });
        const auto language = std::make_shared<LanguageDefinition>(QVariantMap {
            { QStringLiteral("uuid"), QStringLiteral("LANG") }, { QStringLiteral("Diagnostics"), infos } });
        for (int i = 0; i < Documents; ++i)
            documents.push_back(std::make_unique<BenchDocument>(QStringLiteral("doc-%1").arg(i), language));
        controller.setLintableResolver([this](const void* sender) -> LintableDocument* {
            for (const auto& document : documents)
                if (document.get() == sender)
                    return document.get();
            return nullptr;
        });
        for (const auto& document : documents)
            keystroke(document.get());
    }

    // What the editor posts for one typed character: the text change, then the selection change.
    static void keystroke(BenchDocument* document)
    {
        NotificationCenter& center = NotificationCenter::defaultCenter();
        center.post(EditorDidChangeTextNotification, document);
        center.post(EditorDidChangeSelectionNotification, document);
    }

    QTemporaryDir dir;
    UserDefaults defaults;
    LintController controller;
    std::vector<std::unique_ptr<BenchDocument>> documents;
};

// Typing on: each key queues the document again, drops its waiting results, withdraws its (no longer
// running) linters and restarts the typing timer.
void BM_LintScheduler_Keystroke(benchmark::State& state)
{
    Setup setup;
    BenchDocument* typed = setup.documents.at(7).get();
    for (auto _ : state)
        Setup::keystroke(typed);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LintScheduler_Keystroke);

// The first key after a pass: the typed document's five linters are still running and are withdrawn,
// their lint infos deferred to the next pass.
void BM_LintScheduler_KeystrokeWithdrawingRunningLinters(benchmark::State& state)
{
    Setup setup;
    BenchDocument* typed = setup.documents.at(7).get();
    for (auto _ : state) {
        state.PauseTiming();
        setup.controller.lintDocument(typed);
        state.ResumeTiming();
        Setup::keystroke(typed);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LintScheduler_KeystrokeWithdrawingRunningLinters);

// Baseline: the same two notifications posted with no lint controller observing them.
void BM_LintScheduler_Baseline_PostsAlone(benchmark::State& state)
{
    BenchDocument document(QStringLiteral("alone"), nullptr);
    for (auto _ : state)
        Setup::keystroke(&document);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LintScheduler_Baseline_PostsAlone);

} // namespace

/*
 * Two adapters through which the run code reaches a document: one serves its runner, the other its
 * console. The runner's side answers what to save, compile and run, and takes progress, output and
 * results back. The console's side gives access to layout, grammar, names, text and running. Both
 * keep a plain reference, so neither may be used after its document is gone.
 */
#pragma once

#include "run/console_links.h"
#include "run/runner_delegate.h"

namespace qv {
// A declaration is enough here, since the adapters hold only a reference.
class Document;
}

namespace qv::detail {

// The document as its runner's delegate.
class DocumentRunnerDelegate : public RunnerDelegate {
public:
    explicit DocumentRunnerDelegate(Document& document)
        : m_document(document)
    {
    }

    // The path comes through the completion and not as a return value, so a caller must not count
    // on it when this call returns.
    void saveForRunner(Runner& runner, bool stealth, std::function<void(const QString& path)> completion) override;
    std::optional<RunnerLanguage> languageForRunner(Runner& runner) override;
    bool shouldUseCompilerScriptForRunner(Runner& runner) override;
    QString compilerFlagsForRunner(Runner& runner) override;
    QString runCommandForRunner(Runner& runner) override;
    QString argumentsForRunner(Runner& runner) override;
    // The optional keeps having no input string apart from having an empty one.
    std::optional<QString> inputStringForRunner(Runner& runner) override;
    void runnerWillExecuteRunCommand(Runner& runner) override;
    // Columns and rows are passed by reference, so the document can change them before the runner
    // uses them; the environment below works the same way.
    void runnerWillUseTerminalSize(Runner& runner, int& columns, int& rows) override;
    void runnerWillUseEnvironment(Runner& runner, Process::Environment& environment) override;
    void runnerDidFinishRunning(Runner& runner, int status, const QString& consoleText) override;
    bool wantsConsoleOutput() const override;
    void runnerDidProduceConsoleOutput(Runner& runner, const std::shared_ptr<ConsoleInfo>& info) override;
    bool isDocument() const override { return true; }
    bool hasBreakpoints() override;
    void clearBreakpoints() override;
    void showRunProgress(const QString& text) override;
    void displayStatistics(const std::optional<RunStatisticsSample>& sample) override;
    void displayRunTime(double cpuSeconds, std::uint64_t maxMemory) override;
    bool isStopEnabled() override;
    Runner* mirroredConsoleRunner() override;

private:
    // Not owned. The document's destructor takes the delegate away from the runner before the
    // document's members go.
    Document& m_document;
};

// The document as its console's owner.
class DocumentConsoleLink : public ConsoleDocument {
public:
    explicit DocumentConsoleLink(Document& document)
        : m_document(document)
    {
    }

    int consolePosition() const override;
    bool isConsoleTypeSwitchable() const override;
    bool liveConsole() const override;
    void setLiveConsole(bool on) override;
    QVariant languageSetting(const QString& key) const override;
    void updateSplitViewAutosaveName() override;
    void setConsolePosition(int position) override;
    QString grammar() const override;
    void setGrammar(const QString& grammarName) override;
    void toggleConsole() override;
    QString identifier() const override;
    QString filePath() const override;
    QString fullDisplayName() const override;
    QString editorText() const override;
    QString savedPathStealth(bool stealth) override;
    void run() override;
    QList<ConsoleOpenDocument> openDocuments() const override;
    // Nothing is a different answer from an empty text, which an open document may well have.
    std::optional<QString> textOfOpenDocument(const QString& identifier) const override;
    bool isReopeningWindows() const override;

private:
    Document& m_document;
};

} // namespace qv::detail

#pragma once

#include "diagnostics/lint_info.h"
#include "diagnostics/linter.h"
#include "run/runner.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

namespace qv {

class UserDefaults;

// The linter of a language's compile script (lint type 0) and of a lint command (type 1). It lints the
// document's file as a run would, except that unsaved changes are never saved for it: the tool reads a
// private copy of the text (QV_FILE; QV_ORIGINAL_FILE names the document's file, and the copy's path in
// the output becomes the file's), with the language's environment, and
// hands the output to the lint pass: the compile script runs through a runner of its own in compile-only
// mode, with the compile flags as arguments; a lint command runs without a shell. The command text is
// split into words by the shell-word rules, with "$QV_..." and "${QV_...}" taken from the lint
// environment (as parts of a word, never splitting it) and nothing else expanded. A command that needs
// a shell (pipes, redirections, ";", "&&", "$(...)", backquotes) runs under the user's shell only when
// it is the user's own text: a shipped linter's never does. With a parser script (output mode 2, one lint
// info) the command's output is read by the script, started without a shell, and its JSON answer is
// the result. A missing tool (status 127) becomes a configuration message offering to look for it; a
// command that cannot start for another reason (its folder is gone) says why and leaves the linter as it
// was. The output is read as it arrives up to a cap and the rest dropped unread (a notice says how many
// lines); a tool still running after the time limit is stopped with its children.
class RunnerLinter : public QObject, public Linter, public RunnerDelegate {
public:
    // What the linter asks of the program; each has a default that uses the shared services.
    struct Services {
        // The shipped language's lint infos ("Diagnostics"); empty for a language that was not shipped.
        std::function<QVariantList(const LanguageRef&)> shippedLintInfos;
        // Changes a key of the language's lint info (to switch a missing tool's linter to manual).
        std::function<void(const QString& key, const QVariant& value, const QString& lintUUID, const LanguageRef&)>
            setLintInfoKey;
        // The output parser script of the lint info; empty for none.
        std::function<QString(const LanguageRef&, const QString& lintUUID)> parserScript;
        std::function<void(const QUrl&)> openUrl;
        std::function<void(const QString& languageUUID, const QString& lintUUID)> showPreferences;
        UserDefaults* defaults = nullptr;
        // How long a lint command or its parser script may run before it is stopped.
        int timeLimitMs = 10000;
    };
    static Services defaultServices();

    static inline const QString InstallationInfoKey = QStringLiteral("DiagnosticsInstallationInfo");

    // `compileFlags`: the flags of a compile-script lint (the lint controller's for the lint info).
    explicit RunnerLinter(const LintInfo& info, QString compileFlags = {}, Services services = defaultServices());
    ~RunnerLinter() override;

    // Linter
    void lintDocument(LintableDocument& document, CompletionHandler completion) override;
    void cancelLint() override;
    bool isRunnerLinter() const override { return true; }
    QVariantList extraRecords() const override { return m_notices; }
    void setIsExplicitLint(bool explicitLint) override { m_isExplicitLint = explicitLint; }
    bool isExplicitLint() const { return m_isExplicitLint; }
    QString filePath() const override;
    const void* runner() const override { return &m_runner; }
    Runner& ownRunner() { return m_runner; }

    // RunnerDelegate
    void saveForRunner(Runner& runner, bool stealth, std::function<void(const QString& path)> completion) override;
    std::optional<RunnerLanguage> languageForRunner(Runner& runner) override;
    bool shouldUseCompilerScriptForRunner(Runner& runner) override;
    QString compilerFlagsForRunner(Runner& runner) override;
    QString runCommandForRunner(Runner& runner) override;
    // The parser script's command line (one lint info of output mode 2, not a compile-script lint).
    std::optional<QString> pipeCommandForRunner(Runner& runner) override;
    void runnerWillUseEnvironment(Runner& runner, Process::Environment& environment) override;
    void runnerDidFinishRunning(Runner& runner, int status, const QString& consoleText) override;

    // The words of a lint command: `$QV_NAME` and `${QV_NAME}` outside single quotes take their value
    // from the environment (a missing one is empty) as literal text of the word they stand in.
    static QStringList commandArguments(const QString& command, const Process::Environment& environment);
    // Whether the command uses what only a shell gives: pipes, redirections, ";", "&", "$(" or backquotes
    // outside quotes (inside double quotes: "$(" and backquotes).
    static bool commandNeedsShell(const QString& command);

    // What a finished run gives the lint pass (also for tests): the output, or the parser script's records,
    // or the missing-tool message. `input` is the piped output read by the parser script.
    void finishWithStatus(int status, const QString& output, const std::optional<QString>& input);

    // How many characters of a tool's output are read: what the text parsers search, more for XML and
    // parser scripts, which need whole documents.
    static qsizetype outputLimit(int outputMode);

private:
    LintInfo info() const;
    LintableDocument* document() const { return m_document.data(); }
    void startCommand(const QString& path);
    // A process of this linter (the one cancelLint() ends) with the environment.
    QProcess* newProcess(const Process::Environment& environment);
    // Ends the running tool or parser script with its children; its answer is no longer wanted.
    void stopProcess();
    void parseWithScript(const QString& input);
    void toolMissing(const QString& input);
    void failedToStart(const QString& reason);
    // Reads what the process has written: kept up to the cap, counted and dropped past it.
    void readOutput(QProcess* process);
    void startTimeLimit();
    void timeLimitPassed();
    void complete(const QVariant& output);
    void removeCopy();

    Services m_services;
    Runner m_runner;
    QPointer<LintableDocument> m_document;
    CompletionHandler m_completion;
    QString m_compileFlags;
    bool m_isExplicitLint = false;
    QString m_filePath;
    QPointer<QProcess> m_process;
    // The private copy of a document's unsaved text that the tool reads instead of its file.
    struct Copy {
        QString path;
        QString original;
    } m_copy;
    LintInfo m_firstInfo;
    QString m_output;
    std::optional<QStringDecoder> m_decoder;
    qsizetype m_outputLimit = 0;
    qsizetype m_droppedLines = 0;
    bool m_outputCut = false;
    QVariantList m_notices;
    QTimer* m_timeLimit = nullptr;
};

} // namespace qv

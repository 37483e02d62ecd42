#pragma once

#include "completion/modules/completion_module.h"

#include "foundation/shell_task.h"

#include <QByteArray>
#include <QJsonArray>
#include <QString>

#include <mutex>
#include <optional>

namespace qv {

// Completion scripts: a language names a user-editable program in the completion scripts folder
// ("completionScript" of its grammar support); it gets the document and the caret and prints its candidates
// as a JSON array of objects keyed by the candidate's field names. The Python and Go modules run their tools
// through the same request.
//
// The request: arguments script path, file path, 1-based line, 1-based column (in characters) and the line's
// text before the caret; the whole text on standard input (UTF-8); the language's run environment with PWD
// at the file's folder; 60 seconds, the child killed at the limit or when the completion is cancelled. A
// document without a folder is written under its name to a private folder in QV_TMPDIR (mode 0600) for the
// request and removed afterwards.
class ScriptCompletionModule : public CompletionModule {
public:
    static constexpr double TimeoutSeconds = 60;
    // Tests: a shorter limit (0 puts the 60 seconds back).
    static void setTimeoutSeconds(double seconds);
    // The limit in use.
    static double timeoutSeconds();
    static inline const QString EntryScope = QStringLiteral("- string - comment");

    // The "Completion" folder of the support folder, filled from the shipped one when missing. Any thread.
    static QString completionScriptsDirectory();
    // Tests: the folder in use (empty: the support folder's).
    static void setCompletionScriptsDirectory(const QString& path);

    // The script's file name; a name that is not one path component is refused (no script).
    void setScript(const QString& script) override;
    QString script() const;
    // The script's path inside the folder; empty when there is no usable script.
    QString scriptPath() const;

    std::optional<QVariantMap> contextForCompletion(QObject* document) override;
    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;

    // The interpreter for a script: an absolute "#!" program, else the one for its extension; empty for none.
    static QString interpreterForScript(const QString& path, const QString& firstLine);

    // What the modules read of the document's context: its language's run environment and run command.
    struct DocumentSettings {
        ShellTask::Environment environment;
        QString runCommand;
    };
    static DocumentSettings documentSettings(CompletionContext& context);
    // The context entries of a document (main thread): its language and run command.
    static QVariantMap documentContext(QObject* document);

    // A document's text as a file the tools can read: the path itself, or for a document without a folder a
    // private copy that lives as long as this object.
    class DocumentFile {
    public:
        DocumentFile(const QString& filePath, const QByteArray& text);
        ~DocumentFile();
        DocumentFile(const DocumentFile&) = delete;
        DocumentFile& operator=(const DocumentFile&) = delete;
        const QString& path() const { return m_path; }

    private:
        QString m_path;
        QString m_folder; // the private folder made for a copy
    };

    // Runs a completion script (or a tool with the same protocol) and reads its JSON answer; nullopt when it
    // failed, timed out or printed something that is not a JSON array of objects. `failure` receives the
    // cause of a failure as the panel names it after the interpreter ("crashed (exit status 1): ...").
    static std::optional<CompletionList> runScript(const QString& interpreter, const QString& scriptPath,
        Range range, const ScopesProtocol& scopes, const QString& filePath, ShellTask::Environment environment,
        QString* failure = nullptr);
    // The cause of a failed run of a completion tool, in the panel's words; empty when it did not fail (or
    // was stopped). `answered` tells whether it printed an answer that could be read.
    static QString failureOfRun(const ShellTaskResult& result, bool answered, double timeoutSeconds);
    // The candidates of a script's answer; nullopt when it is not a JSON array of objects.
    static std::optional<CompletionList> candidatesFromAnswer(const QByteArray& answer);
    // The candidates of a JSON array of objects; nullopt when an element is not an object.
    static std::optional<CompletionList> candidatesFromArray(const QJsonArray& array);

private:
    mutable std::mutex m_lock;
    QString m_script;
};

} // namespace qv

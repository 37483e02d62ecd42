#pragma once

#include "completion/modules/completion_module.h"

#include <QDateTime>
#include <QMutex>

namespace qv {

// JavaScript, also inside HTML: candidates from a tern server run under node, one server per JavaScript
// grammar (and per project folder holding a ".tern-project"), started on demand. A server listens on a port
// the system picks; the module reads it from the server's own "Listening on port N" line and connects only
// to that port of 127.0.0.1, only while that child runs. Function signatures become placeholder templates.
class TernCompletionModule : public CompletionModule {
public:
    static inline const QString MissingNodeIdentifier = QStringLiteral("tern 127");
    // A start that fails, or a server that ends within this time of its start, is not tried again for
    // RestartDelaySeconds.
    static constexpr int EarlyExitSeconds = 3;
    static constexpr int RestartDelaySeconds = 30;

    bool providesDynamicCompletions() const override { return true; }
    std::optional<CompletionEntryList> dynamicCompletions(Range range, const ScopesProtocol& scopes,
        const QString& filePath, const std::optional<QString>& target, CompletionContext& context) override;
    std::optional<CompletionError> completionError() override;
    std::optional<QString> expandTemplate(const QString& text, Range* replacementRange, const QString& string) override;
    // What the error's action does after opening the download page: the next request may start a server.
    void clearCompletionError();

    // The project file written for a grammar's server when the document lies in no tern project.
    static QString projectFileForGrammarName(const QString& grammar);
    // The folder holding the nearest ".tern-project" above the file, or empty.
    static QString projectFolderForFile(const QString& filePath);
    // Whether the project's file names only plugins that tern ships in `pluginFolder` and that no file of the
    // project stands in for: tern loads a plugin as code, first from the project's own folder, so a cloned
    // project could otherwise run its code as soon as one of its files is edited.
    static bool projectFileLoadsOnlyShippedPlugins(const QString& projectFolder, const QString& pluginFolder);
    // The tern start script: "tern/node_modules/tern/bin/tern" in the user's Completion folder, else in the
    // shipped one; empty when neither has it.
    static QString ternScript();

    // What gathering sends for the text and caret: the JavaScript parts in document order, a line feed
    // after each part that does not touch the caret, and the caret as a count of code points.
    struct Request {
        QString text;
        qint64 end = 0;
    };
    static Request gatherJavaScript(const ScopesProtocol& scopes, Index location);
    // The request body for one file.
    static QByteArray requestBody(const QString& filePath, const Request& request);
    // The candidates of a server's answer; nullopt when it holds no "completions".
    static std::optional<CompletionList> completionsFromAnswer(const QByteArray& answer);
    // "fn(a: number, b?: string) -> bool" -> insertion "(<#number a [, string b ]#>)", type "bool"; false
    // when the parameter group is not balanced.
    static bool functionSignature(const QString& type, QString* insertion, std::optional<QString>* returnType);

    // Ends every server this process started (the application's last step; tests call it directly).
    static void stopServers();
    // The process id of the server running for the grammar and folder, or 0 (for tests).
    static qint64 serverProcessId(const QString& grammar, const QString& projectFolder = {});
    // The port that server listens on, or 0 (for tests and measurements).
    static quint16 serverPort(const QString& grammar, const QString& projectFolder = {});

private:
    void setMissingNodeError();

    QMutex m_errorLock;
    std::optional<CompletionError> m_error;
    QDateTime m_errorDate;
};

} // namespace qv

#pragma once

#include "diagnostics/clang/clang_helper_protocol.h"
#include "diagnostics/linter.h"
#include "syntax/tokenizers/clang_code_completion.h"

#include <QString>
#include <QVariantMap>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

#include <sys/types.h>

namespace qv {

class BackgroundThread;

// libclang's work for the program (the Clang linter and C-family completion), done in a process of its own:
// quorvel-clang in lib/quorvel beside the program's bin folder, in the build tree as installed, never
// looked up on the PATH. The library and the LLVM under it would cost the program some 70 MB once a parse has
// touched them, and a crash in them now ends only the helper.
//
// The helper starts on the first request and keeps one translation unit per document. It ends with the
// program: its input closing ends it, and the kernel ends it when the program dies. A helper that crashes
// or passes a request's time limit (then it is killed) fails the requests it holds with the cause, and the
// next request starts a new one.
//
// Any thread; a call blocks the calling thread, and ends early when the calling BackgroundThread is
// cancelled.
class ClangHelper {
public:
    // The program's helper, at programPath().
    static ClangHelper& shared();
    static QString programPath();

    explicit ClangHelper(QString program);
    ~ClangHelper();
    ClangHelper(const ClangHelper&) = delete;
    ClangHelper& operator=(const ClangHelper&) = delete;

    // Sends the request (its "id" is set here) with its attachments (a document's text, let go once written)
    // and waits for the answer. Nothing when the calling thread was cancelled, or when the helper failed:
    // then `failure` says why ("crashed (signal 11)", "timed out (no answer in 60 s)", "could not start: …").
    std::optional<QVariantMap> call(QVariantMap request, std::chrono::milliseconds limit, QString* failure,
        QList<ClangHelperProtocol::Attachment> attachments = {});
    // Sends a message that has no answer, to a running helper only.
    void post(const QVariantMap& message);
    // Ends the helper (its input closes); the next call starts another.
    void stop();
    // The running helper's process, 0 when none runs.
    pid_t processId() const;

    // The settings and the system compiler a request of the program carries for the helper's parse.
    static QVariantMap parseSettings();

    // ---- The program's two uses

    // C-family completion through the shared helper (a ClangCompleter).
    static std::optional<ClangCompletionAnswer> complete(const ClangCompletionRequest& request, QString* failure);
    // A C-family document closes: its unit goes.
    static void documentWillClose(const QString& documentPath);
    // Cancels the lint passes, waits for them and ends the helper; as the program's event loop ends.
    static void shutDown();

    static constexpr std::chrono::seconds LintTimeLimit { 120 };
    static constexpr std::chrono::seconds CompletionTimeLimit { 25 };

private:
    struct Instance;
    std::shared_ptr<Instance> running(QString* failure);

    const QString m_program;
    mutable std::mutex m_lock;
    std::shared_ptr<Instance> m_instance;
    quint64 m_nextId = 1;
};

// The Clang linter's pass of one document, through the helper: the records libclang's diagnostics give,
// or one line saying how the helper failed. Main thread.
class ClangHelperLinter : public Linter {
public:
    // `documentKey` names the document's unit in the helper (its path as the lint controller knows it).
    explicit ClangHelperLinter(QString documentKey);
    void lintDocument(LintableDocument& document, CompletionHandler completion) override;
    void cancelLint() override;

    // The record of a lint that the helper could not answer.
    static QVariantMap failureRecord(const QString& cause);

private:
    QString m_documentKey;
    std::weak_ptr<BackgroundThread> m_thread;
};

} // namespace qv

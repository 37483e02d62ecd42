// quorvel-clang PARENT_PID
//
// The program's libclang work in a process of its own (see diagnostics/clang/clang_helper.h): lints and
// code completions of C-family documents, asked and answered as ClangHelperProtocol messages on the
// standard input and output. Each request runs on a thread of its own; the units of one document are
// lent to one request at a time. The helper ends when its input ends or the program that started it dies.
#include "diagnostics/clang/clang_controller.h"
#include "diagnostics/clang/clang_helper_protocol.h"
#include "foundation/utf8_string.h"
#include "platform/background_thread.h"
#include "platform/user_defaults.h"
#include "syntax/tokenizers/clang_code_completion.h"
#include "syntax/tokenizers/clang_translation_units.h"

#include <QCoreApplication>
#include <QHash>

#include <cstdlib>
#include <memory>
#include <mutex>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace qv {
namespace {

namespace Protocol = ClangHelperProtocol;

int g_output = -1;
std::mutex g_outputLock;

void answer(QVariantMap message, const QVariant& id)
{
    message.insert(Protocol::IdKey, id);
    std::lock_guard guard(g_outputLock);
    if (!Protocol::writeMessage(g_output, message))
        _exit(0); // the program is gone
}

// The settings of the program's side, which requests carry (registered, never stored: this process
// writes no settings file).
UserDefaults& settings()
{
    static UserDefaults* defaults = new UserDefaults(QString());
    return *defaults;
}

std::mutex g_compilerLock;
QString g_compiler; // the program's discovery compiler, as the last request gave it

void applySettings(const QVariantMap& request)
{
    QVariantMap given = request.value(QStringLiteral("settings")).toMap();
    {
        std::lock_guard guard(g_compilerLock);
        g_compiler = given.take(QStringLiteral("compiler")).toString();
    }
    settings().registerDefaults(given);
}

std::shared_ptr<ClangController> configured(std::shared_ptr<ClangController> controller)
{
    controller->setUserDefaults(&settings());
    // Read under its lock and set outside it: the controller's lock is held through a whole parse of its
    // document, and the reader, which takes the compiler's lock for every request it reads, must not wait
    // for a parse (the program's requests and their cancels would queue behind it).
    QString compiler;
    {
        std::lock_guard guard(g_compilerLock);
        compiler = g_compiler;
    }
    controller->setDiscoveryCompiler(compiler);
    return controller;
}

// The units completion borrows: a document's own, or one for this request alone for a bare name, which
// names no document that could close.
class HelperUnits : public ClangTranslationUnits {
public:
    void translationUnitWithString(const UTF8String& text, const QString& grammarName, const QString& filePath,
        const QStringList& compileFlags, const Block& block) override
    {
        std::shared_ptr<ClangController> controller = filePath.contains(u'/')
            ? ClangController::clangControllerForDocumentFilePath(filePath)
            : std::make_shared<ClangController>();
        configured(std::move(controller))
            ->translationUnitWithString(text.toQString(), grammarName, filePath, compileFlags, block);
    }
};

void lint(const QVariantMap& request)
{
    // Lint work yields to completion and to the program's own threads.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
    const QString document = request.value(QStringLiteral("document")).toString();
    const std::shared_ptr<ClangController> controller
        = configured(ClangController::clangControllerForDocumentFilePath(document));
    const std::optional<QVariantList> records
        = controller->lintRecords(QString::fromUtf8(request.value(QStringLiteral("text")).toByteArray()),
            request.value(QStringLiteral("grammar")).toString(), request.value(QStringLiteral("path")).toString(),
            request.value(QStringLiteral("flags")).toStringList());
    // Answered also when cancelled: the program counts a request unanswered past its limit as a hang.
    if (isCurrentThreadCancelled()) {
        answer({}, request.value(Protocol::IdKey));
        return;
    }
    answer({ { QStringLiteral("parsed"), records.has_value() },
               { QStringLiteral("records"), records.value_or(QVariantList()) } },
        request.value(Protocol::IdKey));
}

void complete(const QVariantMap& request)
{
    // The received bytes are read in place, as they outlive the completion (checked, and repaired in a
    // copy only when ill-formed).
    const QByteArray text = request.value(QStringLiteral("text")).toByteArray();
    const ClangCompletionRequest completion { UTF8String::fromRawData(text.constData(), text.size()),
        request.value(QStringLiteral("grammar")).toString(), request.value(QStringLiteral("path")).toString(),
        request.value(QStringLiteral("flags")).toStringList(), Index(request.value(QStringLiteral("position")).toLongLong()) };
    const std::optional<ClangCompletionAnswer> found = clangCompletionInProcess(completion);
    QVariantMap message;
    if (found && !isCurrentThreadCancelled()) {
        message.insert(QStringLiteral("parsed"), found->parsed);
        message.insert(QStringLiteral("unitPath"), found->unitPath);
        message.insert(QStringLiteral("results"), Protocol::encodeResults(found->results));
    }
    answer(message, request.value(Protocol::IdKey));
}

int serve()
{
    QHash<qulonglong, std::shared_ptr<BackgroundThread>> running;
    while (const std::optional<QVariantMap> request = Protocol::readMessage(STDIN_FILENO)) {
        for (auto it = running.begin(); it != running.end();)
            it = it.value()->isFinished() ? running.erase(it) : std::next(it);
        const QString operation = request->value(Protocol::OperationKey).toString();
        const qulonglong id = request->value(Protocol::IdKey).toULongLong();
        if (operation == u"cancel") {
            if (const std::shared_ptr<BackgroundThread> thread = running.value(id))
                thread->cancel();
        } else if (operation == u"close") {
            ClangController::documentWillClose(request->value(QStringLiteral("path")).toString());
        } else if (operation == u"lint" || operation == u"complete") {
            applySettings(*request);
            const bool isLint = operation == u"lint";
            auto thread = std::make_shared<BackgroundThread>(isLint ? QStringLiteral("Clang Linter") : QStringLiteral("Clang Completion"));
            running.insert(id, thread);
            thread->start([request = *request, isLint] {
                if (isLint)
                    lint(request);
                else
                    complete(request);
            });
        }
    }
    // The program closed its end or is gone: parses still running are of no use to anyone, and libclang's
    // statics must not be torn down under them.
    _exit(0);
}

} // namespace
} // namespace qv

int main(int argc, char** argv)
{
    // Ends with the program that started it, also when that one is killed.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (argc < 2 || getppid() != pid_t(std::atoll(argv[1])))
        return 0;
    signal(SIGPIPE, SIG_IGN);
    // The answers keep the output to themselves: whatever else writes to it (the libraries) goes to the
    // standard error.
    qv::g_output = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    QCoreApplication application(argc, argv);
    qv::ClangTranslationUnits::setShared(std::make_shared<qv::HelperUnits>());
    return qv::serve();
}

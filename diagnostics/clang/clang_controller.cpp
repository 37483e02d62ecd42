/*
 * Keeps a parsed libclang translation unit in each controller and lends it, under a lock, to
 * callers such as the linter and the tokenizer. A request brings text, path, grammar and flags:
 * the same set reuses the unit, new text alone reparses it, and other changes replace it.
 * Controllers can be shared through a registry keyed by document path. Lint passes run on
 * background threads that hold their controller, and their records return through the
 * application's event queue. Flag discovery that fails is retried after growing delays, with
 * fallback flags in the meantime.
 */
#include "diagnostics/clang/clang_controller.h"

#include "diagnostics/clang/clang_compile_flags.h"
#include "diagnostics/clang/clang_diagnostics.h"
#include "editor/view/editor.h"
#include "foundation/crash_report.h"
#include "foundation/shell_words.h"
#include "foundation/string_paths.h"
#include "foundation/utf8_string.h"
#include "platform/background_thread.h"
#include "platform/log.h"
#include "platform/paths.h"
#include "platform/user_defaults.h"
#include "run/run_environment.h"
#include "syntax/tokenizers/libclang.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <utility>
#include <vector>

namespace qv {

namespace {

// Guards the registry and the controllers' m_parsedPath. A parse takes it while holding m_lock, so
// code that holds this lock must not wait for an m_lock, or the two could block each other.
QMutex registryLock;
QHash<QString, std::shared_ptr<ClangController>>& registry()
{
    static QHash<QString, std::shared_ptr<ClangController>> controllers;
    return controllers;
}

// Lint threads outlive the pass and the controller that started them: a newer pass drops an older one
// without waiting for its parse, and a closing document may drop its controller while the thread still
// holds it. Finished threads are let go when the next one starts. Main thread.
std::vector<std::shared_ptr<BackgroundThread>>& lintThreads()
{
    static std::vector<std::shared_ptr<BackgroundThread>> threads;
    return threads;
}

// Lint work yields to the editor's own threads (utility quality of service).
void lowerCurrentThreadPriority()
{
    // On Linux setpriority() given a thread id changes that thread alone, so the rest of the
    // program keeps its priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 10);
}

// "-qv-compdb" alone or followed by a character that is no word character.
bool isCompilationDatabaseFlag(const QString& flag)
{
    const QString& name = ClangController::CompilationDatabaseFlag;
    if (!flag.startsWith(name))
        return false;
    if (flag.size() == name.size())
        return true;
    // "-qv-compdb=build" passes, "-qv-compdbx" does not.
    const QChar next = flag.at(name.size());
    return !next.isLetterOrNumber() && next != u'_';
}

QString expandedFolder(const QString& folder)
{
    QString expanded = folder;
    // "~/p/" becomes "p" under the home folder, without the final slash; "~name/p" is not
    // expanded.
    if (expanded == u'~' || expanded.startsWith(QLatin1String("~/")))
        expanded = QDir::homePath() + expanded.mid(1);
    return expanded.isEmpty() ? expanded : QDir::cleanPath(expanded);
}

// Function bodies are skipped in the preamble's headers only. Without the limiting option the
// bodies of the main file would go unread, and the errors in them unreported.
constexpr unsigned ExtraParseOptions = CXTranslationUnit_CacheCompletionResults | CXTranslationUnit_SkipFunctionBodies
    | CXTranslationUnit_LimitSkipFunctionBodiesToPreamble
    // The tokenizer reads macro definitions and expansions, and colours what follows a missing header.
    | CXTranslationUnit_DetailedPreprocessingRecord | CXTranslationUnit_KeepGoing;

} // namespace

ClangController::ClangController(LibraryLoader loader)
    : m_loader(loader ? loader : &Libclang::get)
{
}

ClangController::~ClangController()
{
    // The unit is freed before the index it was made in. No lock is needed, as the last shared
    // owner is gone by now, and without a library neither was ever created.
    if (m_library) {
        if (m_tu)
            m_library->clang_disposeTranslationUnit(m_tu);
        if (m_index)
            m_library->clang_disposeIndex(m_index);
    }
}

// ---- The registry

std::shared_ptr<ClangController> ClangController::clangControllerForDocumentFilePath(const QString& path)
{
    QMutexLocker locker(&registryLock);
    // A new path gets an empty entry here that is filled before the lock is released, so two
    // threads asking for the same path receive the same controller.
    std::shared_ptr<ClangController>& controller = registry()[path];
    if (!controller)
        controller = std::make_shared<ClangController>();
    return controller;
}

void ClangController::shutDown()
{
    std::vector<std::shared_ptr<BackgroundThread>> threads = std::move(lintThreads());
    lintThreads().clear();
    // All are cancelled before the first is joined, so they can wind down side by side instead of
    // one after another.
    for (const std::shared_ptr<BackgroundThread>& thread : threads)
        thread->cancel();
    // Joined by their destructors.
    threads.clear();
    // The swapped-out controllers are released at the function's end, when the registry lock is
    // free again. One that is still held elsewhere lives on until its last holder lets go.
    QHash<QString, std::shared_ptr<ClangController>> controllers;
    {
        QMutexLocker locker(&registryLock);
        controllers.swap(registry());
    }
}

void ClangController::documentWillClose(const QString& documentPath)
{
    if (documentPath.isEmpty())
        return;
    QMutexLocker locker(&registryLock);
    const auto found = registry().constFind(documentPath);
    if (found == registry().cend())
        return;
    // The parsed path is read under the registry lock: a parse in progress holds the unit's lock for long.
    const bool matches = std::any_of(registry().cbegin(), registry().cend(),
        [&](const std::shared_ptr<ClangController>& controller) {
            return !controller->m_parsedPath.isEmpty() && isEqualToPath(documentPath, controller->m_parsedPath);
        });
    // This drops the registry's share only; a lint thread or tokenizer request that still holds
    // the controller keeps it and its unit alive.
    if (matches)
        registry().erase(found);
}

bool ClangController::isRegistered(const QString& path)
{
    QMutexLocker locker(&registryLock);
    return registry().contains(path);
}

// ---- The translation unit

const Libclang* ClangController::library()
{
    if (!m_libraryAsked) {
        // Remembers the asking and not just the answer, so a missing library is not looked for
        // again on each request. translationUnitWithString() calls this with m_lock held.
        m_libraryAsked = true;
        m_library = m_loader();
    }
    return m_library;
}

UserDefaults& ClangController::defaults() const
{
    return m_defaults ? *m_defaults : UserDefaults::standard();
}

// QString::toUtf8() reserves three bytes a character; the text kept for the next comparison lives as long
// as the unit, so it keeps only its own bytes.
void ClangController::keepParsedText(const QByteArray& utf8)
{
    m_tuString = utf8;
    m_tuString.squeeze();
}

// Drops the unit together with the remembered compiler flags, so the next parse runs discovery
// again. The caller holds m_lock.
void ClangController::disposeUnit()
{
    if (m_tu)
        m_library->clang_disposeTranslationUnit(m_tu);
    m_tu = nullptr;
    m_systemFlags.reset();
    if (m_systemFlagsFailedTime) {
        const double age = std::chrono::duration<double>(std::chrono::steady_clock::now() - *m_systemFlagsFailedTime).count();
        // When the failure is older than the current delay, the delay moves one step along 0, 1,
        // 5, 30 and 120 seconds and stays at 120. A unit dropped sooner, say for a changed
        // grammar, leaves the delay as it is.
        if (age > m_systemFlagsFailedRetryLimit) {
            static const double steps[][2] = { { 0, 1 }, { 1, 5 }, { 5, 30 }, { 30, 120 } };
            for (const auto& step : steps)
                if (m_systemFlagsFailedRetryLimit == step[0]) {
                    m_systemFlagsFailedRetryLimit = step[1];
                    // Without this the loop would go on to match the new value and run through all
                    // the steps at once.
                    break;
                }
        }
    }
    m_systemFlagsFailedTime.reset();
}

// Builds the arguments from the general to the particular: project or discovered flags, then the
// extra flags from the settings, then the caller's own. Of two conflicting warning or language
// options clang takes the later one, so this order decides who wins.
QStringList ClangController::argumentsForUnit(
    const QString& path, const QString& grammarName, const QString& text, const QStringList& callerFlags)
{
    QStringList arguments;
    const auto database = std::find_if(callerFlags.cbegin(), callerFlags.cend(), isCompilationDatabaseFlag);
    // An explicit database flag rules out automatic discovery, even when that database has nothing
    // for the file. Without "=" the folder stays empty, which means the nearest database above the
    // file.
    if (database != callerFlags.cend()) {
        const QString folder = database->startsWith(CompilationDatabaseFlag + u'=')
            ? expandedFolder(database->mid(CompilationDatabaseFlag.size() + 1))
            : QString();
        const QStringList flags = ClangCompileFlags::compilationDatabaseFlagsForFile(m_library, path, folder);
        if (!flags.isEmpty())
            arguments << ClangCompileFlags::defaultFlagsForGrammar(grammarName) << flags;
    } else if (defaults().boolForKey(AutomaticFlagsKey)) {
        // The project's own build flags when its compilation database knows the file; else what the system
        // compiler reports.
        const QStringList projectFlags = ClangCompileFlags::compilationDatabaseFlagsForFile(m_library, path);
        if (!projectFlags.isEmpty()) {
            arguments << ClangCompileFlags::defaultFlagsForGrammar(grammarName) << projectFlags;
        } else {
            // Asking the compiler means running it, so the answer is kept until disposeUnit()
            // clears it.
            if (!m_systemFlags)
                m_systemFlags = ClangCompileFlags::systemCompileFlagsForFilePath(
                    path, grammarName, text, m_compiler ? *m_compiler : ClangCompileFlags::discoveryCompiler());
            if (m_systemFlags) {
                arguments << *m_systemFlags;
            } else {
                // Marks the unit as built on fallback flags: the time schedules the retry, makes
                // usesFallbackFlags() true and lets lintRecords() hold back results that a missing
                // header would distort.
                m_systemFlagsFailedTime = std::chrono::steady_clock::now();
                arguments << ClangCompileFlags::fallbackCompileFlagsForFilePath(m_library, grammarName);
            }
        }
    }
    // A file without an extension (an untitled document's bare name) is read in its grammar's language.
    if (arguments.isEmpty())
        arguments << ClangCompileFlags::defaultFlagsForGrammar(grammarName);
    QStringList refused;
    arguments << allowedCompileFlags(argumentsArrayWithUnclosedQuote(defaults().stringForKey(ExtraFlagsKey)), &refused);
    QStringList ownFlags;
    // Flags with this prefix speak to this program; libclang would not know them.
    for (const QString& flag : callerFlags)
        if (!flag.startsWith(QLatin1String("-qv-")))
            ownFlags.append(flag);
    arguments << allowedCompileFlags(ownFlags, &refused);
    if (!refused.isEmpty())
        qCInfo(QuorvelLog).noquote() << "Compile flags not passed to libclang for" << path << ":"
                                     << refused.join(u' ');
    return arguments;
}

void ClangController::translationUnitWithString(const QString& text, const QString& grammarName,
    const QString& filePath, const std::optional<QStringList>& compileFlags, const Block& block)
{
    // Held through the parse and the block, so no other thread can reparse or free the unit while
    // it is being read. A block that calls its release function early must not touch the unit
    // afterwards.
    std::unique_lock<std::mutex> lock(m_lock);
    const Libclang* clang = library();
    // Cancellation is checked after the wait for the lock, so a pass that was dropped while queued
    // behind another parse does not start its own. The block is still called, with a null unit.
    if (!clang || isCurrentThreadCancelled()) {
        lock.unlock();
        block(nullptr, filePath, [] {});
        return;
    }

    QString path = filePath;
    // A bare name gets a folder so that it has a full path like any other document. Nothing is
    // written there, as the text is handed to libclang in memory.
    if (!path.contains(u'/')) {
        const Result<QString> folder = Paths::privateTemporaryFolder();
        path = (folder ? *folder : Paths::privateTemporaryFolderPath()) + u'/' + filePath;
    }
    // A request that brings no flags, or whose flags the settings turn off, takes those of the
    // last parse. It therefore does not throw away a unit that was built with others.
    const QStringList callerFlags = compileFlags && defaults().boolForKey(FlagsFromUserKey)
        ? *compileFlags
        : m_tuCompileFlags.value_or(QStringList());

    const bool retryDue = m_systemFlagsFailedTime
        && std::chrono::duration<double>(std::chrono::steady_clock::now() - *m_systemFlagsFailedTime).count()
            > m_systemFlagsFailedRetryLimit;
    // A reparse keeps the arguments of the first parse, so whatever would change them calls for a
    // new unit. A due retry counts too, because discovery may now succeed.
    if (m_tu
        && (!isEqualToPath(path, m_tuFilePath) || grammarName != m_tuGrammar || callerFlags != m_tuCompileFlags
            || retryDue))
        disposeUnit();

    const QByteArray utf8 = text.toUtf8();
    const QByteArray pathBytes = path.toUtf8();
    // Makes libclang read the editor's text in place of the file on disk. The structure only
    // points at the two byte arrays, which must outlive the call that uses it.
    CXUnsavedFile unsaved { pathBytes.constData(), utf8.constData(), static_cast<unsigned long>(utf8.size()) };
    if (m_tu) {
        // Text that is byte for byte the same needs no work at all, and the unit is lent as it
        // stands.
        if (utf8 != m_tuString) {
            clang->clang_reparseTranslationUnit(m_tu, 1, &unsaved, 0);
            ++m_reparseCount;
            keepParsedText(utf8);
        }
    } else {
        const QStringList arguments = argumentsForUnit(path, grammarName, text, callerFlags);
        // The argument vector holds pointers into these arrays, so they have to stay until the
        // parse has returned.
        std::vector<QByteArray> argumentBytes;
        argumentBytes.reserve(arguments.size());
        // libclang leaves spelling suggestions out unless asked, and with them the fix-its for misspelt
        // names; first, so that a flag of the project's or the user's can switch them off again.
        std::vector<const char*> argv { "-fspell-checking" };
        for (const QString& argument : arguments)
            argv.push_back(argumentBytes.emplace_back(argument.toUtf8()).constData());
        // The index is made once and serves later units as well. The second zero keeps libclang
        // from printing diagnostics to standard error.
        if (!m_index)
            m_index = clang->clang_createIndex(0, 0);
        const unsigned options = clang->clang_defaultEditingTranslationUnitOptions() | ExtraParseOptions;
        const CXErrorCode error = clang->clang_parseTranslationUnit2(
            m_index, pathBytes.constData(), argv.data(), int(argv.size()), &unsaved, 1, options, &m_tu);
        ++m_parseCount;
        if (error != CXError_Success) {
            qCWarning(QuorvelLog, "libclang: failed to parse translation unit for file %s. Error code: %i.",
                pathBytes.constData(), int(error));
            // With no unit the next request parses again, even for the same text, since the
            // comparison above is reached only when there is one.
            m_tu = nullptr;
        }
        m_lastArguments = arguments;
        keepParsedText(utf8);
        m_tuFilePath = path;
        // documentWillClose() reads m_parsedPath without m_lock, so it is written under the
        // registry lock. m_tuFilePath holds the same path for code that has m_lock.
        QMutexLocker registryLocker(&registryLock);
        m_parsedPath = path;
        m_tuGrammar = grammarName;
        m_tuCompileFlags = callerFlags;
    }

    // The lock is the release guard: released once, by the block's call or after it returns.
    const Release release = [&lock] {
        // The block may have released already, and unlocking a second time would throw.
        if (lock.owns_lock())
            lock.unlock();
    };
    // An exception from the block ends here after being logged, so the lock is still released and
    // the caller carries on as after a normal return.
    try {
        block(m_tu, path, release);
    } catch (const std::exception& exception) {
        qCWarning(QuorvelLog, "Caught exception in %s: %s", "translationUnitWithString", exception.what());
        CrashReport::saveCrashReportWithException(
            exception, QStringLiteral("-[ClangController translationUnitWithString:grammar:filePath:compileFlags:block:]"));
    } catch (...) {
        qCWarning(QuorvelLog, "Caught exception in %s: unknown exception", "translationUnitWithString");
    }
    release();
}

// ---- Linter

void ClangController::lintDocument(LintableDocument& document, CompletionHandler completion)
{
    // Only a weak reference is kept, since the list in lintThreads() owns the thread.
    m_lintThread = startLint(document, std::move(completion));
}

std::weak_ptr<BackgroundThread> ClangController::startLint(LintableDocument& document, CompletionHandler completion)
{
    std::shared_ptr<ClangController> self = shared_from_this();
    // The work holds a shared pointer to the controller, so closing the document during the pass
    // cannot destroy it under the thread.
    return startLintThread(document, completion, [self, completion](LintJob& job) {
        self->performLint(std::exchange(job.snapshot, {}).text().toQString(), job.grammarName, job.path, job.flags,
            completion);
    });
}

std::weak_ptr<BackgroundThread> ClangController::startLintThread(
    LintableDocument& document, const CompletionHandler& completion, std::function<void(LintJob&)> work)
{
    // The empty answer also goes through the event queue, so completion does not run inside this
    // call.
    if (!RunEnvironment::hasDeveloperTools()) {
        deliverLint(completion, {});
        return {};
    }
    Editor* editor = document.editor();
    LintJob job;
    job.grammarName = editor ? editor->grammar() : QString();
    // Converted on the lint thread: a large text would cost the main thread a moment.
    job.snapshot = document.utf8SnapshotForLinting();
    // Falls back from the path to the display name and then to the lint identifier. A name without
    // a folder is given one in translationUnitWithString().
    job.path = document.filePath();
    if (job.path.isEmpty())
        job.path = document.fullDisplayName();
    if (job.path.isEmpty())
        job.path = document.lintIdentifier();
    job.flags = argumentsArrayWithUnclosedQuote(document.compilerFlags());

    std::vector<std::shared_ptr<BackgroundThread>>& threads = lintThreads();
    // Destroying a thread object joins it, which costs nothing once it has finished. Running ones
    // stay listed, as joining them here would hold up the main thread.
    std::erase_if(threads, [](const std::shared_ptr<BackgroundThread>& thread) { return thread->isFinished(); });
    auto thread = std::make_shared<BackgroundThread>(QStringLiteral("Clang Linter"));
    threads.push_back(thread);
    thread->start([job = std::move(job), work = std::move(work)]() mutable {
        lowerCurrentThreadPriority();
        work(job);
    });
    return thread;
}

void ClangController::deliverLint(const CompletionHandler& completion, const QVariantList& records)
{
    QCoreApplication* application = QCoreApplication::instance();
    if (!application)
        return;
    // Completion and records are copied into the queued call, so this works from a lint thread and
    // the completion runs on the application object's thread.
    QMetaObject::invokeMethod(application, [completion, records] { completion(records); }, Qt::QueuedConnection);
}

void ClangController::performLint(const QString& text, const QString& grammarName, const QString& path,
    const QStringList& flags, const CompletionHandler& completion)
{
    // Completion is called even when there was no unit or an exception was caught; it then gets an
    // empty list.
    deliverLint(completion, lintRecords(text, grammarName, path, flags).value_or(QVariantList()));
}

std::optional<QVariantList> ClangController::lintRecords(
    const QString& text, const QString& grammarName, const QString& path, const QStringList& flags)
{
    // Stays empty when there is no unit to read, which differs from a list without records: that
    // one says the parse found nothing to report.
    std::optional<QVariantList> answer;
    try {
        translationUnitWithString(text, grammarName, path, flags,
            [&](CXTranslationUnit unit, const QString& parsedPath, const Release&) {
                if (!unit)
                    return;
                // Records are made inside the block, while m_lock still guards the unit and the
                // discovery state that is read next.
                QVariantList records = ClangDiagnostics(*m_library).recordsForUnit(unit, UTF8String(text), parsedPath);
                // Without the system's search folders a missing header says nothing about the code.
                if (m_systemFlagsFailedTime) {
                    // One missing header discards the whole list, because the other errors may
                    // merely follow from declarations it would have brought.
                    const bool missingHeader = std::any_of(records.cbegin(), records.cend(), [](const QVariant& record) {
                        return record.toMap().value(QStringLiteral("message")).toString().contains(
                            QLatin1String("file not found"));
                    });
                    if (missingHeader)
                        records.clear();
                }
                answer = std::move(records);
            });
    } catch (const std::exception& exception) {
        qCWarning(QuorvelLog, "Caught exception in %s: %s", "performLint", exception.what());
        CrashReport::saveCrashReportWithException(exception, QStringLiteral("-[ClangController performLint:]"));
    } catch (...) {
        qCWarning(QuorvelLog, "Caught exception in %s: unknown exception", "performLint");
    }
    return answer;
}

void ClangController::cancelLint()
{
    // The weak reference gives null once a finished thread has been dropped from the list.
    // Cancelling does not wait for the thread, so the caller is not held up by a parse in
    // progress.
    if (const std::shared_ptr<BackgroundThread> thread = m_lintThread.lock())
        thread->cancel();
    m_lintThread.reset();
}

// ---- One pass

ClangLinter::ClangLinter(std::shared_ptr<ClangController> controller)
    : m_controller(std::move(controller))
{
}

void ClangLinter::lintDocument(LintableDocument& document, CompletionHandler completion)
{
    // Each ClangLinter remembers the thread of its own pass, so cancelling it leaves passes that
    // others started on the same controller alone.
    m_thread = m_controller->startLint(document, std::move(completion));
}

void ClangLinter::cancelLint()
{
    if (const std::shared_ptr<BackgroundThread> thread = m_thread.lock())
        thread->cancel();
    m_thread.reset();
}

void ClangController::setDiscoveryCompiler(const QString& compiler)
{
    // Takes effect at the next discovery; flags already found stay until the unit is disposed of.
    // An empty name makes discovery fail and so leads to the fallback flags.
    std::lock_guard<std::mutex> lock(m_lock);
    m_compiler = compiler;
}

// ---- State

int ClangController::parseCount() const
{
    // Waits while a parse or a block holds the lock, which can take as long as the parse; the
    // other getters below do the same.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_parseCount;
}

int ClangController::reparseCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_reparseCount;
}

QStringList ClangController::lastParseArguments() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_lastArguments;
}

bool ClangController::usesFallbackFlags() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_systemFlagsFailedTime.has_value();
}

// ---- The tokenizer's owner of units

void ClangControllerUnits::translationUnitWithString(const UTF8String& text, const QString& grammarName,
    const QString& filePath, const QStringList& compileFlags, const Block& block)
{
    // A name without a folder names no document that could close, so its unit would never leave the
    // registry: it is parsed for this request alone.
    const std::shared_ptr<ClangController> controller = filePath.contains(u'/')
        ? ClangController::clangControllerForDocumentFilePath(filePath)
        : std::make_shared<ClangController>();
    // The local pointer keeps the controller alive through the block, even if the document closes
    // meanwhile. An unregistered controller frees its unit when this returns, so the block must
    // not keep the unit for later.
    controller->translationUnitWithString(text.toQString(), grammarName, filePath, compileFlags, block);
}

} // namespace qv

#pragma once

#include "diagnostics/linter.h"
#include "syntax/tokenizers/clang_translation_units.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>

typedef void* CXIndex; // libclang's index handle

namespace qv {

class BackgroundThread;
class UserDefaults;
struct Libclang;

// Gives a C-family document one libclang translation unit, shared by its linter, completion and the Clang
// tokenizer, and lends it to one user at a time. One controller per document path (the registry); the
// unit is parsed with the document's unsaved text and the flags of ClangCompileFlags, re-parsed when the
// text changes and rebuilt when the path, grammar or caller flags change. As a linter it parses on a
// thread of its own ("Clang Linter") and answers diagnostic records on the main thread.
//
// Without libclang every request gets no unit and every lint answers nothing.
//
// Thread safety: the registry is guarded by a class lock; the unit and every field about it by the
// controller's own lock, which translationUnitWithString() holds while the caller's block runs. Linter
// calls (lintDocument, cancelLint) come from the main thread.
class ClangController : public Linter, public std::enable_shared_from_this<ClangController> {
public:
    using Release = ClangTranslationUnits::Release;
    using Block = ClangTranslationUnits::Block;
    using LibraryLoader = const Libclang* (*)();

    static inline const QString FlagsFromUserKey = QStringLiteral("ClangFlagsFromUser");
    static inline const QString AutomaticFlagsKey = QStringLiteral("AutomaticClangFlags");
    static inline const QString ExtraFlagsKey = QStringLiteral("ExtraClangFlags");
    // Caller flag naming the compilation database: "-qv-compdb" (the nearest one above the file) or
    // "-qv-compdb=<folder>". Like every "-qv-" flag it never reaches libclang.
    static inline const QString CompilationDatabaseFlag = QStringLiteral("-qv-compdb");

    // `loader` gives libclang's functions (null: the library is missing), asked on the first request.
    explicit ClangController(LibraryLoader loader = nullptr);
    ~ClangController() override;
    ClangController(const ClangController&) = delete;
    ClangController& operator=(const ClangController&) = delete;

    // ---- The registry (any thread)

    // The controller of the path, made and registered on first request.
    static std::shared_ptr<ClangController> clangControllerForDocumentFilePath(const QString& path);
    // A document with this path closes: its controller leaves the registry (users that hold it keep it).
    static void documentWillClose(const QString& documentPath);
    // Cancels the lint threads, waits for their parses and drops every unit. Called as the program's
    // event loop ends: a parse still running during static destruction meets libclang's own statics
    // already torn down. Main thread.
    static void shutDown();
    static bool isRegistered(const QString& path);

    static QString linterName() { return QStringLiteral("Clang"); }
    // Runs only where a language lists it.
    static bool suppressAutomaticUseOfLinter() { return true; }

    // Where the settings are read (the standard defaults unless replaced; for tests).
    void setUserDefaults(UserDefaults* defaults) { m_defaults = defaults; }

    // ---- The translation unit (any thread)

    // Calls `block` once, on this thread, with the unit for the text (null without libclang, when the
    // parse failed or the thread was cancelled), the path it was parsed under (a bare name is placed in the
    // private temporary folder) and a release closure. The unit is the block's until it calls release or
    // returns; release may be called any number of times. `compileFlags` are the caller's (nullopt: the
    // ones of the last parse); they count only while "ClangFlagsFromUser" is on, and only the allowed ones
    // reach libclang. An exception from the block is logged and reported, and the lock is still released.
    void translationUnitWithString(const QString& text, const QString& grammarName, const QString& filePath,
        const std::optional<QStringList>& compileFlags, const Block& block);

    // The diagnostic records of a lint of the text, as a lint pass answers them (nothing when no unit
    // could be had). Blocks the calling thread for the parse.
    std::optional<QVariantList> lintRecords(
        const QString& text, const QString& grammarName, const QString& path, const QStringList& flags);
    // The C compiler that reports the system's search folders (by default discoveryCompiler(), asked
    // when needed), for a process that cannot ask the login shell itself.
    void setDiscoveryCompiler(const QString& compiler);

    // ---- Linter (main thread)

    void lintDocument(LintableDocument& document, CompletionHandler completion) override;
    void cancelLint() override;
    // Starts a lint pass on a thread of its own and answers its handle (empty when the answer is given at
    // once: no C compiler is installed).
    std::weak_ptr<BackgroundThread> startLint(LintableDocument& document, CompletionHandler completion);

    // What a lint pass hands its thread: the document's grammar, text, path (its file, else its display
    // name, else its identifier) and own compile flags.
    struct LintJob {
        QString grammarName;
        UTF8StringSnapshot snapshot;
        QString path;
        QStringList flags;
    };
    // Runs `work` with the document's job on a "Clang Linter" thread of lowered priority, kept until it ends
    // (also after its pass went; shutDown() cancels it), and answers its handle; answers no records at
    // once when no C compiler is installed. The work may take the job's text, to let it go when done with it.
    static std::weak_ptr<BackgroundThread> startLintThread(
        LintableDocument& document, const CompletionHandler& completion, std::function<void(LintJob&)> work);
    // Gives a pass its answer on the main thread. Any thread.
    static void deliverLint(const CompletionHandler& completion, const QVariantList& records);

    // ---- State, for tests and benchmarks (any thread; takes the controller's lock)

    int parseCount() const;
    int reparseCount() const;
    // The arguments libclang got at the last parse.
    QStringList lastParseArguments() const;
    bool usesFallbackFlags() const;

private:
    const Libclang* library();
    UserDefaults& defaults() const;
    void disposeUnit();
    void keepParsedText(const QByteArray& utf8);
    QStringList argumentsForUnit(const QString& path, const QString& grammarName, const QString& text,
        const QStringList& callerFlags);
    // The lint job on the "Clang Linter" thread; answers on the main thread.
    void performLint(const QString& text, const QString& grammarName, const QString& path, const QStringList& flags,
        const CompletionHandler& completion);

    LibraryLoader m_loader;
    UserDefaults* m_defaults = nullptr;

    mutable std::mutex m_lock; // guards everything below
    bool m_libraryAsked = false;
    const Libclang* m_library = nullptr;
    CXIndex m_index = nullptr;
    CXTranslationUnit m_tu = nullptr;
    QByteArray m_tuString;
    QString m_tuFilePath;
    QString m_tuGrammar;
    std::optional<QStringList> m_tuCompileFlags;
    std::optional<QString> m_compiler;
    std::optional<QStringList> m_systemFlags;
    std::optional<std::chrono::steady_clock::time_point> m_systemFlagsFailedTime;
    double m_systemFlagsFailedRetryLimit = 0; // seconds
    QStringList m_lastArguments;
    int m_parseCount = 0;
    int m_reparseCount = 0;

    QString m_parsedPath; // m_tuFilePath, guarded by the registry's lock for documentWillClose()
    std::weak_ptr<BackgroundThread> m_lintThread; // main thread
};

// One lint pass with a document's controller. The lint controller withdraws passes one by one (a late
// answer of an earlier pass withdraws that pass), so each pass is an object of its own that cancels only its
// own thread, while the passes of a document share the controller and its unit. Main thread.
class ClangLinter : public Linter {
public:
    explicit ClangLinter(std::shared_ptr<ClangController> controller);
    void lintDocument(LintableDocument& document, CompletionHandler completion) override;
    void cancelLint() override;
    const std::shared_ptr<ClangController>& controller() const { return m_controller; }

private:
    std::shared_ptr<ClangController> m_controller;
    std::weak_ptr<BackgroundThread> m_thread;
};

// The controllers as the owner of the units that the Clang tokenizer borrows: each request for a file path
// goes to the controller of that path; one for a bare name gets a unit of its own for that request.
class ClangControllerUnits : public ClangTranslationUnits {
public:
    void translationUnitWithString(const UTF8String& text, const QString& grammarName, const QString& filePath,
        const QStringList& compileFlags, const Block& block) override;
};

} // namespace qv

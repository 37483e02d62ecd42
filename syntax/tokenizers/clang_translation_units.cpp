/*
 * Supplies libclang translation units to borrowers and decides which compile flags reach the
 * parser. The default owner parses the text as an unsaved file, hands the unit to a block and
 * disposes of it when the block releases it or returns. The owner in use sits behind a mutex and
 * can be replaced while jobs are running. The grammar helpers share one naming rule: a name
 * matches exactly or continues with a dot.
 */
#include "syntax/tokenizers/clang_translation_units.h"

#include "foundation/utf8_string.h"
#include "platform/background_thread.h"
#include "platform/log.h"
#include "syntax/tokenizers/libclang.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <vector>

namespace qv {

namespace {

// Parses afresh for every request.
class PlainTranslationUnits : public ClangTranslationUnits {
public:
    void translationUnitWithString(const UTF8String& text, const QString& grammarName, const QString& filePath,
        const QStringList& compileFlags, const Block& block) override
    {
        // A name without a slash is placed in the temporary folder. The block receives the
        // resulting path, because the main file has to be looked up under the name it was parsed
        // with.
        const QString path = filePath.contains(u'/') ? filePath : QDir::tempPath() + u'/' + filePath;
        // The block is called even when there is nothing to parse, with a null unit and a release
        // that does nothing, so a caller may call release without checking.
        if (isCurrentThreadCancelled() || !Libclang::get()) {
            block(nullptr, path, [] {});
            return;
        }
        // The grammar's language comes first, so an "-x" among the caller's flags comes later and
        // takes effect instead.
        QStringList arguments = languageFlags(grammarName) + allowedCompileFlags(compileFlags);
        std::vector<QByteArray> argumentBytes;
        for (const QString& argument : arguments)
            argumentBytes.push_back(argument.toUtf8());
        // These pointers lead into argumentBytes, which must stay alive and unchanged until the
        // parse is over.
        std::vector<const char*> argv;
        for (const QByteArray& bytes : argumentBytes)
            argv.push_back(bytes.constData());
        const QByteArray pathBytes = path.toUtf8();
        // Uses the same path as the parse call below, which makes libclang read this text instead
        // of the file on disk.
        CXUnsavedFile unsaved { pathBytes.constData(), text.bytes(), static_cast<unsigned long>(text.utf8Length()) };

        CXIndex index = libclang().clang_createIndex(0, 0);
        CXTranslationUnit unit = nullptr;
        // The detailed preprocessing record is what makes macro definitions and expansions appear
        // as cursors. KeepGoing lets the parse continue after a fatal error such as a header that
        // is not found.
        const CXErrorCode error
            = libclang().clang_parseTranslationUnit2(index, pathBytes.constData(), argv.data(), int(argv.size()),
                &unsaved, 1, CXTranslationUnit_DetailedPreprocessingRecord | CXTranslationUnit_KeepGoing, &unit);
        if (error != CXError_Success)
            qCWarning(QuorvelLog, "libclang: failed to parse translation unit for file %s. Error code: %i.",
                pathBytes.constData(), int(error));
        bool released = false;
        // Can be called repeatedly: the block may release early, and the call after the block then
        // finds the flag set and does not dispose twice.
        auto release = [&] {
            if (!released && unit)
                libclang().clang_disposeTranslationUnit(unit);
            released = true;
        };
        block(error == CXError_Success ? unit : nullptr, path, release);
        release();
        // The index must outlive the units made from it, so it goes last.
        libclang().clang_disposeIndex(index);
    }
};

QMutex sharedMutex;
// Returns a reference to the shared pointer itself, so callers hold sharedMutex while they use it.
std::shared_ptr<ClangTranslationUnits>& sharedUnits()
{
    static std::shared_ptr<ClangTranslationUnits> units = std::make_shared<PlainTranslationUnits>();
    return units;
}

bool startsWithAny(const QString& flag, std::initializer_list<const char*> prefixes)
{
    for (const char* prefix : prefixes)
        if (flag.startsWith(QLatin1String(prefix)))
            return true;
    return false;
}

} // namespace

std::shared_ptr<ClangTranslationUnits> ClangTranslationUnits::shared()
{
    QMutexLocker locker(&sharedMutex);
    // Returns a copy, which keeps the owner alive for a running job even if setShared() replaces
    // it meanwhile.
    return sharedUnits();
}

void ClangTranslationUnits::setShared(std::shared_ptr<ClangTranslationUnits> units)
{
    QMutexLocker locker(&sharedMutex);
    // Null brings back the plain owner, so shared() does not return null.
    sharedUnits() = units ? std::move(units) : std::make_shared<PlainTranslationUnits>();
}

bool ClangTranslationUnits::handlesGrammar(const QString& grammarName)
{
    // The shipped C++ grammar is "source.cpp"; "source.c++" is the name other grammars use.
    for (const char* prefix : { "source.c", "source.objc", "source.c++", "source.cpp", "source.objc++" }) {
        const QLatin1String scope(prefix);
        // The dot keeps longer words out: "source.c.embedded" is handled but "source.css" is not.
        // at() stays in range because an equal name has already been accepted.
        if (grammarName == scope || (grammarName.startsWith(scope) && grammarName.at(scope.size()) == u'.'))
            return true;
    }
    return false;
}

ScopeSelector::Ptr ClangTranslationUnits::handledScopeSelector()
{
    static const ScopeSelector::Ptr selector = ScopeSelector::compile(
        QStringLiteral("source.c|source.objc|source.c++|source.cpp|source.objc++"), QStringLiteral("syntax"));
    return selector;
}

QStringList ClangTranslationUnits::languageFlags(const QString& grammarName)
{
    const auto is = [&](const char* scope) {
        const QLatin1String name(scope);
        return grammarName == name || (grammarName.startsWith(name) && grammarName.at(name.size()) == u'.');
    };
    if (is("source.objc++"))
        return { QStringLiteral("-x"), QStringLiteral("objective-c++") };
    if (is("source.c++") || is("source.cpp"))
        return { QStringLiteral("-x"), QStringLiteral("c++") };
    if (is("source.objc"))
        return { QStringLiteral("-x"), QStringLiteral("objective-c") };
    // The fallback for other names, so callers check handlesGrammar() first.
    return { QStringLiteral("-x"), QStringLiteral("c") };
}

QStringList allowedCompileFlags(const QStringList& flags, QStringList* refused)
{
    // Flags whose value may follow as the next argument.
    static const QStringList withValue { "-I", "-isystem", "-iquote", "-idirafter", "-D", "-U", "-x", "-target",
        "-isysroot" };
    QStringList allowed;
    for (qsizetype i = 0; i < flags.size(); ++i) {
        const QString& flag = flags[i];
        // A header read before the file: only one that is there.
        if (flag == QLatin1String("-include")) {
            // Flag and file are kept together or not at all. If the file does not exist, just the
            // flag is refused here, and the next round judges the file name as an argument of its
            // own.
            if (i + 1 < flags.size() && QFileInfo::exists(flags[i + 1])) {
                allowed << flag << flags[i + 1];
                ++i;
            } else if (refused) {
                refused->append(flag);
            }
            continue;
        }
        const bool separateValue = withValue.contains(flag);
        // Broad prefixes such as "-f" and "-W" let whole families in, and the second list then
        // takes single members out again, so it has to come after this one. "-Wall" stays, while
        // "-Wl,x" matches "-W" and is then refused.
        bool ok = separateValue
            || startsWithAny(flag,
                { "-I", "-isystem", "-iquote", "-idirafter", "-D", "-U", "-std=", "--std=", "-stdlib=", "-x", "-O",
                    "-g", "-pedantic", "-ansi", "-nostdinc", "-target=", "--target=", "--sysroot=", "-isysroot",
                    "-fno-", "-f", "-m", "-W", "-w" });
        // Options that load code or hand options to other programs.
        if (startsWithAny(flag,
                { "-fplugin", "-fpass-plugin", "-mllvm", "-Wl,", "-Wp,", "-Wa,", "-Xclang", "-Xlinker",
                    "-Xpreprocessor", "-Xassembler", "-load", "-B", "--config", "-fprofile-", "-fsanitize-",
                    "-fmodules-cache-path", "-fmodule-file" }))
            ok = false;
        // The next argument is taken as the value and not judged as a flag. From "-I", "inc",
        // "-fplugin=p", "-D" the result is "-I", "inc"; the last two are refused, "-D" because no
        // value follows.
        if (ok && separateValue && i + 1 < flags.size()) {
            allowed << flag << flags[i + 1];
            ++i;
        } else if (ok && !separateValue) {
            allowed << flag;
        } else if (refused) {
            refused->append(flag);
        }
    }
    return allowed;
}

} // namespace qv

#include "syntax/tokenizers/libclang.h"

#include "platform/log.h"

#include <QLibrary>

#include <optional>

namespace qv {

namespace {

std::optional<Libclang> load()
{
    // By its shared-object name, so that any build of the version the program was built with serves;
    // else the file the build found.
    QLibrary library(QStringLiteral(QV_LIBCLANG_SONAME));
    if (!library.load()) {
        library.setFileName(QStringLiteral(QV_LIBCLANG_PATH));
        if (!library.load()) {
            qCWarning(QuorvelLog).noquote() << "libclang could not be loaded:" << library.errorString();
            return std::nullopt;
        }
    }
    Libclang functions;
    bool complete = true;
#define QV_LIBCLANG_RESOLVE(name)                                                                                      \
    functions.name = reinterpret_cast<decltype(functions.name)>(library.resolve(#name));                               \
    if (!functions.name) {                                                                                             \
        qCWarning(QuorvelLog).noquote() << "libclang lacks" << #name << "in" << library.fileName();                    \
        complete = false;                                                                                              \
    }
    QV_LIBCLANG_FUNCTIONS(QV_LIBCLANG_RESOLVE)
#undef QV_LIBCLANG_RESOLVE
    if (!complete)
        return std::nullopt;
    // Loaded for good: the functions outlive the QLibrary object.
    return functions;
}

} // namespace

const Libclang* Libclang::get()
{
    static const std::optional<Libclang> functions = load();
    return functions ? &*functions : nullptr;
}

} // namespace qv

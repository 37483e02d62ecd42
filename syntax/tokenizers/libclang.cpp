#include "syntax/tokenizers/libclang.h"

#include "platform/log.h"

#include <QLibrary>

namespace qv {

std::optional<Libclang> Libclang::load(const QStringList& names)
{
    QLibrary library;
    QStringList errors;
    for (const QString& name : names) {
        library.setFileName(name);
        if (library.load())
            break;
        errors.append(library.errorString());
    }
    if (!library.isLoaded()) {
        qCWarning(QuorvelLog).noquote() << "libclang could not be loaded:" << errors.join(QStringLiteral("; "));
        return std::nullopt;
    }
    Libclang functions;
    QStringList lacking;
#define QV_LIBCLANG_RESOLVE(name)                                                                                      \
    functions.name = reinterpret_cast<decltype(functions.name)>(library.resolve(#name));                               \
    if (!functions.name)                                                                                               \
        lacking.append(QStringLiteral(#name));
    QV_LIBCLANG_FUNCTIONS(QV_LIBCLANG_RESOLVE)
#undef QV_LIBCLANG_RESOLVE
    if (!lacking.isEmpty()) {
        qCWarning(QuorvelLog).noquote() << library.fileName() << "is no libclang: it lacks"
                                        << lacking.join(QStringLiteral(", "));
        return std::nullopt;
    }
    // Loaded for good: the functions outlive the QLibrary object.
    return functions;
}

const Libclang* Libclang::get()
{
    // By its shared-object name, so that any build of the version the program was built with serves;
    // else the file the build found.
    static const std::optional<Libclang> functions
        = load({ QStringLiteral(QV_LIBCLANG_SONAME), QStringLiteral(QV_LIBCLANG_PATH) });
    return functions ? &*functions : nullptr;
}

} // namespace qv

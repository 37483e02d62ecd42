#pragma once

#include "platform/range.h"

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <optional>
#include <vector>

namespace qv {

struct Libclang;
class UTF8String;

// libclang's diagnostics of a translation unit as diagnostic records: the document's own, their notes,
// and those in other files that are no system headers. Severities map onto annotation types (7 note,
// 6 warning, 5 anything else); locations are UTF-8 byte offsets into the file with the gaps between the
// caret and the highlighted ranges; the fix-its of a diagnostic merge into one fix, and notes in the same
// file lend their fix-its to the parent. Runs on the thread that holds the translation unit.
class ClangDiagnostics {
public:
    // A libclang CXDiagnostic.
    using Diagnostic = void*;

    explicit ClangDiagnostics(const Libclang& clang)
        : m_clang(clang)
    {
    }

    // The records of every top-level diagnostic of a translation unit (a CXTranslationUnit), in order.
    QVariantList recordsForUnit(void* unit, const UTF8String& text, const QString& documentPath) const;
    // Converts one diagnostic and appends at most one record to `results`. `text` is the document's text
    // (null: none), `documentPath` the path it was parsed under, `isChild` whether the diagnostic is a
    // note of another. A spelling that is not UTF-8 drops the diagnostic. The caller disposes it.
    void addDiagnostic(Diagnostic diagnostic, QVariantList& results, const UTF8String* text, const QString& documentPath,
        bool isChild) const;
    // The diagnostic's fix-its as one fix: a single one in bytes; several merged over the text (or the
    // file at `filePathIfTextNull` when there is no text) into one character range, the unchanged text
    // between them kept in the replacement. Nullopt without fix-its.
    std::optional<QVariantMap> fixForDiagnostic(
        Diagnostic diagnostic, const UTF8String* text, const QString& filePathIfTextNull) const;

    // The "location" of a record: the union of the caret's byte offset and the byte ranges, with the
    // bytes no range covers (but the first) as "exclusionRanges" counted from the union's start.
    static QVariantMap locationForDiagnostic(Index offset, const std::vector<Range>& ranges);

    // Paths whose diagnostics are not shown unless the document lies there too: "/usr/" and folders of
    // system, compiler and standard library headers.
    static bool isSystemFilePathForIgnoringDiagnostics(const QString& path);

private:
    const Libclang& m_clang;
};

} // namespace qv

/*
 * Asks libclang, on the calling thread, for completions at a position in a text. Preamble and text
 * are joined into one buffer, a translation unit is borrowed for it, and the position becomes the
 * line and byte column libclang expects. Results are copied into Qt values before libclang's own
 * are disposed, so the answer outlives them. An out-of-range position or a cancelled thread gives
 * no answer, whereas a missing unit gives one marked as not parsed.
 */
#include "syntax/tokenizers/clang_code_completion.h"

#include "foundation/utf8_string.h"
#include "platform/background_thread.h"
#include "syntax/tokenizers/clang_translation_units.h"
#include "syntax/tokenizers/libclang.h"

namespace qv {

namespace {

// Takes over the string and disposes it, so a CXString may be passed only once. The bytes belong
// to it and must be copied first.
QString text(const Libclang& clang, CXString string)
{
    const char* bytes = clang.clang_getCString(string);
    QString result = bytes ? QString::fromUtf8(bytes) : QString();
    clang.clang_disposeString(string);
    return result;
}

// Borrows the completion string, so it must run before the results are disposed.
ClangCompletionResult resultOf(const Libclang& clang, const CXCompletionResult& found)
{
    ClangCompletionResult result;
    result.cursorKind = found.CursorKind;
    const CXCompletionString string = found.CompletionString;
    const unsigned count = clang.clang_getNumCompletionChunks(string);
    result.chunks.reserve(count);
    for (unsigned i = 0; i < count; ++i)
        result.chunks.append(
            { int(clang.clang_getCompletionChunkKind(string, i)), text(clang, clang.clang_getCompletionChunkText(string, i)) });
    result.priority = clang.clang_getCompletionPriority(string);
    result.parent = text(clang, clang.clang_getCompletionParent(string, nullptr));
    result.availability = int(clang.clang_getCompletionAvailability(string));
    return result;
}

} // namespace

std::optional<ClangCompletionAnswer> clangCompletionInProcess(const ClangCompletionRequest& request)
{
    // A position equal to the length is valid: it completes at the end of the text.
    if (request.position < 0 || request.position > request.text.length())
        return std::nullopt;
    // The parsed contents, the preamble and the text in one buffer; the text alone is parsed as it is.
    const QByteArray preamble = request.preamble.toUtf8();
    QByteArray contents;
    if (preamble.isEmpty()) {
        contents = request.text.toUtf8();
    } else {
        contents.reserve(preamble.size() + request.text.utf8Length());
        contents.append(preamble).append(request.text.utf8());
    }
    const UTF8String unitText = preamble.isEmpty()
        ? request.text
        : UTF8String::fromUtf8(contents, request.preamble.size() + request.text.length());
    // Positions count UTF-16 units, but libclang needs bytes. After a 20-byte preamble, position 1
    // behind a two-byte "é" gives 22.
    const Index pointByte = preamble.size() + request.text.utf8Offset(request.position);
    std::optional<ClangCompletionAnswer> answer;
    ClangTranslationUnits::shared()->translationUnitWithString(unitText, request.grammarName, request.filePath,
        request.compileFlags,
        [&](CXTranslationUnit unit, const QString& unitPath, const ClangTranslationUnits::Release& release) {
            if (isCurrentThreadCancelled())
                return;
            const Libclang* clang = Libclang::get();
            if (!unit || !clang) {
                release();
                answer = ClangCompletionAnswer { false, unitPath, {} };
                return;
            }
            // libclang counts lines as its lexer ends them (LF, CR, CR LF) and columns in bytes.
            const char* bytes = contents.constData();
            unsigned line = 1;
            Index lineStart = 0;
            for (Index i = 0; i < pointByte; ++i) {
                if (bytes[i] == '\n' || (bytes[i] == '\r' && bytes[i + 1] != '\n')) {
                    ++line;
                    lineStart = i + 1;
                }
            }
            const QByteArray path = unitPath.toUtf8();
            CXUnsavedFile unsaved { path.constData(), contents.constData(), static_cast<unsigned long>(contents.size()) };
            CXCodeCompleteResults* results = clang->clang_codeCompleteAt(unit, path.constData(), line,
                unsigned(pointByte - lineStart + 1), &unsaved, 1,
                clang->clang_defaultCodeCompleteOptions() | CXCodeComplete_IncludeCodePatterns);
            // Set before the null check, so a completion without results still reports a parsed
            // unit, with an empty list.
            answer = ClangCompletionAnswer { true, unitPath, {} };
            if (!results)
                return;
            if (isCurrentThreadCancelled()) {
                clang->clang_disposeCodeCompleteResults(results);
                // The answer was already filled in above and must be emptied again to signal
                // cancellation.
                answer.reset();
                return;
            }
            answer->results.reserve(results->NumResults);
            for (unsigned i = 0; i < results->NumResults; ++i)
                answer->results.append(resultOf(*clang, results->Results[i]));
            clang->clang_disposeCodeCompleteResults(results);
        });
    return answer;
}

} // namespace qv

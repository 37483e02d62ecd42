#include "syntax/tokenizers/clang_code_completion.h"

#include "foundation/string_lines.h"
#include "foundation/utf8_string.h"
#include "platform/background_thread.h"
#include "syntax/tokenizers/clang_translation_units.h"
#include "syntax/tokenizers/libclang.h"

namespace qv {

namespace {

QString text(const Libclang& clang, CXString string)
{
    const char* bytes = clang.clang_getCString(string);
    QString result = bytes ? QString::fromUtf8(bytes) : QString();
    clang.clang_disposeString(string);
    return result;
}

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
    std::optional<ClangCompletionAnswer> answer;
    ClangTranslationUnits::shared()->translationUnitWithString(UTF8String(request.text), request.grammarName,
        request.filePath, request.compileFlags,
        [&](CXTranslationUnit unit, const QString& unitPath, const ClangTranslationUnits::Release& release) {
            if (isCurrentThreadCancelled())
                return;
            const Libclang* clang = Libclang::get();
            if (!unit || !clang) {
                release();
                answer = ClangCompletionAnswer { false, unitPath, {} };
                return;
            }
            // libclang counts columns in bytes: a multibyte character earlier on the line moves the point.
            const QString& text = request.text;
            Index line = 0;
            Index column = 0;
            getZeroIndexedLine(text, &line, &column, request.position);
            const Index byteColumn = QStringView(text).mid(request.position - column, column).toUtf8().size();
            const QByteArray path = unitPath.toUtf8();
            const QByteArray contents = text.toUtf8();
            CXUnsavedFile unsaved { path.constData(), contents.constData(), static_cast<unsigned long>(contents.size()) };
            CXCodeCompleteResults* results = clang->clang_codeCompleteAt(unit, path.constData(), unsigned(line + 1),
                unsigned(byteColumn + 1), &unsaved, 1,
                clang->clang_defaultCodeCompleteOptions() | CXCodeComplete_IncludeCodePatterns);
            answer = ClangCompletionAnswer { true, unitPath, {} };
            if (!results)
                return;
            if (isCurrentThreadCancelled()) {
                clang->clang_disposeCodeCompleteResults(results);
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

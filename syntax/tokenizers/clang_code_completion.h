#pragma once

#include "foundation/utf8_string.h"
#include "platform/range.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace qv {

// One libclang code-completion result, as the completion module turns it into an item.
struct ClangCompletionResult {
    // One piece of the completion string (kind as CXCompletionChunkKind).
    struct Chunk {
        int kind = 0;
        QString text;
        friend bool operator==(const Chunk&, const Chunk&) = default;
    };
    QList<Chunk> chunks;
    int cursorKind = 0; // CXCursorKind
    unsigned priority = 0;
    QString parent; // empty when there is none
    int availability = 0; // CXAvailabilityKind
    friend bool operator==(const ClangCompletionResult&, const ClangCompletionResult&) = default;
};

// Completion at a point of a C-family text, parsed as the unsaved contents of `filePath`: the preamble
// followed by the text.
struct ClangCompletionRequest {
    // Shared with the document's snapshot it comes from: a request copies none of it.
    UTF8String text;
    QString grammarName;
    QString filePath;
    QStringList compileFlags;
    Index position = 0; // in `text`
    QString preamble; // put in front of the text (the standard headers of plain C); positions are the text's
};

struct ClangCompletionAnswer {
    // False when no translation unit could be had (no libclang, a failed parse).
    bool parsed = false;
    // The path the text was parsed under (a bare name placed in the private temporary folder).
    QString unitPath;
    QList<ClangCompletionResult> results;
};

// Answers a request, or nothing when it was cancelled or the tool failed (`failure` then says why when
// it failed: "crashed (signal 11)", "timed out …"). Blocks the calling thread.
using ClangCompleter = std::function<std::optional<ClangCompletionAnswer>(const ClangCompletionRequest&, QString* failure)>;

// libclang's completion in this process, on the unit ClangTranslationUnits::shared() lends for the text.
// Nothing when the thread is cancelled.
std::optional<ClangCompletionAnswer> clangCompletionInProcess(const ClangCompletionRequest& request);

} // namespace qv

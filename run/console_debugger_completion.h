#pragma once

#include "platform/range.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace qv {

class ConsolePausedDocument;
class ScopedTextStorage;

// Where an expression typed at the debugger prompt is completed: the part of the typed command parsed
// with the paused document's language, and the empty range at the start of the paused line where it
// is injected.
struct ConsoleCompletionInjection {
    Range injectionRange = Range::invalid(); // console text
    ConsolePausedDocument* document = nullptr;
    Range insertionRange = Range::invalid(); // document text
};

// Completion of typed debugger commands: the expression part of the command is completed as if it stood
// in the paused source document, on a new line just before the paused line, indented like it. The copy
// of the document's text with that line is cached until the injection or either history changes.
// Main thread.
class ConsoleDebuggerCompletion {
public:
    explicit ConsoleDebuggerCompletion(ScopedTextStorage& console);
    ~ConsoleDebuggerCompletion();

    // The injection for a completion range; nullopt when none applies (nothing paused, no paused line,
    // the range away from the typed command, or no part of it in the document's language).
    // `commandScope` is the range of the prompt's typed-command scope (none: the empty range at 0).
    std::optional<ConsoleCompletionInjection> injection(
        Range completionRange, ConsolePausedDocument* paused, std::optional<Range> commandScope) const;

    // The storage completion runs in and the offset from console positions into it; null when the
    // editor's own answer holds.
    ScopedTextStorage* scopesForCompletion(Range completionRange, ConsolePausedDocument* paused,
        std::optional<Range> commandScope, Index consoleHistoryCount, Index* scopesOffset);

    // Whether completion may start by itself (`controllerMode` 0) at the range: never inside the prompt
    // nor in the debugger command word; otherwise `editorAnswer`.
    static bool shouldCompleteWithCompletionRange(
        int controllerMode, Range promptRange, const QString& consoleText, Range completionRange, bool editorAnswer);

    // The documentation context of a completion at a console range, from the cached copy: "line",
    // "location" and "scope"; nullopt without a cache.
    std::optional<QVariantMap> documentationContext(Range completionRange) const;

    // The cached copy, for inspection.
    ScopedTextStorage* cachedTextStorage() const;

private:
    struct Cache;
    ScopedTextStorage& m_console;
    std::unique_ptr<Cache> m_cache;
};

} // namespace qv

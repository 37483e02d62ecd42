/*
 * Completes an expression typed at the debugger prompt inside a copy of the paused document's
 * text. The injection step picks the part of the typed command that is in the paused line's
 * language, and the scopes step inserts that part, indented, before the paused line and caches the
 * result with the offset from console to copy positions. The documentation context reads that
 * cache, so it has an answer only after the scopes step has found an injection. The check on
 * automatic completion is independent of all this and works on plain text and ranges.
 */
#include "run/console_debugger_completion.h"

#include "run/console_links.h"
#include "run/console_scopes.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"

#include <algorithm>

namespace qv {

// Everything but the storage, the indent length and the offset serves as the key that decides
// whether the copy can be used again.
struct ConsoleDebuggerCompletion::Cache {
    Range insertionRange;
    Range injectionRange;
    std::unique_ptr<ScopedTextStorage> textStorage;
    Index indentLength = 0;
    QString document;
    Index documentHistoryIndex = 0;
    Index historyIndex = 0;
    Index scopesOffset = 0;
};

namespace {

// Closed intervals: one range's start or end lies within the other.
bool meet(Range a, Range b)
{
    // Touching ends count, so a caret at 12 meets a command covering 5 to 12.
    const auto within = [](Index x, Range r) { return x >= r.location && x <= r.end(); };
    return within(a.location, b) || within(a.end(), b) || within(b.location, a) || within(b.end(), a);
}

bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

ConsoleDebuggerCompletion::ConsoleDebuggerCompletion(ScopedTextStorage& console)
    : m_console(console)
{
}

// Defined here because the unique_ptr needs the complete Cache type to destroy it.
ConsoleDebuggerCompletion::~ConsoleDebuggerCompletion() = default;

std::optional<ConsoleCompletionInjection> ConsoleDebuggerCompletion::injection(
    Range completionRange, ConsolePausedDocument* paused, std::optional<Range> commandScope) const
{
    if (!paused || !paused->textStorage())
        return std::nullopt;
    const Range line = paused->highlightedLineRange();
    ScopedTextStorage& document = *paused->textStorage();
    if (!line.isValid() || line.location > document.length())
        return std::nullopt;

    // The top-level language scopes of the paused line.
    QStringList names;
    const ScopeSelector::Ptr languages = ScopeSelector::compile(QStringLiteral("source, text"), ConsoleSyntaxScopesKey);
    // One character at the line's start is enough to learn its language; the length drops to 0
    // when the paused line starts at the very end of the text.
    if (const std::optional<ScopeSelectorResult> result = document.applyScopeSelector(
            *languages, { line.location, std::min<Index>(1, document.length() - line.location) }))
        for (const ScopeDescriptor& descriptor : result->allObjects())
            if (descriptor.name() && !names.contains(descriptor.name()->text()))
                names.append(descriptor.name()->text());

    // Without a command scope only a completion range touching position 0 gets past the next test.
    const Range command = commandScope.value_or(Range(0, 0));
    if (!meet(completionRange, command))
        return std::nullopt;
    for (const QString& name : std::as_const(names)) {
        const ScopeSelector::Ptr selector
            = ScopeSelector::compile(QStringLiteral("source|text=%1").arg(name), ConsoleSyntaxScopesKey);
        Range injection = Range::invalid();
        if (completionRange.length > 0) {
            if (const auto result = m_console.applyScopeSelector(*selector, completionRange, command.end())) {
                const Range first = result->firstRange();
                if (first.isValid())
                    injection = first;
            }
        } else {
            // An empty range covers no text to match, so the question becomes whether a character
            // typed at the caret would be in the language.
            const ScopeSelector::Ptr typing
                = selector->scopeSelectorWithHypotheticalInsertionString(QStringLiteral("a"), false);
            if (m_console.matchesScopeSelector(*typing, { completionRange.location, 0 })) {
                // Stays empty at the caret when no existing text in that language touches it, as
                // before the first letter of an expression.
                injection = { completionRange.location, 0 };
                if (const auto result = m_console.applyScopeSelector(*selector, command, command.end()))
                    for (const Range range : result->ranges())
                        if (range.location <= completionRange.location && range.end() >= completionRange.location) {
                            // Widens to the whole expression around the caret, both ends included,
                            // so completion sees what was typed before and after it.
                            injection = range;
                            break;
                        }
            }
        }
        if (injection.isValid())
            return ConsoleCompletionInjection { injection, paused, { line.location, 0 } };
    }
    return std::nullopt;
}

ScopedTextStorage* ConsoleDebuggerCompletion::scopesForCompletion(Range completionRange, ConsolePausedDocument* paused,
    std::optional<Range> commandScope, Index consoleHistoryCount, Index* scopesOffset)
{
    if (completionRange.location == NotFound || completionRange.location > m_console.length())
        return nullptr;
    const std::optional<ConsoleCompletionInjection> found = injection(completionRange, paused, commandScope);
    if (!found)
        return nullptr;
    // The history counts reveal edits that leave both ranges unchanged, such as one letter
    // replaced by another.
    const Index documentHistory = paused->historyCount();
    if (m_cache && m_cache->insertionRange == found->insertionRange && m_cache->injectionRange == found->injectionRange
        && m_cache->document == paused->identifier() && m_cache->documentHistoryIndex == documentHistory
        && m_cache->historyIndex == consoleHistoryCount && m_cache->textStorage) {
        if (scopesOffset)
            *scopesOffset = m_cache->indentLength + found->insertionRange.location - found->injectionRange.location;
        return m_cache->textStorage.get();
    }
    // Destroys the storage handed out by earlier calls, so a caller must not keep that pointer
    // across calls.
    m_cache.reset();
    ScopedTextStorage& document = *paused->textStorage();
    auto cache = std::make_unique<Cache>();
    cache->textStorage = document.scopedTextStorageCopy();
    const QString documentText = document.string().substringWithRange({ 0, document.length() });
    Index indentEnd = found->insertionRange.location;
    while (
        indentEnd < documentText.size() && (documentText.at(indentEnd) == u' ' || documentText.at(indentEnd) == u'\t'))
        ++indentEnd;
    const QString indentation
        = documentText.mid(found->insertionRange.location, indentEnd - found->insertionRange.location);
    const QString consoleText = m_console.string().substringWithRange(found->injectionRange);
    // The insertion range is empty, so the paused line is pushed down whole and nothing in it is
    // overwritten.
    cache->textStorage->replaceCharactersInRange(found->insertionRange, indentation + consoleText + u'\n');
    cache->insertionRange = found->insertionRange;
    cache->injectionRange = found->injectionRange;
    cache->indentLength = indentation.size();
    cache->document = paused->identifier();
    cache->documentHistoryIndex = documentHistory;
    cache->historyIndex = consoleHistoryCount;
    // With the paused line at 200, an indent of 4 and the expression at console position 50, the
    // offset is 154: console position 53 becomes 207, three characters into the injected
    // expression.
    cache->scopesOffset = cache->indentLength + found->insertionRange.location - found->injectionRange.location;
    if (scopesOffset)
        *scopesOffset = cache->scopesOffset;
    m_cache = std::move(cache);
    return m_cache->textStorage.get();
}

bool ConsoleDebuggerCompletion::shouldCompleteWithCompletionRange(
    int controllerMode, Range promptRange, const QString& consoleText, Range completionRange, bool editorAnswer)
{
    if (controllerMode != 0 || !promptRange.isValid())
        return editorAnswer;
    const Index start = std::clamp<Index>(completionRange.location, 0, consoleText.size());
    const Index promptEnd = promptRange.end();
    if (start < promptEnd)
        return false;
    // With a prompt ending at 5 and "po foo" typed after it, the word ends at 7: a start of 7 is
    // refused, while 8 gets the editor's answer.
    Index wordEnd = promptEnd;
    while (wordEnd < start && isWordCharacter(consoleText.at(wordEnd)))
        ++wordEnd;
    if (start <= wordEnd)
        return false;
    return editorAnswer;
}

std::optional<QVariantMap> ConsoleDebuggerCompletion::documentationContext(Range completionRange) const
{
    if (!m_cache || !m_cache->textStorage)
        return std::nullopt;
    const ScopedTextStorage& copy = *m_cache->textStorage;
    // Uses the offset of the last cached injection; clamping keeps the lookup inside the copy for
    // ranges beyond it.
    const Index position = std::clamp<Index>(completionRange.location + m_cache->scopesOffset, 0, copy.length());
    const Range line = copy.string().lineRangeForRange({ position, 0 });
    return QVariantMap { { QStringLiteral("line"), copy.string().substringWithRange(line) },
        { QStringLiteral("location"), qulonglong(position - line.location) },
        { QStringLiteral("scope"), QString::fromUtf8(copy.scopeStringForKey(ConsoleSyntaxScopesKey, position)) } };
}

// The storage stays owned by the cache and is null until an injection has been cached.
ScopedTextStorage* ConsoleDebuggerCompletion::cachedTextStorage() const
{
    return m_cache ? m_cache->textStorage.get() : nullptr;
}

} // namespace qv

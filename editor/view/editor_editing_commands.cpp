/*
 * Maps selectors to editing commands, runs them on an editor and decides whether each is
 * available. A single table feeds both selectors() and the registration, so the two lists agree;
 * Shift-Tab stands outside it because it is registered among the text operations' own behaviours.
 * Each invocation passes through run(), which builds a short-lived set of command objects and
 * drops it on return. validate() builds none of them and judges from the text, the grammar and the
 * lines touched by each selection.
 */
#include "editor/view/editor_editing_commands.h"

#include "editor/editing/editor_comments_and_pairs.h"
#include "editor/editing/editor_indentation.h"
#include "editor/editing/editor_indentation_commands.h"
#include "editor/editing/editor_line_operations.h"
#include "editor/history/editor_saved_ranges.h"
#include "editor/view/editor.h"
#include "editor/view/editor_editing.h"
#include "foundation/string_lines.h"
#include "platform/action_registry.h"

#include <QPointer>

namespace qv {

namespace {

// The command objects over one editor for the length of one command.
struct Commands {
    // Members are built in the order they are declared, not in the order listed here. The host has
    // to come first because the indentation takes it, and the commands take both.
    explicit Commands(Editor& editor)
        : host(editor)
        , indentation(host)
        , commands(host, indentation)
        , saved(editor.history(), editor)
    {
    }
    EditorLineOperations lines() { return EditorLineOperations(host, commands); }
    EditorCommentsAndPairs pairs() { return EditorCommentsAndPairs(host, commands, saved); }

    EditorEditing host;
    EditorIndentation indentation;
    EditorIndentationCommands commands;
    EditorSavedRangesTable saved;
};

using Command = std::function<void(Commands&)>;

// The command objects live on this stack frame, so nothing that runs after the command returns may
// hold on to them.
void run(Editor& editor, const Command& command)
{
    // A torn-down editor has no text to work on.
    if (editor.isTornDown() || !editor.scopedTextStorage())
        return;
    Commands commands(editor);
    command(commands);
}

void surroundWithCustomString(Commands& c)
{
    // The completion may run after this command has returned and its Commands object is gone, so
    // it captures a guarded pointer to the editor instead. That pointer turns null if the editor
    // is destroyed while the prompt is open.
    QPointer<Editor> editor(&c.host.editor());
    c.pairs().surroundSelectionWithCustomString([editor](const QString& string) {
        // A new run() repeats the torn-down and storage tests, since either may have changed
        // during the prompt. The entered string is passed for both sides of the selection.
        if (editor)
            run(*editor, [&string](Commands& later) { later.pairs().surroundSelectionWithString(string, string); });
    });
}

const QList<std::pair<QString, Command>>& editorCommands()
{
    static const QList<std::pair<QString, Command>> commands {
        { QStringLiteral("autoIndent:"), [](Commands& c) { c.commands.autoIndent(); } },
        { QStringLiteral("shiftRightSelection:"), [](Commands& c) { c.lines().shiftRightSelection(); } },
        { QStringLiteral("shiftLeftSelection:"), [](Commands& c) { c.lines().shiftLeftSelection(); } },
        { QStringLiteral("duplicateLine:"), [](Commands& c) { c.lines().duplicateLine(); } },
        { QStringLiteral("deleteLine:"), [](Commands& c) { c.lines().deleteLine(); } },
        { QStringLiteral("deleteLineUp:"), [](Commands& c) { c.lines().deleteLineUp(); } },
        { QStringLiteral("moveLineUp:"), [](Commands& c) { c.lines().moveLineUp(); } },
        { QStringLiteral("moveLineDown:"), [](Commands& c) { c.lines().moveLineDown(); } },
        { QStringLiteral("toggleCommentedSelection:"), [](Commands& c) { c.pairs().toggleCommentedSelection(); } },
        { QStringLiteral("singleQuoteSelection:"), [](Commands& c) { c.pairs().singleQuoteSelection(); } },
        { QStringLiteral("doubleQuoteSelection:"), [](Commands& c) { c.pairs().doubleQuoteSelection(); } },
        { QStringLiteral("parenthesizeSelection:"), [](Commands& c) { c.pairs().parenthesizeSelection(); } },
        { QStringLiteral("bracketSelection:"), [](Commands& c) { c.pairs().bracketSelection(); } },
        { QStringLiteral("braceSelection:"), [](Commands& c) { c.pairs().braceSelection(); } },
        { QStringLiteral("surroundSelectionWithCustomString:"), surroundWithCustomString },
    };
    return commands;
}

// Shift-Tab: the current selection's lines one level to the left.
void insertBacktab(Commands& c)
{
    const QString text = c.host.text();
    // With no selection, value(0) gives a default Range instead of failing. Further selections are
    // not looked at here.
    const Range selection = c.host.selectedRanges().value(0);
    c.commands.shiftRange(lineRangeForRange(text, safeRange(text, selection)), -1);
}

// The lines the selection touches: start S, end E after the last terminator, contents end C.
struct SelectedLines {
    Index start = 0;
    Index end = 0;
    Index contentsEnd = 0;
};

QList<SelectedLines> selectedLines(Editor& editor)
{
    const QString text = editor.text();
    QList<SelectedLines> lines;
    for (const Range& selection : editor.selectedRanges()) {
        SelectedLines line;
        // One entry is made per selection, so two carets on one line give two equal entries. In
        // "ab\ncd" a caret at 1 gives start 0, contentsEnd 2, end 3; a caret at 4 gives start 3
        // and both ends 5, as no terminator follows.
        getLineStart(text, &line.start, &line.end, &line.contentsEnd, safeRange(text, selection));
        lines.append(line);
    }
    return lines;
}

bool hasLanguage(const Editor& editor)
{
    return !editor.grammar().isEmpty() && editor.grammar() != QStringLiteral("text.plain");
}

} // namespace

const QStringList& EditorEditingCommands::selectors()
{
    static const QStringList names = [] {
        QStringList names { QStringLiteral("insertBacktab:") };
        for (const auto& [selector, command] : editorCommands())
            names.append(selector);
        return names;
    }();
    return names;
}

void EditorEditingCommands::registerCommands(
    QHash<QString, EditorTextOperations::Command>& own, ActionRegistry& registry)
{
    own.insert(QStringLiteral("insertBacktab:"),
        [](EditorTextOperations& operations, QObject*) { run(operations.editor(), insertBacktab); });
    for (const auto& [selector, command] : editorCommands()) {
        // The init capture stores a copy of the function in the closure; a structured binding
        // cannot be captured by its plain name before C++20.
        EditorTextOperations::registerEditorCommand(registry, selector,
            [command = command](EditorTextOperations& operations, QObject*) { run(operations.editor(), command); });
    }
}

std::optional<bool> EditorEditingCommands::validate(Editor& editor, const QString& selector)
{
    // An unknown selector gives nullopt, not false, so the caller can tell "not mine" from
    // "disabled".
    if (!selectors().contains(selector))
        return std::nullopt;
    if (editor.isTornDown() || !editor.scopedTextStorage() || !editor.isEditable())
        return false;
    const QString text = editor.text();
    const QList<SelectedLines> lines = selectedLines(editor);
    if (selector == u"toggleCommentedSelection:")
        return hasLanguage(editor);
    if (selector == u"shiftLeftSelection:" || selector == u"insertBacktab:") {
        for (const SelectedLines& line : lines) {
            // Looks at the first character of each line only. With "ab\n\tcd" wholly selected, k
            // is 0 at 'a', then 3 at the tab, which enables the command. An empty line has start
            // equal to contentsEnd, so text[k] is never read past the end.
            for (Index k = line.start; k < line.contentsEnd; k = lineEndForLocation(text, k)) {
                if (text[k] == u' ' || text[k] == u'\t')
                    return true;
            }
        }
        return false;
    }
    if (selector == u"deleteLine:" || selector == u"deleteLineUp:")
        return !text.isEmpty();
    // One selection with a line above it is enough to enable the command.
    if (selector == u"moveLineUp:")
        return std::any_of(lines.begin(), lines.end(), [](const SelectedLines& line) { return line.start > 0; });
    if (selector == u"moveLineDown:") {
        // The second test covers a last line that ends in a terminator, which has an empty line
        // below it. For "a\n" with the caret at 0, end is 2, equal to the size, but contentsEnd is
        // 1, so the move is allowed; on the "b" of "a\nb" both tests fail.
        return std::any_of(lines.begin(), lines.end(),
            [&text](const SelectedLines& line) { return line.end < text.size() || line.contentsEnd < line.end; });
    }
    return true;
}

} // namespace qv

#pragma once

#include "foundation/range_array.h"
#include "platform/range.h"
#include "run/terminal_chunk_joiner.h"
#include "syntax/scope.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

class ConsoleEditorHost;
class ScopedTextStorage;
class Scope;

// The console editor's behaviour that needs no view: program output applied like a terminal at the
// output cursor, SGR codes turned into "console.ansi" scopes, scope names for each kind of output, the
// length limit that hides the head of very long output, and the scopes of typed debugger commands.
// The console editor (an editor view) owns one, routes its text changes through performTextChange and
// answers ConsoleEditorHost. Main thread only.
class ConsoleEditorCore {
public:
    static constexpr Index DefaultLengthLimit = 10'000'000;
    static constexpr Index MinimumScrollbackLimit = 1000;

    ConsoleEditorCore(ScopedTextStorage& storage, ConsoleEditorHost& host);
    ~ConsoleEditorCore();
    ConsoleEditorCore(const ConsoleEditorCore&) = delete;
    ConsoleEditorCore& operator=(const ConsoleEditorCore&) = delete;

    // -- Set-up --

    // The "console" scopes key of the console's manual scopes.
    void addConsoleScopesKey();
    // The "syntax" key that colours typed commands (only they) with `grammarName` (the editor's grammar).
    void addSyntaxScopesKey(const QString& grammarName);
    // Include variables for a key being parsed while no document is paused in the debugger: "host" is the
    // grammar for "syntax", nothing for other keys.
    static std::optional<QVariantMap> includeVariablesForKey(const QString& key, const QString& grammarName);

    // -- Output --

    // Inserts `string` with scope names ("console.stdout", ...): at the end of the text it is applied like
    // a terminal at the output cursor and its SGR codes become ANSI scopes; elsewhere it replaces
    // `replacementRange` as resolved plain text and the output cursor goes to the end. Program output
    // that ends inside a control sequence holds that sequence back until the next output of the same
    // kind. `modifiedLineRange` receives the whole lines changed.
    void insertString(const QString& string, Range replacementRange, const QStringList& scopeNames,
        Range* modifiedLineRange = nullptr);
    // The same as typed input: undoable, and never held back.
    void insertStringUndoable(const QString& string, Range replacementRange, const QStringList& scopeNames);
    void appendString(const QString& string, const QStringList& scopeNames, Range* appendedLines = nullptr);
    // Shows output held back at the end of a run.
    void flushHeldOutput();

    // The editor's text change, wrapped: `perform` makes the editor's change; while an insertion is in
    // progress its scope names are given to the new characters.
    void performTextChange(Range range, const QString& replacement, const std::function<void()>& perform);
    // The editor processed an edit: new output goes to the runner. Returns whether the insertion point
    // should be refreshed (the edit reached the end of the text and `lastHiddenRange` does not).
    bool processEditing(Range editedCharRange, Index changeInLength, Range lastHiddenRange);

    // -- Output cursor --

    Index cursorLocation() const { return m_cursorLocation; }
    void setCursorLocation(Index location) { m_cursorLocation = location; }
    void saveCursorLocation() { m_savedCursorLocation = m_cursorLocation; }
    void restoreSavedCursorLocation();
    void resetCursorLocation();

    // -- Clearing and the length limit --

    void clear();
    Index lengthLimit() const { return m_lengthLimit; }
    void setLengthLimit(Index limit);
    // The head of the text that is not displayed: (0, length - limit), or empty.
    Range rangeNotDisplayed() const;
    // The editor's invalidation range, grown over the hidden head so that it stays hidden.
    Range hiddenRangesInvalidationRange(Range editorRange) const;
    // Adds the hidden head inside `askedRange` to the editor's hidden ranges. Returns nullopt when none
    // is hidden there; otherwise the placeholder's text and how many of the editor's attachment cells it
    // replaces at the front (0: it is inserted before them).
    struct HiddenHead {
        QString placeholder;
        qsizetype replacedCells = 0;
    };
    std::optional<HiddenHead> addHiddenHead(RangeArray& hiddenRanges, Range askedRange) const;
    static QString placeholderText(Index hiddenCharacters);
    // "Force Display": everything displayed, the selection collapsed to its start.
    void forceDisplay();

    // -- Scrollback --

    // The most characters the console keeps: output that takes it past eight tenths of the limit drops
    // the oldest lines down to seven tenths. 0 or less means the default, 10,000,000.
    Index scrollbackLimit() const { return m_scrollbackLimit; }
    void setScrollbackLimit(Index limit);
    // Drops the oldest text beyond the scrollback limit, in an edit of its own; returns how many
    // characters went.
    Index dropOldestText();
    // How many characters have been dropped so far: a position plus this stays put while text goes.
    Index droppedCharacters() const { return m_droppedCharacters; }

    // -- Scrolling --

    bool shouldScrollToBottom() const;
    // Whether showing the selection means following the output to the end.
    bool selectionVisibleMeansScrollToEnd() const;
    // The selection is still where output put it while the view was away from the end: showing it
    // would drag the user's view along with the output.
    bool selectionLeftBehindByOutput() const;

    // -- Debugger prompt command --

    void addDebuggerPromptCommandScope(const QString& debuggerName, Range range);
    void removeDebuggerPromptCommandScope();
    ScopePtr debuggerPromptCommandScope() const;

private:
    Index dropThreshold() const { return m_scrollbackLimit / 10 * 8; }
    void insertResolved(
        const QString& string, Range replacementRange, const QStringList& scopeNames, Range* modifiedLineRange);
    void collectANSIScopes(Range modifiedRange);

    // Scopes gathered during one insertion and added together at its end (adding them one by one
    // would sort and report the console's scopes once per piece of output).
    struct PendingScope {
        QString name;
        Range range;
    };

    ScopedTextStorage& m_storage;
    ConsoleEditorHost& m_host;
    ScopePtr m_promptCommandScope; // the waiting prompt's, where the typed command goes
    Index m_cursorLocation = 0;
    Index m_savedCursorLocation = 0;
    Range m_unfollowedOutputSelection = Range::invalid();
    Index m_lengthLimit = 0;
    Index m_scrollbackLimit = DefaultLengthLimit;
    Index m_droppedCharacters = 0;
    QStringList m_scopeNamesForNewCharacters;
    std::vector<PendingScope> m_pendingScopes;
    bool m_insertStringUndoable = false;
    TerminalChunkJoiner m_joiner;
    QStringList m_heldScopeNames;
};

} // namespace qv

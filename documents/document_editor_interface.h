#pragma once

#include "foundation/range_array.h"
#include "foundation/utf8_string.h"
#include "foundation/utf8_string_snapshot.h"
#include "platform/range.h"

#include <QList>
#include <QString>
#include <QVariantMap>

#include <algorithm>
#include <functional>
#include <optional>

class QWidget;

namespace qv {

class EditorBar;

// What a document needs of the editor that shows its text. The editor implements it; the document owns
// the object it is given and calls it on the main thread only. Positions and lengths are UTF-16 units.
class DocumentEditorInterface {
public:
    // One breakpoint as a document stores it with its file.
    struct Breakpoint {
        qint64 line = 0; // 1-based
        bool temporary = false;
        friend bool operator==(const Breakpoint&, const Breakpoint&) = default;
    };

    virtual ~DocumentEditorInterface() = default;

    // The editor's view; null where there is none (a document without a window).
    virtual QWidget* widget() const = 0;
    // The sender of the editor's notifications ("EditorDidChangeTextNotification", the lint controller's).
    virtual const void* notificationSender() const { return this; }

    virtual QString string() const = 0;
    // The text's length in UTF-16 units: an editor that keeps its text in another form answers without
    // converting it.
    virtual Index length() const { return string().size(); }
    // The text as UTF-8, for saving: an editor that keeps UTF-8 shares it instead of converting it, so that
    // a save or an autosave costs the main thread no pass over the text.
    virtual UTF8String utf8String() const { return UTF8String(string()); }
    // The text as UTF-8 at this moment, for an autosave to read on its own thread: an editor that keeps a
    // large text as UTF-8 hands it over without sharing it, so that the next key typed does not copy it.
    virtual UTF8StringSnapshot utf8Snapshot() const { return UTF8StringSnapshot(utf8String()); }
    // Replaces the whole text and puts the selection at the start; with clearUndo the history goes too.
    virtual void setString(const QString& text, bool clearUndo) = 0;
    // The one road for changes the document makes: recorded in the history as one undoable change.
    virtual void performTextChange(Range range, const QString& replacement) = 0;
    // The name of the history items recorded during the current event.
    virtual void setHistoryName(const QString& name) = 0;
    // The number of recorded history items.
    virtual qsizetype historyCount() const = 0;
    // Marks the items recorded from index `from` on as read from the file: they do not count as unsaved
    // changes.
    virtual void markHistoryItemsReadFromFile(qsizetype from) = 0;
    // The number of the user's done changes (0 before the first).
    virtual qsizetype userHistoryIndex() const = 0;
    // True while undo, redo or history restoration applies changes.
    virtual bool isRestoringHistory() const = 0;

    // The grammar's scope name; empty for none.
    virtual QString grammar() const = 0;
    virtual void setGrammar(const QString& scopeName) = 0;

    virtual QList<Breakpoint> breakpoints() const = 0;
    virtual void setBreakpoints(const QList<Breakpoint>& breakpoints) = 0;
    // Whether the editor keeps a breakpoint list at all (only while a debugger can use it): keeping one
    // leaves the breakpoints it has; not keeping one drops them. An editor that always keeps a list
    // empties it.
    virtual void setKeepsBreakpoints(bool keeps)
    {
        if (!keeps)
            setBreakpoints({});
    }

    virtual RangeArray selectedRanges() const = 0;
    // The ranges must lie inside the text.
    virtual void setSelectedRanges(const RangeArray& ranges) = 0;
    virtual void scrollSelectionToVisible() = 0;
    // Goes to a place: selects the range (cut to the text) and scrolls to it, centred when asked; with
    // highlight the range is pointed out, with flashAnnotations the annotations of its line call
    // attention. An editor that posts "EditorWillJumpNotification" has its window record the place left.
    virtual void jumpToRange(Range range, bool highlight, bool center, bool flashAnnotations)
    {
        (void)highlight;
        (void)center;
        (void)flashAnnotations;
        const Index length = this->length();
        const Index location = std::clamp<Index>(range.location, 0, length);
        setSelectedRanges(RangeArray { Range(location, std::clamp<Index>(range.length, 0, length - location)) });
        scrollSelectionToVisible();
    }
    // The ranges, valid when the history held `from` items, carried through the changes recorded up to
    // `to`, so that they cover the same text. An editor without such a history leaves them as they are.
    virtual RangeArray mutatedRanges(const RangeArray& ranges, qsizetype from, qsizetype to) const
    {
        (void)from;
        (void)to;
        return ranges;
    }
    // The zero-based line that holds the character.
    virtual qsizetype lineIndexForCharacterIndex(Index index) const
    {
        return QStringView(string()).left(index).count(QLatin1Char('\n'));
    }

    // Whether the character at the location lies in a "comment" scope.
    virtual bool isCommentAt(Index location) const = 0;

    // Has the lint controller lint the text when it still waits for a pass.
    virtual void lintIfNeeded() { }

    // The next change starts a new undo group.
    virtual void breakUndoCoalescing() { }
    // Adds a side effect to the last recorded change: called with false when that change is undone
    // and with true when it is redone, before its text comes back.
    virtual void addBlockToLastHistoryItem(std::function<void(bool redo)> block) { (void)block; }
    // Replaces the whole text by a template's (its placeholders become fields) and clears the history.
    virtual void loadPreset(const QString& text) { setString(text, true); }

    // ---- Pasting into a new document

    // The context the editor stored with the text it last put on the clipboard (its first selection's:
    // "EditorPasteboardGrammarScope", "EditorPasteboardQuorvelLanguageUUID", "EditorPasteboardTabMode"
    // {"usesSpaces", "width"}); empty when the clipboard holds no text of the editor.
    virtual QVariantMap clipboardContext() const = 0;
    // Selects all and pastes the clipboard over it, keeping its formatting, as one undoable change; works
    // also while the editor is not editable.
    virtual void replaceAllWithClipboard() = 0;
    struct TabMode {
        bool usesSpaces = false;
        qint64 width = 0; // 0: the default width
    };
    virtual void setTabMode(TabMode mode) = 0;
    virtual TabMode tabMode() const = 0;
    // The tab mode the whole text suggests.
    virtual TabMode guessedTabMode() const = 0;
    // The tab mode the indentation of the text shows; none when no line is indented (an empty file).
    virtual std::optional<TabMode> indentationTabMode() const = 0;
    virtual void clearUndoHistory() = 0;
    // Puts the insertion point at the start and scrolls there.
    virtual void moveToBeginning() = 0;

    // The document made the bar above the editor and is about to add its own items: the editor adds its
    // items first (the document's status items go in front of them, its console button after them).
    virtual void editorBarDidLoad(EditorBar* bar) { (void)bar; }

    // Prints the text through the editor's print panel; false when this editor cannot print.
    virtual bool print() { return false; }
};

} // namespace qv

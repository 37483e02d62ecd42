#pragma once

#include "editor/annotations/editor_annotation.h"
#include "platform/range.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

class QAction;
class QObject;

namespace qv {

class CharacterSet;
class Editor;

// Small views of the editor's companions. Each default body does nothing, so that an editor works on its
// own; the subsystems that build the companions subclass these and hand them to the editor.

// The editor's code completion.
class EditorCompletionController {
public:
    virtual ~EditorCompletionController() = default;
    virtual void clearCompletions() { }
    virtual void stopGeneratingCompletions() { }
    virtual int mode() const { return 0; }
    virtual void setMode(int) { }
    // The Tab key goes here first: true when it inserted a completion (and the key is used up).
    virtual bool takesInsertCompletionEvent() { return false; }
    // A placeholder's content turned into a template for its place (which it may widen); nullopt to keep it.
    virtual std::optional<QString> expandTemplate(const QString&, Range*, const QString&) { return std::nullopt; }
    // A real controller (the do-nothing stand-in answers false).
    virtual bool isCompletionAvailable() const { return false; }
    // The range completion works on now.
    virtual Range currentCompletionRange() const { return Range::invalid(); }
    // The word range completion would use around `range` of `string`, with the word characters `charset`.
    virtual Range completionRangeWithString(const QString& string, Range range, const CharacterSet& charset) const
    {
        return range;
    }
    // Starts completion in the controller's current mode (mode 4: documentation look-up).
    virtual void completeWithoutChangingMode() { }
    // The completion command (Show Completions).
    virtual void complete() { }
    // Typing and deleting ask for an automatic completion on the next pass of the event loop; with the
    // flag, the request is dropped when the selection changes before it runs.
    virtual void scheduleCompletionCancelIfSelectionChanges(bool) { }
    // An automatic request is queued: the editor's text and selection changes leave the completion alone.
    virtual bool isCompletePending() const { return false; }
    // The selection changed while no request is queued.
    virtual void noteSelectionDidChange()
    {
        setMode(0);
        stopGeneratingCompletions();
    }
};

// The editor's find engine.
class EditorTextFinder {
public:
    virtual ~EditorTextFinder() = default;
    virtual void setFindBarBackgroundColor(const QColor&) { }
    virtual void noteClientSelectionDidChange() { }
    virtual QList<Range> incrementalMatchRanges() const { return {}; }
    // The editor's text changed (its finder drops what it read of it).
    virtual void noteClientStringWillChange() { }
    // A numbered find action (menu items and key bindings send it as their tag), and whether it would run.
    virtual void performAction(int) { }
    virtual bool validateAction(int) const { return false; }
    // The find options' menu items ("setTextFinderMatchingType:", "toggleTextFinderIgnoreCase:",
    // "toggleTextFinderWrapAround:"): run one, and validate (and check) one; nullopt for other items.
    virtual void performFindOptionAction(const QString&, QObject*) { }
    virtual std::optional<bool> validateFindOptionItem(QAction*) const { return std::nullopt; }
};

// The views around an editor placed in a container live in editor_view_manager.h.
class EditorViewManager;

// The process-wide lint controller, as the editor uses it.
class EditorLintController {
public:
    virtual ~EditorLintController() = default;
    virtual void unregisterDocument(Editor*) { }
    virtual void removeAddedAnnotationsForDocument(Editor*) { }
    virtual void lintDocument(Editor*) { }
    virtual void lintDocumentIfNeeded(Editor*) { }
    // The editor removed an annotation: the controller forgets it.
    virtual void removeAnnotation(const EditorAnnotationPtr&) { }

    // The controller in use; a do-nothing one until the program installs its own (not owned).
    static EditorLintController& shared();
    static void setShared(EditorLintController* controller);
};

} // namespace qv

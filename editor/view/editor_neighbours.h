#pragma once

#include "platform/range.h"

#include <QColor>
#include <QList>

namespace qv {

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
};

// The editor's find engine.
class EditorTextFinder {
public:
    virtual ~EditorTextFinder() = default;
    virtual void setFindBarBackgroundColor(const QColor&) { }
    virtual void noteClientSelectionDidChange() { }
    virtual QList<Range> incrementalMatchRanges() const { return {}; }
};

// The views around an editor placed in a container: scroll view, gutter, find bar, scroll markers.
class EditorViewManager {
public:
    virtual ~EditorViewManager() = default;
    virtual void updateViews() { }
    virtual void updateViewsImmediatelyIfNeeded() { }
    virtual void colorThemeChanged() { }
    virtual void documentViewSetNeedsDisplay() { }
    virtual void removeViewsFromSuperviews() { }
    // The gutter.
    virtual void setShowsLineNumbers(bool) { }
    virtual void gutterSetNeedsDisplay() { }
    virtual void editorFontChanged() { }
    // The scroll-marker view.
    virtual void updateScrollMarkers() { }
    // Lets the scroll view draw the editor's background.
    virtual void setBackgroundColor(const QColor&) { }
};

// The process-wide lint controller, as the editor uses it.
class EditorLintController {
public:
    virtual ~EditorLintController() = default;
    virtual void unregisterDocument(Editor*) { }
    virtual void removeAddedAnnotationsForDocument(Editor*) { }
    virtual void lintDocument(Editor*) { }
    virtual void lintDocumentIfNeeded(Editor*) { }

    // The controller in use; a do-nothing one until the program installs its own (not owned).
    static EditorLintController& shared();
    static void setShared(EditorLintController* controller);
};

} // namespace qv

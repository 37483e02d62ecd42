#pragma once

#include "completion/items/completion.h"
#include "platform/range.h"

#include <QFont>
#include <QRectF>

#include <cstdint>

class QWidget;

namespace qv {

class CompletionController;

// The one floating completion panel of the process, as the controller and the editors use it. The
// stand-in shows nothing and is never visible; the program installs the real panel.
class CompletionPanel {
public:
    virtual ~CompletionPanel() = default;

    // Shows or updates the list of the controller's displayed completions (`completions` is that list)
    // at the glyph rectangle (global coordinates) in the list font, attached to the parent window; sets
    // the controller's mode to 1 when the panel opens. `loading` while the controller still generates.
    virtual void completeWithArray(const CompletionList& completions, const QRectF& glyphRect, const QFont& font,
        Range range, CompletionController& controller, QWidget* parentWindow, bool forResizing, bool loading)
    {
    }
    // Readies what the first showing of a list in `font` needs (the panel's window, its fonts and badges),
    // ahead of it, when the program has time; once per font.
    virtual void prepareToShow(const QFont& font) {}
    // Hides the panel and forgets its list; a sender other than the panel's controller is set to mode 0.
    virtual void hideCompletionPanel(CompletionController& sender);
    virtual bool isVisible() const { return false; }
    virtual int selectedCompletionRow() const { return -1; }
    virtual CompletionPtr selectedCompletion() const { return nullptr; }
    // Move the selection; false when the panel hid itself instead.
    virtual bool selectNextCompletion() { return false; }
    virtual bool selectPreviousCompletion() { return false; }
    // Selects the first visible row whose candidate has the item's identifier or string; false when none
    // is visible.
    virtual bool selectVisibleCompletion(const Completion& completion) { return false; }
    // The number of the input event that last closed the panel or was taken by it on the way out; 0 for
    // none. The completion command compares it with the event it runs in.
    virtual std::uint64_t lastEventCausingDismissedPanel() const { return 0; }

    static CompletionPanel& shared();
    // The panel in use (not owned); null puts the stand-in back.
    static void setShared(CompletionPanel* panel);
};

} // namespace qv

#pragma once

#include "completion/items/completion.h"
#include "platform/range.h"

namespace qv {

class CompletionController;

// The one floating completion panel of the process, as the controller uses it. The stand-in shows nothing
// and is never visible; the program installs the real panel.
class CompletionPanel {
public:
    virtual ~CompletionPanel() = default;

    // Shows or updates the sorted list for the controller's range; sets the controller's mode to 1 when
    // the panel opens.
    virtual void completeWithArray(const CompletionList& completions, Range range, CompletionController& controller,
        bool forResizing, bool loading)
    {
    }
    // Hides the panel, forgets its list and sets the controller's mode to 0.
    virtual void hideCompletionPanel(CompletionController& controller);
    virtual bool isVisible() const { return false; }
    virtual int selectedCompletionRow() const { return 0; }
    virtual CompletionPtr selectedCompletion() const { return nullptr; }
    virtual void selectNextCompletion() { }
    virtual void selectPreviousCompletion() { }
    // Selects the first visible row whose candidate has the item's identifier or string; false when none
    // is visible.
    virtual bool selectVisibleCompletion(const Completion& completion) { return false; }

    static CompletionPanel& shared();
    // The panel in use (not owned); null puts the stand-in back.
    static void setShared(CompletionPanel* panel);
};

} // namespace qv

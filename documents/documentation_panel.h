#pragma once

class QWidget;

namespace qv {

class Document;
class DocumentationLookup;

// A document's documentation panel, beside its editor and console. The documentation browser implements
// it; tests use a fake. Main thread.
class DocumentationPanel {
public:
    virtual ~DocumentationPanel() = default;

    // The panel's root view; the document's side split holds it while the panel is shown.
    virtual QWidget* view() const = 0;
    // Moves the focus into the panel's search field, remembering where it was, and gives it back.
    virtual void makeSearchFieldFirstResponder() { }
    virtual void resignSearchFieldFirstResponder() { }
    virtual void setExpandButtonExpanded(bool expanded) { }
    // Rebuilds the list of sources for the document's current language.
    virtual void updateDocs() { }
    // What the document's editor looks symbols up with; null when the panel offers no look-up.
    virtual DocumentationLookup* documentationLookup() { return nullptr; }
};

} // namespace qv

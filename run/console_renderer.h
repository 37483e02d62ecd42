#pragma once

#include "run/console_state.h"

#include <functional>
#include <memory>
#include <optional>

class QWidget;

namespace qv {

class Console;

// What renders the console's output instead of showing it as text: the web page of the HTML and
// web-resource types and the PDF view of the PDF type. It lives in a library of its own (the web
// engine is heavy); the console reaches it through this interface and shows placeholders without it.
// Main thread.
class ConsoleRenderer {
public:
    virtual ~ConsoleRenderer() = default;
    // The console leaves `oldType` (1 to 3) for `newType`: what the old type showed is taken out and
    // emptied.
    virtual void leaveType(int oldType, int newType) = 0;
    // The view that shows `type` (1 to 3), made on first use and kept; the console puts it into its
    // content area and then calls render().
    virtual QWidget* viewForType(int type) = 0;
    // Renders the console's text for `type` again (a type switch or the end of a run).
    virtual void render(int type) = 0;
    // The document's console position changed (0 bottom, 1 right).
    virtual void consolePositionChanged(int position) { }
    // The zoom of the rendered forms changed.
    virtual void setWebMagnification(double magnification) { }
    virtual void setPdfScaleFactor(double scaleFactor) { }
    // The document closes: temporary files go.
    virtual void documentWillClose() { }
    // The web-resource set-up for the console state; none while the web forms were never made.
    virtual std::optional<ConsoleState::WebResource> webResourceState() const { return std::nullopt; }
    // Applies the set-up but for its HTML document, which applyWebResourceDocument() chooses.
    virtual void restoreWebResourceState(const ConsoleState::WebResource& state) { }
    // Chooses the HTML document of mode 3; with no open document of that identifier the mode falls back
    // to 0.
    virtual void applyWebResourceDocument(const QString& identifier) { }
};

using ConsoleRendererFactory = std::function<std::unique_ptr<ConsoleRenderer>(Console& console)>;

} // namespace qv

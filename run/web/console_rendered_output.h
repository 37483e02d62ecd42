#pragma once

#include "run/console_renderer.h"

#include <memory>

namespace qv {

class ConsoleWebOutput;
class ConsolePdfOutput;

// The console's renderer: the web forms and the PDF form, each made when first shown.
class ConsoleRenderedOutput : public ConsoleRenderer {
public:
    explicit ConsoleRenderedOutput(Console& console);
    ~ConsoleRenderedOutput() override;

    // Makes every console made from now on render its output with this class.
    static void install();

    ConsoleWebOutput& web();
    ConsolePdfOutput& pdf();

    void leaveType(int oldType, int newType) override;
    QWidget* viewForType(int type) override;
    void render(int type) override;
    void consolePositionChanged(int position) override;
    void setWebMagnification(double magnification) override;
    void setPdfScaleFactor(double scaleFactor) override;
    void documentWillClose() override;
    std::optional<ConsoleState::WebResource> webResourceState() const override;
    void restoreWebResourceState(const ConsoleState::WebResource& state) override;
    void applyWebResourceDocument(const QString& identifier) override;

private:
    Console& m_console;
    std::unique_ptr<ConsoleWebOutput> m_web;
    std::unique_ptr<ConsolePdfOutput> m_pdf;
};

} // namespace qv

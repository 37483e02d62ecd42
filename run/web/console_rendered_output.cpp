/*
 * Passes the console's rendering calls to a web form or a PDF form, chosen by the console type.
 * web() and pdf() build their form on first call, so showing, rendering or restoring may create
 * one. Calls that only adjust, leave or query check the pointer first and do nothing when the form
 * was never made.
 */
#include "run/web/console_rendered_output.h"

#include "run/console.h"
#include "run/web/console_pdf_output.h"
#include "run/web/console_web_output.h"
#include "run/web/console_web_view.h"

#include <QPdfView>

namespace qv {

ConsoleRenderedOutput::ConsoleRenderedOutput(Console& console)
    : m_console(console)
{
}

// Defined here, where both forms are complete types; the header only declares them, and unique_ptr
// needs the full type to delete.
ConsoleRenderedOutput::~ConsoleRenderedOutput() = default;

void ConsoleRenderedOutput::install()
{
    Console::setRendererFactory([](Console& console) -> std::unique_ptr<ConsoleRenderer> {
        return std::make_unique<ConsoleRenderedOutput>(console);
    });
}

ConsoleWebOutput& ConsoleRenderedOutput::web()
{
    if (!m_web)
        m_web = std::make_unique<ConsoleWebOutput>(m_console);
    return *m_web;
}

ConsolePdfOutput& ConsoleRenderedOutput::pdf()
{
    if (!m_pdf)
        m_pdf = std::make_unique<ConsolePdfOutput>(m_console);
    return *m_pdf;
}

void ConsoleRenderedOutput::leaveType(int oldType, int newType)
{
    if ((oldType == ConsoleTypeHTML || oldType == ConsoleTypeWebResource) && m_web) {
        // The old form lets go first, then its toolbar follows the type about to be shown.
        m_web->leave();
        m_web->applyToolbarRules(newType);
    }
    if (oldType == ConsoleTypePDF && m_pdf)
        m_pdf->leave();
}

QWidget* ConsoleRenderedOutput::viewForType(int type)
{
    // Updates an existing web form even when a PDF is shown, without creating one for it.
    if (m_web)
        m_web->applyToolbarRules(type);
    if (type == ConsoleTypePDF)
        return pdf().pdfView();
    // web() may have just made the form, which then has had no rules applied yet.
    web().applyToolbarRules(type);
    return web().webView();
}

void ConsoleRenderedOutput::render(int type)
{
    if (type == ConsoleTypePDF)
        pdf().loadPDF();
    else if (type == ConsoleTypeHTML || type == ConsoleTypeWebResource)
        web().loadHTMLFromTextView();
}

void ConsoleRenderedOutput::consolePositionChanged(int position)
{
    if (m_web)
        m_web->consolePositionChanged(position);
}

void ConsoleRenderedOutput::setWebMagnification(double magnification)
{
    if (m_web)
        m_web->setMagnification(magnification);
}

void ConsoleRenderedOutput::setPdfScaleFactor(double scaleFactor)
{
    // Without a PDF form the factor is dropped here; a view made later takes its zoom from the
    // user defaults.
    if (m_pdf)
        m_pdf->setScaleFactor(scaleFactor);
}

void ConsoleRenderedOutput::documentWillClose()
{
    if (m_web)
        m_web->deleteWebViewTempFile();
}

std::optional<ConsoleState::WebResource> ConsoleRenderedOutput::webResourceState() const
{
    if (!m_web)
        return std::nullopt;
    return m_web->webResourceState();
}

void ConsoleRenderedOutput::restoreWebResourceState(const ConsoleState::WebResource& state)
{
    // Unlike webResourceState(), this creates the web form, since the state needs somewhere to go.
    web().restoreWebResourceState(state);
}

void ConsoleRenderedOutput::applyWebResourceDocument(const QString& identifier)
{
    web().setWebResourceFileDocumentIdentifier(identifier);
}

} // namespace qv

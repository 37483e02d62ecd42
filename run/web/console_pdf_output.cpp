/*
 * Reads the console's text as the path of a PDF and shows that file in a view made on first use.
 * loadPDF() opens the new document before it touches the old one, so the view changes only after a
 * successful load. The view holds a plain pointer to the document, so it must be detached or given
 * another document before the old one is deleted. Zoom changes go back to the user defaults.
 */
#include "run/web/console_pdf_output.h"

#include "platform/user_defaults.h"
#include "run/console.h"

#include <QDir>
#include <QFileInfo>
#include <QPdfDocument>
#include <QPdfView>
#include <QScrollBar>

namespace qv {

namespace {

const QString ScaleFactorKey = QStringLiteral("PDFViewScaleFactor");
const QString AutoScalesKey = QStringLiteral("PDFViewAutoScales");

} // namespace

ConsolePdfOutput::ConsolePdfOutput(Console& console)
    : m_console(console)
{
}

ConsolePdfOutput::~ConsolePdfOutput()
{
    // The view belongs to the console's view and may already be gone, in which case the QPointer
    // is null.
    if (m_view)
        m_view->setDocument(nullptr);
    delete m_document;
}

QPdfView* ConsolePdfOutput::pdfView()
{
    if (m_view)
        return m_view;
    m_view = new QPdfView(m_console.consoleView());
    m_view->setPageMode(QPdfView::PageMode::MultiPage);
    UserDefaults& defaults = m_console.defaults();
    const double scale = defaults.doubleForKey(ScaleFactorKey);
    const QVariant autoScales = defaults.objectForKey(AutoScalesKey);
    // A stored auto-scale value decides; without one, a scale of 0 or less means fit to width.
    // With auto-scale off and no positive scale, the factor is 1.0.
    if (autoScales.isValid() ? autoScales.toBool() : scale <= 0)
        m_view->setZoomMode(QPdfView::ZoomMode::FitToWidth);
    else
        m_view->setZoomFactor(scale > 0 ? scale : 1.0);
    // Connected after the zoom is set, so that applying the defaults does not write them back.
    connect(m_view, &QPdfView::zoomFactorChanged, this, [this] { writeZoomDefaults(); });
    connect(m_view, &QPdfView::zoomModeChanged, this, [this] { writeZoomDefaults(); });
    return m_view;
}

void ConsolePdfOutput::writeZoomDefaults()
{
    if (!m_view)
        return;
    UserDefaults& defaults = m_console.defaults();
    // Both fit modes are stored as true, so either one comes back as fit to width.
    defaults.setObject(m_view->zoomMode() != QPdfView::ZoomMode::Custom, AutoScalesKey);
    defaults.setObject(m_view->zoomFactor(), ScaleFactorKey);
}

void ConsolePdfOutput::setScaleFactor(double scaleFactor)
{
    // The factor takes effect only in Custom mode; the fit modes work out their own.
    pdfView()->setZoomMode(QPdfView::ZoomMode::Custom);
    m_view->setZoomFactor(scaleFactor);
}

QString ConsolePdfOutput::pdfPath() const
{
    // The whole text is one path: "../a.pdf" from a document in /w/doc gives /w/a.pdf. Without a
    // saved document, the current folder is the base.
    QString path = m_console.string().trimmed();
    if (path.isEmpty())
        return {};
    if (!path.startsWith(u'/')) {
        ConsoleDocument* document = m_console.document();
        const QString documentPath = document ? document->filePath() : QString();
        const QString folder = documentPath.isEmpty() ? QDir::currentPath() : QFileInfo(documentPath).absolutePath();
        path = folder + u'/' + path;
    }
    return QDir::cleanPath(path);
}

void ConsolePdfOutput::loadPDF()
{
    const QString path = pdfPath();
    if (path.isEmpty())
        return;
    auto* document = new QPdfDocument(this);
    if (QFileInfo(path).isFile() && document->load(path) == QPdfDocument::Error::None) {
        QPdfView* view = pdfView();
        // Must come before setDocument(), while the scroll bars still belong to the old document.
        savePDFViewScrollPosition();
        const bool hadDocument = m_document;
        view->setDocument(document);
        delete m_document;
        m_document = document;
        if (hadDocument)
            restorePDFViewScrollPosition();
        return;
    }
    delete document;
    // The path was read from this text, so clearing has to wait until here.
    m_console.clear();
    m_console.appendString(QStringLiteral("Error: Unable to open PDF file with path '%1'").arg(path),
        { QStringLiteral("console.error.pdf") });
    m_console.setTerminalForced(true);
}

void ConsolePdfOutput::leave()
{
    if (!m_view)
        return;
    // The view and its zoom stay for the next PDF; only the document is released.
    m_view->hide();
    m_view->setDocument(nullptr);
    delete m_document;
    m_document = nullptr;
}

void ConsolePdfOutput::savePDFViewScrollPosition()
{
    if (m_view && m_document)
        m_scrollPosition = QPoint(m_view->horizontalScrollBar()->value(), m_view->verticalScrollBar()->value());
}

void ConsolePdfOutput::restorePDFViewScrollPosition()
{
    if (!m_view)
        return;
    // The new document lays out its pages first.
    m_view->horizontalScrollBar()->setValue(m_scrollPosition.x());
    m_view->verticalScrollBar()->setValue(m_scrollPosition.y());
}

} // namespace qv

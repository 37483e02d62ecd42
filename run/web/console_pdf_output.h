#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

class QPdfDocument;
class QPdfView;

namespace qv {

class Console;

// The PDF form of the console: the run prints the path of a PDF file (absolute, or relative to the
// document's folder) and the console shows that file. Main thread.
class ConsolePdfOutput : public QObject {
    Q_OBJECT
public:
    explicit ConsolePdfOutput(Console& console);
    ~ConsolePdfOutput() override;

    // Made on first use with the zoom of the user defaults, kept for the console's life.
    QPdfView* pdfView();
    QPdfDocument* document() const { return m_document; }
    // The path the console's text names, resolved; empty when the text is blank.
    QString pdfPath() const;
    // Shows the PDF the output names; a path that holds no readable PDF becomes an error line in the
    // text console, which is then forced into view.
    void loadPDF();
    void leave();
    void setScaleFactor(double scaleFactor);

    QPoint pdfViewScrollPosition() const { return m_scrollPosition; }
    void savePDFViewScrollPosition();
    void restorePDFViewScrollPosition();

private:
    void writeZoomDefaults();

    Console& m_console;
    QPointer<QPdfView> m_view;
    QPdfDocument* m_document = nullptr;
    QPoint m_scrollPosition;
};

} // namespace qv

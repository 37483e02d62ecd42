/*
 * Runs a console whose output is the path of a PDF, and checks which file opens, that a rerun
 * keeps the scroll position and that an unusable path ends as an error in the text console. The
 * fixture installs the renderer factory before the console is used, and run() plays one run: clear
 * the console, append the text, then have the console show it.
 */
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/web/console_pdf_output.h"
#include "run/web/console_rendered_output.h"
#include "testsupport/qt_printers.h"

#include <QFileInfo>
#include <QPainter>
#include <QPdfDocument>
#include <QPdfView>
#include <QPdfWriter>
#include <QScrollBar>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

class PdfDocument : public ConsoleDocument {
public:
    QString filePath() const override { return path; }
    QString path;
};

void writePdf(const QString& path, int pages)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    for (int page = 0; page < pages; ++page) {
        // A QPdfWriter starts with its first page open, so newPage() comes only before the second
        // and later pages; 12 asked for gives 12, not 13.
        if (page > 0)
            writer.newPage();
        painter.drawText(100, 100, QStringLiteral("Page %1").arg(page + 1));
    }
}

class ConsolePdfOutputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ConsoleRenderedOutput::install();
        // Nothing is written here: the path gives the document a folder, against which a bare name
        // such as out.pdf is resolved.
        document.path = folder.filePath(QStringLiteral("make.py"));
        console.setDocument(&document);
        console.setDefaults(&defaults);
        console.resize(500, 400);
        console.show();
    }
    // The factory is static and outlives the fixture, so it is cleared for whatever test comes
    // next.
    void TearDown() override { Console::setRendererFactory({}); }

    ConsolePdfOutput& pdf() { return static_cast<ConsoleRenderedOutput*>(console.renderer())->pdf(); }
    // A run ends with `text` as its output.
    void run(const QString& text)
    {
        console.clear();
        console.appendString(text, { QStringLiteral("console.stdout") });
        // Changing the type to PDF already shows the text, so endRunning() is kept for a console
        // whose type stays as it is. A forced terminal reports the text type, hence the second
        // condition.
        if (console.consoleType() != ConsoleTypePDF && !console.isTerminalForced())
            console.setConsoleType(ConsoleTypePDF);
        else
            console.endRunning();
    }

    QTemporaryDir folder;
    QTemporaryDir defaultsFolder;
    UserDefaults defaults { defaultsFolder.filePath(QStringLiteral("defaults.plist")) };
    PdfDocument document;
    Console console;
};

TEST_F(ConsolePdfOutputTest, TheOutputNamesThePdfByAbsolutePathOrByNameInTheDocumentsFolder)
{
    writePdf(folder.filePath(QStringLiteral("out.pdf")), 2);
    QTemporaryDir elsewhere;
    writePdf(elsewhere.filePath(QStringLiteral("abs.pdf")), 3);

    run(elsewhere.filePath(QStringLiteral("abs.pdf")) + u'\n');
    ASSERT_NE(pdf().document(), nullptr);
    EXPECT_EQ(pdf().document()->pageCount(), 3);
    EXPECT_EQ(console.consoleType(), ConsoleTypePDF);

    // The blanks and the line end around the name have to go before it is joined to the folder; 2
    // pages instead of 3 prove that the other file was opened.
    run(QStringLiteral("  out.pdf\n"));
    ASSERT_NE(pdf().document(), nullptr);
    EXPECT_EQ(pdf().document()->pageCount(), 2);
    EXPECT_EQ(pdf().pdfPath(), folder.filePath(QStringLiteral("out.pdf")));
}

TEST_F(ConsolePdfOutputTest, ARerunKeepsTheScrollPosition)
{
    const QString path = folder.filePath(QStringLiteral("long.pdf"));
    writePdf(path, 12);
    run(path);
    QPdfView* view = pdf().pdfView();
    QScrollBar* bar = view->verticalScrollBar();
    // A scroll bar clamps its value to its maximum, so a shorter document would never reach 800.
    ASSERT_GT(bar->maximum(), 800);
    bar->setValue(800);
    writePdf(path, 12);
    run(path + u'\n');
    EXPECT_EQ(pdf().document()->pageCount(), 12);
    EXPECT_EQ(bar->value(), 800);
}

TEST_F(ConsolePdfOutputTest, APathWithoutAReadablePdfIsReportedInTheForcedTerminal)
{
    const QString missing = folder.filePath(QStringLiteral("missing.pdf"));
    // The first path has no file, the second gets one that holds Python text, so both ways of
    // failing to open are tried.
    const QString notPdf = folder.filePath(QStringLiteral("make.py"));
    {
        QFile file(notPdf);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("print('x')\n");
    }
    for (const QString& path : { missing, notPdf }) {
        // A new run starts with an empty console and releases the terminal.
        console.clear();
        console.setTerminalForced(false);
        run(path);
        EXPECT_TRUE(console.isTerminalForced()) << path.toStdString();
        EXPECT_EQ(console.consoleType(), ConsoleTypeText);
        // Only the type on show falls back to text; the wanted type stays PDF.
        EXPECT_EQ(console.wantedConsoleType(), ConsoleTypePDF);
        EXPECT_EQ(console.string(), QStringLiteral("Error: Unable to open PDF file with path '%1'").arg(path));
    }
}

} // namespace
} // namespace qv

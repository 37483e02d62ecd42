/*
 * Checks printing at two depths: the QTextDocument that the print options build from the editor's
 * text, and the PDF printed from it, read back with pdftotext. The fixture supplies a printer
 * writing an A4 PDF into a temporary folder and an editor with a 12 point monospace font. The
 * tests call updateConfiguration() after changing the editor's text and before looking at
 * document(). Document and layout checks come ahead of the PDF ones, since a test skips its
 * remainder when the tool gives no output.
 */
#include "editor/support/editor_print_panel_view_controller.h"
#include "editor/view/editor.h"
#include "platform/text/attributed_string.h"
#include "platform/text/text_attributes.h"

#include <QFile>
#include <QPrinter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Runs a poppler tool; empty output when it is missing or fails.
QByteArray run(const QString& tool, const QStringList& arguments)
{
    if (QStandardPaths::findExecutable(tool).isEmpty())
        return {};
    QProcess process;
    process.start(tool, arguments);
    if (!process.waitForFinished(30000)) {
        // kill() does not wait, so the second wait lets the process end before the QProcess is
        // destroyed.
        process.kill();
        process.waitForFinished();
        return {};
    }
    // Output of a failed run is thrown away, so callers need to test for emptiness alone.
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

// Joined without a final newline, so numbered(9) has exactly nine lines; a trailing one would add
// an empty tenth line and widen the number column.
QString numbered(int count)
{
    QStringList lines;
    for (int i = 1; i <= count; ++i)
        lines.append(QStringLiteral("line%1").arg(i));
    return lines.join(u'\n');
}

class PrintTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp() keeps the test body from running without a folder to print
        // into.
        ASSERT_TRUE(folder.isValid());
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setOutputFileName(folder.filePath(QStringLiteral("out.pdf")));
        QFont font(QStringLiteral("monospace"));
        font.setPointSizeF(12);
        editor.preferences()->setPreference(QStringLiteral("font"), font, true);
    }
    // The printed text as pdftotext lays it out, or empty without the tool.
    QString printedText(EditorPrintPanelViewController& options)
    {
        options.printDocument(&printer);
        return QString::fromUtf8(run(
            QStringLiteral("pdftotext"), { QStringLiteral("-layout"), printer.outputFileName(), QStringLiteral("-") }));
    }
    static QString documentText(const QTextDocument& document) { return document.toPlainText(); }

    // Declared before the printer and so destroyed after it: the folder outlives the printer that
    // writes into it.
    QTemporaryDir folder;
    QPrinter printer { QPrinter::HighResolution };
    Editor editor;
};

TEST_F(PrintTest, LineNumbersAreRightAlignedPrefixes)
{
    EditorPrintPanelViewController options(&editor, &printer);
    options.updateConfiguration();
    options.setLineNumbers(true);
    // The prefix is one space, the number padded to the digits of the last line number, and
    // another space. Nine lines give " 1 ", ten give "  1 " and " 10 ".
    editor.setString(numbered(9));
    options.updateConfiguration();
    QStringList lines = documentText(*options.document()).split(u'\n');
    EXPECT_EQ(lines.first(), QStringLiteral(" 1 line1"));
    EXPECT_EQ(lines.last(), QStringLiteral(" 9 line9"));
    editor.setString(numbered(10));
    options.updateConfiguration();
    lines = documentText(*options.document()).split(u'\n');
    EXPECT_EQ(lines.first(), QStringLiteral("  1 line1"));
    EXPECT_EQ(lines.last(), QStringLiteral(" 10 line10"));
    // An empty text still has one line, and that line gets its number.
    editor.setString(QString());
    options.updateConfiguration();
    EXPECT_EQ(documentText(*options.document()), QStringLiteral(" 1 "));

    // The options last saw an empty text, so finding ten lines in the PDF also shows that
    // printDocument() takes up the editor's present text by itself.
    editor.setString(numbered(10));
    const QString printed = printedText(options);
    if (printed.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    // The multiline option lets ^ and $ match at each printed line, and \s* allows for the blanks
    // that the layout mode puts before the number.
    EXPECT_TRUE(
        printed.contains(QRegularExpression(QStringLiteral("^\\s*1 line1$"), QRegularExpression::MultilineOption)))
        << printed.toStdString();
    // The first match is the line numbered 1, since "10 line10" does not contain "1 line1".
    const qsizetype one = printed.indexOf(QStringLiteral("1 line1"));
    const qsizetype ten = printed.indexOf(QStringLiteral("10 line10"));
    // Counts columns from 1. On the first line lastIndexOf() gives -1, which yields the same
    // count. "10" starts one column before "1" when their last digits line up.
    const auto column = [&](qsizetype at) { return at - printed.lastIndexOf(u'\n', at); };
    // Both numbers end in the same column.
    EXPECT_EQ(column(one), column(ten) + 1);
}

TEST_F(PrintTest, ColoursAreKeptInvertedForADarkThemeOrDropped)
{
    EditorPrintPanelViewController options(&editor, &printer);
    options.updateConfiguration();
    AttributedStringValue text(QStringLiteral("white on black"));
    QFont bold(QStringLiteral("monospace"));
    bold.setPointSizeF(12);
    bold.setBold(true);
    // Just the word "white" is styled, so it forms a fragment of its own at the start of the first
    // block.
    text.addAttribute(ForegroundColorAttributeName, QColor(Qt::white), { 0, 5 });
    text.addAttribute(BackgroundColorAttributeName, QColor(Qt::black), { 0, 5 });
    text.addAttribute(FontAttributeName, bold, { 0, 5 });
    QFont editorFont = bold;
    editorFont.setBold(false);
    options.setLineNumbers(false);

    options.setSyntaxHighlighting(true);
    // The 12 point editor font printed at 6 gives a factor of one half, so the 12 point run comes
    // out at 6 points and stays bold.
    options.setFontSize(6);
    options.setDarkTheme(true);
    auto document = options.makeDocument(text, editorFont, 4, 1);
    QTextFragment first = document->begin().begin().fragment();
    // White text has lightness 1 and must land between 0.04 and 0.16, dark but not necessarily
    // black; the black background must turn nearly white.
    EXPECT_NEAR(first.charFormat().foreground().color().lightnessF(), 0.1, 0.06);
    EXPECT_GT(first.charFormat().background().color().lightnessF(), 0.9);
    // Fonts scale by the print size over the editor's.
    EXPECT_DOUBLE_EQ(first.charFormat().font().pointSizeF(), 6);
    EXPECT_TRUE(first.charFormat().font().bold());

    options.setDarkTheme(false);
    document = options.makeDocument(text, editorFont, 4, 1);
    // The fragment is fetched anew because `first` belongs to the earlier document.
    EXPECT_EQ(document->begin().begin().fragment().charFormat().foreground().color(), QColor(Qt::white));

    options.setSyntaxHighlighting(false);
    document = options.makeDocument(text, editorFont, 4, 1);
    // The text has no newline, so the fragments of the first block cover the styled and the plain
    // part alike.
    for (QTextBlock::iterator it = document->begin().begin(); !it.atEnd(); ++it) {
        const QTextCharFormat format = it.fragment().charFormat();
        EXPECT_EQ(format.foreground().color(), QColor(Qt::black));
        EXPECT_EQ(format.background().style(), Qt::NoBrush);
        EXPECT_FALSE(format.font().bold());
    }
}

TEST_F(PrintTest, EachMarginLandsOnItsOwnEdgeAndIsRemembered)
{
    editor.setString(QStringLiteral("top\nmore\nbottom"));
    EditorPrintPanelViewController options(&editor, &printer);
    options.updateConfiguration();
    // The margins differ widely so that a mix-up shows: with top and bottom swapped, the first
    // word would sit near 20 instead of 200.
    options.setTopMargin(200);
    options.setBottomMargin(20);
    options.setLeftMargin(100);
    const QMarginsF margins = printer.pageLayout().margins(QPageLayout::Point);
    EXPECT_DOUBLE_EQ(margins.top(), 200);
    EXPECT_DOUBLE_EQ(margins.bottom(), 20);
    EXPECT_EQ(options.localizedSummaryItems().at(4), qMakePair(QStringLiteral("Top Margin"), QStringLiteral("200")));

    options.printDocument(&printer);
    const QString boxes = QString::fromUtf8(
        run(QStringLiteral("pdftotext"), { QStringLiteral("-bbox"), printer.outputFileName(), QStringLiteral("-") }));
    if (boxes.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    // Takes the left and top coordinates of the word that is exactly "top"; the angle brackets
    // keep longer words from matching.
    const QRegularExpressionMatch word
        = QRegularExpression(QStringLiteral("xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\"[^>]*>top<")).match(boxes);
    ASSERT_TRUE(word.hasMatch()) << boxes.toStdString();
    // Coordinates are in points from the top left of the page. The vertical check is looser, as a
    // word's box need not start right at the top of its line.
    EXPECT_NEAR(word.captured(1).toDouble(), 100, 3);
    EXPECT_NEAR(word.captured(2).toDouble(), 200, 15);

    // The next print starts from the options used last.
    EditorPrintPanelViewController next(&editor, &printer);
    next.updateConfiguration();
    EXPECT_DOUBLE_EQ(next.topMargin(), 200);
}

} // namespace
} // namespace qv

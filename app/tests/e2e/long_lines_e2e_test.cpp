#include "app/tests/e2e/e2e_program.h"
#include "documents/document.h"
#include "editor/view/editor.h"
#include "platform/text/layout_manager.h"
#include "platform/text/text_container.h"
#include "platform/user_defaults.h"
#include "run/console.h"
#include "run/console_editor.h"

#include <QImage>
#include <QScopeGuard>

namespace qv::e2e {
namespace {

using LongLines = E2ETest;

// Whether the front editor's visible area shows the character at index.
bool shows(Editor& editor, Index index)
{
    LayoutManager* lm = editor.layoutManager();
    const QRectF visible = editor.visibleRect().translated(-editor.textContainerOrigin());
    const Range shown = lm->glyphRangeForBoundingRectWithoutAdditionalLayout(visible, editor.textContainer());
    return shown.length > 0 && shown.location <= index && index < shown.end();
}

// A file of one 10 MB line, scrolled to its end, shows its last characters, and does again when it is
// opened once more; its start is not what is shown.
TEST_F(LongLines, TheEndOfATenMegabyteLineShowsAfterReopening)
{
    QByteArray bytes;
    bytes.reserve(10'000'020);
    while (bytes.size() < 10'000'000)
        bytes += "word ";
    bytes += "the end";
    const QString path = writeFile(QStringLiteral("long.txt"), bytes);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Editor& editor = open(path);
        ASSERT_EQ(editor.string().length(), bytes.size());
        press(QStringLiteral("Ctrl+End"));
        const Index last = bytes.size() - 1;
        EXPECT_TRUE(waitUntil([&] { return shows(editor, last); })) << "the end is shown";
        EXPECT_FALSE(shows(editor, 0));
        EXPECT_EQ(selections(), QList<Range>({ Range { last + 1, 0 } }));
        type(QStringLiteral("!"));
        EXPECT_TRUE(waitUntil([&] { return editor.string().length() == bytes.size() + 1; }));
        EXPECT_TRUE(shows(editor, last + 1));
        program().closeAllWindows();
    }
}

// The left and right edges of the ink of each whole row of text on the screen, top down, and its characters.
struct RowInk {
    int left = -1;
    int right = -1;
    Range characters;
};
QList<RowInk> shownRows(Editor& editor, const QImage& picture)
{
    LayoutManager* lm = editor.layoutManager();
    const QPointF origin = editor.textContainerOrigin() - QPointF(editor.bandOrigin());
    const QRectF visible = editor.visibleRect();
    const Range shown = lm->glyphRangeForBoundingRectWithoutAdditionalLayout(
        visible.translated(-editor.textContainerOrigin()), editor.textContainer());
    const QRgb background = commonestColor(picture);
    QList<RowInk> rows;
    lm->enumerateLineFragmentsForGlyphRange(shown, [&](QRectF rect, QRectF, TextContainer*, Range characters, bool*) {
        const QRect band = rect.translated(origin).toAlignedRect();
        if (band.top() < 0 || band.bottom() >= picture.height())
            return;
        RowInk row;
        row.characters = characters;
        for (int y = band.top() + 1; y < band.bottom(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb pixel = picture.pixel(x, y);
                if (std::abs(qRed(pixel) - qRed(background)) + std::abs(qGreen(pixel) - qGreen(background))
                        + std::abs(qBlue(pixel) - qBlue(background))
                    > 96) {
                    row.left = row.left < 0 ? x : std::min(row.left, x);
                    row.right = std::max(row.right, x);
                }
            }
        }
        rows.append(row);
    });
    return rows;
}

// A wrapped line of a megabyte, laid out a part at a time, shows the rows a layout of the whole line would:
// every row of the middle of the line, paged to with Page Down and back with Page Up, begins and ends where
// the others do (no short row where one part ends, none past the view's right edge).
TEST_F(LongLines, AWrappedMegabyteLineShowsFullRowsWhereverItIsPaged)
{
    UserDefaults::standard().setBool(true, QStringLiteral("WrapLinesEnabled"));
    const auto restore
        = qScopeGuard([] { UserDefaults::standard().removeObjectForKey(QStringLiteral("WrapLinesEnabled")); });
    QByteArray bytes;
    while (bytes.size() < 1'000'000)
        bytes += "word ";
    bytes += "the end\n";
    Editor& editor = open(writeFile(QStringLiteral("wrapped.txt"), bytes));
    ASSERT_EQ(editor.string().length(), bytes.size());
    const int viewWidth = int(editor.visibleRect().width());
    Index caret = 0;
    for (const QString& key : { QStringLiteral("PgDown"), QStringLiteral("PgDown"), QStringLiteral("PgDown"),
             QStringLiteral("PgDown"), QStringLiteral("PgDown"), QStringLiteral("PgUp") }) {
        press(key);
        processEvents(100);
        const Index now = selections().value(0).location;
        if (key.endsWith(QStringLiteral("Down")))
            EXPECT_GT(now, caret + 500) << "a page is many rows of the line";
        else
            EXPECT_LT(now, caret - 500);
        caret = now;
        ASSERT_TRUE(waitUntil([&] { return shows(editor, caret); })) << key.toStdString();
        processEvents(100);
        const QList<RowInk> rows = shownRows(editor, shownPicture(&editor, editor.rect()));
        ASSERT_GE(rows.size(), 10);
        for (int i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(testing::Message() << key.toStdString() << ", row " << i << " of " << rows.size());
            EXPECT_NEAR(rows[i].left, rows[0].left, 1);
            EXPECT_NEAR(rows[i].right, rows[0].right, 1) << "a row as long as the others";
            EXPECT_LT(rows[i].right, viewWidth);
        }
    }
}

// A program's line of a megabyte in the wrapped console shows rows as long as one another wherever it is
// scrolled to, up to the line's own last row.
TEST_F(LongLines, AMegabyteLineOfOutputShowsFullRowsInTheWrappedConsole)
{
    UserDefaults::standard().setBool(true, QStringLiteral("WrapLinesEnabled"));
    const auto restore
        = qScopeGuard([] { UserDefaults::standard().removeObjectForKey(QStringLiteral("WrapLinesEnabled")); });
    open(writeFile(QStringLiteral("long_line.py"), "print('word ' * 200000 + 'the end')\nprint('after')\n"));
    menu(QStringLiteral("Run/Run"));
    ASSERT_TRUE(waitUntil([&] { return !program().document()->isProcessing(); }, 60000));
    ConsoleEditor* console = program().document()->console().textView();
    const QString output = console->string().toQString();
    const Index lineStart = output.indexOf(QStringLiteral("word "));
    const Index lineEnd = output.indexOf(QStringLiteral("the end"));
    ASSERT_GE(lineStart, 0);
    ASSERT_GE(lineEnd, lineStart + 1'000'000);
    // The view shows a few rows: places a few hundred characters apart meet the ends of parts.
    QList<Index> places { lineEnd };
    for (Index at = lineStart + 300; at < lineStart + 20'000; at += 300)
        places.append(at);
    for (const Index at : places) {
        console->scrollRangeToVisible({ at, 0 });
        ASSERT_TRUE(waitUntil([&] { return shows(*console, at); })) << at;
        processEvents(100);
        QList<RowInk> rows = shownRows(*console, shownPicture(console, console->rect()));
        rows.removeIf(
            [&](const RowInk& row) { return row.characters.location < lineStart || row.characters.end() > lineEnd; });
        ASSERT_GE(rows.size(), 3) << at;
        for (int i = 0; i < rows.size(); ++i) {
            SCOPED_TRACE(testing::Message() << "at " << at << ", row " << i << " of " << rows.size());
            EXPECT_NEAR(rows[i].right, rows[0].right, 1) << "a row as long as the others";
        }
    }
}

} // namespace
} // namespace qv::e2e

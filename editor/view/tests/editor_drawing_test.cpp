#include "editor/margins/editor_ruler_view.h"
#include "editor/view/editor_layout_manager.h"
#include "editor/view/tests/editor_test_support.h"
#include "editor/view/tests/line_grammar_parser.h"
#include "platform/property_list.h"
#include "platform/text/layout_manager.h"
#include "platform/user_defaults.h"
#include "preferences/color_controller.h"
#include "syntax/scoped_text_storage.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QPaintEvent>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace qv {
namespace {

const QColor Highlight(255, 0, 0);
const QColor Marks(0, 160, 0);

class EditorDrawing : public ::testing::Test {
protected:
    void SetUp() override
    {
        Editor::setThemeColorsProvider([] {
            return EditorThemeColors { Qt::white, Qt::black, Qt::black, QColor(0, 0, 255), Marks, Highlight };
        });
    }
    void TearDown() override { Editor::setThemeColorsProvider({}); }
};

QImage render(Editor& editor)
{
    editor.colorThemeChanged();
    return editor.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// The widget point of a frame point (the editor's widget is the visible band of its frame).
QPoint inWidget(const Editor& editor, QPointF point)
{
    return (point - QPointF(editor.bandOrigin())).toPoint();
}

bool near(QColor a, QColor b, int tolerance = 40)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// Shows the fixture's window and focuses its editor; whether the platform gave it the focus.
bool shownWithFocus(EditorInContainer& fixture)
{
    fixture.container->show();
    fixture.container->activateWindow();
    fixture.editor->setFocus();
    QApplication::processEvents();
    return fixture.editor->hasFocus();
}

TEST_F(EditorDrawing, TheCurrentLineIsHighlightedOnlyForCaretsInAFocusedEditor)
{
    EditorInContainer fixture(QSize(400, 200), QStringLiteral("one\ntwo\nthree\n"));
    Editor& editor = *fixture.editor;
    editor.preferences()->setPreference(QStringLiteral("highlightCurrentLine"), true, true);
    editor.setSelectedRange({ 5, 0 });
    const QRectF line
        = editor.layoutManager()->lineFragmentRectForGlyphAtIndex(5, nullptr).translated(editor.textContainerOrigin());
    const double right = editor.frame().width() - 5;
    const QPoint probe = inWidget(editor, QPointF(right, line.center().y()));
    const QPoint other = inWidget(editor, QPointF(right, line.center().y() + line.height()));

    EXPECT_FALSE(near(render(editor).pixelColor(probe), Highlight)); // not focused
    if (!shownWithFocus(fixture))
        GTEST_SKIP() << "the platform gives no focus";
    QImage image = render(editor);
    EXPECT_TRUE(near(image.pixelColor(probe), Highlight));
    EXPECT_FALSE(near(image.pixelColor(other), Highlight));
    // A selection of several characters is not a caret.
    editor.setSelectedRange({ 4, 2 });
    EXPECT_FALSE(near(render(editor).pixelColor(probe), Highlight));
}

// What the window system is asked to repaint of a widget, as its paint events come.
class RepaintRecorder : public QObject {
public:
    explicit RepaintRecorder(QWidget* widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    // Serves events until the widget has painted (or five seconds have gone by); the region painted.
    QRegion waitForPaint()
    {
        QElapsedTimer clock;
        clock.start();
        while (m_region.isEmpty() && clock.elapsed() < 5000)
            QApplication::processEvents(QEventLoop::AllEvents, 20);
        // Later paints of the same change come in the same turn of the event loop.
        QApplication::processEvents();
        return std::exchange(m_region, QRegion());
    }
    bool recording = true;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (recording && watched == m_widget && event->type() == QEvent::Paint)
            m_region += static_cast<QPaintEvent*>(event)->region();
        return false;
    }

private:
    QWidget* m_widget;
    QRegion m_region;
};

// Typing repaints what the key changed, and not the lines above it: the current line's highlight follows
// a line that grows, wraps onto another row or is left for another one.
TEST_F(EditorDrawing, AKeyRepaintsWhatItChangesOfTheCurrentLineHighlightAndNoOtherLine)
{
    EditorInContainer fixture(QSize(300, 200), QStringLiteral("one\ntwo\nthree\nfour\n"), true);
    Editor& editor = *fixture.editor;
    editor.preferences()->setPreference(QStringLiteral("highlightCurrentLine"), true, true);
    if (!shownWithFocus(fixture))
        GTEST_SKIP() << "the platform gives no focus";
    RepaintRecorder recorder(&editor);
    editor.setSelectedRange({ 7, 0 }); // the end of "two"
    fixture.settle();
    recorder.waitForPaint();
    const auto rowOf = [&](Index index) {
        return editor.layoutManager()
            ->lineFragmentRectForGlyphAtIndex(index, nullptr)
            .translated(editor.textContainerOrigin() - QPointF(editor.bandOrigin()))
            .toAlignedRect();
    };
    const auto shot = [&] {
        // Not render(): a theme change repaints the whole view.
        recorder.recording = false;
        const QImage image = editor.grab().toImage().convertToFormat(QImage::Format_RGB32);
        recorder.recording = true;
        return image;
    };

    const QString longWord = QStringLiteral(" and a word long enough to wrap onto a row");
    const struct {
        const char* what;
        std::function<void()> key;
        bool firstRowStays; // the row of "one", above the key, is not repainted
    } keys[] = {
        { "a letter", [&] { editor.insertText(QStringLiteral("x"), Range::invalid()); }, true },
        { "a word that wraps the line", [&] { editor.insertText(longWord, Range::invalid()); }, false },
        { "the word replaced by a letter, which unwraps it",
            [&] {
                editor.setSelectedRange({ 8, longWord.size() });
                editor.insertText(QStringLiteral("z"), Range::invalid());
            },
            false },
        { "the caret moved to another line", [&] { editor.setSelectedRange({ 2, 0 }); }, false },
        { "another letter there", [&] { editor.insertText(QStringLiteral("y"), Range::invalid()); }, false },
    };
    for (const auto& key : keys) {
        SCOPED_TRACE(key.what);
        const QImage before = shot();
        const QRect firstRow = rowOf(0);
        key.key();
        editor.endEditorEventGrouping();
        const QRegion repainted = recorder.waitForPaint();
        const QImage after = shot();
        // Every pixel the key changed lies in what was repainted (the view grows with its text).
        int changed = 0;
        for (int y = 0; y < after.height(); ++y) {
            for (int x = 0; x < after.width(); ++x) {
                if (before.rect().contains(x, y) && before.pixel(x, y) == after.pixel(x, y))
                    continue;
                ++changed;
                ASSERT_TRUE(repainted.contains(QPoint(x, y))) << x << "," << y;
            }
        }
        EXPECT_GT(changed, 0);
        if (key.firstRowStays)
            EXPECT_FALSE(repainted.intersects(firstRow.adjusted(0, 1, 0, -1)));
    }
}

// Counts a widget's paints.
class PaintCount : public QObject {
public:
    explicit PaintCount(QWidget* widget)
        : m_widget(widget)
    {
        widget->installEventFilter(this);
    }
    ~PaintCount() override { m_widget->removeEventFilter(this); }
    int count = 0;
    QRegion painted;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint) {
            ++count;
            painted += static_cast<QPaintEvent*>(event)->region();
        }
        return false;
    }

private:
    QWidget* m_widget;
};

// An editor without the focus (in another window, the other side of a split) hides its carets once:
// the caret updates that edits elsewhere bring it later paint nothing.
TEST_F(EditorDrawing, AnUnfocusedEditorPaintsNothingForCaretUpdatesOnceItsCaretsAreHidden)
{
    EditorInContainer fixture(QSize(300, 200), QStringLiteral("one\ntwo\nthree\n"));
    Editor& editor = *fixture.editor;
    // The focus is elsewhere in the window.
    QWidget elsewhere(fixture.container.get());
    elsewhere.setFocusPolicy(Qt::StrongFocus);
    fixture.container->show();
    fixture.container->activateWindow();
    elsewhere.setFocus();
    QApplication::processEvents();
    ASSERT_FALSE(editor.hasFocus());
    editor.updateInsertionPointStateAndRestartTimer(false);
    editor.endEditorEventGrouping();
    QApplication::processEvents();
    PaintCount paints(&editor);
    for (int i = 0; i < 3; ++i) {
        editor.updateInsertionPointStateAndRestartTimer(i == 1);
        editor.endEditorEventGrouping();
        QApplication::processEvents();
    }
    QApplication::processEvents();
    EXPECT_EQ(paints.count, 0);
}

// A shown editor with line numbers in its gutter.
struct EditorWithGutter : EditorInContainer {
    explicit EditorWithGutter(const QString& text)
        : EditorInContainer(QSize(400, 300), text)
    {
        manager()->setShowsLineNumbers(true);
        container->show();
        settle();
        QApplication::processEvents();
    }
    QWidget* gutter() { return manager()->rulerView(); }
    // A line's row in the editor's frame.
    QRectF row(Index line) const
    {
        return editor->layoutManager()
            ->lineFragmentRectForGlyphAtIndex(editor->lineRangeForLineIndex(line).location, nullptr)
            .translated(editor->textContainerOrigin());
    }
};

// Two display cycles before one paint (a key's edit, then its caret's line) paint the gutter's band in
// that paint: a band left out of what was marked for it would take a paint pass of its own.
TEST_F(EditorDrawing, TwoDisplayCyclesBeforeOnePaintPaintTheGutterOnce)
{
    EditorWithGutter fixture(QStringLiteral("one\ntwo\nthree\nfour\nfive\n"));
    Editor& editor = *fixture.editor;
    QWidget* gutter = fixture.gutter();
    ASSERT_TRUE(gutter && gutter->isVisible() && gutter->width() > 0);
    const auto row = [&](Index line) { return fixture.row(line); };
    PaintCount paints(gutter);
    editor.setNeedsDisplayInRect(row(1).united(row(3)));
    editor.displayIfNeeded();
    editor.setNeedsDisplayInRect(row(0));
    editor.displayIfNeeded();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(paints.count, 1);
}

// Two lines far apart marked in one display cycle (a key's line and a line below whose colours changed)
// paint those two lines and their bands of the gutter, not every line between them.
TEST_F(EditorDrawing, LinesFarApartPaintTheirOwnBandsOfTheGutterAndNothingBetween)
{
    QString text;
    for (int i = 0; i < 12; ++i)
        text += QStringLiteral("line %1\n").arg(i);
    EditorWithGutter fixture(text);
    Editor& editor = *fixture.editor;
    QWidget* gutter = fixture.gutter();
    ASSERT_TRUE(gutter && gutter->isVisible() && gutter->width() > 0);
    const auto row = [&](Index line) { return fixture.row(line); };
    const auto middleOf
        = [&](Index line) { return QPoint(gutter->width() / 2, inWidget(editor, row(line).center()).y()); };
    PaintCount paints(gutter);
    editor.setNeedsDisplayInRect(row(1));
    editor.setNeedsDisplayInRect(row(9));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    EXPECT_EQ(paints.count, 1);
    EXPECT_TRUE(paints.painted.contains(middleOf(1)));
    EXPECT_TRUE(paints.painted.contains(middleOf(9)));
    for (const Index between : { 3, 5, 7 })
        EXPECT_FALSE(paints.painted.contains(middleOf(between))) << "line " << between;
}

TEST_F(EditorDrawing, AnInactiveSelectionIsGreyAtSevenTenthsOfItsAlpha)
{
    const QColor grey = EditorLayoutManager::inactiveSelectionColor(QColor::fromRgbF(0.9f, 0.3f, 0.0f, 0.5f));
    EXPECT_NEAR(grey.redF(), 0.4, 0.01);
    EXPECT_EQ(grey.redF(), grey.blueF());
    EXPECT_NEAR(grey.alphaF(), 0.35, 0.01);

    EditorInContainer fixture(QSize(400, 200), QStringLiteral("          \nnext"));
    Editor& editor = *fixture.editor;
    editor.setSelectedTextAttributes({ { BackgroundColorAttributeName, QColor(0, 0, 255) } });
    editor.setSelectedRange({ 0, 10 });
    const QRectF box = editor.layoutManager()
                           ->boundingRectForGlyphRange({ 2, 3 }, editor.textContainer())
                           .translated(editor.textContainerOrigin());
    const QColor drawn = render(editor).pixelColor(inWidget(editor, box.center()));
    // Blue's grey (a third) at 0.7 over white.
    const int expected = int(std::round(255 * (0.7 / 3 + 0.3)));
    EXPECT_NEAR(drawn.red(), expected, 3);
    EXPECT_EQ(drawn.red(), drawn.blue());
}

// Colours comments with a theme of its own, in a folder of its own.
struct CommentTheme {
    CommentTheme()
        : defaults(dir.filePath(QStringLiteral("UserDefaults.plist")))
    {
        const ColorController::Locations locations { dir.filePath(QStringLiteral("Themes")),
            dir.filePath(QStringLiteral("shipped")), dir.filePath(QStringLiteral("shipped/Default.tmTheme")),
            dir.filePath(QStringLiteral("shipped/DefaultThemeItems.plist")) };
        QDir().mkpath(locations.themeDirectory);
        QDir().mkpath(locations.bundledThemeDirectory);
        defaults.registerDefaults({ { QStringLiteral("ColorTheme"), QStringLiteral("T") },
            { QStringLiteral("UseSeparateColorThemes"), false } });
        const QVariantList items {
            QVariantMap { { "name", "Global" }, { "settings", QVariantMap { { "foreground", "#000000" } } } },
            QVariantMap { { "name", "Comment" }, { "scope", "comment" },
                { "settings", QVariantMap { { "foreground", "#00B000" } } } },
        };
        (void)PropertyList::writeFile(QVariantMap { { "name", "T" }, { "uuid", "U-1" }, { "settings", items } },
            locations.themeDirectory + QStringLiteral("/T.tmTheme"));
        controller = std::make_unique<ColorController>(defaults, locations);
        Editor::setSyntaxColorController(controller.get());
        ScopesParser::setShared(parser);
    }
    ~CommentTheme()
    {
        ScopesParser::setShared(nullptr);
        Editor::setSyntaxColorController(nullptr);
    }
    QTemporaryDir dir;
    UserDefaults defaults;
    std::unique_ptr<ColorController> controller;
    std::shared_ptr<testing::LineGrammarParser> parser = std::make_shared<testing::LineGrammarParser>();
};

// The comment colour among the drawn pixels of a box: drawn pixels that are green, and none that are grey.
struct Ink {
    int green = 0;
    int grey = 0;
};

Ink inkIn(const QImage& image, QRect box)
{
    Ink ink;
    for (int y = box.top(); y <= box.bottom(); ++y) {
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.green() - std::max(c.red(), c.blue()) > 60)
                ++ink.green;
            else if (std::max({ c.red(), c.green(), c.blue() }) < 150)
                ++ink.grey;
        }
    }
    return ink;
}

// 3000 lines of one length, each with its number in the pattern's %1.
QString numberedLines(const QString& pattern)
{
    QString text;
    for (int line = 0; line < 3000; ++line)
        text += pattern.arg(line, 4, 10, QLatin1Char('0'));
    return text;
}

// Large glyphs, coloured by the test grammar.
void colourWithTheTestGrammar(Editor& editor)
{
    editor.setFont(testEditorFont(30));
    editor.preferences()->setPreference(QStringLiteral("syntaxHighlightingEnabled"), true, true);
    editor.setGrammar(QStringLiteral("source.test"));
}

// The widget rect of the glyphs of a character range.
QRect glyphBox(Editor& editor, Range range)
{
    const QRectF box = editor.layoutManager()
                           ->boundingRectForGlyphRange(range, editor.textContainer())
                           .translated(editor.textContainerOrigin());
    return QRect(inWidget(editor, box.topLeft()), inWidget(editor, box.bottomRight()));
}

TEST_F(EditorDrawing, TextIsParsedBeforeItIsFirstDrawn)
{
    CommentTheme theme;
    const QString text = numberedLines(QStringLiteral("x = %1 # note\n"));
    EditorInContainer fixture(QSize(500, 200), text);
    Editor& editor = *fixture.editor;
    colourWithTheTestGrammar(editor);
    ScopedTextStorage& storage = *editor.scopedTextStorage();
    const auto commentBox = [&](Index line) {
        return glyphBox(editor, { line * text.indexOf(u'\n') + line + text.indexOf(u'#'), 6 });
    };

    // The whole text is unparsed; drawing the view parses what it shows, and no more.
    ASSERT_EQ(storage.firstHoleLocationForKey(QStringLiteral("syntax")), 0);
    QImage image = render(editor);
    Ink ink = inkIn(image, commentBox(1));
    EXPECT_GT(ink.green, 20);
    EXPECT_EQ(ink.grey, 0);
    const Index parsed = storage.firstHoleLocationForKey(QStringLiteral("syntax"));
    EXPECT_GT(parsed, 0);
    EXPECT_LT(parsed, 2000);

    // Text scrolled into view is parsed before it is drawn too (a hole that starts far above the view is
    // left to the background parse).
    const Index far = 40 * (text.indexOf(u'\n') + 1);
    editor.scrollRangeToCenterVertically({ far, 0 });
    ASSERT_EQ(storage.firstHoleLocationForKey(QStringLiteral("syntax")), parsed);
    image = render(editor);
    ink = inkIn(image, commentBox(40));
    EXPECT_GT(ink.green, 20);
    EXPECT_EQ(ink.grey, 0);
}

// A typed character is parsed with the key, on the main thread: nothing visible is left to a background
// parse that the next paint would wait for (or paint around), and the typed text is drawn in its new colour
// at once and after the background passes have run.
TEST_F(EditorDrawing, TypedTextIsParsedWithTheKey)
{
    CommentTheme theme;
    const QString text = numberedLines(QStringLiteral("x = %1 y\n"));
    const Index lineLength = text.indexOf(u'\n') + 1;
    EditorInContainer fixture(QSize(500, 200), text);
    Editor& editor = *fixture.editor;
    colourWithTheTestGrammar(editor);
    ScopedTextStorage& storage = *editor.scopedTextStorage();
    const QString syntax = QStringLiteral("syntax");
    storage.resolveHolesForKey(syntax, { 0, storage.length() });
    editor.scrollRangeToCenterVertically({ 2 * lineLength, 0 });
    render(editor);
    const Range visible = editor.rangeInRect(editor.visibleRectUnobscured(), true);
    ASSERT_TRUE(visible.contains(2 * lineLength + 4));
    const auto commentBox = [&] { return glyphBox(editor, { 2 * lineLength + 4, 6 }); };

    // "x = #0002 y": the rest of the line becomes a comment.
    editor.setSelectedRange({ 2 * lineLength + 4, 0 });
    editor.insertText(QStringLiteral("#"), Range::invalid());
    const Index hole = storage.firstHoleLocationForKey(syntax);
    EXPECT_TRUE(hole == NotFound || hole >= visible.end() + 1) << hole;
    Ink ink = inkIn(render(editor), commentBox());
    EXPECT_GT(ink.green, 20);
    EXPECT_EQ(ink.grey, 0);

    // The background passes the edit queued change nothing that is shown.
    for (int i = 0; i < 400 && storage.firstHoleLocation() != NotFound; ++i) {
        QApplication::processEvents();
        QThread::msleep(5);
    }
    ASSERT_EQ(storage.firstHoleLocation(), NotFound);
    ink = inkIn(render(editor), commentBox());
    EXPECT_GT(ink.green, 20);
    EXPECT_EQ(ink.grey, 0);
}

// An editor that records the ranges it colours.
class ColouringEditor : public Editor {
public:
    void scopedTextStorageSetScopesAttributes(ScopedTextStorage& storage, AttributesRunArray& attributes,
        const QString& key, Range range, const Scopes& scopes, Range scopesRange) override
    {
        if (key == QLatin1String("syntax"))
            coloured.append(range);
        Editor::scopedTextStorageSetScopesAttributes(storage, attributes, key, range, scopes, scopesRange);
    }
    QList<Range> coloured;
};

// Laying out a screen of lines colours those lines in one request, however many screens came before:
// what the layout manager lays out is generated whole, and lone requests never widen into the text
// beyond. With a line filter, hidden lines are left out of what is generated while laying out.
TEST_F(EditorDrawing, LaidOutLinesAreColouredTogetherAndNoFurther)
{
    CommentTheme theme;
    const QString text = numberedLines(QStringLiteral("x = %1 # note\n"));
    const Index lineLength = text.indexOf(u'\n') + 1;
    ColouringEditor editor;
    editor.preferences()->setPreference(QStringLiteral("syntaxHighlightingEnabled"), true, true);
    editor.setGrammar(QStringLiteral("source.test"));
    editor.setString(text);
    ScopedTextStorage& storage = *editor.scopedTextStorage();
    storage.resolveHolesForKey(QStringLiteral("syntax"), { 0, storage.length() });
    LayoutManager* lm = editor.layoutManager();
    for (int screen = 0; screen < 30; ++screen) {
        editor.coloured.clear();
        const Range lines { screen * 40 * lineLength, 40 * lineLength };
        lm->ensureLayoutForCharacterRange(lines);
        ASSERT_FALSE(editor.coloured.isEmpty()) << screen;
        EXPECT_EQ(editor.coloured.size(), 1) << screen;
        const Range coloured = RangeArray(editor.coloured).enclosingRange();
        EXPECT_TRUE(coloured.contains(lines)) << screen;
        EXPECT_LE(coloured.length, lines.length + 2 * lineLength) << screen;
    }

    // The answer while laying out: the processing range joined, less the hidden lines.
    editor.setLineFilter(QStringLiteral("x = 2"));
    EditorLayoutManager& elm = *editor.editorLayoutManager();
    const Range processing { 1900 * lineLength, 300 * lineLength };
    elm.setProcessing(true, processing);
    elm.setPerformingLayout(true);
    const RangeArray wanted = editor.scopedTextStorageShouldGenerateAttributesInRanges(storage, { { processing.location, 1 } });
    elm.setPerformingLayout(false);
    elm.setProcessing(false, processing);
    EXPECT_EQ(wanted, RangeArray({ { 2000 * lineLength, 200 * lineLength } }));
}

// The columns of a line band whose pixels have the marks' colour.
QList<int> markColumns(const QImage& image, QRect band)
{
    QList<int> columns;
    for (int x = band.left(); x <= band.right(); ++x) {
        for (int y = band.top(); y <= band.bottom(); ++y) {
            if (near(image.pixelColor(x, y), Marks, 60) && image.pixelColor(x, y).green() > 100) {
                columns.append(x);
                break;
            }
        }
    }
    return columns;
}

TEST_F(EditorDrawing, CarriageReturnAndLineFeedShowBothMarksSideBySide)
{
    EditorInContainer fixture(QSize(400, 200), QStringLiteral("ab\r\ncd\n"));
    Editor& editor = *fixture.editor;
    editor.preferences()->setPreference(QStringLiteral("invisiblesMode"), 0, true);
    editor.preferences()->setPreference(QStringLiteral("showInvisibles"), true, true);
    const QRectF line
        = editor.layoutManager()->lineFragmentRectForGlyphAtIndex(0, nullptr).translated(editor.textContainerOrigin());
    const double crX = editor.layoutManager()->boundingRectForGlyphRange({ 2, 0 }, editor.textContainer()).x()
        + editor.textContainerOrigin().x();
    const QRect band
        = QRect(inWidget(editor, QPointF(crX, line.top())), inWidget(editor, QPointF(crX + 60, line.bottom() - 1)));

    editor.preferences()->setPreference(QStringLiteral("invisibleCharacters"), QStringLiteral("\\r"), true);
    const QList<int> crOnly = markColumns(render(editor), band);
    ASSERT_FALSE(crOnly.isEmpty());
    editor.preferences()->setPreference(QStringLiteral("invisibleCharacters"), QStringLiteral("\\r\\n"), true);
    const QList<int> both = markColumns(render(editor), band);
    ASSERT_FALSE(both.isEmpty());
    const int crWidth = crOnly.last() - crOnly.first();
    EXPECT_GT(both.last() - both.first(), crWidth + 3); // the line-feed mark stands to the right
    EXPECT_EQ(both.first(), crOnly.first());

    // Mode 1 marks trailing and leading whitespace only: in "a  b " only the final space.
    EXPECT_EQ(
        EditorLayoutManager::invisiblesToMark(QStringLiteral("a  b \n"), { 0, 6 }, QStringLiteral(" "), 1, false, {}),
        QList<Index>({ 4 }));
    // Mode 2 with tab indentation: indenting spaces are marked, a trailing space not while the caret is later
    // on the line.
    EXPECT_EQ(EditorLayoutManager::invisiblesToMark(
                  QStringLiteral("  x \n"), { 0, 5 }, QStringLiteral(" "), 2, false, { Range(5, 0) }),
        QList<Index>({ 0, 1, 3 }));
    EXPECT_EQ(EditorLayoutManager::invisiblesToMark(
                  QStringLiteral("  x \n"), { 0, 5 }, QStringLiteral(" "), 2, false, { Range(4, 0) }),
        QList<Index>({ 0, 1 }));
}

TEST_F(EditorDrawing, UnderlineBarsLieJustBelowTheBaseline)
{
    EditorInContainer fixture(QSize(600, 200), QStringLiteral("xxxxxx yyy\n"));
    Editor& editor = *fixture.editor;
    editor.setFont(testEditorFont(40));
    EditorLayoutManager* lm = fixture.layout();
    lm->addTemporaryAttributes(
        { { UnderlineStyleAttributeName, int(UnderlineStyleSingle) }, { UnderlineColorAttributeName, Highlight } },
        { 0, 6 });
    const QRectF line = lm->lineFragmentRectForGlyphAtIndex(0, nullptr).translated(editor.textContainerOrigin());
    const double baseline = line.bottom() - lm->typesetter().baselineOffsetInLayoutManager(lm, 0);
    const double x = lm->boundingRectForGlyphRange({ 2, 1 }, editor.textContainer()).center().x()
        + editor.textContainerOrigin().x();
    const QImage image = render(editor);
    QList<int> rows;
    for (int y = int(line.top()); y < int(line.bottom()); ++y) {
        if (near(image.pixelColor(inWidget(editor, QPointF(x, y))), Highlight))
            rows.append(y);
    }
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.first(), int(std::ceil(baseline + 0.115 * 40)));
    EXPECT_EQ(rows.last() + 1, int(std::ceil(baseline + 0.115 * 40 + 0.085 * 40)));
}

} // namespace
} // namespace qv

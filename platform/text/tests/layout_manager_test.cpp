#include "platform/text/layout_manager.h"
#include "platform/text/tests/text_fixture.h"
#include "platform/text/text_attachment.h"
#include "platform/text/text_attributes.h"
#include "platform/text/typesetter.h"

#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <vector>

namespace qv {
namespace {

using test::CountingLayoutManager;
using test::FixedLineHeight;
using test::Network;

// Hides characters (null glyphs); the typesetter below turns hidden characters into one Whitespace
// box of a given width, as an editor does for placeholder tokens.
class HidingGenerator : public GlyphGenerator {
public:
    void generateGlyphsForGlyphStorage(
        GlyphStorage& storage, Index count, Index* glyphIndex, Index* characterIndex) override
    {
        const Range requested { *characterIndex, count };
        GlyphGenerator::generateGlyphsForGlyphStorage(storage, count, glyphIndex, characterIndex);
        const Range hide = intersectionRange(hidden, requested);
        if (hide.length > 0) {
            const std::vector<Glyph> nulls(std::size_t(hide.length), NullGlyph);
            storage.insertGlyphs(nulls.data(), hide.length, hide.location, hide.location);
        }
    }
    Range hidden { NotFound, 0 };
};

class BoxTypesetter : public Typesetter {
public:
    ControlCharacterAction actionForControlCharacterAtIndex(Index i) override
    {
        if (box.contains(i))
            return ControlCharacterAction::Whitespace;
        return Typesetter::actionForControlCharacterAtIndex(i);
    }
    QRectF boundingBoxForControlGlyphAtIndex(
        Index glyph, TextContainer*, QRectF proposed, QPointF position, Index) override
    {
        return QRectF(position, QSizeF(glyph == box.location ? width : 0.000001, proposed.height()));
    }
    Range box { NotFound, 0 };
    double width = 0;
};

// A network whose generator hides `hidden` and whose typesetter boxes `box`.
struct HidingNetwork : Network {
    HidingNetwork(
        const QString& text, Range hidden, Range box = { NotFound, 0 }, double boxWidth = 0, double width = 1e7)
        : Network(text, width)
    {
        generator.hidden = hidden;
        auto typesetter = std::make_unique<BoxTypesetter>();
        typesetter->box = box;
        typesetter->width = boxWidth;
        layoutManager->setGlyphGenerator(&generator);
        layoutManager->setTypesetter(std::move(typesetter));
    }
    HidingGenerator generator;
};

double xOf(LayoutManager* lm, Index i, TextContainer* c)
{
    return lm->boundingRectForGlyphRange({ i, 0 }, c).x();
}

QImage whiteImage(QSize size)
{
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    return image;
}

// The glyphs of the range as the layout manager draws them on white.
QImage drawnGlyphs(LayoutManager* lm, Range range, QSize size, QPointF origin)
{
    QImage image = whiteImage(size);
    QPainter painter(&image);
    lm->drawGlyphsForGlyphRange(painter, range, origin);
    return image;
}

TEST(LayoutManager, CaretBoxesHitTestBackToTheirIndex)
{
    const QString surrogate = QString::fromUcs4(U"\U0001F600");
    struct Case {
        const char* name;
        QString text;
        std::vector<Index> carets;
        double width = 1e7;
        Range hidden { NotFound, 0 };
        Range box { NotFound, 0 };
    };
    const Case cases[] = {
        { "tabs", "a\tb\t\tc", { 0, 1, 2, 3, 4, 5, 6 } },
        { "CRLF", "ab\r\ncd\r\n", { 0, 1, 2, 4, 5, 6, 8 } },
        { "surrogate pair", "a" + surrogate + "b", { 0, 1, 3, 4 } },
        { "combining mark", QStringLiteral("ae\u0301b"), { 0, 1, 3, 4 } },
        { "wrapped line", "hello world again and again", { 0, 3, 6, 12, 18, 27 }, 80 },
        { "hidden range", "abcdef\nghi", { 0, 1, 2, 5, 6, 7, 8 }, 1e7, { 3, 2 } },
        { "placeholder spacer", "ab<#token#>cd", { 0, 1, 2, 11, 12, 13 }, 1e7, { 2, 9 }, { 2, 9 } },
        { "empty last line", "ab\ncd\n", { 0, 2, 3, 5, 6 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HidingNetwork n(c.text, c.hidden, c.box, 40, c.width);
        for (Index i : c.carets) {
            const QRectF caret = n.layoutManager->boundingRectForGlyphRange({ i, 0 }, n.container);
            EXPECT_GT(caret.height(), 0) << "index " << i;
            EXPECT_EQ(n.layoutManager->characterIndexForPoint(caret.center(), n.container), i) << "index " << i;
        }
    }
}

TEST(LayoutManager, WrappedLineAnswersBothAffinities)
{
    Network n("hello world again", 80);
    LayoutManager* lm = n.layoutManager;
    Range first;
    lm->lineFragmentRectForGlyphAtIndex(0, &first);
    ASSERT_LT(first.end(), 17) << "the line must wrap";
    const Index wrap = first.end();
    // Downstream: the caret box of the wrap index is at the start of the second line.
    const QRectF downstream = lm->boundingRectForGlyphRange({ wrap, 0 }, n.container);
    EXPECT_GT(downstream.top(), lm->lineFragmentRectForGlyphAtIndex(0, nullptr).top());
    EXPECT_EQ(lm->characterIndexForPoint(downstream.center(), n.container), wrap);
    // Upstream: the end of the first line answers the same index.
    const QRectF line = lm->lineFragmentRectForGlyphAtIndex(0, nullptr);
    EXPECT_EQ(lm->characterIndexForPoint({ line.right() - 1, line.center().y() }, n.container), wrap);
    // Right of the first line's end: its last glyph, all the way through.
    double fraction = 0;
    EXPECT_EQ(lm->glyphIndexForPoint({ line.right() - 1, line.center().y() }, n.container, &fraction), wrap - 1);
    EXPECT_EQ(fraction, 1.0);
}

TEST(LayoutManager, HiddenTextTakesNoWidthAndHiddenBreaksJoinParagraphs)
{
    {
        SCOPED_TRACE("hidden characters");
        HidingNetwork n("abcdef", { 2, 2 });
        LayoutManager* lm = n.layoutManager;
        EXPECT_DOUBLE_EQ(xOf(lm, 4, n.container), xOf(lm, 2, n.container));
        EXPECT_NEAR(
            xOf(lm, 4, n.container) - xOf(lm, 1, n.container), xOf(lm, 2, n.container) - xOf(lm, 1, n.container), 0.01);
        EXPECT_EQ(lm->glyphAtIndex(3), NullGlyph);
        EXPECT_EQ(lm->propertyForGlyphAtIndex(3), GlyphProperty::Null);
    }
    {
        SCOPED_TRACE("hidden line break");
        HidingNetwork n("abc\ndef\nghi", { 3, 1 });
        EXPECT_EQ(n.layoutManager->paragraphCount(), 2);
        Range line;
        n.layoutManager->lineFragmentRectForGlyphAtIndex(5, &line);
        EXPECT_EQ(line, Range(0, 8));
        EXPECT_NEAR(xOf(n.layoutManager, 4, n.container), xOf(n.layoutManager, 3, n.container), 0.01);
    }
    {
        SCOPED_TRACE("whitespace box");
        HidingNetwork plain("ab<#x#>cd", { NotFound, 0 });
        HidingNetwork boxed("ab<#x#>cd", { 2, 5 }, { 2, 5 }, 40);
        EXPECT_NEAR(
            xOf(boxed.layoutManager, 7, boxed.container) - xOf(boxed.layoutManager, 2, boxed.container), 40, 1.0 / 64);
        EXPECT_NEAR(xOf(boxed.layoutManager, 8, boxed.container) - xOf(boxed.layoutManager, 7, boxed.container),
            xOf(plain.layoutManager, 8, plain.container) - xOf(plain.layoutManager, 7, plain.container), 0.01);
    }
}

TEST(LayoutManager, FixedLineHeightDelegateAndExtraFragment)
{
    FixedLineHeight fixed(20, 15);
    for (const bool endsWithBreak : { true, false }) {
        SCOPED_TRACE(endsWithBreak ? "ends with a break" : "no final break");
        Network n(endsWithBreak ? "ab\ncd\n" : "ab\ncd");
        n.layoutManager->setDelegate(&fixed);
        n.layoutManager->ensureLayoutForCharacterRange({ 0, n.storage->length() });
        n.layoutManager->enumerateLineFragmentsForGlyphRange(
            { 0, n.storage->length() }, [&](QRectF rect, QRectF used, TextContainer*, Range, bool*) {
                EXPECT_EQ(rect.height(), 20);
                EXPECT_EQ(used.height(), 20);
            });
        EXPECT_EQ(n.layoutManager->locationForGlyphAtIndex(4).y(), 15);
        EXPECT_EQ(n.layoutManager->lineFragmentRectForGlyphAtIndex(4, nullptr).top(), 20);
        const QRectF extra = n.layoutManager->extraLineFragmentRect();
        if (endsWithBreak) {
            EXPECT_EQ(extra.top(), 40);
            EXPECT_GT(extra.height(), 0);
            EXPECT_EQ(n.layoutManager->extraLineFragmentTextContainer(), n.container);
        } else {
            EXPECT_TRUE(extra.isNull());
        }
    }
}

class RecordingLayoutManager : public CountingLayoutManager {
public:
    void processEditingForTextStorage(
        TextStorage* storage, int mask, Range range, Index delta, Range invalidated) override
    {
        edits.append(QStringLiteral("%1 %2").arg(range.toString()).arg(delta));
        LayoutManager::processEditingForTextStorage(storage, mask, range, delta, invalidated);
    }
    QStringList edits;
};

TEST(LayoutManager, EditGroupReachesLayoutOnceAndResegmentsOnlyTouchedParagraphs)
{
    Network n(test::numberedLines(1000), 1e7, std::make_unique<RecordingLayoutManager>());
    auto* lm = static_cast<RecordingLayoutManager*>(n.layoutManager);
    const Index line500 = n.storage->string().toQString().indexOf("line 500");
    lm->ensureLayoutForCharacterRange({ line500, 1 });
    lm->ensureLayoutForCharacterRange({ 0, 1 });
    const quint64 segmentedBefore = lm->segmentedParagraphCount();
    const Index line10 = n.storage->string().toQString().indexOf("line 10\n");

    n.storage->beginEditing();
    n.storage->replaceCharactersInRange({ line10 + 4, 0 }, "X"); // "lineX 10"
    n.storage->deleteCharactersInRange({ line10 + 13, 2 }); // "line 11" -> "line1"
    n.storage->endEditing();

    ASSERT_EQ(lm->edits.size(), 1);
    EXPECT_EQ(lm->edits[0].toStdString(), QStringLiteral("{%1, 9} -1").arg(line10 + 4).toStdString());
    EXPECT_LE(lm->segmentedParagraphCount() - segmentedBefore, 4u);
    EXPECT_EQ(lm->paragraphCount(), 1000);
    EXPECT_TRUE(lm->isParagraphLaidOut(line500 - 2)) << "paragraphs far from the edit keep their layout";
    EXPECT_TRUE(lm->isParagraphLaidOut(0));
    EXPECT_FALSE(lm->isParagraphLaidOut(line10)) << "the edited paragraph is laid out again when needed";
}

// An undo of a replace-all reaches layout as one edit from its first match to its last: a question about
// the laid-out band lays out the edited paragraphs in the band, not the whole edit.
TEST(LayoutManager, AnEditReachingFarBeyondTheLaidOutBandLaysOutOnlyWhatLiesInIt)
{
    Network n(test::numberedLines(20000));
    CountingLayoutManager* lm = n.layoutManager;
    lm->setAllowsNonContiguousLayout(true); // as the editor's
    const QString text = n.storage->string().toQString();
    const Index near = text.indexOf(QStringLiteral("line 19000\n"));
    const double top = lm->lineFragmentRectForGlyphAtIndex(near, nullptr, false).top();
    const QRectF view(0, top, 800, 600);
    lm->ensureLayoutForBoundingRect(view, n.container);
    const Range shown = lm->glyphRangeForBoundingRect(view, n.container);
    const Index inView = text.indexOf(QStringLiteral("line 19010\n"));
    ASSERT_LT(inView, shown.end());

    n.storage->beginEditing();
    n.storage->replaceCharactersInRange({ text.indexOf(QStringLiteral("line 5\n")), 4 }, QStringLiteral("LINE"));
    n.storage->replaceCharactersInRange({ inView, 4 }, QStringLiteral("LINE"));
    n.storage->endEditing();

    const quint64 before = lm->paragraphLayoutCount();
    EXPECT_EQ(lm->glyphRangeForBoundingRect(view, n.container), shown) << "the heights were kept";
    EXPECT_LT(lm->paragraphLayoutCount() - before, 100u) << "only the band's paragraphs are laid out";
    EXPECT_TRUE(lm->isParagraphLaidOut(inView));
    EXPECT_FALSE(lm->isParagraphLaidOut(text.indexOf(QStringLiteral("line 10000\n"))));
    EXPECT_EQ(n.storage->string().toQString().mid(inView, 10), QStringLiteral("LINE 19010"));
}

TEST(LayoutManager, JoiningAndSplittingParagraphsKeepsTheTableInStep)
{
    Network n("aa\r\nbb\ncc");
    LayoutManager* lm = n.layoutManager;
    auto* counting = n.layoutManager;
    EXPECT_EQ(counting->paragraphCount(), 3);
    n.storage->deleteCharactersInRange({ 6, 1 }); // join "bb" and "cc"
    EXPECT_EQ(counting->paragraphCount(), 2);
    n.storage->deleteCharactersInRange({ 3, 1 }); // "aa\r" + "bbcc": CR alone still ends a paragraph
    EXPECT_EQ(counting->paragraphCount(), 2);
    n.storage->replaceCharactersInRange({ 3, 0 }, "\n"); // CR LF again, not two breaks
    EXPECT_EQ(counting->paragraphCount(), 2);
    n.storage->replaceCharactersInRange({ 0, n.storage->length() }, "");
    EXPECT_EQ(counting->paragraphCount(), 0);
    EXPECT_FALSE(lm->extraLineFragmentRect().isNull()) << "an empty text has the extra fragment";
}

TEST(LayoutManager, TemporaryAttributesShiftWithEditsAndNeverLayOut)
{
    Network n("0123456789");
    LayoutManager* lm = n.layoutManager;
    lm->ensureLayoutForCharacterRange({ 0, 10 });
    const quint64 layouts = lm->paragraphLayoutCount();
    lm->addTemporaryAttribute(ForegroundColorAttributeName, QColor(Qt::red), { 4, 3 });
    lm->addTemporaryAttribute(UnderlineStyleAttributeName, 1, { 5, 1 });
    EXPECT_EQ(lm->paragraphLayoutCount(), layouts);
    Range effective;
    EXPECT_EQ(lm->temporaryAttributesAtCharacterIndex(5, &effective).size(), 2);
    EXPECT_EQ(effective, Range(5, 1));

    n.storage->replaceCharactersInRange({ 0, 2 }, ""); // shifts left by 2
    EXPECT_EQ(lm->temporaryAttribute(ForegroundColorAttributeName, 2, &effective).value<QColor>(), QColor(Qt::red));
    EXPECT_EQ(effective, Range(2, 1));
    n.storage->replaceCharactersInRange({ 3, 1 }, "ab"); // the replaced range loses them
    EXPECT_FALSE(lm->temporaryAttribute(ForegroundColorAttributeName, 3, nullptr).isValid());
    EXPECT_FALSE(lm->temporaryAttribute(ForegroundColorAttributeName, 4, nullptr).isValid());
    EXPECT_TRUE(lm->temporaryAttribute(ForegroundColorAttributeName, 5, nullptr).isValid());
    lm->removeTemporaryAttribute(ForegroundColorAttributeName, { 0, n.storage->length() });
    EXPECT_FALSE(lm->temporaryAttribute(ForegroundColorAttributeName, 5, nullptr).isValid());
}

// Records the runs that drawing asks about, and narrows the run at narrowAt to two characters.
class RecordingDrawingDelegate : public LayoutManagerDelegate {
public:
    std::optional<Attributes> layoutManagerShouldUseTemporaryAttributes(
        LayoutManager*, const Attributes& attributes, bool, Index index, Range* effective) override
    {
        asked.emplace_back(index, *effective);
        if (index == narrowAt)
            *effective = { index, 2 };
        return attributes;
    }
    std::vector<std::pair<Index, Range>> asked;
    Index narrowAt = -1;
};

// "alpha beta gamma", red from 6 to 10, drawn for a recording delegate.
struct DelegatedDrawing {
    Network n { QStringLiteral("alpha beta gamma") };
    LayoutManager* lm = n.layoutManager;
    RecordingDrawingDelegate delegate;
    QImage image { 400, 40, QImage::Format_ARGB32_Premultiplied };
    QPainter painter { &image };

    DelegatedDrawing()
    {
        lm->addTemporaryAttribute(ForegroundColorAttributeName, QColor(Qt::red), { 6, 4 });
        lm->setDelegate(&delegate);
    }
    ~DelegatedDrawing() { lm->setDelegate(nullptr); }
};

// A delegate that leaves the run alone answers for all of it, so a line is drawn run by run and not
// character by character; a delegate that narrows the run is asked again where its answer stops.
TEST(LayoutManager, DrawingAsksTheDelegateOncePerAttributeRun)
{
    DelegatedDrawing d;
    LayoutManager* lm = d.lm;
    RecordingDrawingDelegate& delegate = d.delegate;
    QPainter& painter = d.painter;
    using Asked = std::vector<std::pair<Index, Range>>;

    lm->drawGlyphsForGlyphRange(painter, { 0, 16 }, {});
    EXPECT_EQ(delegate.asked, (Asked { { 0, { 0, 6 } }, { 6, { 6, 4 } }, { 10, { 10, 6 } } }));

    delegate.asked.clear();
    delegate.narrowAt = 6;
    lm->drawGlyphsForGlyphRange(painter, { 0, 16 }, {});
    EXPECT_EQ(delegate.asked,
        (Asked { { 0, { 0, 6 } }, { 6, { 6, 4 } }, { 8, { 6, 4 } }, { 10, { 10, 6 } } }));
}

// The passes of one display ask the delegate once per run: the glyph pass reuses what the background pass
// was answered. Anywhere, in any order, the kept answers are the answers; changing temporary attributes,
// the text or the delegate is seen at once; outside the passes nothing is kept.
TEST(LayoutManager, DrawingPassesAskOncePerRunAndSeeChangesAtOnce)
{
    DelegatedDrawing d;
    LayoutManager* lm = d.lm;
    RecordingDrawingDelegate& delegate = d.delegate;
    QPainter& painter = d.painter;
    Network& n = d.n;
    const auto colourAt = [lm](Index i, Range* run = nullptr) {
        return lm->attributesForDrawingAtIndex(i, run).value(ForegroundColorAttributeName).value<QColor>();
    };
    std::vector<std::pair<QColor, Range>> unkept;
    for (Index i = 0; i < 16; ++i) {
        Range run;
        unkept.emplace_back(colourAt(i, &run), run);
    }
    {
        const LayoutManager::DrawingPasses passes(*lm);
        delegate.asked.clear();
        lm->drawBackgroundForGlyphRange(painter, { 0, 16 }, {});
        lm->drawGlyphsForGlyphRange(painter, { 0, 16 }, {});
        EXPECT_EQ(delegate.asked.size(), 3u);
        for (const Index i : { 15, 0, 7, 3, 12, 6, 9, 10, 5 }) {
            Range run;
            EXPECT_EQ(colourAt(i, &run), unkept[std::size_t(i)].first) << "at " << i;
            EXPECT_TRUE(run.contains(i)) << "at " << i;
            EXPECT_EQ(run.end(), unkept[std::size_t(i)].second.end()) << "at " << i;
        }
        EXPECT_EQ(delegate.asked.size(), 3u);

        lm->addTemporaryAttribute(ForegroundColorAttributeName, QColor(Qt::blue), { 0, 3 });
        EXPECT_EQ(colourAt(1), QColor(Qt::blue));
        lm->removeTemporaryAttribute(ForegroundColorAttributeName, { 0, 3 });
        EXPECT_NE(colourAt(1), QColor(Qt::blue));
        lm->setTemporaryAttributes({ { ForegroundColorAttributeName, QColor(Qt::green) } }, { 12, 2 });
        EXPECT_EQ(colourAt(12), QColor(Qt::green));
        EXPECT_EQ(colourAt(9), QColor(Qt::red));
        n.storage->replaceCharactersInRange({ 0, 1 }, ""); // the red run now starts at 5
        Range run;
        EXPECT_NE(colourAt(9), QColor(Qt::red));
        EXPECT_EQ(colourAt(5, &run), QColor(Qt::red));
        EXPECT_EQ(run, Range(5, 4));
        RecordingDrawingDelegate other;
        other.narrowAt = 5;
        lm->setDelegate(&other);
        colourAt(5, &run);
        EXPECT_EQ(run, Range(5, 2)) << "the new delegate narrows the run";
    }
    lm->setDelegate(&delegate);
    delegate.asked.clear();
    colourAt(1);
    colourAt(1);
    EXPECT_EQ(delegate.asked.size(), 2u);
}

// A line in one attribute run is drawn whole, a line in several runs run by run: the pixels are the same.
TEST(LayoutManager, ALineDrawnWholeMatchesTheSameLineDrawnRunByRun)
{
    const QString text = QStringLiteral("if (ready) {\tx = \u00e9e\u0301 + f(\u05e9\u05dc\u05d5\u05dd);\n}\n");
    auto render = [&](bool split, bool underline = false) {
        Network n(text);
        LayoutManager* lm = n.layoutManager;
        lm->addTemporaryAttribute(ForegroundColorAttributeName, QColor(Qt::darkBlue), { 0, text.size() });
        if (split) // another attribute cuts the runs and leaves the colour
            lm->addTemporaryAttribute(QStringLiteral("mark"), 1, { 4, 9 });
        if (underline) // a run of the same colour that draws more than its glyphs
            lm->addTemporaryAttribute(UnderlineStyleAttributeName, UnderlineStyleSingle, { 4, 5 });
        QImage image(500, 60, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::white);
        QPainter painter(&image);
        lm->drawGlyphsForGlyphRange(painter, { 0, text.size() }, { 3, 2 });
        return image;
    };
    const QImage whole = render(false);
    int inked = 0;
    for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
            inked += whole.pixel(x, y) != qRgb(255, 255, 255);
    EXPECT_GT(inked, 100);
    EXPECT_EQ(whole, render(true));
    // Between runs of the colour, an underlined one still gets its bar, under its own characters only.
    const QImage underlined = render(true, true);
    int bar = 0;
    for (int y = 0; y < whole.height(); ++y) {
        for (int x = 0; x < whole.width(); ++x) {
            if (underlined.pixel(x, y) == whole.pixel(x, y))
                continue;
            ++bar;
            EXPECT_TRUE(x > 20 && x < 130) << x;
        }
    }
    EXPECT_GT(bar, 10);
}

// Lines of several colours draw each colour's part of the line's glyphs: the pixels are those of the glyph
// runs of each part asked of the line one by one, and every colour shows. Lines of unshaped ASCII (with
// tabs) cut one set of glyphs; shaped, combining and right-to-left text ask for each part.
TEST(LayoutManager, ALineOfSeveralColoursMatchesItsPartsDrawnOneByOne)
{
    const QColor colours[] = { Qt::red, Qt::darkGreen, Qt::blue }; // channel by channel
    struct Case {
        QString text;
        bool ligatures;
    };
    const Case cases[] = {
        { QStringLiteral("\tint x = f(a);\t// ok\n"), false },
        { QStringLiteral("int x = f(a); // ok"), false },
        { QStringLiteral("int x = f(a); // ok\n"), true },
        { QStringLiteral("x = \u00e9e\u0301 + f(\u05e9\u05dc\u05d5\u05dd);\n"), false },
    };
    for (const Case& c : cases) {
        Network n(c.text);
        LayoutManager* lm = n.layoutManager;
        if (!c.ligatures)
            n.storage->addAttribute(LigatureAttributeName, 0, { 0, c.text.size() });
        const Index third = c.text.size() / 3;
        const Range parts[] = { { 0, third }, { third, third }, { 2 * third, c.text.size() - 2 * third } };
        for (int i = 0; i < 3; ++i)
            n.storage->addAttribute(ForegroundColorAttributeName, colours[i], parts[i]);
        const QPointF origin(3, 2);
        const QImage drawn = drawnGlyphs(lm, { 0, c.text.size() }, { 500, 40 }, origin);
        QImage expected = whiteImage({ 500, 40 });
        {
            QPainter painter(&expected);
            for (int i = 0; i < 3; ++i) {
                painter.setPen(colours[i]);
                for (const QGlyphRun& glyphs : lm->glyphRunsForCharacterRange(parts[i]))
                    painter.drawGlyphRun(origin, glyphs);
            }
        }
        EXPECT_EQ(drawn, expected) << qPrintable(c.text) << (c.ligatures ? " with ligatures" : "");
        // Pixels whose strongest channel is the colour's own, well clear of the others.
        for (int channel = 0; channel < 3; ++channel) {
            int inked = 0;
            for (int y = 0; y < drawn.height(); ++y) {
                for (int x = 0; x < drawn.width(); ++x) {
                    const QRgb pixel = drawn.pixel(x, y);
                    const int rgb[] = { qRed(pixel), qGreen(pixel), qBlue(pixel) };
                    inked += rgb[channel] > rgb[(channel + 1) % 3] + 40 && rgb[channel] > rgb[(channel + 2) % 3] + 40;
                }
            }
            EXPECT_GT(inked, 5) << qPrintable(c.text) << ": channel " << channel;
        }
    }
}

// Colours that come back line after line are drawn together, each glyph still at its own line's place and
// in its own run's colour: the drawing equals every run drawn alone at its paragraph's top. The second line
// takes the colours in another order, the fourth is one colour whole, and an underlined run lies over its
// glyphs.
TEST(LayoutManager, LinesOfRecurringColoursDrawEachRunInItsColourAndPlace)
{
    const QString line = QStringLiteral("int x = f(a); // ok\n");
    const QString text = line + line + line + QStringLiteral("return y;\n");
    const QColor colours[] = { Qt::red, Qt::darkGreen, Qt::blue };
    const int orders[3][3] = { { 0, 1, 2 }, { 2, 0, 1 }, { 0, 1, 2 } };
    // Bold over parts of colour runs and over a whole line: lines of several fonts are batched too.
    for (const auto& [underlined, bold] : { std::pair(false, false), std::pair(true, false), std::pair(false, true) }) {
        Network n(text);
        LayoutManager* lm = n.layoutManager;
        n.storage->addAttribute(LigatureAttributeName, 0, { 0, text.size() });
        if (bold) {
            const QVariant own = n.storage->attributesAtIndex(0, nullptr).value(FontAttributeName);
            QFont font = own.isValid() ? own.value<QFont>() : LayoutManager::defaultFont();
            font.setBold(true);
            n.storage->addAttribute(FontAttributeName, font, { line.size() + 4, 7 });
            n.storage->addAttribute(FontAttributeName, font, { 3 * line.size(), text.size() - 3 * line.size() });
        }
        const Index third = 6;
        std::vector<std::pair<Range, QColor>> runs;
        for (int l = 0; l < 3; ++l) {
            const Index start = l * line.size();
            const Range parts[] = { { start, third }, { start + third, third },
                { start + 2 * third, line.size() - 2 * third } };
            for (int i = 0; i < 3; ++i)
                runs.emplace_back(parts[i], colours[orders[l][i]]);
        }
        runs.emplace_back(Range { 3 * line.size(), text.size() - 3 * line.size() }, QColor(Qt::magenta));
        for (const auto& [range, colour] : runs)
            n.storage->addAttribute(ForegroundColorAttributeName, colour, range);
        const Range bar { line.size() + 2, 4 };
        if (underlined)
            n.storage->addAttribute(UnderlineStyleAttributeName, UnderlineStyleSingle, bar);
        const QPointF origin(3, 2);
        const QImage drawn = drawnGlyphs(lm, { 0, text.size() }, { 300, 120 }, origin);
        QImage expected = whiteImage({ 300, 120 });
        {
            QPainter painter(&expected);
            for (const auto& [range, colour] : runs) {
                const double top = lm->lineFragmentRectForGlyphAtIndex(range.location, nullptr).top();
                painter.setPen(colour);
                for (const QGlyphRun& glyphs : lm->glyphRunsForCharacterRange(range))
                    painter.drawGlyphRun(origin + QPointF(0, top), glyphs);
            }
        }
        if (!underlined) {
            EXPECT_EQ(drawn, expected) << (bold ? "bold" : "");
            continue;
        }
        // The bar is drawn over the glyphs: every pixel that differs lies on the underlined line, under
        // the underlined characters, and has the colour of the bar where it is solid.
        const QRectF line1 = lm->lineFragmentRectForGlyphAtIndex(bar.location, nullptr);
        const QRectF under = lm->boundingRectForGlyphRange(bar, n.container);
        int differing = 0;
        for (int y = 0; y < drawn.height(); ++y) {
            for (int x = 0; x < drawn.width(); ++x) {
                if (drawn.pixel(x, y) == expected.pixel(x, y))
                    continue;
                ++differing;
                EXPECT_TRUE(y >= origin.y() + line1.top() && y <= origin.y() + line1.bottom()) << x << "," << y;
                EXPECT_TRUE(x >= origin.x() + under.left() - 1 && x <= origin.x() + under.right() + 1) << x << "," << y;
            }
        }
        EXPECT_GT(differing, 10);
    }
}

// The typesetter remembers what shapes the dictionaries it meets from paragraph to paragraph: one shared
// by several paragraphs, and the ones that replace it, still give each paragraph its own font and spacing.
TEST(LayoutManager, EveryParagraphIsShapedWithTheFontOfItsOwnAttributes)
{
    Network n(QStringLiteral("wide\nwide\nwide\nwide"));
    const Attributes big { { FontAttributeName, test::fixtureFont(28) } };
    const Attributes spaced { { FontAttributeName, test::fixtureFont() }, { KernAttributeName, 10.0 } };
    const auto widths = [&n] {
        std::vector<double> widths;
        for (const Index start : { 0, 5, 10, 15 })
            widths.push_back(n.layoutManager->lineFragmentUsedRectForGlyphAtIndex(start, nullptr).width()
                - 2 * n.container->lineFragmentPadding());
        return widths;
    };
    const double narrow = widths()[0];
    n.storage->setAttributes(big, { 5, 5 });
    n.storage->setAttributes(big, { 15, 4 });
    std::vector<double> laidOut = widths();
    EXPECT_EQ(laidOut[0], narrow);
    EXPECT_NEAR(laidOut[1], 2 * narrow, 2);
    EXPECT_EQ(laidOut[2], narrow);
    EXPECT_EQ(laidOut[3], laidOut[1]);

    n.storage->setAttributes({ { FontAttributeName, test::fixtureFont() } }, { 5, 5 });
    n.storage->setAttributes(spaced, { 10, 2 });
    n.storage->setAttributes(big, { 0, 5 });
    laidOut = widths();
    EXPECT_NEAR(laidOut[0], 2 * narrow, 2);
    EXPECT_EQ(laidOut[1], narrow);
    EXPECT_NEAR(laidOut[2], narrow + 20, 1) << "two letters spaced by 10";
    EXPECT_NEAR(laidOut[3], 2 * narrow, 2);
}

// A storage that answers a range's runs short of the range still has every character laid out in its own
// font: what the runs leave out is asked for index by index.
TEST(LayoutManager, RunsLeftOutByTheStorageAreAskedForOneByOne)
{
    class ShortRuns : public TextStorage {
    public:
        using TextStorage::TextStorage;
        void getAttributeRuns(Range range, std::vector<AttributeRun>& runs) const override
        {
            TextStorage::getAttributeRuns({ range.location, std::min<Index>(range.length, 2) }, runs);
        }
    };
    const QString text = QStringLiteral("wide\nwide");
    Network plain(text);
    Network cut(text);
    cut.storage = std::make_unique<ShortRuns>(text, Attributes { { FontAttributeName, test::fixtureFont() } });
    cut.layoutManager = new CountingLayoutManager;
    cut.container = new TextContainer(QSizeF(TextContainer::LargeDimension, TextContainer::LargeDimension));
    cut.layoutManager->addTextContainer(cut.container);
    cut.storage->addLayoutManager(cut.layoutManager);
    for (Network* n : { &plain, &cut })
        n->storage->setAttributes({ { FontAttributeName, test::fixtureFont(28) } }, { 2, 5 });
    for (const Index start : { 0, 5 }) {
        EXPECT_EQ(cut.layoutManager->lineFragmentUsedRectForGlyphAtIndex(start, nullptr),
            plain.layoutManager->lineFragmentUsedRectForGlyphAtIndex(start, nullptr));
    }
}

TEST(LayoutManager, RectsForRangesRunToTheEdgeWhenTheRangeContinues)
{
    Network n("abc\ndef", 200);
    LayoutManager* lm = n.layoutManager;
    const QVector<QRectF> rects = lm->rectArrayForCharacterRange({ 1, 4 }, Range::invalid(), n.container);
    ASSERT_EQ(rects.size(), 2);
    EXPECT_EQ(rects[0].right(), 200) << "the first line's part runs to the fragment's right edge";
    EXPECT_NEAR(rects[1].left(), n.container->lineFragmentPadding(), 0.01);
    EXPECT_NEAR(rects[1].right(), xOf(lm, 5, n.container), 0.01);
    const QRectF bounding = lm->boundingRectForGlyphRange({ 1, 4 }, n.container);
    EXPECT_EQ(bounding.top(), rects[0].top());
    EXPECT_EQ(bounding.bottom(), rects[1].bottom());
    // The bounding rect unions glyph boxes: "bc" of the first line and "d" of the second.
    EXPECT_NEAR(bounding.left(), n.container->lineFragmentPadding(), 0.01);
    EXPECT_NEAR(bounding.right(), xOf(lm, 3, n.container), 0.01) << "not the fragment's right edge";

    QVector<double> positions;
    QVector<Index> indexes;
    EXPECT_EQ(lm->getLineFragmentInsertionPointsForCharacterAtIndex(5, false, false, &positions, &indexes), 4);
    EXPECT_EQ(indexes, QVector<Index>({ 4, 5, 6, 7 }));
    EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
}

TEST(LayoutManager, AttachmentsTakeTheirCellsWidth)
{
    QImage image(30, 12, QImage::Format_ARGB32);
    image.fill(Qt::red);
    auto attachment = std::make_shared<TextAttachment>(std::make_unique<ImageTextAttachmentCell>(image));
    Network n(QStringLiteral("a\uFFFCb"));
    n.storage->addAttribute(AttachmentAttributeName, QVariant::fromValue(attachment), { 1, 1 });
    EXPECT_NEAR(xOf(n.layoutManager, 2, n.container) - xOf(n.layoutManager, 1, n.container), 30, 1.0 / 64);
}

TEST(LayoutManager, ContiguousLayoutLaysOutEverythingBefore)
{
    Network n(test::numberedLines(50));
    n.layoutManager->setAllowsNonContiguousLayout(false);
    n.layoutManager->ensureLayoutForCharacterRange({ n.storage->length() - 1, 1 });
    EXPECT_EQ(n.layoutManager->fragmentCount, 50);

    Network sparse(test::numberedLines(50));
    sparse.layoutManager->setAllowsNonContiguousLayout(true);
    sparse.layoutManager->ensureLayoutForCharacterRange({ sparse.storage->length() - 1, 1 });
    EXPECT_EQ(sparse.layoutManager->fragmentCount, 1);

    // A walk over every fragment without layout advances over the holes (zero rects covering their
    // paragraphs) and lays nothing out.
    int steps = 0, laidOut = 0;
    for (Index i = 0; i < sparse.storage->length(); ++steps) {
        Range fragment;
        const QRectF rect = sparse.layoutManager->lineFragmentUsedRectForGlyphAtIndex(i, &fragment, true);
        laidOut += rect.isNull() ? 0 : 1;
        ASSERT_GT(fragment.end(), i);
        i = fragment.end();
    }
    EXPECT_EQ(steps, 50);
    EXPECT_EQ(laidOut, 1);
    EXPECT_EQ(sparse.layoutManager->fragmentCount, 1);
    EXPECT_EQ(sparse.layoutManager->glyphRangeForTextContainer(sparse.container), Range(0, sparse.storage->length()));
    EXPECT_EQ(sparse.layoutManager->fragmentCount, 1);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST(LayoutManager, BoundingRectRangesAreCutAtTheRectsEdges)
{
    test::Network n("0123456789\nabcdefghij\nKLMNOPQRST");
    LayoutManager* lm = n.layoutManager;
    lm->ensureLayoutForCharacterRange({ 0, n.storage->length() });
    const double x3 = xOf(lm, 3, n.container), x6 = xOf(lm, 6, n.container);
    const QRectF line0 = lm->lineFragmentRectForGlyphAtIndex(0, nullptr);
    const QRectF line2 = lm->lineFragmentRectForGlyphAtIndex(25, nullptr);
    // One line, x from inside glyph 3 to inside glyph 5.
    EXPECT_EQ(lm->glyphRangeForBoundingRect({ x3 + 1, line0.top() + 1, x6 - x3 - 2, 2 }, n.container), Range(3, 3));
    // Three lines: from glyph 3 of the first to glyph 5 of the last.
    EXPECT_EQ(lm->glyphRangeForBoundingRect(
                  { x3 + 1, line0.top() + 1, x6 - x3 - 2, line2.bottom() - line0.top() - 2 }, n.container),
        Range(3, 22 + 6 - 3));
    // A rect right of every line's end still reaches the last line's terminator-free end.
    EXPECT_EQ(lm->glyphRangeForBoundingRect({ 500, line0.top(), 10, line2.bottom() }, n.container).end(),
        n.storage->length());
    // Without layout, a last paragraph that is not laid out counts whole after the lines cut before it.
    lm->invalidateLayoutForCharacterRange({ 22, 10 }, nullptr);
    EXPECT_EQ(lm->glyphRangeForBoundingRectWithoutAdditionalLayout(
                  { x3 + 1, line0.top() + 1, x6 - x3 - 2, line2.bottom() - line0.top() - 2 }, n.container),
        Range(3, n.storage->length() - 3));
    EXPECT_EQ(lm->glyphRangeForBoundingRectWithoutAdditionalLayout(
                  { x3 + 1, line0.top() + 1, x6 - x3 - 2, line0.height() * 1.5 }, n.container),
        Range(3, 11 + 6 - 3))
        << "the second line, laid out, is cut at the right edge";
}

// A rect's bottom edge is outside it: a redraw of exactly one line does not draw the line below, while a
// rect of no height still meets the line it lies on.
TEST(LayoutManager, BoundingRectBottomEdgeIsOutside)
{
    test::Network n("0123456789\nabcdefghij\nKLMNOPQRST");
    LayoutManager* lm = n.layoutManager;
    lm->ensureLayoutForCharacterRange({ 0, n.storage->length() });
    const QRectF line1 = lm->lineFragmentRectForGlyphAtIndex(11, nullptr);
    ASSERT_GT(line1.height(), 0);
    EXPECT_EQ(lm->glyphRangeForBoundingRect({ 0, line1.top(), 500, line1.height() }, n.container), Range(11, 11));
    EXPECT_EQ(lm->glyphRangeForBoundingRect({ 0, 0, 500, line1.top() }, n.container), Range(0, 11));
    EXPECT_EQ(lm->glyphRangeForBoundingRect({ 0, line1.top(), 500, 0 }, n.container).location, 11);
    EXPECT_EQ(lm->glyphRangeForBoundingRect({ 0, line1.bottom() - 1, 500, 2 }, n.container), Range(11, 22 - 11 + 10));
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Random edits of a text with every kind of line end keep the paragraph table equal to a fresh scan
// of the same text, across block splits and joins.
TEST(LayoutManager, RandomEditsKeepTheParagraphTableInStepWithAFreshScan)
{
    test::Network n(test::numberedLines(3000));
    QRandomGenerator random(14);
    const QStringList pieces = { "x", "\n", "\r", "\r\n", "ab\ncd", "\n\n\n", QString(1200, QChar('\n')) };
    for (int step = 0; step < 150; ++step) {
        const Index length = n.storage->length();
        const Index location = random.bounded(int(length + 1));
        const Index removed = std::min<Index>(length - location, random.bounded(step % 10 == 0 ? 3000 : 8));
        n.storage->replaceCharactersInRange({ location, removed }, pieces[random.bounded(int(pieces.size()))]);
        if (step % 15 == 0) {
            n.layoutManager->ensureLayoutForCharacterRange({ location, 0 });
            test::Network fresh(n.storage->string().toQString());
            ASSERT_EQ(n.layoutManager->paragraphLengths(), fresh.layoutManager->paragraphLengths()) << "step " << step;
        }
    }
    test::Network fresh(n.storage->string().toQString());
    EXPECT_EQ(n.layoutManager->paragraphLengths(), fresh.layoutManager->paragraphLengths());
}

// Lines not laid out are estimated anew when the container stops wrapping: a long line is one line then.
TEST(LayoutManager, UnwrappingReestimatesTheLinesNotLaidOut)
{
    QString text;
    for (int line = 0; line < 100; ++line)
        text += QString(50, QChar('x')) + QChar('\n');
    test::Network n(text, 100);
    n.layoutManager->setGlyphsPerLineEstimate(10, 20);
    EXPECT_DOUBLE_EQ(n.layoutManager->extraLineFragmentRect().top(), 100 * 6 * 20); // 51 characters: 6 lines
    n.container->setSize(QSizeF(TextContainer::LargeDimension, TextContainer::LargeDimension));
    EXPECT_DOUBLE_EQ(n.layoutManager->extraLineFragmentRect().top(), 100 * 20);
}

// The widest laid-out fragment, kept per block of paragraphs, is what a walk over every fragment finds,
// as lines are laid out, edited wider and narrower, joined, split and dropped.
TEST(LayoutManager, TheWidestLaidOutFragmentFollowsLayoutAndEdits)
{
    QString text;
    QRandomGenerator random(7);
    for (int line = 0; line < 3000; ++line)
        text += QString(int(random.bounded(60)), QChar('w')) + QChar('\n');
    test::Network n(text);
    const auto scanned = [&] {
        double right = 0;
        Range glyphs { NotFound, 0 };
        n.layoutManager->enumerateLaidOutLineFragments([&](QRectF, QRectF used, Range range, bool*) {
            if (used.right() > right) {
                right = used.right();
                glyphs = range;
            }
        });
        return std::pair(right, glyphs);
    };
    QRectF used;
    Range glyphs;
    EXPECT_FALSE(n.layoutManager->widestLaidOutLineFragment(&used, &glyphs));
    const QStringList pieces = { "w", "\n", "wwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwwww", "" };
    for (int step = 0; step < 200; ++step) {
        const Index length = n.storage->length();
        const Index location = random.bounded(int(length + 1));
        if (step % 3 == 0)
            n.layoutManager->ensureLayoutForCharacterRange({ location, std::min<Index>(length - location, 2000) });
        else
            n.storage->replaceCharactersInRange({ location, std::min<Index>(length - location, random.bounded(90)) },
                pieces[random.bounded(int(pieces.size()))]);
        const auto [right, range] = scanned();
        ASSERT_EQ(n.layoutManager->widestLaidOutLineFragment(&used, &glyphs), right > 0) << step;
        if (right > 0) {
            ASSERT_EQ(used.right(), right) << step;
            ASSERT_EQ(glyphs, range) << step;
        }
    }
}

} // namespace
} // namespace qv

namespace qv {
namespace {

TEST(LayoutManager, ParagraphsDroppedFromTheShapedCacheAnswerAsBefore)
{
    test::Network n(test::numberedLines(LayoutManager::ShapedParagraphCacheSize + 500));
    LayoutManager* lm = n.layoutManager;
    n.layoutManager->setAllowsNonContiguousLayout(true);
    const QRectF caret = lm->boundingRectForGlyphRange({ 3, 0 }, n.container);
    lm->ensureLayoutForCharacterRange({ 0, n.storage->length() }); // pushes paragraph 0 out of the cache
    const int fragmentsBefore = n.layoutManager->fragmentCount;
    EXPECT_EQ(lm->boundingRectForGlyphRange({ 3, 0 }, n.container), caret);
    EXPECT_EQ(lm->characterIndexForPoint(caret.center(), n.container), 3);
    EXPECT_EQ(n.layoutManager->fragmentCount, fragmentsBefore + 1) << "shaped again, once";
}

TEST(LayoutManager, QueriesOutsideTheTextNeverThrow)
{
    test::Network n("ab\ncd");
    LayoutManager* lm = n.layoutManager;
    const QRectF rects[] = { { -100, -100, 10, 10 }, { 0, 1e6, 10, 10 }, { -1e9, -1e9, 2e9, 2e9 }, { 5, 5, 0, 0 } };
    for (const QRectF& rect : rects) {
        SCOPED_TRACE(rect.y());
        const Range withoutLayout = lm->glyphRangeForBoundingRectWithoutAdditionalLayout(rect, n.container);
        EXPECT_LE(withoutLayout.end(), 5);
        const Range range = lm->glyphRangeForBoundingRect(rect, n.container);
        EXPECT_LE(range.end(), 5);
        const Index index = lm->characterIndexForPoint(rect.center(), n.container);
        EXPECT_GE(index, 0);
        EXPECT_LE(index, 5);
    }
    EXPECT_EQ(lm->characterIndexForPoint({ -50, -50 }, n.container), 0);
    EXPECT_EQ(lm->characterIndexForPoint({ 500, 1e6 }, n.container), 5);
    test::Network empty("");
    EXPECT_EQ(empty.layoutManager->characterIndexForPoint({ 10, 10 }, empty.container), 0);
    EXPECT_EQ(empty.layoutManager->glyphRangeForBoundingRect({ 0, 0, 100, 100 }, empty.container), Range(0, 0));
    EXPECT_GT(empty.layoutManager->boundingRectForGlyphRange({ 0, 0 }, empty.container).height(), 0)
        << "the caret of an empty text is on the extra fragment";
}

// A caller walking fragments may lay the same paragraphs out again (a delegate measuring text, a
// cell asking for geometry); the walk still sees one consistent set of fragments.
TEST(LayoutManager, FragmentWalkSurvivesLayingOutAgainFromItsCallback)
{
    Network n(
        QStringLiteral("alpha beta gamma delta epsilon zeta eta theta\niota kappa lambda mu nu xi omicron\n"), 120);
    LayoutManager* lm = n.layoutManager;
    const Range all { 0, n.storage->length() };
    std::vector<std::pair<Range, QRectF>> expected;
    lm->enumerateLineFragmentsForGlyphRange(
        all, [&](QRectF rect, QRectF, TextContainer*, Range glyphs, bool*) { expected.emplace_back(glyphs, rect); });
    ASSERT_GT(expected.size(), 4u) << "the fixture wraps";

    std::vector<std::pair<Range, QRectF>> seen;
    lm->enumerateLineFragmentsForGlyphRange(all, [&](QRectF rect, QRectF, TextContainer*, Range glyphs, bool*) {
        seen.emplace_back(glyphs, rect);
        lm->invalidateLayoutForCharacterRange(all, nullptr);
        lm->ensureLayoutForCharacterRange(all);
        lm->boundingRectForGlyphRange({ glyphs.location, 1 }, n.container);
    });
    EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Rect questions about a view and the area around it, between random edits (typing within a line, new
// lines, deletions, lines that wrap anew, layout thrown away): every paragraph the answer holds is laid
// out, and asking again without layout answers the same. Without wrapping, where estimated heights are
// exact, the answer is the one a fully laid-out copy of the text gives.
TEST(LayoutManager, RectQuestionsBetweenEditsFindTheirLinesLaidOut)
{
    FixedLineHeight fixed(20, 15);
    for (const bool wraps : { false, true }) {
        SCOPED_TRACE(wraps ? "wrapping" : "not wrapping");
        QRandomGenerator random(wraps ? 5 : 6);
        QString text;
        for (int line = 0; line < 600; ++line)
            text += QString(int(random.bounded(70)), QChar('a' + line % 26)) + QChar('\n');
        Network n(text, wraps ? 300 : TextContainer::LargeDimension);
        n.layoutManager->setAllowsNonContiguousLayout(true);
        n.layoutManager->setDelegate(&fixed);
        n.layoutManager->setGlyphsPerLineEstimate(64, 20);
        LayoutManager* lm = n.layoutManager;
        const QStringList pieces = { "x", "x", "x", "\n", "", QString(90, QChar('w')), "ab\ncd" };
        for (int step = 0; step < 300; ++step) {
            const Index length = n.storage->length();
            const int what = int(random.bounded(10));
            if (what < 4) {
                const Index location = random.bounded(int(length + 1));
                const QString piece = pieces[random.bounded(int(pieces.size()))];
                const Index removed = piece.isEmpty() ? std::min<Index>(length - location, random.bounded(40)) : 0;
                n.storage->replaceCharactersInRange({ location, removed }, piece);
            } else if (what == 4) {
                const Index location = random.bounded(int(length + 1));
                lm->invalidateLayoutForCharacterRange({ location, std::min<Index>(length - location, 200) }, nullptr);
            }
            // A view of 30 lines somewhere, or the area three times its size around it.
            const double top = random.bounded(int(lm->usedRectForTextContainer(n.container).height() + 1));
            QRectF rect(0, top, 800, 600);
            if (random.bounded(2) == 0)
                rect.adjust(-800, -600, 800, 600);
            const Range answer = lm->glyphRangeForBoundingRect(rect, n.container);
            ASSERT_EQ(lm->glyphRangeForBoundingRectWithoutAdditionalLayout(rect, n.container), answer) << step;
            const QString now = n.storage->string().toQString();
            for (Index i = answer.location; i < answer.end(); i = now.indexOf(QChar('\n'), i) + 1) {
                ASSERT_TRUE(n.layoutManager->isParagraphLaidOut(i)) << "step " << step << " index " << i;
                if (now.indexOf(QChar('\n'), i) < 0)
                    break;
            }
            if (!wraps && step % 10 == 0) {
                Network reference(now);
                reference.layoutManager->setDelegate(&fixed);
                reference.layoutManager->ensureLayoutForCharacterRange({ 0, reference.storage->length() });
                ASSERT_EQ(reference.layoutManager->glyphRangeForBoundingRect(rect, reference.container), answer)
                    << step;
            }
        }
    }
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Answers to rect questions are kept until the layout changes: after every kind of change (edits that
// keep or change the paragraphs, layout, relayout, a narrower container, new estimates, paragraphs
// pushed out of the shaped cache), each rect asked again answers what working it out afresh answers.
TEST(LayoutManager, KeptRectAnswersMatchAnswersWorkedOutAfresh)
{
    test::Network n(test::numberedLines(LayoutManager::ShapedParagraphCacheSize + 300));
    LayoutManager* lm = n.layoutManager;
    lm->setAllowsNonContiguousLayout(true);
    QRandomGenerator random(32);
    const QStringList pieces = { "a", "ab", "a", "\n", "", "wide words that wrap when the container is narrow" };
    struct Restore {
        ~Restore() { LayoutManager::setKeepsRectAnswersForTesting(true); }
    } restore;
    for (int step = 0; step < 300; ++step) {
        const Index length = n.storage->length();
        const Index location = std::min<Index>(length, length / 2 + random.bounded(400));
        if (random.bounded(2))
            lm->ensureLayoutForCharacterRange({ location, 1 });
        // The rects of this step are asked before the change (their answers are kept) and after it.
        const QRectF line = lm->lineFragmentRectForGlyphAtIndex(location, nullptr, true);
        const QRectF rects[] = { { 0, line.top() - 200, 984, 400 }, { 13.5, line.top(), 40, line.height() },
            { 0, line.top() - 600, 1060, 1200 }, { line.left() + 3, line.center().y(), 1, 1 } };
        for (const QRectF& rect : rects)
            lm->glyphRangeForBoundingRectWithoutAdditionalLayout(rect, n.container);
        switch (random.bounded(8)) {
        case 0:
            lm->ensureLayoutForCharacterRange({ location, random.bounded(800) });
            break;
        case 1:
            lm->invalidateLayoutForCharacterRange({ location, random.bounded(60) }, nullptr);
            break;
        case 2:
            n.container->setSize(QSizeF(random.bounded(2) ? 90.0 : TextContainer::LargeDimension,
                TextContainer::LargeDimension));
            break;
        case 3:
            lm->setGlyphsPerLineEstimate(1 + random.bounded(40), 10 + random.bounded(10));
            break;
        case 4:
            if (step % 40 == 4)
                lm->ensureLayoutForCharacterRange({ 0, length }); // pushes the first paragraphs out of the cache
            break;
        default:
            // Often of the same length: one letter for another.
            n.storage->replaceCharactersInRange({ location, std::min<Index>(length - location, random.bounded(3)) },
                pieces[random.bounded(int(pieces.size()))]);
        }
        std::vector<Range> kept;
        for (const QRectF& rect : rects)
            kept.push_back(lm->glyphRangeForBoundingRectWithoutAdditionalLayout(rect, n.container));
        LayoutManager::setKeepsRectAnswersForTesting(false);
        for (std::size_t i = 0; i < kept.size(); ++i)
            ASSERT_EQ(kept[i], lm->glyphRangeForBoundingRectWithoutAdditionalLayout(rects[i], n.container))
                << "step " << step << ", rect " << i;
        LayoutManager::setKeepsRectAnswersForTesting(true);
    }
}

// The caret positions of a wrapped paragraph, asked in any order and again, are those first answered.
TEST(LayoutManager, CaretPositionsAnswerAlikeInAnyOrder)
{
    test::Network n(QStringLiteral("alpha beta gamma delta epsilon zeta eta theta iota kappa\nlambda"), 120);
    LayoutManager* lm = n.layoutManager;
    const Index length = n.storage->length();
    std::vector<QRectF> first;
    for (Index i = 0; i <= length; ++i)
        first.push_back(lm->boundingRectForGlyphRange({ i, 0 }, n.container));
    ASSERT_GT(first[50].top(), first[0].top()) << "the fixture wraps";
    for (Index i = length; i >= 0; --i) {
        for (const Index j : { i, Index(0), i, length - i, i }) {
            ASSERT_EQ(lm->boundingRectForGlyphRange({ j, 0 }, n.container), first[std::size_t(j)]) << j;
            ASSERT_DOUBLE_EQ(lm->locationForGlyphAtIndex(std::min(j, length - 1)).x(),
                first[std::size_t(std::min(j, length - 1))].x()
                    - lm->lineFragmentRectForGlyphAtIndex(std::min(j, length - 1), nullptr).x())
                << j;
        }
    }
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// A paragraph far longer than a part is laid out part by part: asking about its end lays out only the
// part there, and extending or editing it scans and lays out a part or two, never the whole line.
TEST(LayoutManager, ALongParagraphIsLaidOutInPartsAroundWhatIsAsked)
{
    QString text;
    while (text.size() < 1'000'000)
        text += QStringLiteral("abcdefghi ");
    test::Network n(text, 600);
    const Index part = LayoutManager::LongParagraphPartLength;
    const QList<Index> lengths = n.layoutManager->paragraphLengths();
    ASSERT_GE(lengths.size(), text.size() / part);
    Index start = 0;
    for (qsizetype i = 0; i < lengths.size(); ++i) {
        EXPECT_LE(lengths[i], part);
        if (i + 1 < lengths.size())
            EXPECT_EQ(text.at(start + lengths[i] - 1), QChar(' ')) << "part " << i << " ends after a space";
        start += lengths[i];
    }
    EXPECT_EQ(start, text.size());

    auto* lm = n.layoutManager;
    lm->setAllowsNonContiguousLayout(true);
    const Index end = n.storage->length();
    const QRectF last = lm->lineFragmentRectForGlyphAtIndex(end - 1, nullptr);
    EXPECT_EQ(lm->paragraphLayoutCount(), 1u);
    EXPECT_FALSE(lm->isParagraphLaidOut(0));
    EXPECT_DOUBLE_EQ(last.bottom(), lm->usedRectForTextContainer(n.container).height());

    // Extending the line, a piece at a time.
    const quint64 segmented = lm->segmentedParagraphCount();
    const quint64 layouts = lm->paragraphLayoutCount();
    for (int piece = 0; piece < 20; ++piece) {
        n.storage->replaceCharactersInRange({ n.storage->length(), 0 }, QString(3000, QChar('z')));
        lm->lineFragmentRectForGlyphAtIndex(n.storage->length() - 1, nullptr);
    }
    EXPECT_LE(lm->segmentedParagraphCount() - segmented, 20u * 3);
    EXPECT_LE(lm->paragraphLayoutCount() - layouts, 20u * 3);

    // Typing in the middle, and a break there.
    const quint64 segmentedBeforeTyping = lm->segmentedParagraphCount();
    const qsizetype count = lm->paragraphCount();
    n.storage->replaceCharactersInRange({ 500'000, 0 }, QStringLiteral("/*"));
    EXPECT_LE(lm->segmentedParagraphCount() - segmentedBeforeTyping, 3u);
    EXPECT_LE(lm->paragraphCount() - count, 1);
    n.storage->replaceCharactersInRange({ 600'000, 0 }, QStringLiteral("\n"));
    EXPECT_LE(lm->segmentedParagraphCount() - segmentedBeforeTyping, 7u);
    Index total = 0;
    for (Index length : lm->paragraphLengths())
        total += length;
    EXPECT_EQ(total, n.storage->length());
    EXPECT_EQ(lm->characterIndexForGlyphAtIndex(600'000), 600'000);
    const QRectF broken = lm->lineFragmentRectForGlyphAtIndex(600'001, nullptr);
    EXPECT_DOUBLE_EQ(broken.left(), 0);
}

// With wrapping, the rows of a long paragraph laid out in parts are those of the whole paragraph: each part
// begins where a row of the paragraph does, so no row is cut short where a part ends, laid out in order or
// from the end, and after letters typed into a part (which never whittle the parts down to a few rows).
// A paragraph of 100,000 characters of words alike.
QString alikeWords()
{
    QString text;
    while (text.size() < 100'000)
        text += QStringLiteral("abcdefghi ");
    return text;
}

TEST(LayoutManager, ThePartsOfAWrappedLongParagraphMakeTheRowsOfTheWholeParagraph)
{
    test::Network n(alikeWords(), 600);
    auto* lm = n.layoutManager;
    lm->setAllowsNonContiguousLayout(true);
    // The rows of the first characters of the text, each as long as the first (every word is alike).
    const auto rowLengths = [&](Index from, Index to) {
        QList<Index> lengths;
        lm->ensureLayoutForCharacterRange({ from, to - from });
        lm->enumerateLineFragmentsForGlyphRange({ from, to - from },
            [&](QRectF, QRectF, TextContainer*, Range glyphs, bool*) { lengths.append(glyphs.length); });
        return lengths;
    };
    const auto expectFullRows = [](const QList<Index>& lengths, Index except = -1) {
        ASSERT_GE(lengths.size(), 20);
        for (qsizetype i = 1; i + 1 < lengths.size(); ++i) {
            if (i != except && i - 1 != except)
                EXPECT_EQ(lengths[i], lengths[0]) << "row " << i;
        }
    };
    // From the end first: the last parts are laid out before the ones they follow.
    rowLengths(90'000, 100'000);
    expectFullRows(rowLengths(0, 30'000));
    expectFullRows(rowLengths(85'000, 99'000));

    const Index caret = 20'005;
    for (int i = 0; i < 60; ++i) {
        n.storage->replaceCharactersInRange({ caret + i, 0 }, QStringLiteral("x"));
        // As an editor sets a paragraph's style again after each key: every part's layout goes.
        n.storage->addAttribute(KernAttributeName, 0.0, { 0, n.storage->length() });
        rowLengths(caret - 5'000, caret + 5'000);
    }
    // A part re-cut by an edit may end short (the rest of what the edit re-scanned), and so may the last.
    const QList<Index> parts = lm->paragraphLengths();
    EXPECT_LE(std::count_if(parts.begin(), parts.end(), [](Index length) { return length < 1'000; }), 2);
    // The typed word is longer than the others: rows around it differ, the rest stay full.
    const QList<Index> around = rowLengths(caret - 5'000, caret + 5'000);
    qsizetype typedRow = -1;
    Range first;
    lm->lineFragmentRectForGlyphAtIndex(caret - 5'000, &first);
    Index at = first.location;
    for (qsizetype i = 0; i < around.size(); ++i) {
        if (at <= caret && caret < at + around[i])
            typedRow = i;
        at += around[i];
    }
    ASSERT_GE(typedRow, 0);
    for (qsizetype i = 1; i + 1 < around.size(); ++i) {
        if (std::abs(i - typedRow) > 1)
            EXPECT_EQ(around[i], around[0]) << "row " << i << " of " << around.size() << ", typed in " << typedRow;
    }
}

// Scrolled through from the top, a wrapped long paragraph shapes each of its parts once: a part that hands
// its last row to the next keeps the rows before it, and the characters on both sides of each part's end
// are hit and placed on their own rows (the last one of the part, the first one of the next).
TEST(LayoutManager, AWrappedLongParagraphScrolledThroughShapesEachPartOnce)
{
    const QString text = alikeWords();
    test::Network n(text, 600);
    auto* lm = n.layoutManager;
    lm->setAllowsNonContiguousLayout(true);
    TextContainer* container = n.container;
    const quint64 before = lm->paragraphLayoutCount();
    for (Index from = 0; from < text.size(); from += 3'000)
        lm->ensureLayoutForCharacterRange({ from, std::min<Index>(3'000, text.size() - from) });
    const QList<Index> parts = lm->paragraphLengths();
    ASSERT_GE(parts.size(), 20);
    EXPECT_EQ(lm->paragraphLayoutCount() - before, quint64(parts.size()));

    QList<Range> rows;
    lm->enumerateLineFragmentsForGlyphRange(
        { 0, text.size() }, [&](QRectF, QRectF, TextContainer*, Range glyphs, bool*) { rows.append(glyphs); });
    const QRectF firstRow = lm->lineFragmentRectForGlyphAtIndex(0, nullptr);
    Index end = 0;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        end += parts[i];
        SCOPED_TRACE(testing::Message() << "part " << i << " ends at " << end);
        const QRectF last = lm->boundingRectForGlyphRange({ end - 2, 1 }, container);
        const QRectF next = lm->boundingRectForGlyphRange({ end, 1 }, container);
        EXPECT_NEAR(next.left(), lm->boundingRectForGlyphRange({ 0, 1 }, container).left(), 0.5)
            << "the next part begins a row";
        EXPECT_NEAR(next.top(), last.top() + firstRow.height(), 0.5);
        EXPECT_EQ(lm->characterIndexForPoint(last.center(), container), end - 2);
        EXPECT_EQ(lm->characterIndexForPoint(QPointF(next.left() + 1, next.center().y()), container), end);
    }
    for (qsizetype i = 1; i + 1 < rows.size(); ++i)
        EXPECT_EQ(rows[i].length, rows[0].length) << "row " << i;
    EXPECT_EQ(lm->paragraphLayoutCount() - before, quint64(parts.size())) << "nothing laid out again to answer";
}

// Parts end where a character does: never inside a surrogate pair, nor before a combining mark.
TEST(LayoutManager, PartsOfALongParagraphEndBetweenCharacters)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80"); // two UTF-16 units
    const QString accented = QString::fromUtf8("e\xCC\x81"); // e + combining acute
    const QString texts[] = { emoji.repeated(5000), accented.repeated(5000), QString(QStringLiteral("a") + emoji).repeated(4000) };
    for (const QString& text : texts) {
        test::Network n(text);
        Index start = 0;
        for (Index length : n.layoutManager->paragraphLengths()) {
            start += length;
            if (start >= text.size())
                break;
            EXPECT_FALSE(text.at(start).isLowSurrogate()) << start;
            EXPECT_FALSE(text.at(start).isMark()) << start;
        }
        EXPECT_GT(n.layoutManager->paragraphCount(), 1);
    }
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Where every caret of the text stands and how wide each line is used, as queries answer.
struct Geometry {
    std::vector<QRectF> carets;
    std::vector<QRectF> used;
    bool operator==(const Geometry&) const = default;
};

Geometry geometryOf(LayoutManager* lm, TextContainer* container, Index length)
{
    Geometry g;
    for (Index i = 0; i <= length; i += 7)
        g.carets.push_back(lm->boundingRectForGlyphRange({ std::min(i, length), 0 }, container));
    for (Index i = 0; i < length; i += 97)
        g.used.push_back(lm->lineFragmentUsedRectForGlyphAtIndex(i, nullptr));
    return g;
}

// A paragraph whose attributes changed is laid out again keeping its shaping only when nothing that
// shapes it changed: each answer matches the layout of a fresh layout manager over the same text.
TEST(LayoutManager, AParagraphLaidOutAgainKeepsItsShapingOnlyWhenNothingThatShapesItChanged)
{
    QString text;
    while (text.size() < 900)
        text += QStringLiteral("value += compute(input, 42); ");
    text += QStringLiteral("\n\tshort line\n");
    ParagraphStyle indented;
    indented.firstLineHeadIndent = 30;
    QFont large = test::fixtureFont(20);
    const struct {
        const char* name;
        QString attribute;
        QVariant value;
        bool kept;
        bool moves; // whether the carets or used widths change
    } cases[] = {
        { "colour", ForegroundColorAttributeName, QColor(Qt::red), true, false },
        { "font", FontAttributeName, QVariant::fromValue(large), false, true },
        { "kern", KernAttributeName, 2.0, false, true },
        // Shaped again (without shaping), to the same widths in this font.
        { "ligatures", LigatureAttributeName, 0, false, false },
        // Shaped alike, placed further right: the lines are kept and placed again.
        { "indent", ParagraphStyleAttributeName, QVariant::fromValue(indented), true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (double width : { double(TextContainer::LargeDimension), 700.0 }) {
            Network n(text, width);
            LayoutManager* lm = n.layoutManager;
            lm->setAllowsNonContiguousLayout(true);
            const Index length = n.storage->length();
            const Geometry before = geometryOf(lm, n.container, length);
            const quint64 kept = lm->keptShapingCount();
            n.storage->addAttribute(c.attribute, c.value, { 0, 20 });
            const Geometry after = geometryOf(lm, n.container, length);
            // Wrapped, an indent gives the first line another width: it is broken anew.
            const bool wraps = width < TextContainer::LargeDimension;
            EXPECT_EQ(lm->keptShapingCount() > kept, c.kept && !(wraps && c.attribute == ParagraphStyleAttributeName))
                << "width " << width;

            Network fresh(text, width);
            fresh.storage->addAttribute(c.attribute, c.value, { 0, 20 });
            fresh.layoutManager->setAllowsNonContiguousLayout(true);
            EXPECT_TRUE(after == geometryOf(fresh.layoutManager, fresh.container, length)) << "width " << width;
            EXPECT_EQ(after != before, c.moves) << "width " << width;
        }
    }
}

// A long line of plain characters draws only the glyphs that meet the area being drawn; what shows
// there is what drawing the whole line shows.
TEST(LayoutManager, ALongLineDrawnInPartOfItsWidthShowsWhatTheWholeLineShowsThere)
{
    QString text;
    while (text.size() < 3000)
        text += QStringLiteral("value += compute(input, 42); ");
    Network n(text);
    n.storage->addAttribute(LigatureAttributeName, 0, { 0, n.storage->length() });
    LayoutManager* lm = n.layoutManager;
    const QSize size(1200, 30);
    // Scrolled so that the line begins inside the area, into its middle, and so that it ends inside it.
    const double end = xOf(lm, n.storage->length(), n.container);
    for (double scrolled : { -100.0, 0.0, 5000.3, 15000.0, end - 600 }) {
        SCOPED_TRACE(scrolled);
        const QPointF origin(-scrolled, 0);
        const QImage whole = drawnGlyphs(lm, { 0, n.storage->length() }, size, origin);
        for (const QRect& area : { QRect(0, 0, 1200, 30), QRect(403, 0, 211, 30), QRect(1190, 0, 10, 30) }) {
            QImage part = whiteImage(size);
            {
                QPainter painter(&part);
                painter.setClipRect(area);
                lm->drawGlyphsForGlyphRange(painter, { 0, n.storage->length() }, origin);
            }
            EXPECT_EQ(part.copy(area), whole.copy(area)) << area.x() << ", " << area.width();
        }
    }
}

} // namespace
} // namespace qv

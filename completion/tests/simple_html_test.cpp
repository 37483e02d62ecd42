// The description renderer's small HTML subset, its cache and its refusal to load resources, and where
// an accepted completion goes when brackets already follow the word.
#include "completion/description/simple_html.h"
#include "completion/editor/editor_completion.h"
#include "platform/notification_center.h"
#include "preferences/color_controller.h"

#include <QFontDatabase>
#include <QImage>
#include <QTemporaryFile>
#include <QTextBlock>
#include <QTextFrame>
#include <QUrl>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The size is fixed because the expected sizes and spacings below are worked out from 11 points.
QFont baseFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(11);
    return font;
}

// A refused text fails the test but still gives an empty result, so the caller's further checks
// can run.
SimpleHtmlText rendered(const QString& html)
{
    const std::optional<SimpleHtmlText> text = renderSimpleHtml(html, baseFont(), Qt::black);
    EXPECT_TRUE(text) << html.toStdString();
    return text.value_or(SimpleHtmlText());
}

// The format over the first occurrence of `part`.
QTextCharFormat formatOf(const SimpleHtmlText& text, const QString& part)
{
    // One run has to cover the whole part: "bold" in "a bold word" needs a run reaching from 2 to
    // 6. A part whose format changes in the middle is reported as a failure. If the part is
    // missing, -1 lies before each run and the search ends in the same failure.
    const qsizetype at = text.text.indexOf(part);
    EXPECT_GE(at, 0) << part.toStdString() << " in " << text.text.toStdString();
    for (const SimpleHtmlText::Run& run : text.runs)
        if (at >= run.start && at + part.size() <= run.start + run.length)
            return run.format;
    ADD_FAILURE() << "no single run holds " << part.toStdString();
    return {};
}

TEST(SimpleHtml, TextOfTheSubset)
{
    // Blanks and line breaks collapse to one space, even in code, and only pre keeps them. Unknown
    // tags and stray closing tags vanish while their content stays, but an img tag is shown as
    // written. Entities need a known name and the semicolon, so "AT&T; &amp" is left alone.
    const struct {
        const char* html;
        const char* text;
    } cases[] = {
        { "a <b>bold</b> word", "a bold word" },
        { "<code>x  =  1</code>", "x = 1" },
        { "<pre>x  =  1</pre>", "x  =  1" },
        { "one<br>two", "one\ntwo" },
        { "one\ntwo", "one two" },
        { "  lead and trail  ", "lead and trail" },
        { "<p>first</p><p>second</p>", "first\nsecond" },
        { "x <img src=\"a\"> y", "x <img src=\"a\"> y" },
        { "x </b> y", "x y" },
        { "<b>a <b>b</b> c</b>", "a b c" },
        { "&lt;T&gt;", "<T>" },
        { "&#x41;", "A" },
        { "AT&T; &amp", "AT&T; &amp" },
        { "<unknown>kept</unknown> text", "kept text" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(rendered(QString::fromUtf8(c.html)).text, QString::fromUtf8(c.text)) << c.html;
}

TEST(SimpleHtml, FontsSizesAndSpacing)
{
    const SimpleHtmlText bold = rendered(QStringLiteral("a <b>bold</b> word"));
    EXPECT_TRUE(formatOf(bold, QStringLiteral("bold")).font().bold());
    EXPECT_FALSE(formatOf(bold, QStringLiteral("word")).font().bold());
    EXPECT_EQ(formatOf(bold, QStringLiteral("word")).font().family(), baseFont().family());

    // The inner closing tag must end only the inner bold, so "c" is the part that would show a
    // mistake.
    const SimpleHtmlText nested = rendered(QStringLiteral("<b>a <b>b</b> c</b>"));
    for (const char* part : { "a", "b", "c" })
        EXPECT_TRUE(formatOf(nested, QString::fromLatin1(part)).font().bold()) << part;

    const SimpleHtmlText code = rendered(QStringLiteral("see <code>x  =  1</code> and <i>it</i> <u>u</u>"));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The part is looked up as "x = 1" because the double blanks in the source have already
    // collapsed.
    EXPECT_EQ(formatOf(code, QStringLiteral("x = 1")).font().family(), fixed.family());
    EXPECT_DOUBLE_EQ(formatOf(code, QStringLiteral("x = 1")).font().pointSizeF(), 11);
    EXPECT_TRUE(formatOf(code, QStringLiteral("it")).font().italic());
    EXPECT_TRUE(formatOf(code, QStringLiteral("u")).fontUnderline());

    // Headings get a real point size, 14.3 and 12.65 here, whereas big is only noted as a step of
    // 1 in a property and has to be asked for there.
    const SimpleHtmlText heads = rendered(QStringLiteral("<h1>Big</h1>\n<h2>Mid</h2> <big>large</big>"));
    EXPECT_DOUBLE_EQ(formatOf(heads, QStringLiteral("Big")).font().pointSizeF(), 11 * 1.3);
    EXPECT_TRUE(formatOf(heads, QStringLiteral("Big")).font().bold());
    EXPECT_DOUBLE_EQ(formatOf(heads, QStringLiteral("Mid")).font().pointSizeF(), 11 * 1.15);
    EXPECT_EQ(formatOf(heads, QStringLiteral("large")).property(SimpleHtmlText::SizeProperty).toInt(), 1);

    // Paragraphs: spacing before round(0.8 × 11) = 9 on the second; a break before a capital round(0.4 × 11).
    const SimpleHtmlText paragraphs = rendered(QStringLiteral("<p>first</p><p>second</p>"));
    ASSERT_EQ(paragraphs.lines.size(), 2);
    EXPECT_EQ(paragraphs.lines[0].spacingBefore, 0);
    EXPECT_EQ(paragraphs.lines[1].spacingBefore, 9);
    EXPECT_EQ(paragraphs.lineSpacing, 1);
    // 0.4 × 11 is 4.4, rounded to 4, and it applies to "Two" only, since "three" starts with a
    // small letter.
    const SimpleHtmlText capital = rendered(QStringLiteral("one<br>Two<br>three"));
    ASSERT_EQ(capital.lines.size(), 3);
    EXPECT_EQ(capital.lines[1].spacingBefore, 4);
    EXPECT_EQ(capital.lines[2].spacingBefore, 0);
}

TEST(SimpleHtml, QuotationsAreFramedAndTablesNeedTheFullImport)
{
    const SimpleHtmlText quoted = rendered(QStringLiteral("before<br><blockquote>said</blockquote><br>after"));
    QTextDocument document;
    quoted.writeTo(document);
    // The frame can leave its own characters and line breaks in the plain text. They are removed
    // so that just the words and their order count.
    EXPECT_EQ(document.toPlainText().remove(QChar::ObjectReplacementCharacter).simplified(), QStringLiteral("before said after"));
    const QList<QTextFrame*> frames = document.rootFrame()->childFrames();
    ASSERT_EQ(frames.size(), 1);
    const QTextFrameFormat frame = frames.first()->frameFormat();
    // Padding and top margin are both 5.5, half of the 11 points of the base font.
    EXPECT_DOUBLE_EQ(frame.padding(), 5.5);
    EXPECT_DOUBLE_EQ(frame.topMargin(), 5.5);
    EXPECT_DOUBLE_EQ(frame.border(), 1);
    EXPECT_NEAR(frame.background().color().alphaF(), 0.08, 0.01);

    // An empty optional tells the caller that this subset cannot show the text. A table counts
    // only as a pair of tags, so a lone opening tag is still rendered.
    EXPECT_FALSE(renderSimpleHtml(QStringLiteral("<table><tr><td>a</td></tr></table>"), baseFont(), Qt::black));
    EXPECT_TRUE(renderSimpleHtml(QStringLiteral("an unpaired <table> tag"), baseFont(), Qt::black));
}

TEST(SimpleHtml, CodeWithAGrammarScopeKeepsItsScopeAndTheCacheEmptiesWhenColoursChange)
{
    const SimpleHtmlText code = rendered(QStringLiteral("<code data-scope='source.js'>var x</code>"));
    EXPECT_EQ(code.text, QStringLiteral("var x"));
    // The renderer does not colour the code itself. It passes the scope on as a property of the
    // format, next to the fixed font.
    EXPECT_EQ(formatOf(code, QStringLiteral("var")).property(SimpleHtmlText::ScopeProperty).toString(), QStringLiteral("source.js"));
    EXPECT_EQ(formatOf(code, QStringLiteral("var")).font().family(), QFontDatabase::systemFont(QFontDatabase::FixedFont).family());

    // A cached result is the same until the colours change; then it is rendered again.
    const QString html = QStringLiteral("cache <b>me</b>");
    const std::optional<SimpleHtmlText> first = renderSimpleHtml(html, baseFont(), Qt::black);
    ASSERT_TRUE(first);
    EXPECT_EQ(renderSimpleHtml(html, baseFont(), Qt::black)->runs.first().format, first->runs.first().format);
    // The same text in another colour must not get the black result that was cached just before.
    EXPECT_NE(renderSimpleHtml(html, baseFont(), Qt::red)->runs.first().format.foreground().color(), QColor(Qt::black))
        << "the colour is part of the key";
    EXPECT_GT(simpleHtmlCacheCost(), 0);
    // Posting the notification directly stands for a theme change, with no need to alter any
    // colour.
    NotificationCenter::defaultCenter().post(ColorController::ColorsChangedNotification, nullptr, {});
    EXPECT_EQ(simpleHtmlCacheCost(), 0) << "a theme change empties the cache";
    EXPECT_TRUE(renderSimpleHtml(html, baseFont(), Qt::black));
    // The cost is the length of the text without its tags, 8 for "cache me" and not the 15
    // characters of the HTML. The exact number also shows that nothing else is left in the cache.
    EXPECT_EQ(simpleHtmlCacheCost(), QStringLiteral("cache me").size());
}

TEST(SimpleHtml, TheDescriptionDocumentLoadsNoResources)
{
    // The image is real and readable, so a null resource below means that loading was refused and
    // not that the file was missing.
    QTemporaryFile image;
    ASSERT_TRUE(image.open());
    QImage(4, 4, QImage::Format_RGB32).save(&image, "PNG");
    image.close();
    DescriptionDocument document;
    document.setHtml(QStringLiteral("<img src=\"%1\"><img src=\"http://127.0.0.1:9/x\">")
                         .arg(QUrl::fromLocalFile(image.fileName()).toString()));
    // Setting a width and asking for the size forces a layout, the moment at which a document
    // would fetch its images.
    document.setTextWidth(400);
    document.size();
    EXPECT_TRUE(document.resource(QTextDocument::ImageResource, QUrl::fromLocalFile(image.fileName())).isNull());
}

TEST(CompletionInsertionPlan, BracketsAfterTheWord)
{
    // Partner of a bracket: the next ")" on the text (enough for these single-line cases).
    const auto closing = [](const QString& text) {
        // The text is copied into the returned function, which is called after the reference
        // passed in here may have ended.
        return [text](Index index) -> Index {
            const qsizetype found = text.indexOf(u')', index);
            return found < 0 ? NotFound : Index(found);
        };
    };
    // In each case the typed word is "fo" at 0 to 2, completed to "foo". The replacement and the
    // selection both count in the text before the change: in "fo(x, y)" the arguments are the 4
    // characters at 3, although they move to 4 once "foo" is in. An invalid selection means the
    // plan selects nothing itself. In the case of the line break the lookup does find a ")", but
    // beyond the line, so only "fo(" is replaced.
    const struct {
        const char* name;
        const char* text;
        const char* insertion;
        Range replacement;
        const char* inserted;
        Range selection;
    } cases[] = {
        { "existing arguments: only the word, arguments selected", "fo(x, y) + 1", "(<#a#>, <#b#>)", Range(0, 2), "foo",
            Range(3, 4) },
        { "empty pair: the template replaces it", "fo() + 1", "(<#a#>, <#b#>)", Range(0, 4), "foo(<#a#>, <#b#>)",
            Range::invalid() },
        { "spaces the template also has count as empty", "fo( ) + 1", "( <#a#> )", Range(0, 5), "foo( <#a#> )",
            Range::invalid() },
        { "spaces the template lacks are arguments", "fo( ) + 1", "(<#a#>)", Range(0, 2), "foo", Range(3, 1) },
        { "partner not on the line: word and opening replaced", "fo(\nx)", "(<#a#>)", Range(0, 3), "foo(<#a#>)",
            Range::invalid() },
        { "different opening text: inserted as usual", "fo[1]", "(<#a#>)", Range(0, 2), "foo(<#a#>)", Range::invalid() },
        { "no placeholder: string and insertion", "fo()", "()", Range(0, 2), "foo()", Range::invalid() },
    };
    for (const auto& c : cases) {
        const QString text = QString::fromUtf8(c.text);
        const auto plan = EditorCompletion::planInsertion(
            text, Range(0, 2), QStringLiteral("foo"), QString::fromUtf8(c.insertion), closing(text));
        EXPECT_EQ(plan.replacement, c.replacement) << c.name;
        EXPECT_EQ(plan.text, QString::fromUtf8(c.inserted)) << c.name;
        EXPECT_EQ(plan.selection, c.selection) << c.name;
    }
    // Without an insertion just the word is replaced, and the plan has to manage without a lookup
    // for the partner bracket.
    const auto none = EditorCompletion::planInsertion(QStringLiteral("fo"), Range(0, 2), QStringLiteral("foo"), std::nullopt, {});
    EXPECT_EQ(none.text, QStringLiteral("foo"));
    EXPECT_EQ(none.replacement, Range(0, 2));
}

} // namespace
} // namespace qv

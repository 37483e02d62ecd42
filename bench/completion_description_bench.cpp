// Rendering completion descriptions: the small HTML renderer on the examples of its subset and on a
// 10 KB manual-page description, with the cache missing (colours changed before every run) and hitting,
// written into the pane's document; the baseline is QTextDocument::setHtml on the same HTML.
#include "completion/description/simple_html.h"

#include <QFontDatabase>
#include <QTextDocument>

#include <benchmark/benchmark.h>

using namespace qv;

namespace {

// Covers kept and collapsed white space, line breaks, paragraphs, an image, a stray end tag,
// nested equal tags, entities and a block quote.
const char* const Examples[] = {
    "a <b>bold</b> word",
    "<code>x  =  1</code> and <pre>x  =  1</pre>",
    "one<br>two\nthree",
    "<p>first</p><p>second</p>",
    "x <img src=\"a\"> y x </b> y",
    "<b>a <b>b</b> c</b> &lt;T&gt; &#x41;",
    "<blockquote>quoted <i>text</i></blockquote>",
};

// Adds whole paragraphs until 10,000 characters are reached, so the result is longer by less than
// one paragraph. The option letter starts over after z, while the number goes on: i = 26 gives -a
// and --option-26.
QString manPage()
{
    QString html = QStringLiteral("<h2>NAME</h2><p>grep, egrep, fgrep - print lines that match patterns</p>");
    int i = 0;
    while (html.size() < 10'000) {
        html += QStringLiteral("<p><b>-%1</b>, <b>--option-%2</b>=<i>PATTERNS</i><br>Use <code>PATTERNS</code> as "
                               "the patterns. If this option is used multiple times, search for all patterns "
                               "given. &lt;see also&gt; the section %3.</p>\n")
                    .arg(QChar(u'a' + i % 26))
                    .arg(i)
                    .arg(i % 7);
        ++i;
    }
    return html;
}

// 1 selects the manual page as a list of one; other values select the examples.
QStringList inputs(int which)
{
    if (which == 1)
        return { manPage() };
    QStringList list;
    for (const char* example : Examples)
        list.append(QString::fromUtf8(example));
    return list;
}

// Needs a running GUI application, as the font database does. The size is fixed at 11 points, but
// the family still depends on the system.
QFont baseFont()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(11);
    return font;
}

// Argument 0: the examples (time per description), 1: the manual page.
void BM_DescriptionRenderMiss(benchmark::State& state)
{
    const QStringList html = inputs(int(state.range(0)));
    const QFont font = baseFont();
    QTextDocument document;
    for (auto _ : state) {
        for (const QString& each : html) {
            // Without clearing, only the first pass would render. Pausing and resuming has a cost
            // of its own, which weighs more on the short examples than on the manual page.
            state.PauseTiming();
            clearSimpleHtmlCache();
            state.ResumeTiming();
            if (const std::optional<SimpleHtmlText> text = renderSimpleHtml(each, font, Qt::black))
                text->writeTo(document);
        }
    }
    // Counts descriptions, seven per iteration for argument 0 and one for argument 1, so that the
    // rate is per description.
    state.SetItemsProcessed(state.iterations() * html.size());
}
BENCHMARK(BM_DescriptionRenderMiss)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DescriptionRenderHit(benchmark::State& state)
{
    const QStringList html = inputs(int(state.range(0)));
    const QFont font = baseFont();
    QTextDocument document;
    // Fills the cache before timing, with the same font and colour as the timed calls; the results
    // themselves are not needed.
    for (const QString& each : html)
        renderSimpleHtml(each, font, Qt::black);
    for (auto _ : state)
        for (const QString& each : html)
            if (const std::optional<SimpleHtmlText> text = renderSimpleHtml(each, font, Qt::black))
                text->writeTo(document);
    state.SetItemsProcessed(state.iterations() * html.size());
}
BENCHMARK(BM_DescriptionRenderHit)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

void BM_DescriptionQTextDocumentSetHtml(benchmark::State& state)
{
    const QStringList html = inputs(int(state.range(0)));
    QTextDocument document;
    // Set once before the loop, so both ways of rendering start from the same font.
    document.setDefaultFont(baseFont());
    for (auto _ : state)
        for (const QString& each : html)
            document.setHtml(each);
    state.SetItemsProcessed(state.iterations() * html.size());
}
BENCHMARK(BM_DescriptionQTextDocumentSetHtml)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

/*
 * Checks the functions that prepare scripts, titles, zoom levels and source order for
 * documentation pages, by their results alone, with no page running. The script tests search the
 * generated text for fragments and feed it quotes and tags that would end a string literal if they
 * went in unescaped. The other tests compare whole results, several over tables of cases.
 */
#include "docs/docs_page_scripts.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(DocsPageScripts, StyleSheetsLoseClosingStyleTagsAndStayData)
{
    const QString script = styleInsertionScript(QStringLiteral("a { content: '\\'\"'; }\r\n</STYLE><script>x()</script></style>b{}"));
    EXPECT_FALSE(script.contains(QLatin1String("</STYLE>"), Qt::CaseInsensitive));
    // The sheet is one string literal: quotes, backslashes and line breaks escaped.
    EXPECT_TRUE(script.contains(QStringLiteral("\"a { content: '\\\\'\\\"'; }\\r\\n<script>x()</script>b{}\""))) << script.toStdString();
}

TEST(DocsPageScripts, TheSetUpScriptFollowsTheSourcesState)
{
    DocsSetupInputs inputs;
    inputs.setupLibrary = QStringLiteral("/*lib*/");
    inputs.hasContext = true;
    // The single quote and bracket would close a call written with single quotes; the class name
    // is expected inside double quotes, where they are plain characters.
    inputs.lookupUUID = QStringLiteral("AB-1');alert(1);('");
    inputs.dark = true;
    const QString withContext = docsSetupScript(inputs);
    EXPECT_TRUE(withContext.startsWith(QLatin1String("/*lib*/\n")));
    EXPECT_TRUE(withContext.contains(QStringLiteral("classList.add(\"quorvel_docs_AB-1');alert(1);('\")"))) << withContext.toStdString();
    EXPECT_TRUE(withContext.contains(QLatin1String("'quorvel_style', 'quorvel_style_dark'")));
    EXPECT_TRUE(withContext.contains(QLatin1String("QuorvelSetAutomaticZoomLevel()")));
    EXPECT_TRUE(withContext.trimmed().endsWith(QLatin1String("webkit.messageHandlers.ready.postMessage(true);")));

    // The UUID and the dark flag are still set from above, yet with these two off neither leaves a
    // trace in the script.
    inputs.hasContext = false;
    inputs.transparency = false;
    inputs.zoomLevel = 1.25;
    const QString plain = docsSetupScript(inputs);
    EXPECT_FALSE(plain.contains(QLatin1String("quorvel_docs_")));
    EXPECT_FALSE(plain.contains(QLatin1String("quorvel_style")));
    EXPECT_TRUE(plain.contains(QLatin1String("style.zoom = '1.25'")));
    EXPECT_TRUE(plain.contains(QLatin1String("ready.postMessage(true)")));
}

TEST(DocsPageScripts, TheContextGoesInAsOneJsonValueForItsHostOnly)
{
    const QVariantMap context { { "query", "'); alert(1); ('</script>" }, { "editorObject", QVariantMap { { "line", "key = \"s3cret\"" } } } };
    // The host is given in mixed case and expected in lower case, as browsers report
    // window.location.hostname.
    const QString script = lookupContextScript(context, QStringLiteral("Docs.Example.org"));
    EXPECT_TRUE(script.contains(QLatin1String("JSON.parse(json)")));
    EXPECT_TRUE(script.contains(QLatin1String("window.location.hostname !== host")));
    EXPECT_TRUE(script.contains(QLatin1String("\"docs.example.org\"")));
    // This sequence would appear if the query were pasted straight behind an opening bracket and
    // single quote.
    EXPECT_FALSE(script.contains(QLatin1String("('); alert(1)"))) << "the query left its string";
    EXPECT_TRUE(lookupContextScript({}, QStringLiteral("x.org")).isEmpty());
}

TEST(DocsPageScripts, ALinkSwitchesToTheSourceThatSharesTheLongerBeginning)
{
    const QList<std::pair<QString, QString>> sources { { "current", "https://docs.example.org/lib/search?q=" },
        { "api", "https://docs.example.org/api/" }, { "lang", "http://docs.example.org/lang/{query}" } };
    // The link shares all 29 characters of "api" but only the first 25 of "current".
    EXPECT_EQ(sourcesByCloseness(sources, QStringLiteral("https://docs.example.org/api/str.html")).first(), QStringLiteral("api"));
    // The link is https and "lang" is http, so the scheme must not count: compared with it, the
    // two would part after "http".
    EXPECT_EQ(sourcesByCloseness(sources, QStringLiteral("https://docs.example.org/lang/x")).first(), QStringLiteral("lang"));
    // Equal cases keep the current source in front.
    EXPECT_EQ(sourcesByCloseness(sources, QStringLiteral("https://docs.example.org/")).first(), QStringLiteral("current"));
}

TEST(DocsPageScripts, HistoryTitlesTellTheLookup)
{
    const QVariantMap lookup { { "query", "str" }, { "lookupUUID", "P" } };
    QVariantMap navigated = lookup;
    navigated.insert("hasNavigated", true);
    // Before any navigation the query and source outrank the page's title, and a source name that
    // already ends in "search" gets no second one. The bookmarks flag outranks the lookup on a
    // blank page.
    const struct {
        QVariantMap context;
        const char* source;
        const char* url;
        const char* title;
        bool bookmarks;
        const char* expected;
    } cases[] = {
        { lookup, "Python", "https://d.org/?q=str", "Built-in Types", false, "str \u2013 Python Search" },
        { lookup, "Docs search", "https://d.org/?q=str", "", false, "str \u2013 Docs search" },
        { navigated, "Python", "https://d.org/types", "Built-in Types", false, "Built-in Types" },
        { lookup, "", "https://d.org/?q=str", "", false, "https://d.org/?q=str" },
        { {}, "", "", "", false, "Untitled" },
        { lookup, "Python", "about:blank", "", true, "Bookmarks" },
        { {}, "", "about:blank", "", false, "Empty Page" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(historyItemTitle(c.context, QString::fromUtf8(c.source), QString::fromUtf8(c.url), QString::fromUtf8(c.title),
                      c.bookmarks),
            QString::fromUtf8(c.expected))
            << c.expected;
}

TEST(DocsPageScripts, ZoomMovesInWholePercentWithinItsRange)
{
    EXPECT_DOUBLE_EQ(steppedZoomLevel(0.9, 5), 0.95);
    // The input is 80 % with a rounding error; it is taken as 80 before the step, giving 75.
    EXPECT_DOUBLE_EQ(steppedZoomLevel(0.7999999999999999, -5), 0.75);
    EXPECT_DOUBLE_EQ(steppedZoomLevel(2.98, 5), 3.0);
    EXPECT_DOUBLE_EQ(steppedZoomLevel(0.3, -5), 0.3);
    double level = 0.9;
    for (int i = 0; i < 100; ++i)
        level = steppedZoomLevel(level, -5);
    // Twelve steps go from 90 to 30; the other 88 must leave the level there.
    EXPECT_DOUBLE_EQ(level, 0.3);

    const auto percents = [](double zoom) {
        QList<int> list;
        int checked = -1;
        for (const ZoomMenuLevel& level : zoomMenuLevels(zoom)) {
            list << level.percent;
            if (level.checked)
                checked = level.percent;
        }
        return std::pair(list, checked);
    };
    // The list runs 25 to either side of 85 in steps of 5.
    EXPECT_EQ(percents(0.85), std::pair(QList<int> { 60, 65, 70, 75, 80, 85, 90, 95, 100, 105, 110 }, 85));
    EXPECT_EQ(percents(1.0).first.last(), 125) << "the top item stays";
    // 10 is first raised to the lowest level of 30, and the part of the range below it is left
    // out, so the list ends at 55.
    EXPECT_EQ(percents(0.1), std::pair(QList<int> { 30, 35, 40, 45, 50, 55 }, 30)) << "no 0 %";
}

TEST(DocsPageScripts, ShortTitlesForBookmarks)
{
    // What is cut differs by separator: "Arrays" loses its " - " ending and "Array" its " | "
    // ending, but "Intro", also five letters, keeps its " - " ending. A hyphen without spaces is
    // no separator.
    const struct {
        const char* title;
        const char* expected;
    } cases[] = {
        { "Arrays - Reference Manual", "Arrays" },
        { "Array | Docs", "Array" },
        { "Intro - Docs", "Intro - Docs" },
        { "Strings \u2013 Guide", "Strings" },
        { "Short-ti", "Short-ti" },
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(shortPageTitle(QString::fromUtf8(c.title)), QString::fromUtf8(c.expected)) << c.title;
}

TEST(DocsPageScripts, TableOfContentsLevelsAreNormalised)
{
    // The smallest level, 2, becomes 0. The jump to 5 counts as one step, and 3 still lies below
    // "a", so "b" and "c" both get 1.
    QList<TocEntry> entries { { "a", "", 2 }, { "b", "", 5 }, { "c", "", 3 }, { "d", "", 2 } };
    normaliseTocLevels(entries);
    QList<int> levels;
    for (const TocEntry& entry : entries)
        levels << entry.indentationLevel;
    EXPECT_EQ(levels, (QList<int> { 0, 1, 1, 0 }));
}

TEST(DocsPageScripts, TheMarkerFragmentIsCut)
{
    EXPECT_EQ(withoutPanelMarker(QStringLiteral("https://d.org/a#quorvel-x")), QStringLiteral("https://d.org/a"));
    EXPECT_EQ(withoutPanelMarker(QStringLiteral("https://d.org/a#b")), QStringLiteral("https://d.org/a#b"));
}

} // namespace
} // namespace qv

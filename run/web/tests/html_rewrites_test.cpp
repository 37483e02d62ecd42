/*
 * Feeds small pieces of HTML to the rewriting functions and compares what comes back. The first
 * three tests check the whole text, so an unwanted change elsewhere in it fails as well; the last
 * looks at how a page is split into scripts to inject. Only the test for data URLs creates files,
 * as those sources are read from disk.
 */
#include "run/web/html_rewrites.h"
#include "testsupport/qt_printers.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

TEST(HtmlRewrites, ScriptTagsAreDeferredOnlyWhenNoneIsAsyncOrDeferred)
{
    // One async tag is enough to leave every tag as it was. Without one, each script tag gets
    // defer, inline and upper-case tags too, and the tag keeps its case.
    const struct {
        QString html;
        QString expected;
    } cases[] = {
        { QStringLiteral("<script src=\"a.js\"></script><script async src=\"b.js\"></script>"),
            QStringLiteral("<script src=\"a.js\"></script><script async src=\"b.js\"></script>") },
        { QStringLiteral("<script src=\"a.js\"></script><p>x</p><SCRIPT>go()</SCRIPT>"),
            QStringLiteral("<script src=\"a.js\" defer></script><p>x</p><SCRIPT defer>go()</SCRIPT>") },
        { QStringLiteral("<p>no scripts</p>"), QStringLiteral("<p>no scripts</p>") },
        { QString(), QString() },
    };
    for (const auto& c : cases)
        EXPECT_EQ(addDeferToScriptTagsInHTMLString(c.html), c.expected) << c.html.toStdString();
}

TEST(HtmlRewrites, RootRelativeAddressesResolveAgainstTheFolder)
{
    const QUrl base = QUrl::fromLocalFile(QStringLiteral("/tmp/out/"));
    // Dots are folded, so "/x/../b.html" gives /tmp/out/b.html. Two leading slashes name a host
    // and get http. Relative and full addresses stay, while url() inside a style attribute is
    // resolved like an attribute.
    const struct {
        QString html;
        QString expected;
    } cases[] = {
        { QStringLiteral("<img src=\"/img/a.png\">"), QStringLiteral("<img src=\"file:///tmp/out/img/a.png\">") },
        { QStringLiteral("<a href='/x/../b.html'>"), QStringLiteral("<a href='file:///tmp/out/b.html'>") },
        { QStringLiteral("<img src=\"//cdn.example/a.png\">"),
            QStringLiteral("<img src=\"http://cdn.example/a.png\">") },
        { QStringLiteral("<img src=\"img/a.png\">"), QStringLiteral("<img src=\"img/a.png\">") },
        { QStringLiteral("<img src=\"https://example.com/a.png\">"),
            QStringLiteral("<img src=\"https://example.com/a.png\">") },
        { QStringLiteral("<div style=\"background: url('/bg.png')\">"),
            QStringLiteral("<div style=\"background: url('file:///tmp/out/bg.png')\">") },
    };
    for (const auto& c : cases)
        EXPECT_EQ(stringByResolvingRelativeURLsInString(c.html, base), c.expected) << c.html.toStdString();
    // An empty base leaves nothing to resolve against, so the text comes back unchanged.
    EXPECT_EQ(stringByResolvingRelativeURLsInString(QStringLiteral("<img src=\"/a\">"), QUrl()),
        QStringLiteral("<img src=\"/a\">"));
}

TEST(HtmlRewrites, LocalSourcesBecomeDataURLsOnlyFromInsideTheFolder)
{
    QTemporaryDir inside;
    QTemporaryDir outside;
    // The lambda returns nothing, which ASSERT_TRUE requires of the function it stands in.
    const auto write = [](const QString& path, const QByteArray& data) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(data);
    };
    write(inside.filePath(QStringLiteral("a.js")), "go();");
    write(outside.filePath(QStringLiteral("secret.js")), "secret();");
    const QString insideURL = QUrl::fromLocalFile(inside.filePath(QStringLiteral("a.js"))).toString();
    const QString outsideURL = QUrl::fromLocalFile(outside.filePath(QStringLiteral("secret.js"))).toString();
    // The third source is the first with an x added, so it names a.jsx, which does not exist in
    // the folder.
    const QString html = QStringLiteral("<script src=\"%1#frag\"></script><script src='%2'></script>"
                                        "<script src=\"%3\"></script>")
                             .arg(insideURL, outsideURL, insideURL + QStringLiteral("x"));
    const QString result = stringByConvertingSrcFileURLsToBase64(html, inside.path());
    // The fragment is cut; the extension types the data; sources outside the folder and missing files stay.
    const QString type = QMimeDatabase().mimeTypeForFile(QStringLiteral("a.js"), QMimeDatabase::MatchExtension).name();
    // The six bytes "go();" with its brackets come out as Z28oKTs= in base64. The media type is
    // asked of QMimeDatabase above, because its name for .js depends on the database installed.
    EXPECT_EQ(result.toStdString(),
        QStringLiteral("<script src=\"data:%4;base64,%1\"></script><script src='%2'></script>"
                       "<script src=\"%3\"></script>")
            .arg(QString::fromLatin1(QByteArray("go();").toBase64()), outsideURL, insideURL + QStringLiteral("x"), type)
            .toStdString());
}

TEST(HtmlRewrites, InjectionPlanKeepsScriptOrderAndAddsTheHeadInjectionForRealElements)
{
    const InjectionPlan plan = injectionPlanForHTML(
        QStringLiteral("<style>p{}</style><script>one()</script><script src=\"js/two.js\"></script>"),
        QStringLiteral("/tmp/out"));
    // Asserted before the list is indexed, as a shorter list would make the next lines read past
    // its end.
    ASSERT_EQ(plan.scripts.size(), 2);
    EXPECT_EQ(plan.scripts[0].text, QStringLiteral("one()"));
    // The relative source is joined to the given folder; the file need not exist, for the plan
    // only records the address.
    EXPECT_EQ(plan.scripts[1].source, QUrl::fromLocalFile(QStringLiteral("/tmp/out/js/two.js")));
    // The style element is written in the markup itself, which is what calls for the head
    // injection; a script alone, as below, does not.
    EXPECT_TRUE(plan.headInjection);

    // Elements only the parser added do not count.
    EXPECT_FALSE(injectionPlanForHTML(QStringLiteral("<script>x()</script>"), QString()).headInjection);
    // Text that cannot be parsed is injected whole.
    const InjectionPlan whole = injectionPlanForHTML(QString(), QString());
    // Even a null text gives a plan with one script, the injection code itself, so the caller has
    // something to run.
    ASSERT_EQ(whole.scripts.size(), 1);
    EXPECT_TRUE(whole.scripts[0].text.startsWith(QStringLiteral("let quorvel_injection")));
    // The quote and the line end become backslash sequences, as either would break the JavaScript
    // string literal that holds the text.
    EXPECT_TRUE(headInjectionScript(QStringLiteral("it's\n")).contains(QStringLiteral("it\\'s\\n")));
}

} // namespace
} // namespace qv

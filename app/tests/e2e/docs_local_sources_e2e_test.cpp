#include "app/tests/e2e/docs_e2e_site.h"

namespace qv::e2e {
namespace {

// The shipped local sources, with no network: the manual pages of C and pydoc for Python.
class DocsLocalSources : public DocsNavigation {
protected:
    QString pageText() { return evaluate(QStringLiteral("document.body ? document.body.innerText : ''")); }
};

TEST_F(DocsLocalSources, CtrlIOnAFunctionInACFileShowsItsManualPage)
{
    Editor& editor = open(writeFile(QStringLiteral("look.c"), "#include <stdio.h>\n\nint main(void)\n{\n    printf(\"hi\\n\");\n}\n"));
    showPanel();
    editor.setFocus();
    ASSERT_TRUE(waitUntil([&] { return sources().join(", ") == QLatin1String("[Man Pages], cppreference"); }))
        << sources().join(", ").toStdString();
    click(text().indexOf(QStringLiteral("printf")) + 2);
    press(QStringLiteral("Ctrl+I"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("printf(3)"))) << pageTitle().toStdString();
    EXPECT_TRUE(waitUntil([&] { return pageText().contains(QLatin1String("formatted output conversion")); }))
        << pageText().left(300).toStdString();
    EXPECT_TRUE(pageText().contains(QLatin1String("#include <stdio.h>")));
    EXPECT_EQ(searchField()->text(), QStringLiteral("printf"));
    // The panel's set-up reaches the page as it reaches a web page.
    EXPECT_EQ(context(QStringLiteral("query")), QStringLiteral("printf"));

    // A word with no page says so in the page.
    searchField()->setFocus();
    searchField()->selectAll();
    type(QStringLiteral("qv_nowhere_at_all"));
    press(QStringLiteral("Return"));
    EXPECT_TRUE(waitUntil([&] { return pageText().contains(QStringLiteral("No manual entry for \u201cqv_nowhere_at_all\u201d.")); }, 20000))
        << pageText().toStdString();
}

TEST_F(DocsLocalSources, CtrlIOnACommandInAShellScriptShowsItsManualPage)
{
    // Ctrl+I with the panel hidden opens it on the command's page (man's own, which the setup installs).
    open(writeFile(QStringLiteral("look.sh"), "#!/bin/bash\nman -w ls\nqv_nowhere_at_all\n"));
    ASSERT_FALSE(document().isRightViewVisible());
    click(text().indexOf(QStringLiteral("man")) + 1);
    press(QStringLiteral("Ctrl+I"));
    ASSERT_TRUE(waitUntil([&] { return panelView()->isVisible(); }));
    EXPECT_TRUE(waitUntil([&] { return pageText().contains(QLatin1String("an interface to the system reference manuals")); }, 20000))
        << pageText().left(300).toStdString();
    EXPECT_EQ(sources().join(", ").toStdString(), "[Man Pages]");
    EXPECT_EQ(searchField()->text(), QStringLiteral("man"));

    // A word with no page says so.
    click(text().indexOf(QStringLiteral("qv_nowhere")) + 1);
    press(QStringLiteral("Ctrl+I"));
    EXPECT_TRUE(waitUntil([&] { return pageText().contains(QStringLiteral("No manual entry for \u201cqv_nowhere_at_all\u201d.")); }, 20000))
        << pageText().toStdString();
}

TEST_F(DocsLocalSources, OfflineCtrlIOnLenInPythonShowsPydocText)
{
    // The website's host cannot be found, as without a network.
    useSource(QStringLiteral("http://docs.nowhere.invalid/search.html?q={query}"));
    openPython("items = [1, 2]\nprint(len(items))\n");
    ASSERT_TRUE(waitUntil([&] { return sources().join(", ") == QLatin1String("[Python], pydoc"); })) << sources().join(", ").toStdString();
    click(text().indexOf(QStringLiteral("len")) + 1);
    press(QStringLiteral("Ctrl+I"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("len \u2013 pydoc"))) << pageTitle().toStdString();
    EXPECT_TRUE(waitUntil([&] { return pageText().contains(QLatin1String("Return the number of items in a container.")); }))
        << pageText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return sources().mid(0, 2).join(", ") == QLatin1String("Python, [pydoc]"); }))
        << sources().join(", ").toStdString();
    auto* label = panelView()->findChild<QLabel*>(QStringLiteral("docsErrorLabel"));
    EXPECT_FALSE(label && label->isVisible()) << label->text().toStdString();
}

} // namespace
} // namespace qv::e2e

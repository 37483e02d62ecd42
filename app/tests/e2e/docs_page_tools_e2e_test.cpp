/*
 * Tries the commands that act on the page shown in the documentation panel: bookmarking, finding,
 * zooming, the contents list, adding or correcting a source, and handing the address on. A test
 * usually looks a word up, chooses a command from the action menu and answers the prompts it
 * raises. It then checks the page itself, the server's request log or the stored list of sources.
 * The fixture extends the navigation one with a page of known hits and headings, a missing page,
 * and helpers for menus, prompts and alerts. Commands have to wait until the page's load is over,
 * which the lookup helper takes care of.
 */
#include "app/tests/e2e/docs_e2e_site.h"
#include "controls/prompt_window.h"
#include "controls/search_field.h"

#include <QCheckBox>
#include <QClipboard>
#include <QDesktopServices>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

namespace qv::e2e {
namespace {

// Records what would go to the browser.
class BrowserHandoffs : public QObject {
    Q_OBJECT
public:
    // Compared as a whole list, so a second hand-off of the same address would fail the test as
    // well.
    QList<QUrl> urls;
public Q_SLOTS:
    // Found by its name when the handler is called, so it must remain a slot with this signature.
    void open(const QUrl& url) { urls << url; }
};

// The helpers that assert return void, as fatal assertions require, and a failure there leaves
// only the helper.
class DocsPageTools : public DocsNavigation {
protected:
    Site::Answer answer(const QString& target) override
    {
        // Only the path decides, so a query string in the request does not change the page served.
        const QString path = QUrl(target).path();
        if (path == QLatin1String("/lib/fruit.html")) {
            QString body = QStringLiteral("<h2 id='a'>Orchard</h2>");
            // Twelve paragraphs with one hit each, which the find test relies on for its 1/12 and
            // 3/12.
            for (int i = 0; i < 12; ++i)
                body += QStringLiteral("<p>apple %1</p>").arg(i);
            // The levels jump from h2 to h5 and back to h3 on purpose, to show how the contents
            // list evens them out. The tall block at the end leaves room to scroll to a heading.
            body += QStringLiteral("<h5 id='b'>Kinds</h5><h3 id='c'>Colours</h3><h2 id='d'>Pears</h2><div style='height:3000px'></div>");
            return Site::page(QStringLiteral("Fruits - Reference Manual"), body);
        }
        // The error comes with a normal HTML body, so only the status tells that the page is
        // missing.
        if (path == QLatin1String("/lib/gone.html"))
            return { 404, {}, "<html><head><title>Not here</title></head><body>404</body></html>" };
        return DocsNavigation::answer(target);
    }
    // The page's looked-up word, through the editor's command.
    void lookUp(const QString& word, const QString& title)
    {
        editor().setFocus();
        click(text().indexOf(word) + 1);
        press(QStringLiteral("Ctrl+I"));
        ASSERT_TRUE(waitForTitle(title)) << pageTitle().toStdString();
        // Until the load has finished the page is the panel's, not the user's.
        ASSERT_TRUE(waitUntil([&] { return !loading() && !pageAreaHidden(); }));
        // A short margin after the load, for work that follows it.
        processEvents(300);
    }
    // Finds an entry by its exact title, including the single ellipsis character some titles end
    // with, and gives null if there is none.
    QAction* action(const QString& title)
    {
        auto* menu = panelView()->findChild<QMenu*>(QStringLiteral("docsActionMenu"));
        // Announces the menu without opening it, so whatever is connected to the signal can bring
        // entries, ticks and enabled states up to date before they are read.
        Q_EMIT menu->aboutToShow();
        for (QAction* item : menu->actions()) {
            if (item->text() == title)
                return item;
        }
        return nullptr;
    }
    void choose(const QString& title)
    {
        QAction* item = action(title);
        ASSERT_TRUE(item) << title.toStdString();
        // Triggering a disabled action does nothing and reports nothing, so this is checked first.
        ASSERT_TRUE(item->isEnabled()) << title.toStdString();
        item->trigger();
    }
    // Answers the prompt now open with the given text and Return. With defaultText the caller also
    // gets what the field suggested.
    void answerPrompt(const QString& text, QString* defaultText = nullptr)
    {
        PromptWindow* asked = prompt();
        ASSERT_TRUE(asked);
        // Has to come before the field is overwritten.
        if (defaultText)
            *defaultText = asked->textField()->text();
        asked->textField()->setText(text);
        QTest::keyClick(asked->textField(), Qt::Key_Return);
        // Some commands ask twice in a row. Waiting until this prompt is hidden keeps the next
        // call from answering the same one again.
        ASSERT_TRUE(waitUntil([&] { return !asked->isVisible(); }));
    }
    bool loading() const
    {
        // Asked by method name, as the view's class is not needed here. The answer stays false if
        // the call cannot be made.
        bool answer = false;
        QMetaObject::invokeMethod(webView(), "isLoading", Q_RETURN_ARG(bool, answer));
        return answer;
    }
    // New bookmarks and sources are appended, so the latest is the last entry. The list must not
    // be empty.
    QVariantMap lastDocsEntry() const { return python->arrayValue(LanguageKey::Docs).constLast().toMap(); }
    // The next moved-page alert is answered with Update URL…; its text goes to `said`.
    static void updateURLAtNextAlert(QString& said)
    {
        // Has to be called before the step that raises the alert. The string is held by reference
        // and must live until then; once it is not empty, the alert has been shown.
        answerNextAlert([&said](QMessageBox& box) {
            said = box.text();
            for (QAbstractButton* button : box.buttons()) {
                // This button is labelled with three full stops, unlike the menu titles with their
                // single ellipsis character.
                if (button->text() == QLatin1String("Update URL..."))
                    button->click();
            }
        });
    }
    // An unchecked cast: the panel's field has to be a SearchField, whose find mode and result
    // label the tests read.
    SearchField* field() const { return static_cast<SearchField*>(searchField()); }
};

TEST_F(DocsPageTools, APageIsBookmarkedAndOpenedFromTheStrip)
{
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    openPython("fruit = 1\n");
    lookUp(QStringLiteral("fruit"), QStringLiteral("Fruits - Reference Manual"));
    const QString address = site.url(QStringLiteral("/lib/fruit.html"));

    choose(QStringLiteral("Bookmark This Page…"));
    QString suggested;
    answerPrompt(QStringLiteral("Fruit"), &suggested);
    // The suggestion is the part of the title before the dash: Fruits from Fruits - Reference
    // Manual.
    EXPECT_EQ(suggested, QStringLiteral("Fruits"));
    const QVariantMap bookmark = lastDocsEntry();
    // The stored kinds seen in these tests are 1 for a bookmark, 0 for an address with {query} and
    // 2 for a source address without it.
    EXPECT_EQ(bookmark.value(QStringLiteral("Type")).toInt(), 1);
    EXPECT_EQ(bookmark.value(QStringLiteral("Name")).toString(), QStringLiteral("Fruit"));
    EXPECT_EQ(bookmark.value(QStringLiteral("URL")).toString(), address);

    // An emptied field shows the strip with the bookmark; a click on it opens the page.
    searchField()->setFocus();
    searchField()->selectAll();
    press(QStringLiteral("Backspace"));
    auto* strip = panelView()->findChild<QWidget*>(QStringLiteral("docsLinksView"));
    // The strip grows into place. 158 is also the content height used to find the button below, so
    // a click before that would miss.
    ASSERT_TRUE(waitUntil([&] { return strip->isVisible() && strip->height() >= 158; })) << strip->height();
    // Emptying the field brings up the blank page, and the strip can be used once that has loaded.
    ASSERT_TRUE(waitUntil([&] { return !loading() && evaluate(QStringLiteral("location.href")) == QLatin1String("about:blank"); }));
    processEvents(300);
    EXPECT_EQ(historyMenu("docsBackMenu").value(0).toStdString(), "fruit \u2013 Python Search");
    // The first button, centred in the strip below the heading.
    const int x = std::max(int(std::lround((strip->width() - 250) / 2.0)) - 30, 0) + 30;
    // The content is centred and the buttons begin 48 below its top: a strip 258 high gives (258 -
    // 158) / 2 + 48 = 98, one 158 high gives 48. Across, a width of 400 gives 75, while narrow
    // strips stop at 30. The click goes 20 further in both directions, into the button.
    const int y = int(std::lround((strip->height() - 158) / 2.0)) + 48;
    // Forgets the lookup's own request for this address, so the one awaited below must come from
    // the click.
    site.requests.clear();
    clickWidget(strip, QPoint(x + 20, y + 20));
    EXPECT_TRUE(waitUntil([&] { return site.requests.contains(QStringLiteral("GET /lib/fruit.html")); }, 20000))
        << site.requests.join(", ").toStdString() << " strip " << strip->width() << "x" << strip->height();
    EXPECT_TRUE(waitForTitle(QStringLiteral("Fruits - Reference Manual")));
    EXPECT_FALSE(strip->isVisible());
    // The history begins with the empty page, which holds the strip now.
    EXPECT_EQ(historyMenu("docsBackMenu").constLast().toStdString(), "Bookmarks");
}

TEST_F(DocsPageTools, FindOnPageCountsAndStepsThroughTheHits)
{
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    openPython("fruit = 1\n");
    lookUp(QStringLiteral("fruit"), QStringLiteral("Fruits - Reference Manual"));
    choose(QStringLiteral("Find On Page"));
    // Typing has to wait for both: before find mode is on, letters in the field would be a lookup
    // and not a search in the page.
    ASSERT_TRUE(waitUntil([&] { return field()->isTextFindModeEnabled() && searchField()->hasFocus(); }));
    type(QStringLiteral("apple"));
    // The first hit becomes current as soon as the word is typed.
    EXPECT_TRUE(waitUntil([&] { return field()->findResultsLabel() == QLatin1String("1/12"); }))
        << field()->findResultsLabel().toStdString();
    press(QStringLiteral("Return"));
    press(QStringLiteral("Return"));
    // Each Return moves one hit on, from 1 to 2 to 3.
    EXPECT_TRUE(waitUntil([&] { return field()->findResultsLabel() == QLatin1String("3/12"); }))
        << field()->findResultsLabel().toStdString();
    press(QStringLiteral("Escape"));
    EXPECT_TRUE(waitUntil([&] { return !field()->isTextFindModeEnabled(); }));
    // Hits are wrapped in elements that carry this attribute. Leaving find mode must remove them
    // all, so the page is left as it was; the count is made a string for the comparison.
    EXPECT_EQ(evaluate(QStringLiteral("String(document.querySelectorAll('[data-markjs]').length)")), QStringLiteral("0"));
}

TEST_F(DocsPageTools, ZoomTransparencyAndTheTableOfContents)
{
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    openPython("fruit = 1\n");
    lookUp(QStringLiteral("fruit"), QStringLiteral("Fruits - Reference Manual"));

    auto* zoom = panelView()->findChild<QMenu*>(QStringLiteral("docsZoomMenu"));
    // Lists the percentages with the ticked one in brackets, skipping commands such as Zoom In.
    // The signal refreshes the ticks first.
    const auto levels = [&] {
        Q_EMIT zoom->aboutToShow();
        QStringList titles;
        for (QAction* item : zoom->actions()) {
            if (item->text().endsWith(u'%'))
                titles << (item->isChecked() ? QStringLiteral("[%1]").arg(item->text()) : item->text());
        }
        return titles;
    };
    for (QAction* item : zoom->actions()) {
        if (item->text() == QLatin1String("Zoom In"))
            item->trigger();
    }
    EXPECT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("document.documentElement.style.zoom")) == QLatin1String("0.9"); }));
    // The page's own style was checked above, so this shows that the menu's tick agrees with it.
    // The levels run in steps of five from 65% to 115%.
    EXPECT_EQ(levels(), (QStringList { "65%", "70%", "75%", "80%", "85%", "[90%]", "95%", "100%", "105%", "110%", "115%" }));
    for (QAction* item : zoom->actions()) {
        if (item->text() == QLatin1String("110%"))
            item->trigger();
    }
    EXPECT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("document.documentElement.style.zoom")) == QLatin1String("1.1"); }));

    // Transparency off: the page comes again without the panel's classes.
    EXPECT_TRUE(action(QStringLiteral("Transparency"))->isChecked());
    choose(QStringLiteral("Transparency"));
    // Both halves matter: the styling class must be gone while the source's class is there. The
    // second also keeps a page still loading, without any classes, from passing.
    EXPECT_TRUE(waitUntil([&] {
        return !evaluate(QStringLiteral("document.documentElement.className")).contains(QLatin1String("quorvel_style"))
            && evaluate(QStringLiteral("document.documentElement.className")).contains(QLatin1String("quorvel_docs_"));
    }, 20000)) << evaluate(QStringLiteral("document.documentElement.className")).toStdString();
    EXPECT_FALSE(action(QStringLiteral("Transparency"))->isChecked());

    // The contents: the page's title first, the headings' levels made even below it.
    auto* contents = panelView()->findChild<QToolButton*>(QStringLiteral("tableOfContentsPopUpButton"));
    // The list is built after the page has loaded. Five entries are the title and the four
    // headings.
    ASSERT_TRUE(waitUntil([&] { return contents->menu() && contents->menu()->actions().size() == 5; }, 10000));
    QStringList items;
    for (QAction* item : contents->menu()->actions())
        items << QStringLiteral("%1 %2").arg(item->property("indentationLevel").toInt()).arg(item->text().trimmed());
    // Levels follow the nesting and not the heading numbers: h5 directly under h2 becomes 2 and
    // not 4, the h3 after it is 2 as well, and the next h2 goes back to 1.
    EXPECT_EQ(items, (QStringList { "0 Fruits - Reference Manual", "1 Orchard", "2 Kinds", "2 Colours", "1 Pears" }));
    // Index 3 is Colours, the heading with the id c.
    contents->menu()->actions().at(3)->trigger();
    EXPECT_TRUE(waitUntil([&] { return evaluate(QStringLiteral("window.location.hash")) == QLatin1String("#c"); }));
}

TEST_F(DocsPageTools, AMovedPageOffersItsNewAddressUntilSuppressed)
{
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    openPython("gone = 1\n");
    QString said;
    // The answer is prepared before the lookup that raises the alert.
    updateURLAtNextAlert(said);
    editor().setFocus();
    click(1);
    press(QStringLiteral("Ctrl+I"));
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }, 20000));
    EXPECT_EQ(said, QStringLiteral("The documentation source \u201cPython\u201d appears to have moved to a new URL or is no longer available. (404)"));
    const QString moved = site.url(QStringLiteral("/moved/{query}.html"));
    QString old;
    answerPrompt(moved, &old);
    // The prompt offers the source's address with its placeholder and not the address of the page
    // that failed, so an edited address still works for other words.
    EXPECT_EQ(old, site.url(QStringLiteral("/lib/{query}.html")));
    EXPECT_TRUE(waitUntil([&] { return python->arrayValue(LanguageKey::Docs).value(0).toMap().value("URL") == moved; }));

    // Ticked once, the alert never comes back for the source.
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    said.clear();
    // This time the box is ticked and the alert cancelled, so the address stays and only the
    // suppression is stored.
    answerNextAlert([&](QMessageBox& box) {
        said = box.text();
        box.checkBox()->setChecked(true);
        box.button(QMessageBox::Cancel)->click();
    });
    editor().setFocus();
    click(1);
    press(QStringLiteral("Ctrl+I"));
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }, 20000));
    said.clear();
    // With both records empty, a new request shows that the page was asked for again, and a text
    // in said would show another alert.
    site.requests.clear();
    searchField()->setFocus();
    searchField()->selectAll();
    type(QStringLiteral("gone"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return !site.requests.isEmpty(); }, 20000));
    // A second for an alert to appear, as its absence cannot be waited for.
    processEvents(1000);
    EXPECT_TRUE(said.isEmpty());
    // An alert that nothing has answered would still be open as the active modal window.
    EXPECT_FALSE(QApplication::activeModalWidget());
}

// A global source is kept in the "GlobalDocs" setting, not in a language: a new address for it goes there.
TEST_F(DocsPageTools, AMovedGlobalSourceTakesItsNewAddressInTheGlobalSetting)
{
    const QString uuid = QStringLiteral("0C1D2E3F-4A5B-4C6D-8E7F-8091A2B3C4D5");
    UserDefaults::standard().setObject(QVariantList { QVariantMap { { "uuid", uuid }, { "Name", "Fruit Ref" }, { "Type", 0 },
                                           { "URL", site.url(QStringLiteral("/lib/{query}.html")) }, { "Enabled", true } } },
        QStringLiteral("GlobalDocs"));
    // The language's source gets the same address as the global one, so a change stored in the
    // wrong place shows up in the last check.
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    openPython("fruit = 1\n");
    lookUp(QStringLiteral("fruit"), QStringLiteral("Fruits - Reference Manual"));
    QAbstractButton* global = nullptr;
    // The bar may not yet hold the button, so it is searched again on each poll; the pointer
    // itself serves as the condition.
    ASSERT_TRUE(waitUntil([&] {
        for (QAbstractButton* button : panelView()->findChild<QWidget*>(QStringLiteral("filterBar"))->findChildren<QAbstractButton*>()) {
            if (button->isVisible() && button->text() == QLatin1String("Fruit Ref"))
                global = button;
        }
        return global;
    })) << sources().join(", ").toStdString();
    clickWidget(global);
    ASSERT_TRUE(waitUntil([&] { return sources().contains(QStringLiteral("[Fruit Ref]")); })) << sources().join(", ").toStdString();
    // The search typed below must not meet a load still under way from the switch of source.
    ASSERT_TRUE(waitUntil([&] { return !loading(); }));
    processEvents(300);

    QString said;
    updateURLAtNextAlert(said);
    searchField()->setFocus();
    searchField()->selectAll();
    type(QStringLiteral("gone"));
    press(QStringLiteral("Return"));
    ASSERT_TRUE(waitUntil([&] { return !said.isEmpty(); }, 20000));
    EXPECT_EQ(said, QStringLiteral("The documentation source \u201cFruit Ref\u201d appears to have moved to a new URL or is no longer available. (404)"));
    const QString moved = site.url(QStringLiteral("/moved/{query}.html"));
    answerPrompt(moved);
    EXPECT_TRUE(waitUntil([&] {
        // Read from the setting itself, which holds the global sources as a list of maps.
        return UserDefaults::standard().arrayForKey(QStringLiteral("GlobalDocs")).value(0).toMap().value(QStringLiteral("URL")) == moved;
    }));
    EXPECT_EQ(python->arrayValue(LanguageKey::Docs).value(0).toMap().value(QStringLiteral("URL")), site.url(QStringLiteral("/lib/{query}.html")))
        << "the language's own source keeps its address";
}

TEST_F(DocsPageTools, NewSourcesAndTypedAddresses)
{
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    openPython("fruit = 1\n");
    lookUp(QStringLiteral("fruit"), QStringLiteral("Fruits - Reference Manual"));

    // What each new source should be stored as: an address with {query} gets type 0, one without
    // gets 2.
    const struct {
        QString url;
        const char* name;
        int type;
    } sources[] = { { site.url(QStringLiteral("/api?q={query}")), "Fruit API", 0 }, { site.url(QStringLiteral("/find")), "Fruit Find", 2 } };
    for (const auto& source : sources) {
        choose(QStringLiteral("Add Documentation Source…"));
        QString defaultAddress;
        // The address is asked for first and the name second. The page now shown is suggested as
        // the address, so the user only has to put the placeholder in.
        answerPrompt(source.url, &defaultAddress);
        EXPECT_EQ(defaultAddress, site.url(QStringLiteral("/lib/fruit.html")));
        QString suggestion;
        answerPrompt(QString::fromLatin1(source.name), &suggestion);
        EXPECT_EQ(suggestion, QStringLiteral("Fruits")) << "the page's short title, cut at a word";
        EXPECT_EQ(lastDocsEntry().value(QStringLiteral("Type")).toInt(), source.type) << source.name;
        EXPECT_EQ(lastDocsEntry().value(QStringLiteral("URL")).toString(), source.url);
    }

    choose(QStringLiteral("Go to URL…"));
    // Typed without a scheme, as people do, and with the marker the panel uses in its own
    // addresses.
    answerPrompt(QStringLiteral("127.0.0.1:%1/typed.html#quorvel-mark").arg(site.server.serverPort()));
    EXPECT_TRUE(waitForTitle(QStringLiteral("Page typed.html")));
    ASSERT_TRUE(waitUntil([&] { return !loading(); }));

    // The page's address leaves without the panel's marker.
    choose(QStringLiteral("Copy URL"));
    // The copied address has gained its http scheme and lost the fragment.
    EXPECT_EQ(QApplication::clipboard()->text(), site.url(QStringLiteral("/typed.html")));
    BrowserHandoffs browser;
    // Set only now, when the page has loaded, and removed right after the command, as handlers
    // apply to the whole process.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser, "open");
    choose(QStringLiteral("Open in Browser"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    EXPECT_EQ(browser.urls, QList<QUrl> { QUrl(site.url(QStringLiteral("/typed.html"))) });
    // Only web pages and the documentation's own files.
    choose(QStringLiteral("Go to URL…"));
    answerPrompt(QStringLiteral("file:///etc/passwd"));
    // Time for a navigation started by mistake to change the title.
    processEvents(500);
    EXPECT_EQ(pageTitle(), QStringLiteral("Page typed.html"));
}

TEST_F(DocsPageTools, ThePagesContextMenuOffersThePageCommandsFirst)
{
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    openPython("fruit = 1\n");
    lookUp(QStringLiteral("fruit"), QStringLiteral("Fruits - Reference Manual"));
    // The engine's own widget gets the right click, as from the mouse.
    QWidget* surface = nullptr;
    // The engine draws into an inner widget that has no public type here, so it is recognised by
    // its class name. Hidden ones are skipped.
    for (QWidget* child : webView()->findChildren<QWidget*>()) {
        if (QByteArray(child->metaObject()->className()).contains("QQuickWidget") && child->isVisible())
            surface = child;
    }
    // Only for the failure message: each inner widget's class, with + for visible and - for
    // hidden.
    QStringList classes;
    for (QWidget* child : webView()->findChildren<QWidget*>())
        classes << QString::fromLatin1(child->metaObject()->className()) + (child->isVisible() ? "+" : "-");
    ASSERT_TRUE(surface) << classes.join(", ").toStdString();
    QTest::mouseClick(surface, Qt::RightButton, Qt::NoModifier, QPoint(200, 300));
    QMenu* shown = nullptr;
    // The menu belongs to no widget the test knows, so it is looked for among the visible
    // top-level windows.
    ASSERT_TRUE(waitUntil([&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible())
                shown = menu;
        }
        return shown != nullptr;
    }));
    QStringList titles;
    for (QAction* item : shown->actions())
        titles << (item->isSeparator() ? QStringLiteral("-") : item->text().remove(u'&'));
    // Closed before the checks, so a failed assertion does not leave a popup open.
    shown->close();
    ASSERT_GE(titles.size(), 3) << titles.join(", ").toStdString();
    EXPECT_EQ(titles.mid(0, 3), (QStringList { QStringLiteral("Open in Browser"), QStringLiteral("Copy URL"), QStringLiteral("-") }))
        << titles.join(", ").toStdString();
    // The engine's own entries for new windows and downloads must not be offered in the panel.
    for (const QString& title : titles) {
        EXPECT_FALSE(title.contains(QLatin1String("new window"), Qt::CaseInsensitive)) << title.toStdString();
        EXPECT_FALSE(title.startsWith(QLatin1String("Download"), Qt::CaseInsensitive)) << title.toStdString();
    }
    // Taking entries out can leave two separators side by side, which would show here as two
    // neighbouring dashes.
    EXPECT_FALSE(titles.join(u',').contains(QLatin1String("-,-")));
}

} // namespace
} // namespace qv::e2e

#include "docs_page_tools_e2e_test.moc"

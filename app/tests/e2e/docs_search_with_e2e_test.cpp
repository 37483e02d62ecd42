#include "app/app_services.h"
#include "app/tests/e2e/docs_e2e_site.h"
#include "diagnostics/linter.h"
#include "editor/annotations/editor_annotation.h"
#include "editor/annotations/editor_annotation_view.h"
#include "languages/language_notifications.h"
#include "platform/notification_center.h"

#include <QContextMenuEvent>
#include <QTest>

namespace qv::e2e {
namespace {

// A Python linter of the test's own: one finding on the first line.
class OneFinding : public Linter {
public:
    void lintDocument(LintableDocument&, CompletionHandler completion) override
    {
        QTimer::singleShot(10, [completion] {
            completion(QVariantList { QVariantMap { { "message", "unused fruit" }, { "type", 6 },
                { "location", QVariantMap { { "line", 1 }, { "column", 1 }, { "endColumn", 6 } } } } });
        });
    }
};

const QString GlobalRef = QStringLiteral("E2E-GLOBAL-REF");

// The global documentation sources are offered as "Search With" items where text is at hand: a
// finding's message in the editor, the text selected in a page.
class DocsSearchWith : public DocsNavigation {
protected:
    void SetUp() override
    {
        DocsNavigation::SetUp();
        shippedLinters = python->value(QStringLiteral("Diagnostics"));
    }
    void TearDown() override
    {
        if (python)
            python->setValue(QStringLiteral("Diagnostics"), shippedLinters);
        DocsNavigation::TearDown();
    }
    // A global source on the local site, and (when asked) the web search switched on.
    void useGlobalSources(bool webSearch)
    {
        QVariantList global { QVariantMap { { "uuid", GlobalRef }, { "Name", "Global Ref" }, { "Type", 0 },
            { "URL", site.url(QStringLiteral("/ref/{query}.html")) }, { "Enabled", true } } };
        if (webSearch)
            global << QVariantMap { { "uuid", WebSearchSource }, { "Name", "Web" }, { "Type", 2 },
                { "URL", "https://duckduckgo.com/?q={query}" }, { "Enabled", true } };
        UserDefaults::standard().setObject(global, QStringLiteral("GlobalDocs"));
        // As the Languages settings announce an edited list.
        NotificationCenter::defaultCenter().post(DocsDidChangeNotification);
    }
    QMenu* shownMenu()
    {
        QMenu* shown = nullptr;
        waitUntil([&] {
            for (QWidget* top : QApplication::topLevelWidgets()) {
                if (auto* menu = qobject_cast<QMenu*>(top); menu && menu->isVisible())
                    shown = menu;
            }
            return shown != nullptr;
        });
        return shown;
    }
    static QAction* item(QMenu* menu, const QString& title)
    {
        for (QAction* action : menu->actions()) {
            if (action->text().remove(u'&') == title)
                return action;
        }
        return nullptr;
    }
    static QStringList titles(QMenu* menu)
    {
        QStringList all;
        for (QAction* action : menu->actions())
            all << (action->isSeparator() ? QStringLiteral("-") : action->text().remove(u'&'));
        return all;
    }

    QVariant shippedLinters;
};

// Right-clicking a finding offers its message to every global source; the chosen one becomes the
// panel's source and shows the message's page.
TEST_F(DocsSearchWith, AFindingsMessageIsLookedUpWithAGlobalSource)
{
    registerLinterForTesting(993, QStringLiteral("One Finding"), [] { return std::make_shared<OneFinding>(); });
    python->setValue(QStringLiteral("Diagnostics"),
        QVariantList { QVariantMap { { "uuid", "E2E-ONE-FINDING" }, { "Name", "One Finding" }, { "Type", 993 }, { "UpdateMode", 1 } } });
    UserDefaults::standard().setBool(true, QStringLiteral("DiagnosticsWhileTyping"));
    UserDefaults::standard().setDouble(0.2, QStringLiteral("DiagnosticsDelay"));
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    useGlobalSources(false);
    Editor& editor = openPython("fruit = 1\n" + QByteArray(30, '\n'));
    press(QStringLiteral("Ctrl+End"));
    type(QStringLiteral("\n"));
    press(QStringLiteral("Ctrl+Home"));
    ASSERT_TRUE(waitUntil([&] { return !editor.annotationViews().isEmpty(); }, 8000));
    processEvents(300);

    EditorAnnotationView* view = editor.annotationViews().first();
    // The request a right click makes, at a point of the finding.
    const QPoint point(20, view->height() / 2);
    QContextMenuEvent request(QContextMenuEvent::Mouse, point, view->mapToGlobal(point));
    QApplication::sendEvent(view, &request);
    QMenu* menu = shownMenu();
    ASSERT_TRUE(menu);
    QAction* search = item(menu, QStringLiteral("Search With Global Ref"));
    ASSERT_TRUE(search) << titles(menu).join(", ").toStdString();
    // Language sources are not offered here, only global ones.
    EXPECT_FALSE(item(menu, QStringLiteral("Search With Python")));
    search->trigger();
    menu->close();
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page unused fruit.html"))) << site.requests.join(", ").toStdString();
    EXPECT_EQ(site.requestsLike(QStringLiteral("GET /ref/")), QStringList { QStringLiteral("GET /ref/unused%20fruit.html") });
    EXPECT_EQ(searchField()->text(), QStringLiteral("unused fruit"));
    EXPECT_TRUE(sources().contains(QStringLiteral("[Global Ref]"))) << sources().join(", ").toStdString();
}

// Text selected in a page: its context menu searches it with the global sources, and with the web
// search once that source is switched on and points at the search engine.
TEST_F(DocsSearchWith, APagesSelectionIsSearchedWithTheGlobalSourcesAndTheWeb)
{
    useSource(site.url(QStringLiteral("/lib/{query}.html")));
    site.route = [this](const QString& target) -> Site::Answer {
        if (target.startsWith(QLatin1String("/lib/")))
            return Site::page(QStringLiteral("Fruits"), QStringLiteral("<p id='words' style='font-size:48px'>fruit salad</p>"));
        return answer(target);
    };
    useGlobalSources(false);
    openPython("fruit = 1\n");
    editor().setFocus();
    click(text().indexOf(QStringLiteral("fruit")) + 1);
    press(QStringLiteral("Ctrl+I"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Fruits")));
    processEvents(500);

    QWidget* surface = nullptr;
    for (QWidget* child : webView()->findChildren<QWidget*>()) {
        if (QByteArray(child->metaObject()->className()).contains("QQuickWidget") && child->isVisible())
            surface = child;
    }
    ASSERT_TRUE(surface);
    const auto openMenuOnSelection = [&]() -> QMenu* {
        evaluate(QStringLiteral("window.getSelection().selectAllChildren(document.getElementById('words')); 'ok'"));
        const QStringList box = evaluate(QStringLiteral(
            "(function() { const r = document.getElementById('words').getBoundingClientRect();"
            " return Math.round(r.left + 20) + ',' + Math.round(r.top + r.height / 2); })()")).split(u',');
        processEvents(200);
        QTest::mouseClick(surface, Qt::RightButton, Qt::NoModifier, QPoint(box.value(0).toInt(), box.value(1).toInt()));
        return shownMenu();
    };

    // Without the web search only the global source is offered.
    QMenu* menu = openMenuOnSelection();
    ASSERT_TRUE(menu);
    EXPECT_TRUE(item(menu, QStringLiteral("Search With Global Ref"))) << titles(menu).join(", ").toStdString();
    EXPECT_FALSE(item(menu, QStringLiteral("Search With Web"))) << titles(menu).join(", ").toStdString();
    menu->close();
    processEvents(200);

    // The page's selection looked up with the global source.
    menu = openMenuOnSelection();
    ASSERT_TRUE(menu);
    QAction* global = item(menu, QStringLiteral("Search With Global Ref"));
    ASSERT_TRUE(global) << titles(menu).join(", ").toStdString();
    global->trigger();
    menu->close();
    ASSERT_TRUE(waitForTitle(QStringLiteral("Page fruit salad.html"))) << site.requests.join(", ").toStdString();
    EXPECT_EQ(site.requestsLike(QStringLiteral("GET /ref/")), QStringList { QStringLiteral("GET /ref/fruit%20salad.html") });

    // With the web search on: its item searches the web in the panel.
    useGlobalSources(true);
    evaluate(QStringLiteral("history.back(); 'ok'"));
    ASSERT_TRUE(waitForTitle(QStringLiteral("Fruits")));
    processEvents(500);
    menu = openMenuOnSelection();
    ASSERT_TRUE(menu);
    QAction* web = item(menu, QStringLiteral("Search With Web"));
    ASSERT_TRUE(web) << titles(menu).join(", ").toStdString();
    web->trigger();
    menu->close();
    EXPECT_TRUE(waitUntil([&] { return searchField()->text() == QLatin1String("fruit salad"); }));
    EXPECT_TRUE(waitUntil([&] { return sources().contains(QStringLiteral("[Web]")); })) << sources().join(", ").toStdString();
    EXPECT_TRUE(waitUntil([&] {
        const QUrl shown = webView()->property("pageURL").toUrl();
        return shown.host() == QLatin1String("duckduckgo.com") && shown.query(QUrl::FullyDecoded) == QLatin1String("q=fruit salad");
    }, 20000)) << webView()->property("pageURL").toUrl().toString().toStdString();
}

} // namespace
} // namespace qv::e2e

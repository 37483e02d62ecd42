/*
 * Drives the Help menu in the running program and checks what it leads to: the attributions text,
 * the help page and the anchors a table lists. The first two tests trigger menu items, one reading
 * the document that opens, the other catching a file URL. The last compares a property list with
 * the HTML on disk.
 */
#include "app/tests/e2e/e2e_program.h"
#include "documents/document.h"
#include "platform/paths.h"
#include "platform/property_list.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QUrl>

namespace qv::e2e {
namespace {

using Help = E2ETest;

// Catches the URLs the program hands to the desktop instead of starting a browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // The handler is process-wide and finds the slot by its name, so catchUrl must stay a slot
    // with that spelling.
    UrlCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "catchUrl"); }
    ~UrlCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;
public Q_SLOTS:
    void catchUrl(const QUrl& url) { urls.append(url); }
};

TEST_F(Help, SoftwareAttributionsOpenAsADocumentNamingTheLibraries)
{
    newDocument();
    menu(QStringLiteral("Help/Software Attributions"));
    ASSERT_TRUE(waitUntil([&] { return window()->windowTitle().contains(QStringLiteral("Attributions.txt")); }))
        << window()->windowTitle().toStdString();
    for (const char* library : { "Qt 6", "Oniguruma", "ICU", "Enchant", "libclang", "libxkbcommon", "tm-grammars" })
        EXPECT_TRUE(text().contains(QLatin1String(library))) << library;
}

TEST_F(Help, TheHelpItemOpensTheShippedHelpPage)
{
    // Must exist before the menu item runs; its destructor unregisters the handler even when an
    // ASSERT returns early.
    UrlCatcher catcher;
    newDocument();
    menu(QStringLiteral("Help/Quorvel Help"));
    ASSERT_EQ(catcher.urls.size(), 1);
    const QString page = catcher.urls.first().toLocalFile();
    EXPECT_TRUE(page.endsWith(QStringLiteral("/Help/index.html"))) << page.toStdString();
    QFile file(page);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("<h1>Quorvel Help</h1>"));
}

TEST_F(Help, EveryAnchorOfTheHelpTableIsOnItsPage)
{
    const QString folder = QDir(Paths::sharedSupportFolder()).filePath(QStringLiteral("Help"));
    const Result<QVariant> table = PropertyList::readFile(QDir(folder).filePath(QStringLiteral("anchors.plist")));
    ASSERT_TRUE(table);
    const QVariantMap anchors = table.value().toMap();
    // A table that is not a dictionary gives an empty map, and the loop would then pass without
    // checking anything.
    ASSERT_FALSE(anchors.isEmpty());
    for (auto it = anchors.cbegin(); it != anchors.cend(); ++it) {
        QFile page(QDir(folder).filePath(it.value().toString()));
        ASSERT_TRUE(page.open(QIODevice::ReadOnly)) << it.value().toString().toStdString();
        const QByteArray html = page.readAll();
        // The index key needs no id; another key, say find, must occur in its page as id="find".
        EXPECT_TRUE(it.key() == QLatin1String("index") || html.contains(QByteArray("id=\"" + it.key().toUtf8() + '"')))
            << it.key().toStdString();
    }
}

} // namespace
} // namespace qv::e2e

#include "help_e2e_test.moc"

/*
 * Checks which URLs the program opens itself, which it leaves to the desktop, and when bundled
 * icons are used. The opener and the lookups are process-wide hooks, so the tests put in lambdas
 * that record calls and take them out again at the end. openUrlLocally() reports whether the
 * program took the URL, while openUrl() is the wider entry point used for files the program
 * declines.
 */
#include "controls/url_opening.h"
#include "platform/user_defaults.h"

#include <QDesktopServices>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// The hooks capture the fixture, so TearDown() must clear them before the object goes away. Files
// made by write() live in a temporary folder that is deleted with the fixture.
class UrlOpeningTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UrlOpening::setLocalOpener([this](const QUrl& url) {
            opened.append(url);
            return true;
        });
        // Only the scheme "mine" names this program as its default application; for the rest the
        // lookup answers with an empty string.
        UrlOpening::setDefaultApplicationLookup([this](const QString& mime) {
            asked.append(mime);
            return mime == QLatin1String("x-scheme-handler/mine") ? ApplicationDesktopId : QString();
        });
    }
    void TearDown() override
    {
        UrlOpening::setLocalOpener({});
        UrlOpening::setDefaultApplicationLookup({});
    }
    // The file is closed when the function returns, so the contents are on disk before a test uses
    // the path.
    QString write(const QString& name, const QByteArray& contents)
    {
        QFile file(folder.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
        return file.fileName();
    }
    QTemporaryDir folder;
    QList<QUrl> opened;
    QStringList asked;
};

TEST_F(UrlOpeningTest, WhatBelongsHereIsOpenedHere)
{
    const QString text = write(QStringLiteral("notes.txt"), "hello\n");
    const QString image = write(QStringLiteral("picture.png"), QByteArray("\x89PNG\r\n\x1a\n", 8));
    struct Case {
        QUrl url;
        bool here;
    } const cases[] = {
        { QUrl(QStringLiteral("quorvel://open?url=file:///tmp/a")), true },
        { QUrl(QStringLiteral("mine://thing")), true }, // we are its default application
        { QUrl::fromLocalFile(folder.path()), true },
        { QUrl::fromLocalFile(text), true },
        { QUrl::fromLocalFile(image), false },
        { QUrl(QStringLiteral("https://example.org/")), false },
    };
    for (const Case& row : cases) {
        // Cleared for each row, so the size below counts this URL alone: 1 if opened here, 0 if
        // the opener was not called.
        opened.clear();
        EXPECT_EQ(UrlOpening::openUrlLocally(row.url), row.here) << row.url.toString().toStdString();
        EXPECT_EQ(opened.size(), row.here ? 1 : 0);
    }
}

// While the opener runs, a second call must return false; otherwise an opener that passes the URL
// on would call itself without end.
TEST_F(UrlOpeningTest, NestedCallsAreNotOpenedHere)
{
    // Starts as true, so the test also fails if the opener never runs.
    bool nested = true;
    UrlOpening::setLocalOpener([&](const QUrl& url) {
        nested = UrlOpening::openUrlLocally(url);
        return true;
    });
    EXPECT_TRUE(UrlOpening::openUrlLocally(QUrl(QStringLiteral("quorvel://x"))));
    EXPECT_FALSE(nested);
}

TEST_F(UrlOpeningTest, ExecutablesAndDesktopEntriesNeverGoToTheDesktopOpener)
{
    // The literal is split because "E" is a hexadecimal digit and would otherwise become part of
    // the \x7f escape.
    const QString script = write(QStringLiteral("run"),
        QByteArray("\x7f"
                   "ELF",
            4));
    QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString entry = write(QStringLiteral("evil.desktop"), "[Desktop Entry]\nExec=false\n");
    // With the program declining, openUrl() has nowhere left to send these files and must return
    // false.
    UrlOpening::setLocalOpener([](const QUrl&) { return false; }); // the program declines them
    EXPECT_FALSE(openUrl(QUrl::fromLocalFile(script)));
    EXPECT_FALSE(openUrl(QUrl::fromLocalFile(entry)));

    UrlOpening::setLocalOpener([this](const QUrl& url) {
        opened.append(url);
        return true;
    });
    // From here on QDesktopServices hands the program's own scheme to the local opener, so a
    // clicked link arrives there exactly once.
    UrlOpening::installSchemeHandler();
    EXPECT_TRUE(QDesktopServices::openUrl(QUrl(QStringLiteral("quorvel://from-a-link"))));
    ASSERT_EQ(opened.size(), 1);
}

TEST(BundledIcons, OnlyWhenEnabledAndPerExtensionCase)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(QStringLiteral("defaults.plist")));
    BundledIcons::setUserDefaults(&defaults);
    QStringList asked;
    BundledIcons::setLanguageLookup([&](const QString& extension) {
        asked << extension;
        return extension == QLatin1String("py");
    });
    EXPECT_TRUE(BundledIcons::bundledIconForExtension(QStringLiteral("py")).isNull());
    EXPECT_TRUE(asked.isEmpty()); // off: not even asked
    defaults.setBool(true, CustomIconsEnabledKey);
    BundledIcons::bundledIconForExtension(QStringLiteral("py"));
    // "py" was already asked for, but "PY" is asked again: upper and lower case count as different
    // extensions.
    BundledIcons::bundledIconForExtension(QStringLiteral("PY"));
    EXPECT_EQ(asked, (QStringList { QStringLiteral("py"), QStringLiteral("PY") }));
    EXPECT_FALSE(BundledIcons::iconForFile(folder.path()).isNull()); // the desktop's folder icon
    // Both hooks refer to local variables of this test and must be cleared before those go out of
    // scope.
    BundledIcons::setLanguageLookup({});
    BundledIcons::setUserDefaults(nullptr);
}

} // namespace
} // namespace qv

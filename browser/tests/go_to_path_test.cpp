/*
 * Checks how a typed path is resolved to a place and how it is completed, against a small real
 * folder tree. Each test builds a fresh root and a fresh home in temporary folders and points HOME
 * at the latter, so that "~" has a known meaning. The tests then run tables of texts through
 * resolveGoToPath and completeGoToPath, where an empty optional stands for no answer.
 */
#include "browser/go_to_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

// A root folder like a project's, and a home folder of its own.
class GoToPathTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The expected places are compared as text with resolved paths, so both folders are held
        // in canonical form; a temporary folder reached through a link would differ otherwise.
        root = QFileInfo(rootFolder.path()).canonicalFilePath();
        home = QFileInfo(homeFolder.path()).canonicalFilePath();
        // The two alpha folders share their first five letters, so completing "al" stops at
        // "alpha" and completing "alpha" has nothing to add.
        for (const char* folder : { "src/core", "docs", "alpha1", "alpha2" })
            QDir(root).mkpath(QString::fromLatin1(folder));
        QFile(root + QStringLiteral("/README.md")).open(QIODevice::WriteOnly);
        QFile(root + QStringLiteral("/.hidden")).open(QIODevice::WriteOnly);
        QDir(home).mkpath(QStringLiteral("Documents/deep/deeper"));
        QFile::link(root + QStringLiteral("/src"), root + QStringLiteral("/link"));
        // HOME belongs to the whole process, so its value is kept for TearDown to put back before
        // other tests run.
        savedHome = qgetenv("HOME");
        qputenv("HOME", home.toLocal8Bit());
    }

    void TearDown() override { qputenv("HOME", savedHome); }

    QTemporaryDir rootFolder;
    QTemporaryDir homeFolder;
    QString root;
    QString home;
    QByteArray savedHome;
};

TEST_F(GoToPathTest, ATextResolvesAbsolutelyThenInsideTheRootThenByTheBestMatchingEntry)
{
    struct Case {
        QString text;
        std::optional<QString> place;
    } cases[] = {
        { QStringLiteral("src"), root + QStringLiteral("/src") },
        { QStringLiteral("src/core/"), root + QStringLiteral("/src/core") },
        { QStringLiteral("docs/../src/./core"), root + QStringLiteral("/src/core") },
        // No such entry: the entry whose name holds the characters in order, best ranked.
        { QStringLiteral("sr"), root + QStringLiteral("/src") },
        { QStringLiteral("RDM"), root + QStringLiteral("/README.md") },
        { QStringLiteral("~"), home },
        { QStringLiteral("~/Documents"), home + QStringLiteral("/Documents") },
        // An absolute path has its links resolved.
        { root + QStringLiteral("/link/core"), root + QStringLiteral("/src/core") },
        { QStringLiteral("/nonexistent"), std::nullopt },
        { QStringLiteral("~/nonexistent"), std::nullopt },
        { QStringLiteral("~nobody"), std::nullopt },
        { QStringLiteral("zzz"), std::nullopt },
        { QString(), std::nullopt },
    };
    // The trace names the text of the row, since a failed comparison shows just the two places.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(resolveGoToPath(c.text, root), c.place);
    }
    // Without a root folder only absolute texts name something.
    EXPECT_EQ(resolveGoToPath(QStringLiteral("src"), QString()), std::nullopt);
    // The root is canonical already, so the same text is expected back.
    EXPECT_EQ(resolveGoToPath(root + QStringLiteral("/docs"), QString()), root + QStringLiteral("/docs"));
}

TEST_F(GoToPathTest, CompletionAddsOneComponentAtMostAndKeepsTheTilde)
{
    struct Case {
        QString text;
        std::optional<QString> completion;
    } cases[] = {
        { QStringLiteral("~/Docu"), QStringLiteral("~/Documents/") },
        { QStringLiteral("~/Documents/"), QStringLiteral("~/Documents/deep/") },
        { root + QStringLiteral("/sr"), root + QStringLiteral("/src/") },
        { QStringLiteral("sr"), QStringLiteral("src/") },
        { QStringLiteral("src"), QStringLiteral("src/") },
        // Several names: what they share.
        { QStringLiteral("al"), QStringLiteral("alpha") },
        { QStringLiteral("alpha"), std::nullopt },
        { QStringLiteral("."), QStringLiteral(".hidden") },
        { QStringLiteral("zz"), std::nullopt },
        { QStringLiteral("/nonexistent/x"), std::nullopt },
    };
    // "~/Documents/" gains "deep/" and not "deep/deeper/", though each folder has a single entry.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(completeGoToPath(c.text, root), c.completion);
    }
}

} // namespace
} // namespace qv

/*
 * Sets up the ground for whole project searches over a temporary folder. A test writes files under
 * the root, sets options on the search and calls run(), which starts the search and waits until it
 * no longer reports itself as searching. It then reads the results through counts() or from the
 * search itself, and the recording view holds what the engine reported meanwhile. The text and
 * matching type given to run() stay set in the text finder afterwards.
 */
#pragma once

#include "find/project/project_search.h"
#include "find/project/project_search_view.h"
#include "testsupport/wait_until.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv::test {

// A pane that records what the engine tells it.
class RecordingSearchView : public ProjectSearchView {
public:
    void reportSearchProgress(const QString& label, double, bool finished) override
    {
        labels << label;
        finishedReports += finished;
    }
    void askToContinueLargeSearch(std::function<void(bool)> answer) override
    {
        ++largeSearchQuestions;
        // Answers before returning, so the engine gets its reply inside its own question; set
        // continueLargeSearch before the run.
        answer(continueLargeSearch);
    }
    void beep() override { ++beeps; }

    QStringList labels;
    int finishedReports = 0;
    int largeSearchQuestions = 0;
    bool continueLargeSearch = true;
    int beeps = 0;
};

// A folder of files to search, and a search over it.
class ProjectSearchFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        // counts() cuts this path's length off the result paths, so links in the temporary path
        // are resolved first.
        root = QFileInfo(dir.path()).canonicalFilePath();
        search.setSearchURLs({ QUrl::fromLocalFile(root) });
        search.textFinder().setIgnoreCase(false);
        search.setSearchMode(ProjectSearchModeContents);
    }
    // The provider is shared by all searches; one left behind would reach into the next test.
    void TearDown() override { OpenDocumentSnapshot::setProvider({}); }

    QString write(const QString& name, const QByteArray& bytes)
    {
        const QString path = root + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
        file.write(bytes);
        return path;
    }
    void mkdir(const QString& name) { QDir().mkpath(root + QLatin1Char('/') + name); }

    // Runs a search to its end.
    void run(const QString& searchString, TextFinderMatchingType type = TextFinderMatchingType::Contains)
    {
        search.textFinder().setSearchString(searchString);
        search.textFinder().setMatchingType(type);
        search.startSearchIfNeeded();
        ASSERT_TRUE(waitUntil([&] { return !search.isSearching(); }, 60000)) << "the search did not end";
    }

    // Matches per file, relative to the folder; name matches under "name:" + the path.
    QMap<QString, int> counts() const
    {
        QMap<QString, int> result;
        for (const SearchResultHeaderPtr& header : search.items()) {
            QString path = header->URL.toLocalFile();
            // A match on the root folder's own name has no relative path and is listed as ".".
            path = path == root ? QStringLiteral(".") : path.mid(root.size() + 1);
            for (const SearchResultItemPtr& item : header->children)
                ++result[item->searchMode == ProjectSearchModeNames ? QStringLiteral("name:") + path : path];
        }
        return result;
    }

    QTemporaryDir dir;
    QString root;
    // Declared before the search that holds its address, so it is destroyed after it.
    RecordingSearchView view;
    ProjectSearch search { &view };
};

} // namespace qv::test

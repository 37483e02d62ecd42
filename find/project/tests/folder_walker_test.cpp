#include "find/project/folder_walker.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <deque>

#include <unistd.h>

using namespace qv;

namespace {

constexpr int FolderCount = 90;

class FolderWalkerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        root = QFileInfo(dir.path()).canonicalFilePath();
    }

    void write(const QString& name)
    {
        const QString path = root + QLatin1Char('/') + name;
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(path);
        file.write("x");
    }

    // A wide tree of three levels, with names whose order differs by case.
    void makeWideTree()
    {
        for (int i = 0; i < FolderCount; ++i) {
            const QString folder = (i % 3 == 0 ? QStringLiteral("Dir%1") : QStringLiteral("dir%1")).arg(i, 3, 10, QLatin1Char('0'));
            write(folder + QStringLiteral("/file.txt"));
            write(folder + QStringLiteral("/B/deep.txt"));
            write(folder + QStringLiteral("/a/deep.txt"));
            if (i % 7 == 0)
                write(folder + QStringLiteral("/a/deeper/last.txt"));
        }
        write(QStringLiteral("Top.txt"));
        write(QStringLiteral("top2.txt"));
    }

    // The same walk done plainly: breadth first, each folder's children by name ignoring case.
    QStringList expectedOrder() const
    {
        QStringList order;
        std::deque<QString> pending { root };
        while (!pending.empty()) {
            const QString folder = pending.front();
            pending.pop_front();
            QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
            std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
                const int order = a.compare(b, Qt::CaseInsensitive);
                return order != 0 ? order < 0 : a < b;
            });
            for (const QString& name : names) {
                const QString path = folder + QLatin1Char('/') + name;
                order << path.mid(root.size() + 1);
                if (QFileInfo(path).isDir())
                    pending.push_back(path);
            }
        }
        return order;
    }

    QTemporaryDir dir;
    QString root;
};

TEST_F(FolderWalkerTest, AWideTreeComesInSortedBreadthFirstOrderWithEachItemOnce)
{
    makeWideTree();
    const qsizetype fileCount = FolderCount * 3 + (FolderCount + 6) / 7 + 2;
    // Without details no file is told as one; without a regular file's details its size is unknown (-1).
    const struct {
        bool fileDetails;
        bool regularFileDetails;
        qsizetype files;
        qint64 size;
    } cases[] = { { true, true, fileCount, 1 }, { true, false, fileCount, -1 }, { false, true, 0, 0 } };
    // Folders listed ahead come in the same order as those listed one by one.
    for (const auto& c : cases) {
        for (const bool listAhead : { false, true }) {
            FolderWalkOptions options;
            options.fileDetails = c.fileDetails;
            options.regularFileDetails = c.regularFileDetails;
            options.listAhead = listAhead;
            QStringList order;
            qsizetype files = 0;
            FolderWalker::walk(root, options, [&](const WalkedItem& item) {
                order << item.path.mid(root.size() + 1);
                EXPECT_EQ(item.name, item.path.section(QLatin1Char('/'), -1));
                files += item.isRegularFile;
                if (!item.isDirectory)
                    EXPECT_EQ(item.size, c.size) << qPrintable(item.path);
                return true;
            });
            EXPECT_EQ(order, expectedOrder()) << (listAhead ? "listed ahead" : "listed one by one");
            EXPECT_EQ(files, c.files);
        }
    }
}

// What a prepared walk's threads made of a run of items: their names, and whether the run was cut off.
struct Names : PreparedItems {
    QStringList names;
    qint64 heldBytes() const override { return names.size() * 100; }
};

// The runs of items a prepared walk hands over, each with what the threads made of those very items,
// come in the walk's order, whatever the size of the runs and however little the threads may hold ahead
// of the walk; a walk that stops ends with its threads.
TEST_F(FolderWalkerTest, APreparedWalkHandsEachRunInWalkOrderWithWhatWasMadeOfIt)
{
    makeWideTree();
    const struct {
        int itemsPerPiece;
        qint64 bytesAhead;
    } cases[] = { { 1, 0 }, { 3, 250 }, { 16, 16'000'000 }, { 64, 16'000'000 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.itemsPerPiece);
        FolderWalkOptions options;
        options.listAhead = true;
        options.listingThreads = 4;
        options.itemsPerPiece = c.itemsPerPiece;
        options.preparedBytesAhead = c.bytesAhead;
        const auto prepare = [](std::span<const WalkedItem> items) -> std::unique_ptr<PreparedItems> {
            auto prepared = std::make_unique<Names>();
            for (const WalkedItem& item : items)
                prepared->names << item.name;
            return prepared;
        };
        QStringList order;
        int runs = 0;
        FolderWalker::walkPrepared(root, options, prepare, [&](std::span<const WalkedItem> items, std::unique_ptr<PreparedItems> prepared) {
            ++runs;
            EXPECT_LE(qsizetype(items.size()), c.itemsPerPiece);
            QStringList names;
            for (const WalkedItem& item : items) {
                order << item.path.mid(root.size() + 1);
                names << item.name;
            }
            const auto* made = dynamic_cast<const Names*>(prepared.get());
            EXPECT_TRUE(made && made->names == names);
            return true;
        });
        EXPECT_EQ(order, expectedOrder());
        EXPECT_GE(runs, (order.size() + c.itemsPerPiece - 1) / c.itemsPerPiece);

        runs = 0;
        FolderWalker::walkPrepared(root, options, prepare, [&](std::span<const WalkedItem>, std::unique_ptr<PreparedItems>) {
            return ++runs < 5;
        });
        EXPECT_EQ(runs, 5);
    }
}

TEST_F(FolderWalkerTest, AWalkEndsWhenTheHandlerSaysSoAndOptionsAreHonoured)
{
    makeWideTree();
    write(QStringLiteral(".hidden/inside.txt"));
    write(QStringLiteral("dir001/vendor/skipped.txt"));
    int calls = 0;
    FolderWalker::walk(root, {}, [&](const WalkedItem&) { return ++calls < 40; });
    EXPECT_EQ(calls, 40);
    // Also while folders are being listed ahead.
    FolderWalkOptions listedAhead;
    listedAhead.listAhead = true;
    calls = 0;
    FolderWalker::walk(root, listedAhead, [&](const WalkedItem&) { return ++calls < 100; });
    EXPECT_EQ(calls, 100);

    FolderWalkOptions options;
    options.excludedDirectories = { QStringLiteral("vendor"), QStringLiteral("B") };
    options.subfolders = true;
    QStringList seen;
    FolderWalker::walk(root, options, [&](const WalkedItem& item) {
        seen << item.path.mid(root.size() + 1);
        return true;
    });
    EXPECT_FALSE(seen.contains(QStringLiteral(".hidden")));
    EXPECT_FALSE(seen.contains(QStringLiteral("dir001/vendor")));
    EXPECT_FALSE(seen.contains(QStringLiteral("dir001/B")));
    EXPECT_TRUE(seen.contains(QStringLiteral("dir001/a/deep.txt")));

    options.subfolders = false;
    qsizetype items = 0;
    FolderWalker::walk(root, options, [&](const WalkedItem& item) {
        EXPECT_EQ(item.path.section(QLatin1Char('/'), 0, -2), root);
        ++items;
        return true;
    });
    EXPECT_EQ(items, FolderCount + 2);
}

// A folder swapped for a link (or a link for a folder) while the walk runs: what the walk queued below the
// folder is opened from the walk's start without passing through a link, so nothing outside the tree is
// listed under the tree's paths.
TEST_F(FolderWalkerTest, AFolderSwappedForALinkDuringTheWalkIsNotFollowedOutOfTheTree)
{
    write(QStringLiteral("tree/d/e/inside.txt"));
    write(QStringLiteral("outside/e/secret.txt"));
    const QString tree = root + QStringLiteral("/tree");
    const QByteArray d = QFile::encodeName(tree + QStringLiteral("/d"));
    QStringList seen;
    // Listed one folder at a time by the walking thread: the swap comes after "d" was listed, before
    // "d/e" is.
    FolderWalker::walk(tree, {}, [&](const WalkedItem& item) {
        const QString relative = item.path.mid(tree.size() + 1);
        seen << relative;
        if (relative == QLatin1String("d/e")) {
            EXPECT_EQ(::rename(d.constData(), QByteArray(d + ".moved").constData()), 0);
            EXPECT_EQ(::symlink(QFile::encodeName(root + QStringLiteral("/outside")).constData(), d.constData()), 0);
        }
        return true;
    });
    EXPECT_EQ(seen, (QStringList { QStringLiteral("d"), QStringLiteral("d/e") }));

    // Opened from the start, a path through the link is refused as a link; the real folder opens.
    FolderTreeRoot start(tree);
    errno = 0;
    EXPECT_EQ(start.openFolder(tree + QStringLiteral("/d/e")), -1);
    EXPECT_EQ(errno, ELOOP);
    const int moved = start.openFolder(tree + QStringLiteral("/d.moved/e"));
    EXPECT_GE(moved, 0);
    ::close(moved);
    const int self = start.openFolder(tree);
    EXPECT_GE(self, 0);
    ::close(self);

    // The reverse: a link swapped for a folder is walked as the folder it now is.
    ASSERT_EQ(::unlink(d.constData()), 0);
    write(QStringLiteral("tree/d/now.txt"));
    seen.clear();
    FolderWalker::walk(tree, {}, [&](const WalkedItem& item) {
        seen << item.path.mid(tree.size() + 1);
        return true;
    });
    EXPECT_TRUE(seen.contains(QStringLiteral("d/now.txt"))) << seen.join(u' ').toStdString();
    EXPECT_FALSE(seen.contains(QStringLiteral("d/e/secret.txt")));
}

} // namespace

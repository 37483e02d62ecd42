#include "find/project/project_search_gatherer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

using namespace qv;

namespace {

struct HandedBatch {
    QStringList names;
    QList<qint64> sizes;
    bool final = false;
};

// The batches a search of `root` hands over with that batch limit; each is taken as matched at once.
// `fractions`: the progress fractions reported, in order.
QList<HandedBatch> gather(const QString& root, qint64 batchLimit, QList<double>* fractions = nullptr)
{
    ProjectSearchGatherSettings settings;
    settings.mode = 1;
    settings.roots = { QUrl::fromLocalFile(root) };
    settings.batchLimit = batchLimit;
    settings.batchMilliseconds = 60'000;
    settings.openDocuments = std::make_shared<const OpenDocumentSnapshot>();
    QList<HandedBatch> batches;
    ProjectSearchGatherer::Callbacks callbacks;
    callbacks.progress = [&](const QString&, double value) {
        if (fractions)
            fractions->append(value);
    };
    callbacks.displayName = [](const QString& path) { return path; };
    callbacks.handOver = [&](std::shared_ptr<ProjectSearchBatch> batch, bool final) {
        HandedBatch handed;
        handed.final = final;
        for (const SearchFile& file : batch->files) {
            handed.names << file.path.mid(root.size() + 1);
            handed.sizes << file.size;
        }
        batches << handed;
        auto matched = std::make_shared<ProjectSearchBatchSignal>();
        matched->release();
        return matched;
    };
    QThreadPool pool;
    std::stop_source stop;
    ProjectSearchGatherer(settings, callbacks, pool, stop.get_token()).run();
    pool.waitForDone();
    return batches;
}

} // namespace

// The walk leaves a file's size to the task that reads it, so a batch is cut back once read: it still
// ends with the file that crosses the limit, whatever the readers had seen when the walk went on, and
// the files come in walk order. More files than the walk may hand on unread keep it waiting for them.
TEST(ProjectSearchGathererTest, ABatchEndsWithTheFileThatCrossesItsLimit)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QStringList expected;
    for (int i = 0; i < 700; ++i) {
        const QString name = QStringLiteral("%1/f%2.txt").arg(i < 400 ? QStringLiteral("a") : QStringLiteral("b")).arg(i, 3, 10, QLatin1Char('0'));
        QDir().mkpath(QFileInfo(root + QLatin1Char('/') + name).path());
        QFile file(root + QLatin1Char('/') + name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(2 + (i * 7919) % 50, 'x'));
        expected << name;
    }

    for (const qint64 limit : { qint64(1), qint64(500), qint64(1) << 30 }) {
        const QList<HandedBatch> batches = gather(root, limit);
        ASSERT_FALSE(batches.isEmpty());
        QStringList names;
        for (qsizetype b = 0; b < batches.size(); ++b) {
            const HandedBatch& batch = batches[b];
            names << batch.names;
            EXPECT_EQ(batch.final, b == batches.size() - 1) << limit;
            qint64 beforeLast = 0;
            for (qsizetype i = 0; i + 1 < batch.sizes.size(); ++i)
                beforeLast += batch.sizes[i];
            EXPECT_LE(beforeLast, limit) << "batch " << b << " of limit " << limit;
            if (!batch.final)
                EXPECT_GT(beforeLast + batch.sizes.value(batch.sizes.size() - 1), limit) << "batch " << b << " of limit " << limit;
        }
        EXPECT_EQ(names, expected) << limit;
        if (limit == 1)
            EXPECT_EQ(batches.size(), expected.size());
        if (limit == qint64(1) << 30)
            EXPECT_EQ(batches.size(), 1);
    }
}

// The pre-count of the progress fraction is made while the walk begins: what the walk met before it was
// ready still counts, so the fraction grows to all of a small tree and to 0.9 of a tree of 1,000 items or
// more, never going back.
TEST(ProjectSearchGathererTest, TheProgressFractionCountsWhatTheWalkMetBeforeThePreCountWasReady)
{
    for (const int files : { 40, 1500 }) {
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const QString root = QFileInfo(dir.path()).canonicalFilePath();
        for (int i = 0; i < files; ++i) {
            const QString path = QStringLiteral("%1/d%2/f%3.txt").arg(root).arg(i % 20).arg(i);
            QDir().mkpath(QFileInfo(path).path());
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        QList<double> fractions;
        gather(root, qint64(1) << 30, &fractions);
        ASSERT_FALSE(fractions.isEmpty());
        double last = -1;
        for (const double fraction : std::as_const(fractions)) {
            if (fraction < 0)
                continue;
            EXPECT_GE(fraction, last) << files;
            last = fraction;
        }
        EXPECT_DOUBLE_EQ(fractions.last(), files < 1000 ? 1.0 : 0.9) << files;
    }
}

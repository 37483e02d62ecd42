/*
 * Checks how completion hits are kept in memory, saved to a property list and dropped again. Each
 * test works on a file in its own temporary folder and learns of a save through the saved signal,
 * since registering a hit only schedules the write. Waiting is done with waitUntil, either for a
 * condition or, with one that stays false, for a fixed time. The tests cover the delay that merges
 * a burst into one save, the reading of damaged files, and the setting that switches hits off.
 */
#include "completion/hits/completion_hits.h"

#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "testsupport/wait_until.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

class CompletionHitsTest : public ::testing::Test {
protected:
    // The setting is shared by the whole process, so it is removed to let the next test start from
    // the default.
    void TearDown() override { UserDefaults::standard().removeObjectForKey(QStringLiteral("CodeCompletionHitsEnabled")); }
    QString path() const { return QDir(folder.path()).filePath(QStringLiteral("Completion/CompletionHits.plist")); }
    // Creates the parent folder first, because QFile does not make missing directories. Call it
    // before constructing the CompletionHits that should read the bytes.
    void write(const QByteArray& bytes)
    {
        QDir().mkpath(QFileInfo(path()).absolutePath());
        QFile file(path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QTemporaryDir folder;
};

TEST_F(CompletionHitsTest, ABurstOfHitsIsWrittenOnceAboutThreeSecondsAfterTheLast)
{
    CompletionHits hits(path());
    int saves = 0;
    QObject::connect(&hits, &CompletionHits::saved, [&] { ++saves; });
    QElapsedTimer clock;
    for (const char* key : { "print", "list append", "len" }) {
        hits.registerHit(QStringLiteral("source.python"), QString::fromLatin1(key));
        // Restarted at each hit, so after the loop it measures from the last one. Were the delay
        // counted from the first hit, the save would come at about 2.4 seconds on this clock and
        // fail the 2900 ms check.
        clock.start();
        waitUntil([] { return false; }, 300);
    }
    ASSERT_TRUE(waitUntil([&] { return saves > 0; }, 60000));
    // Three seconds after the last hit (the first came 0.6 s before it), not before.
    EXPECT_GE(clock.elapsed(), 2900);
    // Separate saves for each hit would follow one another by about 300 ms, so a second one would
    // fall within this wait and be counted.
    waitUntil([] { return false; }, 500);
    EXPECT_EQ(saves, 1);

    // Another program reads the file as an ordinary property list.
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    // Skips only the outside reader; the timing checks above have already run.
    if (python.isEmpty())
        GTEST_SKIP() << "python3 is not installed";
    QProcess reader;
    reader.start(python, { QStringLiteral("-c"),
                             QStringLiteral("import plistlib, sys\n"
                                            "d = plistlib.load(open(sys.argv[1], 'rb'))\n"
                                            "print(sorted(d['source.python']), type(d['source.python']['len']).__name__)"),
                             path() });
    ASSERT_TRUE(reader.waitForFinished(60000));
    // The type name shows that a hit is stored as a real date, not as text or a number.
    EXPECT_EQ(reader.readAllStandardOutput().trimmed(), QByteArray("['len', 'list append', 'print'] datetime"));
}

TEST_F(CompletionHitsTest, MalformedEntriesAreDroppedOneByOneAndOtherRootsIgnored)
{
    write(R"(<?xml version="1.0" encoding="UTF-8"?>
<plist version="1.0"><dict>
  <key>source.python</key><dict>
    <key>print</key><date>2026-01-02T03:04:05Z</date>
    <key>len</key><integer>12</integer>
  </dict>
  <key>source.lua</key><string>not a dictionary</string>
</dict></plist>)");
    {
        // The inner scope ends this object before the file is replaced. One bad value, the integer
        // for len, costs only that entry: print from the same scope is still read.
        CompletionHits hits(path());
        EXPECT_EQ(hits.hit(QStringLiteral("source.python"), QStringLiteral("print")),
            QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC));
        EXPECT_FALSE(hits.hit(QStringLiteral("source.python"), QStringLiteral("len")).isValid());
        EXPECT_TRUE(hits.hitsInScope(QStringLiteral("source.lua")).isEmpty());
    }

    // A well-formed property list whose root is an array: it loads as no hits and does not prevent
    // later saves.
    write(R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><array><string>x</string></array></plist>)");
    // The second argument shortens the save delay to 10 ms, so the test need not wait three
    // seconds.
    CompletionHits hits(path(), std::chrono::milliseconds(10));
    EXPECT_TRUE(hits.hitsInScope(QStringLiteral("source.python")).isEmpty());
    bool saved = false;
    QObject::connect(&hits, &CompletionHits::saved, [&] { saved = true; });
    hits.registerHit(QStringLiteral("source.c"), QStringLiteral("printf"));
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    const Result<QVariant> root = PropertyList::readFile(path());
    ASSERT_TRUE(root);
    EXPECT_EQ(root->typeId(), QMetaType::QVariantMap) << "the next save replaces the array by a dictionary";
}

TEST_F(CompletionHitsTest, SwitchingHitsOffForgetsThemAndDeletesTheFile)
{
    CompletionHits hits(path(), std::chrono::milliseconds(10));
    bool saved = false;
    QObject::connect(&hits, &CompletionHits::saved, [&] { saved = true; });
    hits.registerHit(QStringLiteral("source.c"), QStringLiteral("printf"));
    ASSERT_TRUE(waitUntil([&] { return saved; }));
    ASSERT_TRUE(QFile::exists(path()));

    UserDefaults::standard().setBool(false, QStringLiteral("CodeCompletionHitsEnabled"));
    // The object is not told directly but picks the change up from the user defaults, so the test
    // waits for it. By the time it reports being off, the file must already be gone.
    ASSERT_TRUE(waitUntil([&] { return !hits.isEnabled(); }));
    EXPECT_FALSE(QFile::exists(path()));
    EXPECT_FALSE(hits.hit(QStringLiteral("source.c"), QStringLiteral("printf")).isValid());
    hits.registerHit(QStringLiteral("source.c"), QStringLiteral("puts"));
    EXPECT_FALSE(hits.hit(QStringLiteral("source.c"), QStringLiteral("puts")).isValid()) << "nothing is recorded while off";

    UserDefaults::standard().setBool(true, QStringLiteral("CodeCompletionHitsEnabled"));
    ASSERT_TRUE(waitUntil([&] { return hits.isEnabled(); }));
    EXPECT_FALSE(hits.hit(QStringLiteral("source.c"), QStringLiteral("printf")).isValid()) << "on again starts empty";
}

} // namespace
} // namespace qv

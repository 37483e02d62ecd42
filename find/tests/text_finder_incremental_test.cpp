/*
 * Tests the matching that a finder does on a background thread and the label that reports its
 * outcome. A test sets a search text and starts a job, then runs the event loop until the finder
 * no longer reports one, and reads matches, shown ranges and label. The client's validation
 * callback runs on the matching thread, so the thread names it gathers are guarded by a mutex.
 * Other tests cover the locale of the count, invalid patterns, and results that arrive too late.
 */
#include "controls/alert.h"
#include "find/finder/text_finder.h"
#include "find/finder/text_finder_client.h"

#include <QApplication>
#include <QLocale>
#include <QMessageBox>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <pthread.h>

#include <mutex>

using namespace qv;

namespace {

// A client whose text is searched in the background; it notes the threads that validate matches.
class BackgroundClient : public TextFinderClient {
public:
    std::optional<QString> string() const override { return text; }
    std::optional<QObject*> contentViewAtIndex(Index, Range* range) const override
    {
        // The range is optional for the caller; when asked for, it is the whole text, so one view
        // stands for all of it.
        if (range)
            *range = Range(0, text.size());
        return view;
    }
    std::optional<bool> validateTextFinderMatch(Range, const QString&, const RangeArray&, const QString&,
        const RangeArray&, TextFinderMatchingType, bool, bool&) const override
    {
        // Zeroed, so that the name reads as an empty string if the call fails. Linux needs room
        // for at least 16 bytes here.
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof name);
        // The matching thread inserts while the test's own thread may read the set.
        const std::lock_guard lock(mutex);
        threadNames.insert(QString::fromLatin1(name));
        return true;
    }
    std::optional<QString> infoLabelToDisplay(const TextFinder&, const QString& proposed) override
    {
        // An empty string and no value differ: the empty string replaces the proposed label and so
        // hides it, while no value leaves the proposed one in place.
        if (hideLabel)
            return QString();
        return std::nullopt;
    }

    QString text;
    QObject* view = nullptr;
    bool hideLabel = false;
    // Mutable, like the set below, because the validation callback is const and still has to
    // record its thread.
    mutable std::mutex mutex;
    mutable QSet<QString> threadNames;
};

struct Fixture {
    explicit Fixture(const QString& text)
    {
        client.text = text;
        finder.setClient(&client);
        finder.setIncrementalSearchingEnabled(true);
        finder.setIgnoreCase(false);
        // Notes the shown ranges at every change, so that a test can also judge the states in
        // between and not just the last one.
        QObject::connect(&finder, &TextFinder::incrementalMatchRangesChanged,
            [this] { applied.append(finder.incrementalMatchRanges()); });
    }
    void gather(const QString& search)
    {
        finder.setSearchString(search);
        finder.updateMatchesInBackground();
    }
    // Waits by running the event loop, so that the finder can take in a finished result meanwhile.
    // Gives false if a job is still running after ten seconds.
    bool waitForMatches() { return QTest::qWaitFor([this] { return !finder.isMatchingInBackground(); }, 10000); }
    BackgroundClient client;
    TextFinder finder;
    QList<RangeArray> applied;
};

TEST(TextFinderIncremental, OnlyTheLastJobOfQuickChangesIsApplied)
{
    // "a" everywhere, "ab" often, "abc" on every tenth line.
    QString text;
    // Each search text has its own count: "a" occurs 5 times on a tenth line and 4 times on the
    // others, 82,000 in all; "ab" occurs 22,000 times and "abc" 2,000 times. A result can
    // therefore be told by its size.
    for (int line = 0; line < 20000; ++line)
        text += line % 10 == 0 ? QStringLiteral("abc abd aaa\n") : QStringLiteral("abd aaa xyz\n");
    Fixture f(text);
    // Does not wait between the search texts, so that a new job can start while an earlier one is
    // still under way.
    for (const char* search : { "a", "ab", "abc" })
        f.gather(QString::fromLatin1(search));
    ASSERT_TRUE(f.waitForMatches());
    // Runs the event loop a little longer, so that a late result of an earlier job would have time
    // to show up.
    QTest::qWait(50);
    EXPECT_TRUE(f.finder.hasCompleteMatches());
    EXPECT_EQ(f.finder.matches().count(), 2000);
    EXPECT_EQ(f.finder.incrementalMatchRanges(), f.finder.matches()) << "the matches are shown";
    // Empty ranges are allowed, since the finder may clear what it shows between two jobs.
    for (const RangeArray& shown : std::as_const(f.applied))
        EXPECT_TRUE(shown.isEmpty() || shown.count() == 2000) << "an earlier job's result was applied";
    EXPECT_EQ(f.finder.label(), QStringLiteral("%1 matches").arg(QLocale().toString(2000)));
    {
        // Locked in a block of its own, so that the mutex is free again before the searches below.
        const std::lock_guard lock(f.client.mutex);
        EXPECT_TRUE(f.client.threadNames.contains(QStringLiteral("TextFinder"))) << "the matching thread's name";
    }

    // An empty search text starts nothing and clears the label.
    f.gather(QString());
    EXPECT_FALSE(f.finder.isMatchingInBackground());
    EXPECT_TRUE(f.finder.label().isNull());
    EXPECT_TRUE(f.finder.incrementalMatchRanges().isEmpty());

    // Without incremental searching, nothing either.
    f.finder.setIncrementalSearchingEnabled(false);
    f.gather(QStringLiteral("abc"));
    EXPECT_FALSE(f.finder.isMatchingInBackground());
}

TEST(TextFinderIncremental, TheLabelCountsInTheUsersLocale)
{
    // A default-constructed locale is a copy of the current default, kept here to be put back
    // after the cases.
    const QLocale saved;
    const struct {
        QLocale locale;
        int count;
        const char* expected;
    } cases[] = {
        { QLocale(QLocale::English, QLocale::UnitedStates), 1234, "1,234 matches" },
        { QLocale(QLocale::German, QLocale::Germany), 1234, "1.234 matches" },
        { QLocale(QLocale::English, QLocale::UnitedStates), 1, "1 match" },
        { QLocale(QLocale::English, QLocale::UnitedStates), 0, "No matches" },
    };
    for (const auto& c : cases) {
        // Set before the fixture is made, so that the label is formed under this locale.
        QLocale::setDefault(c.locale);
        // One "x" for each match wanted. With a count of 0 just "y" is left, which still gives the
        // job a text to search.
        Fixture f(QStringLiteral("x ").repeated(c.count) + QStringLiteral("y"));
        f.gather(QStringLiteral("x"));
        ASSERT_TRUE(f.waitForMatches());
        EXPECT_EQ(f.finder.label(), QString::fromUtf8(c.expected));
    }
    // The default locale belongs to the whole process, so later tests would otherwise count in the
    // last case's locale.
    QLocale::setDefault(saved);

    // A look-up over the whole text that finds nothing is a complete list too, and says so.
    Fixture none(QStringLiteral("abc"));
    // With incremental searching off, the list can come only from the direct look-up below.
    none.finder.setIncrementalSearchingEnabled(false);
    none.finder.setSearchString(QStringLiteral("x"));
    EXPECT_FALSE(none.finder.matchRelativeToIndex(0, false, false, false, false).isValid());
    EXPECT_EQ(none.finder.label(), QStringLiteral("No matches"));

    // A client that answers no label hides it.
    Fixture hidden(QStringLiteral("x"));
    hidden.client.hideLabel = true;
    hidden.gather(QStringLiteral("x"));
    ASSERT_TRUE(hidden.waitForMatches());
    EXPECT_TRUE(hidden.finder.hasCompleteMatches());
    EXPECT_TRUE(hidden.finder.label().isEmpty());
}

TEST(TextFinderIncremental, AnInvalidPatternIsReportedInTheLabelOrOnceByAnAlert)
{
    // The client hands this window out as its content view, and the alerts are looked for among
    // its children.
    QWidget window;
    window.show();
    Fixture f(QStringLiteral("(a)"));
    f.client.view = &window;
    f.finder.setMatchingType(TextFinderMatchingType::RegularExpression);
    f.gather(QStringLiteral("("));
    ASSERT_TRUE(f.waitForMatches());
    EXPECT_TRUE(f.finder.label().startsWith(QStringLiteral("Regex Invalid\u2026\nError: "))) << f.finder.label().toStdString();
    // Longer than the fixed beginning, so a description of the error follows it. Its wording is
    // left open.
    EXPECT_GT(f.finder.label().size(), QStringLiteral("Regex Invalid\u2026\nError: ").size());
    EXPECT_TRUE(window.findChildren<QMessageBox*>().isEmpty()) << "no alert while searching automatically";

    // From here on the error is shown by an alert, and the label begins differently.
    f.finder.setSearchesAutomatically(false);
    // Counts the alerts on screen and takes them down, so that each call tells of those since the
    // call before. Closed boxes are deleted from the event loop, which is why it runs briefly
    // before the count is returned.
    const auto alerts = [&] {
        int shown = 0;
        for (QMessageBox* box : window.findChildren<QMessageBox*>()) {
            if (box->isVisible())
                ++shown;
            box->done(0);
            box->deleteLater();
        }
        QTest::qWait(10);
        return shown;
    };
    f.finder.updateLabel();
    EXPECT_TRUE(f.finder.label().startsWith(QStringLiteral("! \nError: ")));
    EXPECT_EQ(alerts(), 1);
    f.finder.updateLabel();
    EXPECT_EQ(alerts(), 0) << "once per search text";
    // Also invalid, with a bracket left open, but a different text from the one already reported.
    f.gather(QStringLiteral("[a"));
    ASSERT_TRUE(f.waitForMatches());
    EXPECT_EQ(alerts(), 1) << "again for a new search text";
}

TEST(TextFinderIncremental, AResultArrivingAfterItsJobWasClearedIsDropped)
{
    // 600,000 characters with 200,000 matches, to make it likely that the job is still at work
    // when it is cleared.
    Fixture f(QStringLiteral("ab ").repeated(200000));
    f.gather(QStringLiteral("ab"));
    f.finder.clearMatches();
    EXPECT_FALSE(f.finder.isMatchingInBackground());
    // Lets the event loop run, so that a result already on its way has the chance to be delivered
    // and must be ignored.
    QTest::qWait(300);
    EXPECT_FALSE(f.finder.hasCompleteMatches());
    EXPECT_TRUE(f.finder.incrementalMatchRanges().isEmpty());
    EXPECT_TRUE(f.finder.label().isNull());
}

} // namespace

/*
 * Checks how crash reports are written, limited and cleaned of private paths. The tests save
 * reports through the static functions of CrashReport and then read the files back from the report
 * directory. Because the reporter keeps state between calls, the fixture clears both that state
 * and the directory before each test and replaces the clock with one that moves only when a test
 * moves it. The last two tests throw real exceptions to see that the stack in the report is the
 * one of the throw.
 */
#include "foundation/crash_report.h"
#include "foundation/range_array.h"
#include "foundation/utf8_string.h"
#include "platform/notification_center.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Gives each test an empty report directory, a reset reporter and a clock under its control. Time
// stands still unless a test changes m_now, so rate limits and file names come out the same on
// each run.
class CrashReportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QDir(CrashReport::savedCrashReportDirectory()).removeRecursively();
        CrashReport::resetForTesting();
        // The clock reads m_now through this, so it must not outlive the fixture; TearDown
        // replaces it with an empty function for that reason.
        CrashReport::setClockForTesting([this] { return m_now; });
    }
    void TearDown() override { CrashReport::setClockForTesting({}); }

    QStringList reports() const
    {
        return QDir(CrashReport::savedCrashReportDirectory()).entryList(QDir::Files, QDir::Name);
    }
    // Returns the text of the one report that should exist. The checks are EXPECT because ASSERT
    // cannot be used in a function that returns a value, and value(0) tolerates an empty list.
    QString readOnlyReport() const
    {
        const QStringList names = reports();
        EXPECT_EQ(names.size(), 1);
        QFile f(QDir(CrashReport::savedCrashReportDirectory()).filePath(names.value(0)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        return QString::fromUtf8(f.readAll());
    }

    QDateTime m_now = QDateTime(QDate(2026, 12, 14), QTime(10, 0, 0));
};

TEST_F(CrashReportTest, TheSameExceptionAtTheSamePlaceIsReportedOnce)
{
    int saved = 0;
    // Counts the notifications: the refused second save must not send one.
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        CrashReport::WasSavedNotification, nullptr, [&](const Notification&) { ++saved; });
    const TracedException e(QStringLiteral("RangeException"), QStringLiteral("Range {5, 1} out of bounds, length 3"));
    EXPECT_TRUE(CrashReport::saveCrashReportWithException(e, QStringLiteral("Editor::insertText")));
    // Two seconds later the exception and the place are still the same, so the call returns false
    // and adds no file.
    m_now = m_now.addSecs(2);
    EXPECT_FALSE(CrashReport::saveCrashReportWithException(e, QStringLiteral("Editor::insertText")));
    EXPECT_EQ(reports().size(), 1);
    EXPECT_EQ(saved, 1);
    const QString text = readOnlyReport();
    EXPECT_TRUE(text.contains(QStringLiteral("Application Specific Information:\nRangeException: Range {5, 1} out of "
                                             "bounds, length 3\nCaught in: Editor::insertText\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("\nThread 0 Crashed:\n")));
    EXPECT_TRUE(text.contains(QStringLiteral("Binary Images:\n")));
}

TEST_F(CrashReportTest, AtMostFiveReportsAMinute)
{
    for (int i = 0; i < 6; ++i) {
        // Each failure has its own text, so none is refused as a repeat. The six calls fall within
        // six seconds, and the sixth must leave no file.
        m_now = m_now.addSecs(1);
        CrashReport::saveCrashReportWithCallStackSymbols({}, QStringLiteral("failure %1").arg(i));
    }
    EXPECT_EQ(reports().size(), 5);
    // Moves 61 seconds past the last attempt, so all five saved reports are more than a minute old
    // and a new one is allowed.
    m_now = m_now.addSecs(61);
    EXPECT_TRUE(CrashReport::saveCrashReportWithCallStackSymbols({}, QStringLiteral("later")));
    EXPECT_EQ(reports().size(), 6);
}

TEST_F(CrashReportTest, KeepsTheNewestTwentyAndNamesCollisionsApart)
{
    const QDir dir(CrashReport::savedCrashReportDirectory());
    QDir().mkpath(dir.path());
    for (int i = 0; i < 25; ++i) {
        // The number is padded to two digits, so 4 becomes 000004 and the names sort in the order
        // of their times.
        QFile f(dir.filePath(QStringLiteral("app_2026-01-01-0000%1.crash").arg(i, 2, 10, QLatin1Char('0'))));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    EXPECT_TRUE(CrashReport::saveCrashReportWithCallStackSymbols({}, QStringLiteral("a")));
    QStringList names = reports();
    // Of the 25 old files the five with the lowest numbers, 0 to 4, are gone; the twenty others
    // and the new report make 21.
    EXPECT_EQ(names.size(), 21);
    EXPECT_FALSE(names.contains(QStringLiteral("app_2026-01-01-000004.crash")));
    EXPECT_TRUE(names.contains(QStringLiteral("app_2026-01-01-000005.crash")));

    EXPECT_TRUE(CrashReport::saveCrashReportWithCallStackSymbols({}, QStringLiteral("b"))); // same second
    names = reports().filter(QStringLiteral("2026-12-14-100000"));
    // The clock has not moved, so both reports carry the same time in their names; one of them
    // gets an extra number instead of overwriting the other.
    ASSERT_EQ(names.size(), 2);
    EXPECT_TRUE(names.filter(QRegularExpression(QStringLiteral("-100000-\\d+\\.crash$"))).size() == 1);
}

TEST_F(CrashReportTest, TextIsKeptLiterallyAndTheHomeFolderIsMasked)
{
    const QString home = QDir::homePath();
    // The percent signs are joined in with + and must come back unchanged, which would fail if the
    // text were used as a format somewhere on the way.
    CrashReport::saveCrashReportWithCallStackSymbols(
        {}, QStringLiteral("100% broken in %@ at ") + home + QStringLiteral("/x.c"));
    const QString text = readOnlyReport();
    EXPECT_TRUE(text.contains(QStringLiteral("100% broken in %@ at /home/USER/x.c")));
    // With a home folder of just "/" the check would fail on each line that holds a path, so it is
    // left out then.
    if (home.size() > 1) {
        for (const QString& line : text.split(QLatin1Char('\n')))
            EXPECT_FALSE(line.contains(home)) << qPrintable(line);
    }
    EXPECT_TRUE(text.startsWith(QStringLiteral("Process:               ")));
}

TEST_F(CrashReportTest, StackLinesNameTheProgramAndLongStacksAreCut)
{
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const QString name = QFileInfo(self).fileName();
    QStringList stack;
    // This frame has the program's own name where a function name belongs, as happens when no
    // symbol is found.
    stack << QStringLiteral("0   %1 0x00000000004011aa %1 + 42").arg(name);
    // Adds 599 lines to the first one, so 600 go in and 500 must come out.
    for (int i = 1; i < 600; ++i)
        stack << QStringLiteral("%1   libc.so.6 0x00007f0000000000 abort + 1").arg(i);
    const QString text = CrashReport::crashReportWithInfo(QStringLiteral("info"), stack);
    // Takes what follows the heading, up to the first blank line, which is the crashed thread's
    // stack alone.
    const QString crashed
        = text.section(QStringLiteral("Thread 0 Crashed:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    const QStringList lines = crashed.split(QLatin1Char('\n'));
    EXPECT_EQ(lines.size(), 500);
    EXPECT_TRUE(
        lines.first().startsWith(QStringLiteral("0   Quorvel")) || lines.first().contains(QStringLiteral("0x")));
    // The repeated program name must be replaced by a hexadecimal address, with the offset 42 kept
    // after it.
    EXPECT_FALSE(lines.first().contains(QStringLiteral(" %1 + 42").arg(name))) << qPrintable(lines.first());
    EXPECT_TRUE(lines.first().contains(QRegularExpression(QStringLiteral("0x[0-9a-f]+ \\+ 42$"))))
        << qPrintable(lines.first());
}

TEST_F(CrashReportTest, ProjectExceptionsNameTheFunctionThatThrew)
{
    try {
        (void)UTF8String(QStringLiteral("abc")).characterAt(5);
        FAIL() << "no exception";
    } catch (const std::exception& e) {
        // The stack is already unwound here, so characterAt can appear in the report only if the
        // frames were recorded at the throw.
        ASSERT_TRUE(CrashReport::saveCrashReportWithException(e, QStringLiteral("catcher")));
    }
    const QString text = readOnlyReport();
    EXPECT_TRUE(text.contains(QStringLiteral("RangeException: Range {5, 1} out of bounds, length 3")));
    const QString stack = text.section(QStringLiteral("Thread 0 Crashed:\n"), 1).section(QStringLiteral("\n\n"), 0, 0);
    EXPECT_TRUE(stack.contains(QStringLiteral("UTF8String::characterAt"))) << qPrintable(stack);
}

TEST_F(CrashReportTest, StandardExceptionsOfTheLibrariesNameTheFunctionThatThrew)
{
    try {
        (void)RangeArray(QList<Range> { Range(4, 2) }).shiftRangesStartingAtIndex(1, -3);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        // A standard exception carries no stack of its own, yet the report must still show where
        // it was thrown. Shifting from index 1 by -3 would give -2, which is what makes the call
        // throw.
        ASSERT_TRUE(CrashReport::saveCrashReportWithException(e, QStringLiteral("catcher")));
    }
    const QString text = readOnlyReport();
    EXPECT_TRUE(
        text.contains(QStringLiteral("std::out_of_range: Tried to shift by negative delta greater than index.")))
        << qPrintable(text);
    const QStringList frames = text.section(QStringLiteral("Thread 0 Crashed:\n"), 1)
                                   .section(QStringLiteral("\n\n"), 0, 0)
                                   .split(QLatin1Char('\n'));
    // The throwing function must be among the first four frames, so the report does not open with
    // a long run of the reporter's own calls.
    EXPECT_TRUE(frames.mid(0, 4).join(u'\n').contains(QStringLiteral("RangeArray::shiftRangesStartingAtIndex")))
        << qPrintable(frames.join(u'\n'));
}

} // namespace
} // namespace qv

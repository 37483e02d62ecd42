/*
 * Checks selector monitors, which call back when the scopes matching a selector may have changed.
 * An edit or invalidation widens a monitor's pending range, a parse fills the holes, and the
 * firing then arrives through the event loop. Tests therefore follow a fixed order: install,
 * settle, clear the first firing, edit, parse, settle again. Skipping a settle leaves a firing
 * pending, which some tests do on purpose.
 */
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/tests/scoped_text_storage_test_support.h"

#include <gtest/gtest.h>

using namespace qv;
using namespace qv::test;

namespace {

const QString Key = QStringLiteral("syntax");

struct Firing {
    QString result;
    Range range;
    // Set only when the monitor was installed with option 1.
    std::optional<RangeArray> changed;
};

struct MonitoredStorage {
    InstalledParser<CLikeParser> parser;
    ScopedTextStorage storage;
    std::vector<Firing> firings;
    ScopedTextStorage::ScopeSelectorMonitorPtr monitor;

    explicit MonitoredStorage(const QString& text)
    {
        storage.replaceCharactersInRange({ 0, 0 }, text);
        storage.addScopesForKey(Key, QStringLiteral("source.c"), {}, ScopesOption::LineHoles, {});
        storage.resolveHolesForKey(Key, { 0, storage.length() });
    }
    // The callback captures this, so the fixture must stay where it is while the monitor can still
    // fire. The monitor is stored as well, because settle() reads its pending range.
    ScopedTextStorage::ScopeSelectorMonitorPtr install(const QString& selector, quint64 options)
    {
        monitor = storage.installScopeSelectorMonitor(ScopeSelector::compile(selector, Key), options,
            [this](ScopeSelectorMonitor&, const ScopeSelectorResult& result, Range range,
                const std::optional<RangeArray>& changed) {
                firings.push_back({ result.toDebugString(), range, changed });
            });
        return monitor;
    }
    // Waits until the monitor has nothing pending (its firing completed).
    bool settle() const
    {
        // Firings are delivered while events are processed, so nothing is recorded until this
        // runs. An invalid pending range means that the monitor is idle.
        return processEventsUntil([this] { return !monitor->changedRange().isValid(); });
    }
    void parseAll() { storage.resolveHolesForKey(Key, { 0, storage.length() }); }
};

} // namespace

TEST(ScopedTextStorageMonitors, InstallingOnAParsedStorageFiresOverTheWholeText)
{
    MonitoredStorage s(QStringLiteral("int a = \"s\";\nreturn 1;\n"));
    s.install(QStringLiteral("string.quoted"), 1 | 4);
    ASSERT_TRUE(s.settle());
    ASSERT_EQ(s.firings.size(), 1u);
    EXPECT_EQ(s.firings[0].range, Range(0, s.storage.length()));
    ASSERT_TRUE(s.firings[0].changed);
    // An enclosing range and a length sum that both equal the text's 23 characters show that the
    // first firing reports everything as changed, there being no earlier result to compare with.
    EXPECT_EQ(s.firings[0].changed->enclosingRange(), Range(0, s.storage.length()));
    EXPECT_EQ(s.firings[0].changed->lengthSum(), s.storage.length());
}

TEST(ScopedTextStorageMonitors, AMonitorInstalledOverAHoleWaitsForTheParse)
{
    MonitoredStorage s(QStringLiteral("int a = \"s\";\nreturn 1;\n"));
    s.storage.invalidateScopesForKey(Key, { 14, 3 });
    s.install(QStringLiteral("string.quoted"), 0);
    // The hole starts at 14, but the pending range starts at its line's start, 13. Its length is 0
    // and the delta of 10 makes up the rest, so the firing after the parse covers 13..23.
    EXPECT_EQ(s.monitor->changedRange(), Range(13, 0));
    EXPECT_EQ(s.monitor->delta(), s.storage.length() - 13);
    s.parseAll();
    ASSERT_TRUE(s.settle());
    ASSERT_EQ(s.firings.size(), 1u);
    EXPECT_EQ(s.firings[0].range, Range(13, s.storage.length() - 13));
    EXPECT_FALSE(s.firings[0].changed) << "without option 1 there are no changed ranges";
}

TEST(ScopedTextStorageMonitors, TypingInsideAWordMakesNoCallWithOptions15)
{
    MonitoredStorage s(QStringLiteral("int foo = \"s\";\nreturn foo;\n"));
    s.install(QStringLiteral("string.quoted"), 15);
    ASSERT_TRUE(s.settle());
    s.firings.clear();
    // Position 5 is inside "foo". The string after it moves by one character but is otherwise the
    // same, and with these options a mere move is not reported.
    s.storage.replaceCharactersInRange({ 5, 0 }, QStringLiteral("x"));
    s.parseAll();
    ASSERT_TRUE(s.settle());
    EXPECT_TRUE(s.firings.empty());
}

TEST(ScopedTextStorageMonitors, AQuoteReportsTheRestOfTheLine)
{
    for (const quint64 options : { quint64(1 | 4), quint64(1 | 4 | 8) }) {
        SCOPED_TRACE(options);
        MonitoredStorage s(QStringLiteral("a b c d"));
        s.install(QStringLiteral("string.quoted"), options);
        ASSERT_TRUE(s.settle());
        s.firings.clear();
        s.storage.replaceCharactersInRange({ 2, 0 }, QStringLiteral("\""));
        s.parseAll();
        ASSERT_TRUE(s.settle());
        ASSERT_EQ(s.firings.size(), 1u);
        ASSERT_TRUE(s.firings[0].changed);
        // The text becomes a "b c d, 8 characters long, and the open string runs from 2 to the
        // end: {2, 6}. With option 8 the typed quote itself is left out, which gives {3, 5}.
        EXPECT_EQ(s.firings[0].changed->ranges(), QList<Range>({ options & 8 ? Range(3, 5) : Range(2, 6) }));
    }
}

TEST(ScopedTextStorageMonitors, TwoEditsBeforeTheParseGiveOneFiringCoveringBoth)
{
    MonitoredStorage s(QStringLiteral("int a;\nint b;\nint c;\nint d;\n"));
    s.install(QStringLiteral("keyword.control"), 0);
    ASSERT_TRUE(s.settle());
    s.firings.clear();
    s.storage.replaceCharactersInRange({ 4, 1 }, QStringLiteral("aa"));
    // The position counts in the text after the first edit, which made it one longer: 22 is the
    // start of the fourth line, formerly 21. The firing must reach at least 23, the end of this
    // replacement.
    s.storage.replaceCharactersInRange({ 22, 1 }, QStringLiteral("d"));
    s.parseAll();
    ASSERT_TRUE(s.settle());
    ASSERT_EQ(s.firings.size(), 1u);
    EXPECT_LE(s.firings[0].range.location, 4);
    EXPECT_GE(s.firings[0].range.end(), 23);
}

TEST(ScopedTextStorageMonitors, AKeylessMonitorIsWidenedByTextEditsOnly)
{
    MonitoredStorage s(QStringLiteral("int a;\nint b;\n"));
    // Installed directly, since install() compiles the selector with Key. No callback is passed,
    // so the test reads only the pending range.
    s.monitor = s.storage.installScopeSelectorMonitor(
        ScopeSelector::compile(QStringLiteral("keyword.control"), QString()), 0, {});
    ASSERT_TRUE(s.settle());
    s.storage.invalidateScopesForKey(Key, { 7, 3 });
    EXPECT_FALSE(s.monitor->changedRange().isValid());
    // An edit at the same place as the invalidation widens the range at once, before any parse or
    // event.
    s.storage.replaceCharactersInRange({ 7, 0 }, QStringLiteral(" "));
    EXPECT_TRUE(s.monitor->changedRange().isValid());
}

TEST(ScopedTextStorageMonitors, ACancelledFiringDoesNotShiftThePreviousValuesTwice)
{
    MonitoredStorage s(QStringLiteral("ab \"s\" cd \"t\" ef\n"));
    s.install(QStringLiteral("string.quoted"), 1 | 4 | 8);
    ASSERT_TRUE(s.settle());
    s.firings.clear();
    // The first firing is cancelled by the second edit before it can start.
    s.storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("xx"));
    s.parseAll();
    // No events are processed between the two edits, so the first firing is still waiting. The
    // earlier result must move by 2 and then by 1, taking the first string from 3 to 6. Applying
    // the 2 again would make the strings look changed and cause a firing.
    s.storage.replaceCharactersInRange({ 1, 0 }, QStringLiteral("y"));
    s.parseAll();
    ASSERT_TRUE(s.settle());
    // Nothing but typed text changed: the strings moved with the text.
    EXPECT_TRUE(s.firings.empty());
    // A quote at the start changes which text is quoted, so this one must fire. It shows that the
    // silence above did not come from a monitor that had stopped working.
    s.storage.replaceCharactersInRange({ 0, 0 }, QStringLiteral("\""));
    s.parseAll();
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(s.firings.size(), 1u);
}

TEST(ScopedTextStorageMonitors, ARemovedMonitorStillCompletesItsRunningFiring)
{
    MonitoredStorage s(QStringLiteral("int a = \"s\";\n"));
    s.install(QStringLiteral("string.quoted"), 0);
    // The text is already parsed, so the firing is under way from the installation. Removal takes
    // the monitor off the storage's list but does not stop that firing, and the fixture's own
    // pointer lets settle() wait for it.
    s.storage.removeScopeSelectorMonitor(s.monitor);
    EXPECT_TRUE(s.storage.monitors().isEmpty());
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(s.firings.size(), 1u);
}

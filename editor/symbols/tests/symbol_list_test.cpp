/*
 * Runs SymbolList against a real text storage and the line parser of the made-up language, then
 * checks the helpers for ranges, levels, menu items and transformations on their own. In the
 * fixture an edit of the storage reaches the list through the delegate as an invalidation; a build
 * then scans what is pending, and the test turns the event loop until the completion sets a flag.
 * Two seeded tests compare a list that is kept up to date over many edits with a new list that
 * scans the whole text.
 */
#include "editor/symbols/symbol_pop_up_list.h"
#include "editor/symbols/symbol_levels.h"
#include "editor/symbols/symbol_list.h"
#include "editor/symbols/tests/mini_language_parser.h"
#include "platform/user_defaults.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/tests/scoped_text_storage_test_support.h"
#include "testsupport/qt_printers.h"
#include "testsupport/wait_until.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

namespace qv {
namespace {

// Scopes are added, resolved and reported under this one key. The delegate drops reports for other
// keys, so a different key in one of these places would leave the list without invalidations.
const QString Key = QStringLiteral("syntax");

// Prints the matched range of each record, not its extent: "Shape @0+13 L0" stands for a class
// whose extent runs on to 86. One string per list lets a failed comparison show all records at
// once.
QString describe(const QList<SymbolRecord>& records)
{
    QStringList lines;
    for (const SymbolRecord& r : records)
        lines.append(QStringLiteral("%1 @%2+%3 L%4")
                         .arg(r.title)
                         .arg(r.scopeRange.location)
                         .arg(r.scopeRange.length)
                         .arg(r.level));
    return lines.join(QStringLiteral("; "));
}

// Hands the "syntax" invalidations the storage reports to the list, as the document editor does.
class ForwardingDelegate : public test::RecordingDelegate {
public:
    explicit ForwardingDelegate(SymbolList& list)
        : m_list(list)
    {
    }
    void scopedTextStorageDidInvalidateScopesForKeys(
        ScopedTextStorage&, const QStringList& keys, Range range, Index change) override
    {
        if (keys.contains(Key))
            m_list.invalidateAffectedRange(range, change);
    }

private:
    SymbolList& m_list;
};

// Each test gets its own storage and list, but the parser and the user defaults are shared by the
// process, so they are set and cleared around each test.
class SymbolListTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The parser has to be in place before load() adds scopes, because the storage is not
        // given one directly.
        ScopesParser::setShared(parser);
        storage.setDelegate(&delegate);
    }
    void TearDown() override
    {
        storage.setDelegate(nullptr);
        // Removed here and not at the end of the test that sets it, because a failed ASSERT leaves
        // the test body early while TearDown still runs.
        UserDefaults::standard().removeObjectForKey(QStringLiteral("SymbolListIncludesEditorAnnotations"));
        ScopesParser::setShared(nullptr);
    }

    // Makes the whole text pending and starts no build, so the list has no symbols until build()
    // has run. The change passed is 0 because the range already counts in the new text.
    void load(const QString& text)
    {
        storage.replaceCharactersInRange({ 0, storage.length() }, text);
        storage.addScopesForKey(Key, QStringLiteral("source.mini"), {}, ScopesOption::LineHoles, {});
        list.invalidateAffectedRange({ 0, storage.length() }, 0);
    }
    void edit(Range range, const QString& replacement) { storage.replaceCharactersInRange(range, replacement); }
    // The completion writes through the pointer at some later turn of the event loop, so the flag
    // has to live as long as the build can still finish.
    void startBuild(bool* done, const QList<SymbolListAnnotation>& annotations = {})
    {
        // A parse that resolves holes invalidates what it re-parsed, which cancels running scans.
        storage.resolveHolesForKey(Key, { 0, storage.length() });
        list.buildSymbols(storage, { test::miniLanguageSupport() }, annotations, [done] { *done = true; });
    }
    // Builds and waits for the result to be installed.
    bool build(const QList<SymbolListAnnotation>& annotations = {})
    {
        // False comes back when the completion did not run in time. That is also the outcome when
        // nothing is pending, so callers edit or invalidate before they build.
        bool done = false;
        startBuild(&done, annotations);
        return waitUntil([&] { return done; });
    }
    QString symbols() const { return list.symbols() ? describe(*list.symbols()) : QStringLiteral("nil"); }
    // Looks up the first occurrence in the current text. Positions have to be asked for again
    // after an edit, and a needle that is not there gives -1, which is no usable location.
    Index at(const QString& needle) const { return storage.string().toQString().indexOf(needle); }

    std::shared_ptr<test::MiniLanguageParser> parser = std::make_shared<test::MiniLanguageParser>();
    // Declared before the delegate, which keeps a reference to it. Members are destroyed in
    // reverse order, so the list outlives both the delegate and the storage.
    SymbolList list;
    ForwardingDelegate delegate { list };
    ScopedTextStorage storage;
};

const QString Shapes = QStringLiteral("class Shape {\n"
                                      "  func area(w, h) {\n"
                                      "    return w\n"
                                      "  }\n"
                                      "  // TODO: check units\n"
                                      "  // TODO\n"
                                      "}\n"
                                      "class Circle {\n"
                                      "  func radius() {\n"
                                      "  }\n"
                                      "}\n");

// The mark sits at 51 + 5 = 56. It gets level 2 because it lies in the extents of both the class
// and "area", whose "greedy" setting carries it past its own line up to the next class at 86.
TEST_F(SymbolListTest, FirstBuildFindsTitlesKindsAndLevels)
{
    load(Shapes);
    EXPECT_FALSE(list.symbols().has_value());
    ASSERT_TRUE(build());
    EXPECT_FALSE(list.isInvalid());
    EXPECT_EQ(
        symbols(), "Shape @0+13 L0; area(w, h) @14+19 L1; check units @56+4 L2; Circle @86+14 L0; radius() @101+17 L1");
    const QList<SymbolRecord>& records = *list.symbols();
    EXPECT_EQ(records[2].kind(), "todo");
    // The class's extent runs to the next class, the last one's to the end of the text and one more.
    EXPECT_EQ(records[0].range, Range(0, 86));
    // The text is 125 long, so this is 40 characters from 86, ending at 126. The extra one keeps
    // position 125, the caret at the very end, inside the half-open range.
    EXPECT_EQ(records[3].range, Range(86, storage.length() - 86 + 1));
    // A bold item with the kind's icon for the mark; items carry their levels.
    const QList<SymbolMenuItem>& items = list.menuItems();
    // Checked with ASSERT because the lines below index into the list, which must not be done past
    // its end.
    ASSERT_EQ(items.size(), 5);
    EXPECT_TRUE(items[2].bold);
    EXPECT_TRUE(items[2].kindImage);
    EXPECT_EQ(items[1].indentationLevel, 1);
    // The pop-up shows the installed records.
    const SymbolPopUpList& popUp = *list.popUp();
    ASSERT_EQ(popUp.count(), 5);
    EXPECT_EQ(popUp.titleAt(1), "area(w, h)");
    EXPECT_TRUE(symbolMenuItemFont(popUp.itemAt(2)).bold());
    EXPECT_FALSE(symbolMenuItemIcon(popUp.itemAt(2)).isNull());
}

TEST_F(SymbolListTest, NothingPendingStartsNoBuildAndCallsNoCompletion)
{
    load(Shapes);
    ASSERT_TRUE(build());
    bool called = false;
    list.buildSymbols(storage, { test::miniLanguageSupport() }, {}, [&] { called = true; });
    // A call that must not happen cannot be waited for. The loop gets 20 turns of at most 5 ms
    // each, in which a stray completion would show up.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(called);
}

TEST_F(SymbolListTest, EditsRescanTheirLinesAndMoveTheOtherSymbols)
{
    load(Shapes);
    ASSERT_TRUE(build());
    // Taken as a copy, since the next build replaces the records in the list and a reference would
    // then show the new ones.
    const QList<SymbolRecord> before = *list.symbols();

    // Inside the function's body: the function's symbol is kept and the later ones move.
    edit({ at(QStringLiteral("return w")) + 8, 0 }, QStringLiteral(" * h"));
    ASSERT_TRUE(build());
    const QList<SymbolRecord> after = *list.symbols();
    ASSERT_EQ(after.size(), 5);
    EXPECT_EQ(after[1].title, "area(w, h)");
    // The inserted text lies on the line after the header, so the range of "area" stays at 14 with
    // length 19, while the three later symbols move by the 4 characters of " * h".
    EXPECT_EQ(after[1].scopeRange, before[1].scopeRange);
    for (int i = 2; i < 5; ++i)
        EXPECT_EQ(after[i].scopeRange.location, before[i].scopeRange.location + 4) << i;

    // One character before all symbols moves every one of them.
    edit({ 0, 0 }, QStringLiteral("\n"));
    ASSERT_TRUE(build());
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ((*list.symbols())[i].scopeRange.location, after[i].scopeRange.location + 1) << i;

    // A renamed function gets its new title; a new class appears in its place in the order.
    edit({ at(QStringLiteral("radius")), 6 }, QStringLiteral("diameter"));
    // The new class is 14 characters long. Circle was at 86 + 4 + 1 = 91 and goes to 105, and its
    // method goes from 106 to 120. "diameter" is two letters longer than "radius", so the method's
    // range grows from 17 to 19.
    edit({ at(QStringLiteral("class Circle")), 0 }, QStringLiteral("class Box {\n}\n"));
    ASSERT_TRUE(build());
    EXPECT_EQ(symbols(),
        "Shape @1+13 L0; area(w, h) @15+19 L1; check units @61+4 L2; Box @91+11 L0; Circle @105+14 L0; "
        "diameter() @120+19 L1");
}

TEST_F(SymbolListTest, IncrementalBuildsAgreeWithAFullScan)
{
    load(Shapes);
    ASSERT_TRUE(build());
    // The fixed seed repeats the same edits in each run, so a failing round can be reproduced.
    QRandomGenerator random(45);
    const QStringList pieces { QStringLiteral("class K {\n"), QStringLiteral("  func f(a) {\n"), QStringLiteral("x"),
        QStringLiteral("\n"), QStringLiteral("// FIXME: later\n"), QStringLiteral("}\n"), QString() };
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        // One to three edits are made before a build, so the list also has to merge several
        // pending invalidations into one.
        for (int e = 0; e < 1 + round % 3; ++e) {
            const Index length = storage.length();
            const Index location = random.bounded(int(length + 1));
            // bounded() excludes its upper limit: up to 5 characters go, and fewer near the end of
            // the text, where the range must not reach past it. The location may equal the length,
            // which appends.
            const Index removed = std::min<Index>(random.bounded(6), length - location);
            const QString piece = pieces[random.bounded(int(pieces.size()))];
            edit({ location, removed }, piece);
        }
        ASSERT_TRUE(build());
        SymbolList fresh;
        // A new list has nothing pending and would start no build, so the whole text is
        // invalidated by hand. The holes were already resolved by build() above.
        fresh.invalidateAffectedRange({ 0, storage.length() }, 0);
        bool done = false;
        fresh.buildSymbols(storage, { test::miniLanguageSupport() }, {}, [&] { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
        ASSERT_EQ(symbols().toStdString(), describe(*fresh.symbols()).toStdString())
            << storage.string().toQString().toStdString();
    }
}

// Every field the merge writes (titles, matched ranges, extents, levels, the items' indentation and the
// menu's actions) after a
// series of seeded edits, against a scan from scratch: with the language's "greedy" 2 classes and methods
// nesting, and with the fallback's "greedy" 1 sections and functions running on to the next symbol. The
// edits insert and delete whole symbols, split and join lines and type before, inside and after them (text
// ending in a line end that replaces the start of a line changes the line after the edit); the list is
// told just the edited range (the line parser's scopes of other lines never change), so that most symbols
// are kept and moved rather than rescanned (the storage's own invalidations, which the other tests use,
// reach the end of the text with this parser).
TEST_F(SymbolListTest, EveryFieldAfterRandomEditsMatchesAScanFromScratch)
{
    // Prints both the matched range and the extent, since a merge could carry one correctly and
    // get the other wrong. value(i) gives a default item where the menu has fewer items than there
    // are records, so such a difference ends in a comparison and not in a read past the end.
    const auto fields = [](const SymbolList& symbols) {
        QStringList lines;
        for (qsizetype i = 0; i < symbols.symbols()->size(); ++i) {
            const SymbolRecord& r = (*symbols.symbols())[i];
            lines.append(QStringLiteral("%1 @%2+%3 extent %4+%5 L%6 indent %7")
                             .arg(r.title)
                             .arg(r.scopeRange.location)
                             .arg(r.scopeRange.length)
                             .arg(r.range.location)
                             .arg(r.range.length)
                             .arg(r.level)
                             .arg(symbols.menuItems().value(i).indentationLevel));
        }
        return lines.join(u'\n').toStdString();
    };
    // What the pop-up shows of the merged records.
    const auto shown = [](SymbolList& symbols) {
        QStringList lines;
        const SymbolPopUpList& popUp = *symbols.popUp();
        for (int i = 0; i < popUp.count(); ++i) {
            const SymbolMenuItem item = popUp.itemAt(i);
            lines.append(QStringLiteral("%1 %2 %3 %4 %5")
                             .arg(item.separator ? QStringLiteral("-") : item.title)
                             .arg(item.indentationLevel)
                             .arg(item.enabled)
                             .arg(item.bold)
                             .arg(symbolMenuItemIcon(item).isNull()));
        }
        return lines.join(u'\n').toStdString();
    };
    const QString start = QStringLiteral("## Intro\n") + Shapes + QStringLiteral("## Usage\nfunc go() {\n}\n");
    const QStringList pieces { QStringLiteral("class K {\n"), QStringLiteral("  func f(a) {\n"), QStringLiteral("x"),
        QStringLiteral("\n"), QStringLiteral("// TODO: later\n"), QStringLiteral("}\n"), QStringLiteral("## Part\n"),
        QStringLiteral("func g() {\n}\n"), QString() };
    // The empty support list makes the build use the fallback settings, which list the "## "
    // sections; the language's own entry has no rule for them.
    const struct {
        const char* name;
        QList<QVariantMap> support;
    } supports[] = { { "language", { test::miniLanguageSupport() } }, { "fallback", {} } };
    for (const auto& support : supports) {
        SCOPED_TRACE(support.name);
        // Kept apart from the fixture's list, which also receives the storage's wide
        // invalidations. This one hears just of the edited ranges passed to it below.
        SymbolList incremental;
        storage.replaceCharactersInRange({ 0, storage.length() }, start);
        storage.addScopesForKey(Key, QStringLiteral("source.mini"), {}, ScopesOption::LineHoles, {});
        const auto buildInto = [&](SymbolList& target) {
            storage.resolveHolesForKey(Key, { 0, storage.length() });
            bool done = false;
            target.buildSymbols(storage, support.support, {}, [&] { done = true; });
            return waitUntil([&] { return done; });
        };
        incremental.invalidateAffectedRange({ 0, storage.length() }, 0);
        ASSERT_TRUE(buildInto(incremental));
        // Created anew for each support with the same seed and the same starting text, so both
        // settings go through the same series of edits.
        QRandomGenerator random(4545);
        for (int round = 0; round < 40; ++round) {
            SCOPED_TRACE(round);
            for (int e = 0; e < 1 + round % 4; ++e) {
                const Index length = storage.length();
                const QString piece = pieces[random.bounded(int(pieces.size()))];
                const Index location = random.bounded(int(length + 1));
                // Every fifth round removes up to 39 characters at once. That is enough to take
                // out whole lines, the class header being 14 with its line end, while the other
                // rounds nibble at up to 5.
                const Index removed = std::min<Index>(random.bounded(round % 5 == 4 ? 40 : 6), length - location);
                edit({ location, removed }, piece);
                // The range counts in the text before this edit and the change is the difference
                // in length: replacing 3 characters by "x" passes a length of 3 and a change of
                // -2. Leaving out an edit would make the kept symbols drift from the text.
                incremental.invalidateAffectedRange({ location, removed }, piece.size() - removed);
            }
            ASSERT_TRUE(buildInto(incremental));
            SymbolList fresh;
            fresh.invalidateAffectedRange({ 0, storage.length() }, 0);
            ASSERT_TRUE(buildInto(fresh));
            ASSERT_EQ(fields(incremental), fields(fresh)) << storage.string().toQString().toStdString();
            ASSERT_EQ(shown(incremental), shown(fresh));
        }
    }
}

// A build that was cancelled or dropped must not use up what was pending. The last build therefore
// has to show both renamed functions, although neither of the earlier builds was installed.
TEST_F(SymbolListTest, AnEditDuringABuildCancelsItAndTheNextBuildCoversBoth)
{
    load(Shapes);
    ASSERT_TRUE(build());
    edit({ at(QStringLiteral("area")), 4 }, QStringLiteral("size"));
    bool first = false;
    startBuild(&first);
    // The edit cancels the threaded job before it runs.
    edit({ at(QStringLiteral("radius")), 6 }, QStringLiteral("r"));
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(first);
    // Still invalid, because the pending range is given up just when a result is installed.
    EXPECT_TRUE(list.isInvalid());

    // A scan that finishes after a further invalidation is dropped.
    bool second = false;
    startBuild(&second);
    // The text is not touched here. An invalidation with a change of 0 is enough to make the
    // running build out of date.
    list.invalidateAffectedRange({ 0, 1 }, 0);
    for (int i = 0; i < 40; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(second);
    EXPECT_TRUE(list.isInvalid());

    ASSERT_TRUE(build());
    EXPECT_FALSE(list.isInvalid());
    QStringList titles;
    for (const SymbolRecord& r : *list.symbols())
        titles.append(r.title);
    EXPECT_EQ(titles.join(u','), "Shape,size(w, h),check units,Circle,r()");
}

TEST_F(SymbolListTest, OfBuildsAskedWhileTheTextWaitsForItsScopesTheLastIsInstalled)
{
    load(Shapes);
    // The holes are left open: the builds' jobs wait for the parse, and then start together.
    bool first = false;
    bool second = false;
    bool third = false;
    // Calls buildSymbols directly, because startBuild would resolve the holes first and the builds
    // would no longer be waiting side by side.
    list.buildSymbols(storage, { test::miniLanguageSupport() }, {}, [&] { first = true; });
    list.buildSymbols(storage, { test::miniLanguageSupport() }, {}, [&] { second = true; });
    list.buildSymbols(storage, { test::miniLanguageSupport() }, {}, [&] { third = true; });
    storage.resolveHolesForKey(Key, { 0, storage.length() });
    ASSERT_TRUE(waitUntil([&] { return third; }));
    // The third completion may come before late ones of the first two, so the loop is turned
    // further before their flags are checked.
    for (int i = 0; i < 20; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_FALSE(first);
    EXPECT_FALSE(second);
    EXPECT_FALSE(list.isInvalid());
    EXPECT_EQ(
        symbols(), "Shape @0+13 L0; area(w, h) @14+19 L1; check units @56+4 L2; Circle @86+14 L0; radius() @101+17 L1");
}

TEST_F(SymbolListTest, TitlesOfMarksAreTheirPhraseAndLongTitlesAreCut)
{
    // One more than the limit of 128, so the title is cut to 127 letters and the ellipsis.
    const QString longName = QString(129, u'n');
    load(QStringLiteral("// TODO:   tidy   up\n// FIXME\n// CHANGED renamed\nclass %1 {\n}\n").arg(longName));
    ASSERT_TRUE(build());
    const QList<SymbolRecord>& records = *list.symbols();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records[0].title, "tidy up");
    EXPECT_EQ(records[1].title, "renamed");
    EXPECT_EQ(records[1].kind(), "changed");
    EXPECT_EQ(records[2].title, QString(127, u'n') + QChar(0x2026));
}

TEST_F(SymbolListTest, FallbackSettingsListSectionsWhereNoEntryHasAList)
{
    load(QStringLiteral("## Intro\ntext\n## Usage\nfunc go() {\n}\n"));
    bool done = false;
    storage.resolveHolesForKey(Key, { 0, storage.length() });
    // startBuild always passes the language's own settings, so the build is started by hand with
    // an empty list.
    list.buildSymbols(storage, {}, {}, [&] { done = true; });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    // "greedy" 1: each runs to the next symbol. The function name alone matches the fallback.
    EXPECT_EQ(symbols(), "Intro @3+5 L0; Usage @17+5 L0; go @28+2 L0");
    // Intro starts at 3, after "## ", and runs 14 characters to 17, where the title of the next
    // section starts.
    EXPECT_EQ((*list.symbols())[0].range, Range(3, 14));
    EXPECT_EQ((*list.symbols())[2].kind(), "function");
}

TEST_F(SymbolListTest, AnnotationsAreListedOnlyWhenTheUserWantsThem)
{
    load(Shapes);
    const QList<SymbolListAnnotation> annotations {
        { Range(20, 3), QStringLiteral("unused variable\nsecond line"), QIcon(), 0 },
        { Range(30, 1), QStringLiteral("stopped here"), QIcon(), 3 },
    };
    UserDefaults::standard().setBool(true, QStringLiteral("SymbolListIncludesEditorAnnotations"));
    ASSERT_TRUE(build(annotations));
    const QList<SymbolRecord>& records = *list.symbols();
    // Five symbols and one annotation: the annotation with persistence 3 is left out. The other
    // one starts at 20, after "area" at 14 and before the mark at 56, which puts it at index 2.
    ASSERT_EQ(records.size(), 6);
    EXPECT_TRUE(records[2].isAnnotation);
    EXPECT_EQ(records[2].title, "unused variable");
    EXPECT_TRUE(list.menuItems()[2].italic);
    EXPECT_TRUE(list.menuItems()[2].gray);
    // The lookup skips annotations.
    EXPECT_EQ(list.symbolIndexAtLocation(21, false), 1);

    UserDefaults::standard().setBool(false, QStringLiteral("SymbolListIncludesEditorAnnotations"));
    // The text has not changed, so without this call nothing would be pending and the build below
    // would not start. The same annotations are passed again, and the setting alone keeps them
    // out.
    list.invalidateAnnotations();
    ASSERT_TRUE(build(annotations));
    EXPECT_EQ(list.symbols()->size(), 5);
}

TEST_F(SymbolListTest, PlaceholdersAndLookups)
{
    EXPECT_EQ(list.symbolIndexAtLocation(0, true), NotFound);
    // The reference is taken once and used across the builds below: the list refreshes this same
    // pop-up, first to the empty-list title and later to the five symbols.
    const SymbolPopUpList& popUp = *list.popUp();
    ASSERT_EQ(popUp.count(), 1);
    EXPECT_EQ(popUp.titleAt(0), LoadingSymbolsTitle);
    EXPECT_FALSE(popUp.itemAt(0).enabled);

    load(QStringLiteral("nothing here\n"));
    ASSERT_TRUE(build());
    EXPECT_TRUE(list.symbols()->isEmpty());
    ASSERT_EQ(popUp.count(), 1);
    EXPECT_EQ(popUp.titleAt(0), NoSymbolsTitle);
    EXPECT_FALSE(popUp.itemAt(0).enabled);

    // The line end in front moves everything by 1 and leaves position 0 ahead of the first symbol,
    // which the lookups below need.
    edit({ 0, storage.length() }, QStringLiteral("\n") + Shapes);
    ASSERT_TRUE(build());
    EXPECT_EQ(list.titleForSymbolIndex(1), list.menuItems()[1].title);
    EXPECT_FALSE(list.titleForSymbolIndex(1).isEmpty());
    EXPECT_TRUE(list.titleForSymbolIndex(5).isEmpty());
    EXPECT_EQ(popUp.count(), 5);
    // An index past the end throws when a range is asked for, while the title lookup above answers
    // with an empty string.
    EXPECT_THROW(list.rangeForSymbolIndex(5), RangeException);
    // Starts as true so that the false checked below proves the call wrote to it. The range
    // returned is the extent, 1 to 87, and not the 13 characters of the header.
    bool isAnnotation = true;
    EXPECT_EQ(list.rangeForSymbolIndex(0, &isAnnotation), Range(1, 86));
    EXPECT_FALSE(isAnnotation);
    // Before the first symbol: none in both modes. Between the classes' symbols, the nearest one.
    EXPECT_EQ(list.symbolIndexAtLocation(0, true), NotFound);
    EXPECT_EQ(list.symbolIndexAtLocation(0, false), NotFound);
    EXPECT_EQ(list.symbolIndexAtLocation(at(QStringLiteral("return")), false), 1);
    EXPECT_EQ(list.symbolIndexAtLocation(at(QStringLiteral("// TODO")), false), 1);
    EXPECT_EQ(list.symbolIndexAtLocation(at(QStringLiteral("TODO")) + 2, false), 2);
    // The mark's own range is just the word, 57 to 61. Position 63 lies in the phrase after it,
    // and the lookup with true still answers with the mark.
    EXPECT_EQ(list.symbolIndexAtLocation(at(QStringLiteral("TODO")) + 6, true), 2);
    // At the very end of the text the last symbols reach it.
    EXPECT_EQ(list.symbolIndexAtLocation(storage.length(), false), 4);
}

// The pending range counts in the text of the last build, the new range in the current text. The
// start becomes the smaller of the two; the end, when the new range passes the current end, is its
// end less the old delta. From inside to beyond: 30 + 10 = 40 is past 35, and 40 - 5 = 35 gives a
// length of 25. The deltas add up in every case.
TEST(SymbolListRanges, AccumulatingInvalidations)
{
    struct Case {
        const char* name;
        Range pending;
        Index delta;
        Range range;
        Index change;
        Range expected;
        Index expectedDelta;
    };
    // Pending [10, 20) now 25 long (delta 5): its end in the current text is 35.
    const Case cases[] = {
        { "nothing pending", Range::invalid(), 0, { 4, 2 }, 1, { 4, 2 }, 1 },
        { "inside", { 10, 20 }, 5, { 12, 3 }, 2, { 10, 20 }, 7 },
        { "from inside to beyond", { 10, 20 }, 5, { 30, 10 }, 0, { 10, 25 }, 5 },
        { "from before to inside", { 10, 20 }, 5, { 5, 10 }, -1, { 5, 25 }, 4 },
        { "over it", { 10, 20 }, 5, { 5, 40 }, 0, { 5, 35 }, 5 },
        { "wholly before", { 10, 20 }, 5, { 2, 3 }, 1, { 2, 28 }, 6 },
        { "wholly beyond", { 10, 20 }, 5, { 50, 2 }, 0, { 10, 37 }, 5 },
        { "at the current end", { 10, 20 }, 5, { 35, 0 }, 3, { 10, 20 }, 8 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both are passed by reference and changed in place, so the constant case is copied first.
        Range pending = c.pending;
        Index delta = c.delta;
        SymbolList::accumulateInvalidation(pending, delta, c.range, c.change);
        EXPECT_EQ(pending, c.expected);
        EXPECT_EQ(delta, c.expectedDelta);
    }
}

// Ranges are given as location and length. A range around the change grows with it, one that runs
// into it is cut at its start, and one lying inside is lost. From inside to beyond, 7 to 13 keeps
// just the part past the change: 10 to 13 moves by -3 to 7 to 10. An insertion at the start of a
// range pushes it along, and one at its end leaves it alone.
TEST(SymbolListRanges, CarryingRangesThroughAChange)
{
    struct Case {
        const char* name;
        Range range;
        Range replaced;
        Index change;
        Range expected;
    };
    const Range lost = Range::invalid();
    const Case cases[] = {
        { "not found", lost, { 5, 5 }, 2, lost },
        { "empty at the change", { 5, 0 }, { 5, 5 }, 2, { 5, 0 } },
        { "before", { 0, 5 }, { 5, 5 }, 2, { 0, 5 } },
        { "into the change", { 2, 5 }, { 5, 5 }, 2, { 2, 3 } },
        { "over the change", { 2, 10 }, { 5, 5 }, 2, { 2, 12 } },
        { "to the end of the change", { 2, 8 }, { 5, 5 }, 2, { 2, 10 } },
        { "to an insertion point", { 2, 3 }, { 5, 0 }, 2, { 2, 3 } },
        { "at the start, inside", { 5, 3 }, { 5, 5 }, 2, lost },
        { "at the start, beyond", { 5, 8 }, { 5, 5 }, 2, { 5, 10 } },
        { "after an insertion at its start", { 5, 3 }, { 5, 0 }, 2, { 7, 3 } },
        { "inside", { 6, 2 }, { 5, 5 }, 2, lost },
        { "from inside to beyond", { 7, 6 }, { 5, 5 }, -3, { 7, 3 } },
        { "after", { 12, 3 }, { 5, 5 }, -3, { 9, 3 } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SymbolList::carryRange(c.range, c.replaced, c.change), c.expected);
    }
}

// Sets just what the level computation reads; extent and level are for it to fill in. An
// annotation also gets noNested, which keeps it from enclosing the symbols within its range.
SymbolRecord symbol(Index location, Index length, QVariantMap settings, bool annotation = false)
{
    SymbolRecord record;
    record.scopeRange = Range(location, length);
    record.settings = std::move(settings);
    record.isAnnotation = annotation;
    record.noNested = annotation;
    return record;
}

// Prints extents as half-open intervals, so it is easy to see where one symbol ends and the next
// begins.
QString extents(const QList<SymbolRecord>& records)
{
    QStringList parts;
    for (const SymbolRecord& r : records)
        parts.append(QStringLiteral("[%1,%2)L%3").arg(r.range.location).arg(r.range.end()).arg(r.level));
    return parts.join(u' ');
}

// The first class passes over the methods, which are of another kind, and ends at the next class.
// The method at 10 ends at the next method, and the one at 20 at the end of its class. The last
// class gets 50 + 1.
TEST(SymbolLevels, GreedyByKindNestsMethodsInTheirClass)
{
    const QVariantMap cls { { QStringLiteral("greedy"), 2 }, { QStringLiteral("kind"), QStringLiteral("class") } };
    const QVariantMap method { { QStringLiteral("greedy"), 2 }, { QStringLiteral("kind"), QStringLiteral("method") } };
    QList<SymbolRecord> records { symbol(0, 5, cls), symbol(10, 5, method), symbol(20, 5, method), symbol(40, 5, cls) };
    computeLevelsForSymbols(records, 50);
    EXPECT_EQ(extents(records), "[0,40)L0 [10,20)L1 [20,40)L1 [40,51)L0");
}

TEST(SymbolLevels, GreedyOneNeverNestsAndFixedLevelsAndAnnotationsHoldTheirPlace)
{
    const QVariantMap one { { QStringLiteral("greedy"), 1 } };
    QList<SymbolRecord> row { symbol(0, 3, one), symbol(10, 3, one), symbol(20, 3, one) };
    computeLevelsForSymbols(row, 30);
    EXPECT_EQ(extents(row), "[0,10)L0 [10,20)L0 [20,31)L0");

    // An annotation nests inside a symbol but encloses nothing; a fixed level stays; greedy 1 skips
    // annotations when looking for its end.
    const QVariantMap plain;
    const QVariantMap fixed { { QStringLiteral("level"), 3 } };
    QList<SymbolRecord> mixed { symbol(0, 20, plain), symbol(2, 10, plain, true), symbol(4, 2, plain),
        symbol(8, 2, fixed), symbol(25, 2, one), symbol(26, 1, plain, true), symbol(28, 1, plain) };
    // The symbol at 4 lies within the annotation's range from 2 to 12 but stays at level 1, under
    // the first symbol alone. The "greedy" symbol at 25 passes over the annotation at 26 and ends
    // at 28.
    computeLevelsForSymbols(mixed, 40);
    EXPECT_EQ(extents(mixed), "[0,20)L0 [2,12)L1 [4,6)L1 [8,10)L3 [25,28)L0 [26,27)L1 [28,29)L0");
}

TEST(SymbolMenuItems, SeparatorsStylesAndIcons)
{
    SymbolRecord dash = symbol(0, 1, {});
    dash.title = QStringLiteral("-");
    EXPECT_TRUE(makeSymbolMenuItem(dash).separator);

    // Uses the shared mark settings and not settings made up here, so the test also checks that a
    // mark's entry asks for bold and names a kind with an icon.
    SymbolRecord todo = symbol(0, 1, symbolListMarkSettings().front());
    todo.title = QStringLiteral("later");
    const SymbolMenuItem item = makeSymbolMenuItem(todo);
    EXPECT_TRUE(item.bold);
    EXPECT_TRUE(item.kindImage);
    EXPECT_TRUE(symbolMenuItemFont(item).bold());
    EXPECT_EQ(symbolMenuItemFont(item).pointSizeF(), 11.0);

    SymbolRecord noKind = symbol(0, 1, { { QStringLiteral("italic"), true } });
    noKind.title = QStringLiteral("a & b");
    const SymbolMenuItem italic = makeSymbolMenuItem(noKind);
    EXPECT_FALSE(italic.kindImage);
    EXPECT_TRUE(symbolMenuItemFont(italic).italic());
    // The title is kept as it is, with a single "&". Qt menus read that character as a mnemonic,
    // so it matters that the item does not alter it.
    EXPECT_EQ(italic.title, "a & b");
}

// The two forms treat trouble differently: a "match" step that finds nothing or does not compile
// fails, while a "search" step with a bad pattern hands the string back unchanged. A group the
// pattern does not have is no failure either.
TEST(SymbolTransformations, MatchAndSearchSteps)
{
    struct Case {
        const char* name;
        QVariantMap step;
        bool kind;
        std::optional<QString> expected;
    };
    const QString input = QStringLiteral("def run(self)");
    const Case cases[] = {
        { "match group", { { "match", "def (\\w+)" }, { "group", 1 } }, false, QStringLiteral("run") },
        { "kind steps use the whole match", { { "match", "def (\\w+)" }, { "group", 1 } }, true,
            QStringLiteral("def run") },
        { "missing group keeps the string", { { "match", "def" }, { "group", 4 } }, false, input },
        { "no match fails", { { "match", "class" } }, false, std::nullopt },
        { "bad pattern fails", { { "match", "(" } }, false, std::nullopt },
        { "search and replace", { { "search", "\\((.*)\\)" }, { "replace", "[$1]" } }, false,
            QStringLiteral("def run[self]") },
        { "bad search changes nothing", { { "search", "(" }, { "replace", "x" } }, false, input },
        { "neither form fails", { { "other", "x" } }, false, std::nullopt },
        // A pattern that backtracks without end is stopped by the matcher's limit and fails.
        { "runaway pattern", { { "match", "(a+)+$" } }, false, std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forty letters can be split among the nested repeats in 2^39 ways, and the "!" at the end
        // makes each of them miss the "$". The other cases share the common input.
        const QString subject
            = QLatin1String(c.name) == QLatin1String("runaway pattern") ? QString(40, u'a') + u'!' : input;
        EXPECT_EQ(applySymbolTransformation(subject, c.step, c.kind), c.expected);
    }
}

} // namespace
} // namespace qv

/*
 * Checks how annotations follow the text of an editor: how their ranges and fixes move or vanish
 * with edits, how views are kept by line, which underline wins an overlap, and how fixes are
 * applied. The rules for edits and underlines are first tried as pure functions on tables of
 * ranges, and the edit rules then serve as the reference for random edits on a real editor. An
 * annotation gets a view only once its line is laid out, and that decides whether a removed one
 * leaves the set at once or stays marked until the next layout.
 */
#include "editor/annotations/editor_annotation_edits.h"
#include "editor/annotations/editor_annotation_underlines.h"
#include "editor/annotations/editor_annotation_view.h"
#include "editor/history/editor_history_item.h"
#include "editor/view/editor_neighbours.h"
#include "editor/view/tests/editor_test_support.h"
#include "foundation/onig_regexp.h"
#include "platform/text/text_attributes.h"
#include "platform/user_defaults.h"
#include "syntax/scoped_text_storage.h"

#include <QTemporaryDir>

#include <random>

#include <gtest/gtest.h>

namespace qv {
namespace {

using Type = EditorAnnotationType;
using Persistence = EditorAnnotationPersistence;

// The edge cases on "abc def" with an annotation on "def", (4, 3), plus a second line for persistence 1.
TEST(EditorAnnotationEdits, RangesFollowEditsByPersistence)
{
    // One edit against one annotation. Both ranges count in the text before the edit, the expected
    // one in the text after it.
    struct Case {
        const char* name;
        Persistence persistence;
        Range range;
        Range replaced;
        Index replacementLength;
        // Compared only when the result is not removedByPersistence, since such an annotation is
        // not moved by the edit.
        Range expected;
        bool removed;
    };
    // The line range includes its line break, so it covers 0 to 7 and typing at 9 falls on the
    // next line.
    const Range line { 0, 8 }; // "abc def\n", followed by "xyz"
    const Case cases[] = {
        { "0: typed at 0", Persistence::RemovedWhenTouched, { 4, 3 }, { 0, 0 }, 1, { 5, 3 }, false },
        { "0: typed inside", Persistence::RemovedWhenTouched, { 4, 3 }, { 5, 0 }, 1, { 4, 4 }, true },
        { "0: typed right after", Persistence::RemovedWhenTouched, { 4, 3 }, { 7, 0 }, 1, { 4, 3 }, false },
        { "0: typed right before", Persistence::RemovedWhenTouched, { 4, 3 }, { 4, 0 }, 1, { 5, 3 }, false },
        { "0: deleted before", Persistence::RemovedWhenTouched, { 4, 3 }, { 2, 1 }, 0, { 3, 3 }, false },
        { "0: deleted into it", Persistence::RemovedWhenTouched, { 4, 3 }, { 3, 2 }, 0, { 4, 2 }, true },
        { "1: typed on its line", Persistence::RemovedWhenLineTouched, { 4, 3 }, { 0, 0 }, 1, { 4, 3 }, true },
        { "1: typed on the next line", Persistence::RemovedWhenLineTouched, { 4, 3 }, { 9, 0 }, 1, { 4, 3 }, false },
        { "2: any edit", Persistence::RemovedByAnyEdit, { 4, 3 }, { 10, 0 }, 1, { 4, 3 }, true },
        { "3: typed inside", Persistence::NeverRemoved, { 4, 3 }, { 5, 0 }, 1, { 4, 4 }, false },
        { "3: start deleted", Persistence::NeverRemoved, { 4, 3 }, { 2, 4 }, 0, { 2, 1 }, false },
        { "3: start replaced", Persistence::NeverRemoved, { 4, 3 }, { 2, 4 }, 2, { 4, 1 }, false },
        { "0: empty, its text replaced", Persistence::RemovedWhenTouched, { 5, 0 }, { 4, 3 }, 0, { 4, 0 }, true },
        { "0: empty, replaced from it", Persistence::RemovedWhenTouched, { 5, 0 }, { 5, 2 }, 0, { 5, 0 }, false },
        { "3: empty, its text replaced", Persistence::NeverRemoved, { 5, 0 }, { 4, 3 }, 0, { 4, 0 }, false },
        { "3: empty, its text retyped", Persistence::NeverRemoved, { 5, 0 }, { 4, 3 }, 2, { 6, 0 }, false },
    };
    // Two rows worked out: with (4, 3) and (2, 4) replaced by 2 characters, only the character at
    // 6 survives and lands at 2 + 2 = 4, giving (4, 1). An empty range at 5 inside (4, 3) retyped
    // with 2 characters goes to the end of the new text, 4 + 2 = 6.
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        const EditorAnnotationEditResult result
            = annotationRangeAfterEdit(row.range, row.persistence, line, row.replaced, row.replacementLength);
        EXPECT_EQ(result.removed, row.removed);
        if (!result.removedByPersistence)
            EXPECT_EQ(result.range, row.expected);
    }
    // A fix cut into by the edit is dropped; one after it moves.
    EXPECT_EQ(actionRangeAfterEdit({ 4, 2 }, { 3, 2 }, 0), std::nullopt);
    // The two deleted characters lie before the fix, so 6 becomes 6 − 2 = 4.
    EXPECT_EQ(actionRangeAfterEdit({ 6, 1 }, { 3, 2 }, 0), Range(4, 1));
    // Ends at 2, before the edit starts at 3, and so stays where it is.
    EXPECT_EQ(actionRangeAfterEdit({ 0, 2 }, { 3, 2 }, 0), Range(0, 2));
}

// Leaves the persistence as the factory sets it; a test that needs a particular one calls
// setPersistence() itself.
EditorAnnotationPtr annotation(Type type, const QString& message = QStringLiteral("message"))
{
    return EditorAnnotation::annotationWithString(message, type);
}

// Notes the removals reported by the editor, in order. The pointers are plain and own nothing:
// they serve for comparison by identity while the test holds the annotations.
struct RecordingLintController : EditorLintController {
    QList<EditorAnnotation*> removed;
    void removeAnnotation(const EditorAnnotationPtr& annotation) override { removed << annotation.get(); }
};

// Puts a lint controller, a defaults store and a question handler of its own into the static hooks
// that the editor and the annotations use. Each test starts with fresh ones, and TearDown() takes
// them out again.
class EditorAnnotations : public ::testing::Test {
protected:
    void SetUp() override
    {
        EditorLintController::setShared(&lint);
        // A fatal failure here keeps the test body from running, so no test works with defaults in
        // a directory that does not exist.
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        EditorAnnotation::setDefaults(defaults.get());
        // Records each question and answers false, so a test can look at what was asked without
        // any dialog.
        EditorAnnotation::setQuestionHandler([this](const EditorAnnotation::Question& question) {
            questions << question;
            return false;
        });
    }
    void TearDown() override
    {
        // The hooks point into this object, the handler through its captured this. They are
        // cleared before the members are destroyed, or a later test would reach dead objects.
        EditorLintController::setShared(nullptr);
        EditorAnnotation::setDefaults(nullptr);
        EditorAnnotation::setQuestionHandler({});
    }

    RecordingLintController lint;
    QTemporaryDir dir;
    // Declared after the directory and therefore destroyed before it, while the path of its file
    // still exists.
    std::unique_ptr<UserDefaults> defaults;
    QList<EditorAnnotation::Question> questions;
};

// Follows two annotations through three edits. The word has one fix on the second line, (9, 1),
// and one at the start of the text, (0, 2); the other annotation covers the second line and goes
// when that line is touched.
TEST_F(EditorAnnotations, EditsMoveAndRemoveAnnotationsAndTheirFixes)
{
    EditorInContainer fixture(QSize(600, 300), QStringLiteral("abc def\nxyz"));
    Editor& editor = *fixture.editor;
    const EditorAnnotationPtr word = annotation(Type::Error);
    const EditorAnnotationActionPtr fix = word->addAction(EditorAnnotationActionType::Fix, QStringLiteral("Fix"),
        QString(), QImage(), QStringLiteral("x"), { 9, 1 }, 0, {});
    const EditorAnnotationActionPtr cut = word->addAction(EditorAnnotationActionType::Fix, QStringLiteral("Cut"),
        QString(), QImage(), QStringLiteral("x"), { 0, 2 }, 0, {});
    editor.addAnnotation(word, { 4, 3 });
    const EditorAnnotationPtr line = annotation(Type::Notice);
    line->setPersistence(Persistence::RemovedWhenLineTouched);
    editor.addAnnotation(line, { 8, 3 });
    EXPECT_EQ(editor.annotations().size(), 2);

    // Deletes one character at 1. The word at 4 and the fix at 9 move back by one, while the fix
    // on (0, 2) contains the deleted character and is dropped.
    editor.performTextChangeInRange({ 1, 1 }, QString()); // "ac def\nxyz"
    EXPECT_EQ(word->range(), Range(3, 3));
    EXPECT_FALSE(word->isMarkedForRemoval());
    EXPECT_EQ(fix->range, Range(8, 1));
    EXPECT_EQ(word->actions(), QList<EditorAnnotationActionPtr> { fix }); // the cut fix is gone
    EXPECT_FALSE(line->isMarkedForRemoval());

    // Offset 9 is now between "y" and "z", as the first line has shrunk to 7 characters with its
    // break.
    editor.performTextChangeInRange({ 9, 0 }, QStringLiteral("!")); // on the second line
    EXPECT_EQ(lint.removed, QList<EditorAnnotation*> { line.get() });
    // No view shows it, so nothing will animate it away: it leaves the set at once.
    EXPECT_EQ(editor.annotations(), QList<EditorAnnotationPtr> { word });
    EXPECT_FALSE(line->isMarkedForRemoval()); // ready to be inserted again

    // A shown one stays, marked, until its line is laid out.
    editor.layoutAnnotationsForLineIndex(0, false, true, false);
    ASSERT_NE(word->view(), nullptr);
    editor.performTextChangeInRange({ 4, 0 }, QStringLiteral("!")); // inside "def"
    EXPECT_TRUE(word->isMarkedForRemoval());
    EXPECT_EQ(editor.annotations().size(), 1);
    // The next layout of the line takes the marked annotation out of the set and clears its mark,
    // so the object could be added again.
    editor.layoutAnnotationsForLineIndex(0, false, true, false);
    EXPECT_TRUE(editor.annotations().isEmpty());
    EXPECT_FALSE(word->isMarkedForRemoval());
}

// The editor visits only the annotations an edit can reach and moves the others when they are next read.
// Over seeded series of random edits (some annotations with fixes around them, every persistence, some
// read often and some never until the end) every annotation must end where the rules, applied to each
// annotation on every edit, put it.
TEST_F(EditorAnnotations, LazilyMovedAnnotationsEndWhereTheRulesPutThem)
{
    // The expected state of one annotation, moved at once on every edit by the pure functions,
    // while the editor may put its own moves off.
    struct Model {
        EditorAnnotationPtr annotation;
        Range range;
        bool marked = false;
        // Each fix with the range it should have by now, in the order of the annotation's own
        // actions.
        QList<std::pair<EditorAnnotationActionPtr, Range>> actions;
    };
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE(seed);
        // A fixed seed makes the series repeatable: a failure can be run again from the seed and
        // step in the trace.
        std::mt19937 random(seed);
        // Gives 0 to n − 1, and 0 without drawing a number when n is zero or less.
        auto below = [&](Index n) { return n <= 0 ? Index(0) : Index(random() % quint32(n)); };
        QString text;
        for (int line = 0; line < 30; ++line)
            text += QStringLiteral("line %1 of text\n").arg(line);
        EditorInContainer fixture(QSize(600, 300), text);
        Editor& editor = *fixture.editor;
        editor.beginAnnotationLayoutGrouping(); // marked annotations stay in the set and keep moving
        QList<Model> models;
        auto add = [&] {
            Model model;
            // The number makes each message unique. An equal annotation at the same range would
            // take the place of the earlier one, and the editor would hold fewer than the models.
            model.annotation = annotation(Type::Error, QStringLiteral("a%1").arg(models.size()));
            model.annotation->setPersistence(Persistence(below(4)));
            const Index start = below(text.size());
            // Length 0 to 6, cut off at the end of the text, so empty annotations occur as well.
            model.range = { start, std::min(below(7), Index(text.size()) - start) };
            if (below(3) == 0) {
                // The fix starts up to 11 characters before the annotation. With lengths of 0 to 4
                // it may lie wholly in front or overlap, so an edit can reach the fix and miss the
                // annotation.
                const Index at = std::max(Index(0), start - below(12));
                const Range fixRange { at, std::min(below(5), Index(text.size()) - at) };
                model.actions.append({ model.annotation->addAction(EditorAnnotationActionType::Fix, QStringLiteral("F"),
                                           QString(), QImage(), QStringLiteral("x"), fixRange, 0, {}),
                    fixRange });
            }
            editor.addAnnotation(model.annotation, model.range);
            ASSERT_EQ(model.annotation->range(), model.range);
            models.append(model);
        };
        for (int i = 0; i < 40; ++i)
            add();
        const QStringList insertions { QString(), QStringLiteral("x"), QStringLiteral("yz"), QStringLiteral("\n"),
            QStringLiteral("long insertion\n") };
        for (int step = 0; step < 150; ++step) {
            SCOPED_TRACE(step);
            // The upper bound is one more than the length, so that an edit may also fall at the
            // very end of the text.
            const Index B = below(text.size() + 1);
            // One edit in four replaces up to 19 characters and can take in several annotations or
            // a line break; the others replace 2 at most.
            const Range replaced { B, std::min(below(4) == 0 ? below(20) : below(3), Index(text.size()) - B) };
            QString replacement = insertions.at(below(insertions.size()));
            if (replaced.length == 0 && replacement.isEmpty())
                replacement = QStringLiteral("x"); // an empty change is no edit
            SCOPED_TRACE(QStringLiteral("(%1, %2) -> \"%3\"").arg(B).arg(replaced.length).arg(replacement).toStdString());
            // The models are moved before the editor gets the edit, because the line range has to
            // be taken from the old text.
            for (Model& model : models) {
                Persistence persistence = model.annotation->persistence();
                // Once marked, an annotation that goes by line or by any edit is treated like one
                // that goes when touched, so its range keeps moving with the text. One that is
                // never removed keeps its own rule.
                if (model.marked && persistence != Persistence::NeverRemoved)
                    persistence = Persistence::RemovedWhenTouched;
                // The range is cut to the text before its line is asked for: with 10 characters,
                // (8, 3) becomes (8, 2). The other kinds get an empty range instead.
                const Range line = persistence == Persistence::RemovedWhenLineTouched
                    ? editor.scopedTextStorage()->string().lineRangeForRange(
                        { std::min(model.range.location, Index(text.size())),
                            std::min(model.range.length, Index(text.size()) - std::min(model.range.location, Index(text.size()))) })
                    : Range();
                const EditorAnnotationEditResult result
                    = annotationRangeAfterEdit(model.range, persistence, line, replaced, replacement.size());
                // A mark once set stays set, whatever the later edits do.
                model.marked = model.marked || result.removed;
                if (result.removedByPersistence)
                    continue;
                model.range = result.range;
                // The range has already been taken over at this point, but an edit that touches
                // the annotation leaves its fixes where they were.
                if (result.removed)
                    continue;
                // Runs backwards so that removeAt() does not shift the entries still to be
                // visited.
                for (qsizetype a = model.actions.size() - 1; a >= 0; --a) {
                    if (const auto moved = actionRangeAfterEdit(model.actions[a].second, replaced, replacement.size()))
                        model.actions[a].second = *moved;
                    else
                        model.actions.removeAt(a);
                }
            }
            editor.performTextChangeInRange(replaced, replacement);
            text.replace(replaced.location, replaced.length, replacement);
            // All offsets are drawn from the plain copy, so the two texts must agree before any
            // range can be compared.
            ASSERT_EQ(editor.scopedTextStorage()->string().toQString(), text);
            // Adds six more, at steps 0, 25, 50, 75, 100 and 125. They arrive while moves of older
            // annotations are pending, and edits made before their arrival must not shift them.
            if (step % 25 == 0)
                add();
            // Some are read after every edit, the others only at the end.
            for (qsizetype m = 0; m < models.size(); m += (step % 10 == 9) ? 1 : 7) {
                // Reading a range makes the editor catch up on its pending moves. Models 0, 7, 14
                // and so on are read after each step, and the whole list on every tenth step, so
                // moves pile up over different numbers of edits.
                ASSERT_EQ(models[m].annotation->range(), models[m].range) << m;
                ASSERT_EQ(models[m].annotation->isMarkedForRemoval(), models[m].marked) << m;
            }
        }
        // Holds even for the marked ones, because the layout group is still open.
        ASSERT_EQ(editor.annotations().size(), models.size());
        for (qsizetype m = 0; m < models.size(); ++m) {
            SCOPED_TRACE(m);
            const Model& model = models.at(m);
            EXPECT_EQ(model.annotation->isMarkedForRemoval(), model.marked);
            EXPECT_EQ(model.annotation->range(), model.range);
            const QList<EditorAnnotationActionPtr> actions = model.annotation->actions();
            ASSERT_EQ(actions.size(), model.actions.size());
            for (qsizetype a = 0; a < actions.size(); ++a) {
                // Compares the action objects themselves, so the surviving fixes must be the same
                // ones in the same order.
                EXPECT_EQ(actions.at(a), model.actions.at(a).first);
                EXPECT_EQ(actions.at(a)->range, model.actions.at(a).second);
            }
        }
        // Comes after the comparisons, since closing the group ends the time in which marked
        // annotations are sure to stay.
        editor.endAnnotationLayoutGrouping();
    }
}

// A fix held since before an edit that did not reach its annotation still replaces its own text.
TEST_F(EditorAnnotations, AFixHeldAcrossAnEditReplacesItsMovedText)
{
    // Nothing reads the range between the edit and the fix, so performAnnotationFix() itself has
    // to bring the fix up to date. The three characters typed in front move it from 4 to 7; at the
    // old place it would overwrite "bc " and give ">> aDEFdef".
    EditorInContainer fixture(QSize(600, 300), QStringLiteral("abc def\nxyz"));
    Editor& editor = *fixture.editor;
    const EditorAnnotationPtr word = annotation(Type::Error);
    const EditorAnnotationActionPtr fix = word->addAction(EditorAnnotationActionType::Fix, QStringLiteral("Fix"),
        QString(), QImage(), QStringLiteral("DEF"), { 4, 3 }, 0, {});
    editor.addAnnotation(word, { 4, 3 });
    editor.performTextChangeInRange({ 0, 0 }, QStringLiteral(">> "));
    editor.performAnnotationFix(fix, word, false);
    EXPECT_EQ(editor.scopedTextStorage()->string().toQString(), QStringLiteral(">> abc DEF\nxyz"));
}

// Views are stored under their line index, so each break typed above an annotation has to raise
// the key while the view object stays the same. The key goes from 1 to 2 and then to 3.
TEST_F(EditorAnnotations, ALineBreakReKeysTheViewsOfLaterLines)
{
    EditorInContainer fixture(QSize(600, 300), QStringLiteral("one\ntwo x\nthree"));
    Editor& editor = *fixture.editor;
    const EditorAnnotationPtr second = annotation(Type::Warning);
    editor.addAnnotation(second, { 8, 1 }); // "x" on line 1
    editor.layoutAnnotationsForLineIndex(1, false, true, false);
    EditorAnnotationView* view = editor.annotationViews().value(1);
    ASSERT_NE(view, nullptr);

    editor.performTextChangeInRange({ 3, 0 }, QStringLiteral("\n")); // end of line 0
    EXPECT_EQ(editor.annotationViews().value(2), view);
    EXPECT_FALSE(editor.annotationViews().contains(1));

    // In the view's own line the view moves only when its annotations all start after the break.
    editor.performTextChangeInRange({ 6, 0 }, QStringLiteral("\n")); // "t|wo x": before "x"
    EXPECT_EQ(editor.annotationViews().value(3), view);
    // By now "x" is at 10 and its break at 11, so 12 is the start of "three" and the break no
    // longer concerns the view's line.
    editor.performTextChangeInRange({ 12, 0 }, QStringLiteral("\n")); // after "x"
    EXPECT_EQ(editor.annotationViews().value(3), view);
}

// Type, message and range are equal, so the new annotation slips into the place of the old one:
// the list and the view hold the new one alone, and the old one loses its view.
TEST_F(EditorAnnotations, TheSameDiagnosticReportedAgainKeepsItsViewWithoutLayout)
{
    EditorInContainer fixture(QSize(600, 300), QStringLiteral("let x = 1\nlet y"));
    Editor& editor = *fixture.editor;
    const EditorAnnotationPtr first = annotation(Type::Warning, QStringLiteral("unused x"));
    editor.addAnnotation(first, { 4, 1 });
    editor.layoutAnnotationsForLineIndex(0, false, true, false);
    EditorAnnotationView* view = editor.annotationViews().value(0);
    ASSERT_NE(view, nullptr);
    // Checked first, so that the same check after the second report tells something about that
    // report.
    ASSERT_TRUE(editor.annotationLayoutLines().isEmpty());

    editor.beginAnnotationLayoutGrouping();
    const EditorAnnotationPtr again = annotation(Type::Warning, QStringLiteral("unused x"));
    editor.addAnnotation(again, { 4, 1 });
    EXPECT_TRUE(editor.annotationLayoutLines().isEmpty()); // no layout requested
    editor.endAnnotationLayoutGrouping();
    EXPECT_EQ(editor.annotations(), QList<EditorAnnotationPtr> { again });
    EXPECT_EQ(view->annotations(), QList<EditorAnnotationPtr> { again });
    EXPECT_EQ(again->view(), view);
    EXPECT_EQ(first->view(), nullptr);

    // Reinserting a marked annotation at the same range does not revive it; at another range it does.
    editor.removeAnnotation(again);
    // The view still shows the annotation, so the removal has only marked it and it remains in the
    // set.
    editor.addAnnotation(again, { 4, 1 });
    EXPECT_TRUE(again->isMarkedForRemoval());
    // The set still has a single entry afterwards: the annotation is given the new range and not
    // added a second time.
    editor.addAnnotation(again, { 0, 3 });
    EXPECT_FALSE(again->isMarkedForRemoval());
    EXPECT_EQ(editor.annotations(), QList<EditorAnnotationPtr> { again });
}

// First the choice between candidates as a pure function, each with a range, ranges to leave out
// and a type, then the attributes the editor makes of it.
TEST_F(EditorAnnotations, OverlappingUnderlinesTakeTheColourOfTheHigherPriority)
{
    // Pure choice: types 6 and 5 from the same start give the overlap to 5.
    const QList<AnnotationUnderlineCandidate> sameStart { { { 0, 6 }, {}, 6 }, { { 0, 3 }, {}, 5 } };
    // Returns the index of the chosen candidate in the list and the piece to underline for it,
    // within the limit (0, 10). The rest of the longer candidate, 3 to 5, is not part of this
    // piece.
    AnnotationUnderlineChoice choice = chooseAnnotationUnderline(sameStart, { 0, 10 });
    EXPECT_EQ(choice.chosen, 1);
    EXPECT_EQ(choice.piece, Range(0, 3));
    // A type 5 starting inside an earlier type 6 cuts it where it starts.
    const QList<AnnotationUnderlineCandidate> inside { { { 0, 6 }, {}, 6 }, { { 3, 2 }, {}, 5 } };
    choice = chooseAnnotationUnderline(inside, { 0, 10 });
    EXPECT_EQ(choice.chosen, 0);
    EXPECT_EQ(choice.piece, Range(0, 3));
    // Inserted the other way round, the earlier-starting type 6 is drawn whole.
    const QList<AnnotationUnderlineCandidate> reversed { { { 3, 2 }, {}, 5 }, { { 0, 6 }, {}, 6 } };
    choice = chooseAnnotationUnderline(reversed, { 0, 10 });
    // The order of the list matters: the same two ranges gave (0, 3) above, where the type 6
    // candidate came first.
    EXPECT_EQ(choice.chosen, 1);
    EXPECT_EQ(choice.piece, Range(0, 6));
    // Exclusion ranges leave gaps.
    choice = chooseAnnotationUnderline({ { { 2, 6 }, { { 0, 2 } }, 5 } }, { 0, 10 });
    // The excluded range counts from the candidate's own start: (0, 2) within (2, 6) takes out 2
    // and 3 and leaves 4 to 7.
    EXPECT_EQ(choice.piece, Range(4, 4));

    EditorInContainer fixture(QSize(600, 300), QStringLiteral("abcdefghij\n"));
    Editor& editor = *fixture.editor;
    editor.preferences()->setPreference(QStringLiteral("diagnosticsUnderline"), true, true);
    const EditorAnnotationPtr warning = annotation(Type::Warning);
    const EditorAnnotationPtr error = annotation(Type::Error);
    editor.addAnnotation(warning, { 0, 6 });
    editor.addAnnotation(error, { 0, 3 });
    // Goes in as the character asked about and comes back as the whole stretch that shares its
    // attributes, so it has to be set again before each call.
    Range effective { 0, 1 };
    Attributes drawn = editor.annotationTemporaryAttributes({}, 0, &effective);
    EXPECT_EQ(effective, Range(0, 3));
    EXPECT_EQ(drawn.value(UnderlineColorAttributeName).value<QColor>(), error->underlineColor());
    EXPECT_EQ(drawn.value(UnderlineStyleAttributeName).toInt(), 1);
    effective = { 3, 1 };
    drawn = editor.annotationTemporaryAttributes({}, 3, &effective);
    // Beyond the error's three characters the warning shows again, from 3 up to its own end at 6.
    EXPECT_EQ(effective, Range(3, 3));
    EXPECT_EQ(drawn.value(UnderlineColorAttributeName).value<QColor>(), warning->underlineColor());
    // Character 7 lies outside both annotations.
    effective = { 7, 1 };
    EXPECT_TRUE(editor.annotationTemporaryAttributes({}, 7, &effective).isEmpty());

    editor.preferences()->setPreference(QStringLiteral("diagnosticsUnderline"), false, true);
    effective = { 0, 1 };
    EXPECT_TRUE(editor.annotationTemporaryAttributes({}, 0, &effective).isEmpty());
}

// The fix inserts at the end of the first line, offset 7, with an empty range. The caret ends up
// behind the inserted character, at 8, and the history item takes the title of the fix.
TEST_F(EditorAnnotations, ApplyingAFixNamesTheHistoryItemAndOffersToAutomateIt)
{
    EditorInContainer fixture(QSize(600, 300), QStringLiteral("print(x\n"));
    Editor& editor = *fixture.editor;
    const EditorAnnotationPtr error = annotation(Type::Error, QStringLiteral("missing ')'"));
    const EditorAnnotationActionPtr fix = error->addAction(EditorAnnotationActionType::Fix, QStringLiteral("Close"),
        QString(), QImage(), QStringLiteral(")"), { 7, 0 }, 0, {});
    editor.addAnnotation(error, { 7, 0 });
    editor.performAnnotationFix(fix, error, true);
    EXPECT_EQ(editor.text(), QStringLiteral("print(x)\n"));
    EXPECT_EQ(editor.history().history().back()->name, QStringLiteral("Close"));
    EXPECT_EQ(editor.selectedRange(), Range(8, 0));
    // The handler's answer is false, so the offer is recorded and goes no further here.
    ASSERT_EQ(questions.size(), 1);
    // The rule in words, not as the escaped pattern it is stored as.
    EXPECT_TRUE(questions.first().informativeText.endsWith(
        QStringLiteral("The fix will apply to diagnostics with the message \u201Cmissing ')'\u201D.")))
        << questions.first().informativeText.toStdString();
    EXPECT_FALSE(questions.first().informativeText.contains(QStringLiteral("\\x")));
    EXPECT_EQ(questions.first().suppressToken, QStringLiteral("EnableAutoFix"));
    EXPECT_TRUE(error->fixes().isEmpty());
    EXPECT_FALSE(editor.annotations().contains(error)); // gone with its fix applied

    // Without a replacement, or beyond the text, nothing changes.
    const EditorAnnotationPtr stale = annotation(Type::Error);
    // The text has 9 characters, so a fix at 50 lies beyond its end. It must leave the text alone
    // and must not mark its annotation either.
    const EditorAnnotationActionPtr far = stale->addAction(
        EditorAnnotationActionType::Fix, QString(), QString(), QImage(), QStringLiteral("y"), { 50, 1 }, 0, {});
    editor.addAnnotation(stale, { 0, 1 });
    editor.performAnnotationFix(far, stale, false);
    EXPECT_EQ(editor.text(), QStringLiteral("print(x)\n"));
    EXPECT_FALSE(stale->isMarkedForRemoval());
}

// The first "bar" is at 6, "foobar" at 12 to 17, the first line break at 18 and "x" at 23. A match
// may begin before the proposed place: from 1, "foo" is found at 0.
TEST_F(EditorAnnotations, ADiagnosticFindsItsCodeAsAWholeWordNearby)
{
    EditorInContainer fixture(QSize(600, 300), QStringLiteral("foo = bar + foobar\nfoo x"));
    Editor& editor = *fixture.editor;
    // Not added to the editor, as the call only works out a range and returns it.
    const EditorAnnotationPtr diagnostic = annotation(Type::Error);
    struct Case {
        const char* name;
        Range proposed;
        const char* code;
        Range expected;
    };
    // When the code is empty or not found as a whole word, the proposed range comes back, cut to
    // its line. (12, 20) becomes (12, 7), which still includes the break at 18.
    const Case cases[] = {
        { "at the line start, later in the line", { 0, 0 }, "bar", { 6, 3 } },
        { "inside a longer word only", { 0, 0 }, "oob", { 0, 0 } },
        { "near the start of the text", { 1, 0 }, "foo", { 0, 3 } },
        { "no code", { 2, 3 }, "", { 2, 3 } },
        { "across lines is cut to the line", { 12, 20 }, "", { 12, 7 } },
        { "the second line", { 19, 0 }, "x", { 23, 1 } },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(editor.annotationRangeWithProposedRange(row.proposed, *diagnostic, QString::fromUtf8(row.code)),
            row.expected);
    }
}

// An identifier must differ between two editors and stay the same when asked for twice.
TEST_F(EditorAnnotations, LintIdentityIsACounterAndTheLintStringFollowsEdits)
{
    Editor one;
    Editor two;
    EXPECT_TRUE(one.lintIdentifier().startsWith(QStringLiteral("editor-")));
    EXPECT_NE(one.lintIdentifier(), two.lintIdentifier());
    EXPECT_EQ(one.lintIdentifier(), one.lintIdentifier());
    // Looks for the sign of a printed pointer; an address could be used again by a later editor.
    EXPECT_FALSE(one.lintIdentifier().contains(QStringLiteral("0x")));
    one.setString(QStringLiteral("a"));
    EXPECT_EQ(one.stringForLinting(), QStringLiteral("a"));
    // The lint string has been read once before this edit, so the second reading must not return a
    // kept copy of the first.
    one.performTextChangeInRange({ 1, 0 }, QStringLiteral("b"));
    EXPECT_EQ(one.stringForLinting(), QStringLiteral("ab"));
}

} // namespace
} // namespace qv

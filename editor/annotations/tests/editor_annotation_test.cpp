/*
 * Checks the values an annotation derives from its type and range, and how lines stored in the
 * user defaults choose one of its fixes. The first tests build annotations with
 * annotationWithString and read back what they derive, mostly from tables of cases. The AutoFix
 * tests share a fixture that installs a defaults store and a question handler as static state of
 * EditorAnnotation, so both must be in place before a test runs and withdrawn afterwards. In those
 * tests enableAutoFixAction writes a pattern as a line of one stored string, and autoFixSelection
 * matches such lines to find the effective fix.
 */
#include "editor/annotations/editor_annotation.h"
#include "foundation/onig_regexp.h"
#include "platform/text/text_string.h"
#include "platform/user_defaults.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace qv {
namespace {

using Type = EditorAnnotationType;
using Persistence = EditorAnnotationPersistence;

TEST(EditorAnnotation, NewAnnotationsTakeTheDefaultsOfTheirType)
{
    // The given type and the resulting type are separate columns because Unspecified does not
    // survive construction: it comes back as Notice, with Notice's defaults.
    struct Case {
        Type given;
        Type type;
        Persistence persistence;
        bool exclusive;
    };
    const Case cases[] = {
        { Type::Unspecified, Type::Notice, Persistence::RemovedWhenTouched, false },
        { Type::DebuggerRuntimeError, Type::DebuggerRuntimeError, Persistence::NeverRemoved, true },
        { Type::Paused, Type::Paused, Persistence::NeverRemoved, true },
        { Type::RuntimeError, Type::RuntimeError, Persistence::RemovedByAnyEdit, false },
        { Type::RuntimeWarning, Type::RuntimeWarning, Persistence::RemovedByAnyEdit, false },
        { Type::Error, Type::Error, Persistence::RemovedWhenTouched, false },
        { Type::Configuration, Type::Configuration, Persistence::RemovedWhenTouched, false },
    };
    for (const Case& row : cases) {
        // Adds the type's number to failure messages, since the same assertions run for every row.
        SCOPED_TRACE(int(row.given));
        const EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(QStringLiteral("m"), row.given);
        EXPECT_EQ(annotation->type(), row.type);
        EXPECT_EQ(annotation->persistence(), row.persistence);
        EXPECT_EQ(annotation->isExclusive(), row.exclusive);
        // A new annotation has no valid range until setRange is called.
        EXPECT_FALSE(annotation->range().isValid());
        EXPECT_TRUE(annotation->actions().isEmpty());
    }
}

// Rows are text, range set and range expected. The result is clipped to the text, cut at the first
// line's end, then widened to one character if empty. For example { 4, 6 } in "abc def\nnext"
// would end at 10, but the line break is at 7, so { 4, 3 } remains.
TEST(EditorAnnotation, AttributeRangeStaysOnTheFirstLineAndCoversOneCharacterWhenEmpty)
{
    struct Case {
        const char* text;
        Range range;
        Range expected;
    };
    // The two empty ranges at the end of a text differ: in "abc def" position 7 still belongs to
    // the last line, so the range steps back to { 6, 1 }, while in "abc\n" position 4 is a line of
    // its own with no character to cover. The row past the end combines two rules: { 10, 2 } in
    // "abc" is clipped to the end at 3, then steps back to { 2, 1 }.
    const Case cases[] = {
        { "abc def\nnext", { 4, 6 }, { 4, 3 } }, // into the next line: cut before the terminator
        { "abc def\nnext", { 7, 3 }, { 7, 1 } }, // starting on the terminator: that one character
        { "abc def\nnext", { 2, 0 }, { 2, 1 } }, // empty mid-line: one character
        { "abc def", { 7, 0 }, { 6, 1 } }, // empty at the end without final line break: the last character
        { "abc\n", { 4, 0 }, { 4, 0 } }, // empty on the empty last line: stays empty
        { "", { 0, 0 }, { 0, 0 } }, { "abc def", { 4, 2 }, { 4, 2 } }, // inside one line: itself
        { "abc", { 10, 2 }, { 2, 1 } }, // past the end: clipped first
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.text);
        QStringTextString text(QString::fromUtf8(row.text));
        const EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(QStringLiteral("m"), Type::Error);
        annotation->setRange(row.range);
        EXPECT_EQ(annotation->attributeRangeWithString(text), row.expected);
    }
}

// A cached result may be reused only for the same text and the same range. The second text has 16
// characters and no line break, so a stale { 4, 3 } would show up at once. The last check keeps
// that text but changes the range, which must also discard the cached value.
TEST(EditorAnnotation, AttributeRangeIsCachedPerTextUntilTheRangeIsSetAgain)
{
    QStringTextString text(QStringLiteral("abc def\nnext"));
    QStringTextString other(QStringLiteral("abcdefghijklmnop"));
    const EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(QStringLiteral("m"), Type::Error);
    annotation->setRange({ 4, 6 });
    EXPECT_EQ(annotation->attributeRangeWithString(text), Range(4, 3));
    EXPECT_EQ(annotation->attributeRangeWithString(other), Range(4, 6)); // another text is computed anew
    annotation->setRange({ 0, 2 });
    EXPECT_EQ(annotation->attributeRangeWithString(other), Range(0, 2));
}

TEST(EditorAnnotation, ColoursFollowTheType)
{
    // The underlined column serves two checks: whether underlineColor is valid and whether the
    // range can be highlighted. Both are false just for the two debugger types.
    struct Case {
        Type type;
        QColor base;
        bool underlined;
    };
    const Case cases[] = {
        { Type::DebuggerRuntimeError, QColor::fromRgbF(1, 0, 0.5f), false },
        { Type::Paused, QColor::fromRgbF(0.5f, 0.5f, 0.5f), false },
        { Type::RuntimeError, QColor::fromRgbF(1, 0, 0.5f), true },
        { Type::RuntimeWarning, QColor::fromRgbF(0.824f, 0.325f, 0), true },
        { Type::Error, QColor::fromRgbF(1, 0, 0), true },
        { Type::Warning, QColor::fromRgbF(1, 0.95f, 0), true },
        { Type::Notice, QColor::fromRgbF(0.5f, 0.5f, 0.5f), true },
        { Type::Configuration, QColor::fromRgbF(0.5f, 0.5f, 0.5f), true },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(int(row.type));
        const EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(QStringLiteral("m"), row.type);
        // Comparing rgba() values works at 8 bits per channel, so rounding in the finer components
        // that QColor keeps does not matter.
        EXPECT_EQ(annotation->baseColor().rgba(), row.base.rgba());
        EXPECT_EQ(annotation->underlineColor().isValid(), row.underlined);
        EXPECT_EQ(annotation->canHighlightRange(), row.underlined);
        // The debugger types have no valid underline colour to borrow for the scroll marker, so
        // Paused has a marker colour of its own and DebuggerRuntimeError uses its base colour. The
        // remaining types reuse their underline colour.
        if (row.type == Type::Paused)
            EXPECT_EQ(annotation->scrollMarkerColor().rgba(), QColor::fromRgbF(0.7f, 0.3f, 1.0f).rgba());
        else if (row.type == Type::DebuggerRuntimeError)
            EXPECT_EQ(annotation->scrollMarkerColor().rgba(), row.base.rgba());
        else
            EXPECT_EQ(annotation->scrollMarkerColor().rgba(), annotation->underlineColor().rgba());
    }
    const EditorAnnotationPtr warning = EditorAnnotation::annotationWithString(QStringLiteral("m"), Type::Warning);
    EXPECT_EQ(warning->imageKind(), QStringLiteral("warning"));
    EXPECT_NE(warning->image(), nullptr);
}

TEST(EditorAnnotation, FunctionalEqualityIgnoresTheViewAndTheRemovalMark)
{
    // Each call builds a separate annotation with equal content, so equality has to come from
    // comparing values, not from shared pointers.
    auto make = [] {
        const EditorAnnotationPtr a = EditorAnnotation::annotationWithString(QStringLiteral("unused x"), Type::Warning);
        a->setRange({ 3, 1 });
        a->setUserInfo(QVariantMap { { EditorAnnotation::MessageIDKey, QStringLiteral("W1") } });
        a->addAction(
            EditorAnnotationActionType::Fix, QStringLiteral("Remove"), QString(), QImage(), QString(), { 3, 1 }, 0, {});
        return a;
    };
    const EditorAnnotationPtr a = make();
    const EditorAnnotationPtr b = make();
    b->setMarkedForRemoval(true);
    EXPECT_TRUE(a->isFunctionallyEqualToAnnotation(*b));
    // Giving one action a callable is enough to make the annotations differ, even though every
    // other value still matches.
    b->actions().first()->block = [] {};
    EXPECT_FALSE(a->isFunctionallyEqualToAnnotation(*b));
    const EditorAnnotationPtr c = make();
    c->setRange({ 3, 2 });
    EXPECT_FALSE(a->isFunctionallyEqualToAnnotation(*c));
}

// Gives each test its own defaults file and a scripted answer to questions. GoogleTest creates a
// new fixture object per test, so stored lines, recorded questions and the answer do not carry
// over.
class AutoFix : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so nothing runs against a
        // store without a directory.
        ASSERT_TRUE(dir.isValid());
        defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.plist")));
        EditorAnnotation::setDefaults(defaults.get());
        // The handler captures this, so it must not outlive the fixture. It records each message,
        // which lets a test tell whether a question was asked at all.
        EditorAnnotation::setQuestionHandler([this](const EditorAnnotation::Question& question) {
            asked << question.message;
            return answer;
        });
    }
    // Runs before the members are destroyed, so EditorAnnotation is never left holding a pointer
    // to the deleted store or a handler that refers to a dead fixture.
    void TearDown() override
    {
        EditorAnnotation::setDefaults(nullptr);
        EditorAnnotation::setQuestionHandler({});
    }
    QString stored() const { return defaults->stringForKey(EditorAnnotation::AutoFixDiagnosticsKey); }
    void store(const QString& value) { defaults->setObject(value, EditorAnnotation::AutoFixDiagnosticsKey); }

    // Every fix gets the same title, so the informative text is what tells several fixes of one
    // annotation apart.
    static EditorAnnotationActionPtr addFix(EditorAnnotation& annotation, const QString& informative)
    {
        return annotation.addAction(EditorAnnotationActionType::Fix, QStringLiteral("Fix"), informative, QImage(),
            QStringLiteral("x"), { 0, 1 }, 0, {});
    }

    // Declared before defaults because members are destroyed in reverse order: the store goes
    // first, while its directory still exists.
    QTemporaryDir dir;
    std::unique_ptr<UserDefaults> defaults;
    QStringList asked;
    bool answer = true;
};

// With several fixes, each is matched by its informative text, and one without such text cannot be
// identified. The pattern ".*" matches anything, so only that rule keeps the silent fix out. The
// described one is then the sole candidate, hence both potential and effective.
TEST_F(AutoFix, AFixWithoutInformativeTextAmongSeveralIsNeverChosen)
{
    const EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(QStringLiteral("m"), Type::Error);
    const EditorAnnotationActionPtr silent = addFix(*annotation, QString());
    const EditorAnnotationActionPtr described = addFix(*annotation, QStringLiteral("Add semicolon"));
    store(QStringLiteral(".*"));
    const EditorAnnotation::AutoFixSelection selection = annotation->autoFixSelection();
    EXPECT_EQ(selection.potential, described);
    EXPECT_EQ(selection.effective, described);
    EXPECT_EQ(annotation->autoFixSelection(silent).potential, nullptr);
    EXPECT_EQ(annotation->autoFixSelection(silent).effective, nullptr);
}

TEST_F(AutoFix, TheLastMatchingLineDecidesAndTheChoiceIsTheSameEveryTime)
{
    const EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(QStringLiteral("m"), Type::Error);
    const EditorAnnotationActionPtr first = addFix(*annotation, QStringLiteral("Insert ';'"));
    const EditorAnnotationActionPtr second = addFix(*annotation, QStringLiteral("Insert ','"));
    store(QStringLiteral("Insert ';'\nunrelated\nInsert ','\n"));
    for (int run = 0; run < 3; ++run) {
        const EditorAnnotation::AutoFixSelection selection = annotation->autoFixSelection();
        EXPECT_EQ(selection.effective, second);
        EXPECT_EQ(selection.potential, nullptr); // two candidates
        // The range covers the deciding line with its line break: "Insert ';'" and its break take
        // 11 characters, "unrelated" and its break 10, so the third line starts at 21 and is 10 +
        // 1 long.
        EXPECT_EQ(selection.defaultsStringRanges, QList<Range> { Range(21, 11) });
    }
    // Passing an action limits the question to that action. The first fix matches a line too, but
    // a later line selects the second, so the first is merely potential.
    EXPECT_EQ(annotation->autoFixSelection(first).effective, nullptr);
    EXPECT_EQ(annotation->autoFixSelection(first).potential, first);
}

// A sole fix needs no informative text, because the annotation's message stands in for it. The
// message must be escaped: as a raw pattern, "(x+1)" would mean a group of one or more x followed
// by 1 and would not match its own text.
TEST_F(AutoFix, EnablingStoresTheEscapedMessageAsItsOwnLine)
{
    const EditorAnnotationPtr annotation
        = EditorAnnotation::annotationWithString(QStringLiteral("missing ';' (x+1)"), Type::Error);
    const EditorAnnotationActionPtr fix = addFix(*annotation, QString());
    annotation->enableAutoFixAction(fix);
    const QString line = OnigRegexp::escapedPatternForString(QStringLiteral("missing ';' (x+1)"));
    EXPECT_TRUE(line.contains(QStringLiteral("\\(x\\+1\\)")));
    EXPECT_EQ(stored(), line);
    EXPECT_EQ(annotation->autoFixSelection().effective, fix);

    // Trailing line breaks are trimmed before a single one is added.
    store(QStringLiteral("other\n\n\n"));
    // The stored "other" does not match the message, so no fix is in effect to be overridden and
    // no question is asked.
    annotation->enableAutoFixAction(fix);
    EXPECT_EQ(stored(), QStringLiteral("other\n") + line);
    EXPECT_TRUE(asked.isEmpty());
}

// A linter's pattern can be as broad as ".*", and storing that would select fixes for unrelated
// messages. What gets stored is the message ID if there is one, otherwise the escaped original
// message.
TEST_F(AutoFix, ALintersPatternIsNeverStoredAndAMessageIDRuleTakesEffect)
{
    const EditorAnnotationPtr annotation
        = EditorAnnotation::annotationWithString(QStringLiteral("Unused import os"), Type::Warning);
    annotation->setUserInfo(QVariantMap { { EditorAnnotation::MessagePatternKey, QStringLiteral(".*") },
        { EditorAnnotation::MessageIDKey, QStringLiteral("F401") } });
    const EditorAnnotationActionPtr fix = addFix(*annotation, QString());
    EXPECT_EQ(annotation->messagePattern(), QStringLiteral("F401"));
    annotation->enableAutoFixAction(fix);
    EXPECT_EQ(stored(), QStringLiteral("F401"));
    // The message does not contain its ID; the stored rule still selects the fix.
    EXPECT_EQ(annotation->autoFixSelection().effective, fix);

    // Without an ID the linter's pattern still serves the ignore lists, but what is stored is the message.
    store(QString());
    // Sets user info without an ID, so messagePattern falls back to the linter's pattern. The
    // original message also differs from the annotation's own text, so the final check shows that
    // a rule stored from it still selects the fix.
    annotation->setUserInfo(QVariantMap { { EditorAnnotation::MessagePatternKey, QStringLiteral(".*") },
        { EditorAnnotation::OriginalMessageKey, QStringLiteral("W: unused os") } });
    EXPECT_EQ(annotation->messagePattern(), QStringLiteral(".*"));
    annotation->enableAutoFixAction(fix);
    EXPECT_EQ(stored(), OnigRegexp::escapedPatternForString(QStringLiteral("W: unused os")));
    EXPECT_EQ(annotation->autoFixSelection().effective, fix);
}

// An empty pattern matches every text, so a blank line must be skipped or it would switch on the
// fix. The "zzz" line is a real pattern that simply does not occur in "m".
TEST_F(AutoFix, BlankLinesSelectNothing)
{
    const EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(QStringLiteral("m"), Type::Error);
    addFix(*annotation, QString());
    store(QStringLiteral("\n  \nzzz\n"));
    EXPECT_EQ(annotation->autoFixSelection().effective, nullptr);
}

TEST_F(AutoFix, OverridingAsksAndDisablingRemovesExactlyTheSelectingLines)
{
    const EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(QStringLiteral("m"), Type::Error);
    const EditorAnnotationActionPtr semicolon = addFix(*annotation, QStringLiteral("Insert ';'"));
    const EditorAnnotationActionPtr comma = addFix(*annotation, QStringLiteral("Insert ','"));
    // Two lines select the semicolon fix, "Insert ';'" and the shorter ";'", because a pattern may
    // match anywhere in the text. Neither matches "Insert ','", and the other two lines match no
    // fix.
    store(QStringLiteral("keep me\nInsert ';'\nalso kept\n;'\n"));
    EXPECT_EQ(annotation->autoFixSelection().effective, semicolon);

    // A refused question must leave the earlier choice in effect.
    answer = false;
    annotation->enableAutoFixAction(comma);
    EXPECT_EQ(asked.size(), 1);
    EXPECT_EQ(annotation->autoFixSelection().effective, semicolon);

    answer = true;
    annotation->enableAutoFixAction(comma);
    // Both semicolon lines have to go, since either alone would still select that fix. The
    // unrelated lines keep their order and the new pattern is appended last.
    EXPECT_EQ(stored(),
        QStringLiteral("keep me\nalso kept\n") + OnigRegexp::escapedPatternForString(QStringLiteral("Insert ','")));
    EXPECT_EQ(annotation->autoFixSelection().effective, comma);

    annotation->disableEffectiveAutoFixAction();
    // The removed line was the last one and had no line break of its own; the break before it
    // belongs to "also kept" and stays.
    EXPECT_EQ(stored(), QStringLiteral("keep me\nalso kept\n"));
    EXPECT_EQ(annotation->autoFixSelection().effective, nullptr);
}

// The nested repeats can split 40 letters in 2^39 ways, and the final "!" makes each split fail at
// the end anchor. The call therefore has to return without trying them all, and the outcome counts
// as no match.
TEST_F(AutoFix, APatternThatBacktracksForeverFindsNothing)
{
    const EditorAnnotationPtr annotation = EditorAnnotation::annotationWithString(
        QString(QStringLiteral("a")).repeated(40) + QStringLiteral("!"), Type::Error);
    addFix(*annotation, QString());
    store(QStringLiteral("^(a+)+$"));
    EXPECT_EQ(annotation->autoFixSelection().effective, nullptr);
}

} // namespace
} // namespace qv

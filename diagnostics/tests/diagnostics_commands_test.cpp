#include "diagnostics/diagnostics_commands.h"
#include "diagnostics/ignore_patterns.h"
#include "diagnostics/tests/lint_test_support.h"
#include "platform/responder.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::ControllerFixture;
using test::FakeDocument;
using test::lintInfo;

// The commands of one controller, applying to one fake document; stored lint info keys are recorded.
struct CommandsFixture {
    CommandsFixture()
        : commands(f.controller)
    {
        commands.setActiveDocumentProvider([this] { return active; });
        // Applying a fix asks whether to apply it automatically from now on: no.
        EditorAnnotation::setQuestionHandler([](const EditorAnnotation::Question&) { return false; });
        commands.setDiagnosticKeySetter([this](const QString& key, const QVariant& value, const QString& uuid, LintableDocument*) {
            stored.append(QStringLiteral("%1 %2=%3").arg(uuid, key, value.toString()));
        });
    }

    ~CommandsFixture() { EditorAnnotation::setQuestionHandler({}); }

    // A document with an editor showing `text` and these records (from lint info "A").
    FakeDocument& documentWith(const QString& text, const QVariantList& records)
    {
        document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
        document.realEditor->setString(text);
        f.add(&document);
        active = &document;
        f.controller.interpretOutput(records, QStringLiteral("A"), &document, {});
        return document;
    }

    // A move keeps its cycle until the events it caused have been handled.
    void endCycle()
    {
        QCoreApplication::processEvents();
        commands.resetCycling();
    }

    Range selected() const { return document.realEditor->latestSelectedRange(); }

    ControllerFixture f;
    FakeDocument document { QStringLiteral("doc"),
        test::languageWithLinters({ lintInfo(QStringLiteral("A"), 1, 3), lintInfo(QStringLiteral("B"), 1, 3) }) };
    LintableDocument* active = nullptr;
    DiagnosticsCommands commands;
    QStringList stored;
};

QVariantMap diagnostic(const QString& message, int type, qsizetype offset, qsizetype length, const QVariantList& fixes = {})
{
    QVariantMap record { { "message", message }, { "type", type },
        { "location", QVariantMap { { "range", QVariant::fromValue(Range(offset, length)) } } } };
    if (!fixes.isEmpty())
        record.insert("fixes", fixes);
    return record;
}

QVariantMap fix(qsizetype offset, qsizetype length, const QString& replacement)
{
    return { { "location", QVariantMap { { "range", QVariant::fromValue(Range(offset, length)) } } },
        { "replacement", replacement }, { "title", "Fix" } };
}

QAction* actionFor(const QString& selector)
{
    auto* action = new QAction;
    Responder::setItemAction(action, selector);
    return action;
}

// ---- The menu and its switches

QStringList titles(QMenu& menu)
{
    QStringList result;
    for (QAction* item : menu.actions())
        result.append(item->isSeparator() ? QStringLiteral("-") : item->text());
    return result;
}

TEST(DiagnosticsMenu, RebuildsItsTopWithoutDuplicatesAndKeepsFixedItems)
{
    CommandsFixture c;
    c.documentWith(QStringLiteral("text\n"), {});
    QMenu menu;
    menu.addAction(QStringLiteral("Next Diagnostic"));
    c.commands.menuNeedsUpdate(&menu);
    c.commands.menuNeedsUpdate(&menu);
    // A fake document has no owning document: no language, so the three leading items only.
    EXPECT_EQ(titles(menu), (QStringList { "Enable Diagnostics", "Run Diagnostics", "Clear Diagnostics", "-", "-",
                                "Next Diagnostic" }));
    c.active = nullptr;
    c.commands.menuNeedsUpdate(&menu);
    EXPECT_EQ(titles(menu), QStringList { "Next Diagnostic" });
}

TEST(DiagnosticsMenu, EnableTwiceLeavesTheListEmptyAndLints)
{
    CommandsFixture c;
    FakeDocument& document = c.documentWith(QStringLiteral("text\n"), { diagnostic("x", 5, 0, 1) });
    c.commands.enableDiagnosticsForDocumentMenuItemClicked(nullptr);
    EXPECT_EQ(document.disabled, QStringList { "*" });
    EXPECT_TRUE(c.f.controller.addedAnnotations("doc").isEmpty());
    const int starts = c.f.log->starts;
    c.commands.enableDiagnosticsForDocumentMenuItemClicked(nullptr);
    EXPECT_TRUE(document.disabled.isEmpty());
    EXPECT_GT(c.f.log->starts, starts);
}

TEST(DiagnosticsMenu, DisableForDocumentAndUpdateModes)
{
    CommandsFixture c;
    FakeDocument& document = c.documentWith(QStringLiteral("text\n"), {});
    std::unique_ptr<QAction> disable(actionFor("disableLinterForDocumentMenuItemClicked:"));
    disable->setProperty("qvLintUUID", "A");
    // While "*" is set, the item brings every linter back instead of switching this one off.
    document.disabled = { "*" };
    c.commands.disableLinterForDocumentMenuItemClicked(disable.get());
    EXPECT_TRUE(document.disabled.isEmpty());
    c.commands.disableLinterForDocumentMenuItemClicked(disable.get());
    EXPECT_EQ(document.disabled, QStringList { "A" });

    // "Update On Run" on a linter whose mode (3) has bit 2 already: nothing stored, switches cleared.
    std::unique_ptr<QAction> onRun(actionFor("updateDiagnosticOnMenuItemClicked:"));
    onRun->setProperty("qvLintUUID", "A");
    onRun->setProperty("qvTag", 2);
    document.disabled = { "*", "A", "B" };
    c.commands.updateDiagnosticOnMenuItemClicked(onRun.get());
    EXPECT_EQ(document.disabled, QStringList { "B" });
    EXPECT_TRUE(c.stored.isEmpty());
    // "Update Manually" stores the mode and keeps the switches.
    onRun->setProperty("qvTag", 4);
    c.commands.updateDiagnosticOnMenuItemClicked(onRun.get());
    EXPECT_EQ(c.stored, QStringList { "A UpdateMode=4" });
    EXPECT_EQ(document.disabled, QStringList { "B" });
}

TEST(DiagnosticsMenu, ItemsAreEnabledWhenTheirCommandCanRun)
{
    CommandsFixture c;
    c.documentWith(QStringLiteral("text\n"), {});
    std::unique_ptr<QAction> clear(actionFor("clearDiagnostics:"));
    std::unique_ptr<QAction> next(actionFor(DiagnosticsCommands::JumpToNextDiagnostic));
    std::unique_ptr<QAction> fixes(actionFor(DiagnosticsCommands::ApplyAllFixes));
    EXPECT_FALSE(c.commands.validateMenuItem(clear.get()));
    EXPECT_FALSE(c.commands.validateMenuItem(next.get()));
    EXPECT_FALSE(c.commands.validateMenuItem(fixes.get()));
    c.f.controller.interpretOutput(QVariantList { diagnostic("x", 6, 0, 1) }, "A", &c.document, {});
    c.endCycle();
    EXPECT_TRUE(c.commands.validateMenuItem(clear.get()));
    EXPECT_TRUE(c.commands.validateMenuItem(next.get()));
    EXPECT_FALSE(c.commands.validateMenuItem(fixes.get())); // no fix offered
    c.active = nullptr;
    c.endCycle();
    EXPECT_FALSE(c.commands.validateMenuItem(clear.get()));
    EXPECT_FALSE(c.commands.validateMenuItem(next.get()));
}

// ---- Ignoring

TEST(IgnoredDiagnostics, AddingAPatternOnceWithoutStrayLineFeeds)
{
    CommandsFixture c;
    const QVariantList records { diagnostic("line too long", 6, 0, 1) };
    FakeDocument& document = c.documentWith(QStringLiteral("text\n"), records);
    const EditorAnnotationPtr annotation = c.f.controller.addedAnnotations("doc").first()->annotation;
    c.commands.ignoreAnnotation(annotation, &document, false);
    c.commands.ignoreAnnotation(annotation, &document, false);
    EXPECT_EQ(document.ignored, annotation->messagePattern());
    EXPECT_FALSE(document.ignored.startsWith('\n'));

    document.ignored = QStringLiteral("first\n\n\n");
    c.commands.ignoreAnnotation(annotation, &document, false);
    EXPECT_EQ(document.ignored, "first\n" + annotation->messagePattern());

    // Globally, and taking effect at once: the lint info that made it runs again.
    const int starts = c.f.log->starts;
    c.commands.ignoreAnnotation(annotation, nullptr, true);
    EXPECT_EQ(c.commands.globalIgnoredDiagnostics(), annotation->messagePattern());
    EXPECT_GT(c.f.log->starts, starts);
}

TEST(IgnoredDiagnostics, ABacktrackingPatternEndsWithinTheRetryLimit)
{
    IgnorePatterns patterns({ QStringLiteral("(a+)+$") });
    EXPECT_TRUE(IgnorePatterns({ QStringLiteral("(a+)+$") }).matchesAny({ QStringLiteral("aaa") }));
    // Without the limit this would run for years, up to the test's own time limit.
    EXPECT_FALSE(patterns.matchesAny({ QString(30, QLatin1Char('a')) + QLatin1Char('b') }));
    // Given up on once, the pattern is dropped for the rest of the interpretation: it matches nothing now.
    EXPECT_FALSE(patterns.matchesAny({ QStringLiteral("aaa") }));
}

// ---- Moving

const QString Text = QStringLiteral("one two three\nfour five six\nseven eight\n");

TEST(DiagnosticsMoves, NextAndPreviousVisitEveryDiagnosticAndWrap)
{
    CommandsFixture c;
    c.documentWith(Text, { diagnostic("first", 5, 4, 3), diagnostic("second", 6, 19, 4), diagnostic("third", 5, 34, 5) });
    c.document.realEditor->setSelectedRange(Range(20, 0)); // inside the second
    c.endCycle();
    QList<Index> visited;
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(c.commands.cycleThroughAnnotations(&c.document, false, true, {}, false));
        visited.append(c.selected().location);
    }
    EXPECT_EQ(visited, (QList<Index> { 19, 34, 4, 19 }));

    c.endCycle();
    c.document.realEditor->setSelectedRange(Range(Text.size(), 0));
    visited.clear();
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(c.commands.cycleThroughAnnotations(&c.document, false, false, {}, false));
        visited.append(c.selected().location);
    }
    EXPECT_EQ(visited, (QList<Index> { 34, 19, 4, 34 }));

    // Errors only: the warning is skipped.
    c.endCycle();
    c.document.realEditor->setSelectedRange(Range(0, 0));
    visited.clear();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(c.commands.cycleThroughAnnotations(
            &c.document, false, true, { EditorAnnotationType::Error, EditorAnnotationType::RuntimeError }, false));
        visited.append(c.selected().location);
    }
    EXPECT_EQ(visited, (QList<Index> { 4, 34, 4 }));
}

TEST(DiagnosticsMoves, TheOnlyDiagnosticUnderTheCaretIsNoMove)
{
    CommandsFixture c;
    c.documentWith(Text, { diagnostic("only", 5, 4, 3) });
    c.document.realEditor->setSelectedRange(Range(5, 0));
    c.endCycle();
    EXPECT_FALSE(c.commands.cycleThroughAnnotations(&c.document, false, true, {}, false));
    EXPECT_FALSE(c.commands.isCycling());
    // A check leaves the cycle in place; the move that follows selects it.
    EXPECT_TRUE(c.commands.cycleThroughAnnotations(&c.document, false, true, {}, true));
    EXPECT_TRUE(c.commands.cycleThroughAnnotations(&c.document, false, true, {}, false));
    EXPECT_EQ(c.selected().location, 4);
}

TEST(DiagnosticsMoves, FixesStartAboveTheCaretLineAndAllFixesEndAtOneThatCannotApply)
{
    CommandsFixture c;
    // Fixes on the first and the third line; the caret on the second.
    c.documentWith(Text,
        { diagnostic("a", 5, 4, 3, { fix(4, 3, "TWO") }), diagnostic("b", 5, 34, 5, { fix(34, 5, "EIGHT") }) });
    c.document.realEditor->setSelectedRange(Range(16, 0));
    c.endCycle();
    ASSERT_TRUE(c.commands.cycleThroughAnnotations(&c.document, true, true, {}, false));
    EXPECT_TRUE(c.document.realEditor->string().toQString().startsWith("one TWO three")); // the one above first

    c.endCycle();
    c.commands.applyAllFixes(nullptr);
    EXPECT_EQ(c.document.realEditor->string().toQString(), "one TWO three\nfour five six\nseven EIGHT\n");
    c.endCycle();
    EXPECT_FALSE(c.commands.cycleThroughAnnotations(&c.document, true, true, {}, true));
}

TEST(DiagnosticsMoves, ApplyAllFixesStopsAtAFixThatCannotBeApplied)
{
    CommandsFixture c;
    c.documentWith(Text, { diagnostic("a", 5, 4, 3, { fix(4, 3, "TWO") }), diagnostic("b", 5, 34, 5, { fix(34, 5, "X") }) });
    // Text shorter than the second fix's range: its fix stays and would be chosen again and again.
    const EditorAnnotationPtr second = c.f.controller.addedAnnotations("doc").at(1)->annotation;
    ASSERT_FALSE(second->fixes().isEmpty());
    second->fixes().first()->range = Range(1000, 5);
    c.endCycle();
    // A fix chosen again and again would never return, up to the test's own time limit.
    c.commands.applyAllFixes(nullptr);
    EXPECT_TRUE(c.document.realEditor->string().toQString().startsWith("one TWO three"));
    EXPECT_FALSE(second->fixes().isEmpty());
}

} // namespace
} // namespace qv

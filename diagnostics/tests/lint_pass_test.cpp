#include "diagnostics/tests/lint_test_support.h"

#include "testsupport/wait_until.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace qv {
namespace {

using test::ControllerFixture;
using test::FakeDocument;
using test::lintInfo;

struct Heard {
    int calls = 0;
    int withOutput = 0;
    LintController::PassHandler handler()
    {
        return [this](const AnnotationEntries&, const QVariant& output) {
            ++calls;
            if (output.isValid())
                ++withOutput;
        };
    }
};

// Lint infos of type 1 share one process by their trimmed command, each reading the one output; a lint
// info with a parser script of its own never shares.
TEST(LintPass, CommandLintInfosShareALinterByTheirTrimmedCommand)
{
    struct Case {
        const char* name;
        int secondOutputMode;
        size_t linters;
    };
    const Case cases[] = { { "same command", 0, 1 }, { "one with a parser script", 2, 2 } };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ControllerFixture f;
        FakeDocument document(QStringLiteral("doc"),
            test::languageWithLinters({ lintInfo(QStringLiteral("A"), 1, 1, 0, QStringLiteral("lint x")),
                lintInfo(QStringLiteral("B"), 1, 1, 0, QStringLiteral("  lint x\n"), row.secondOutputMode) }));
        f.add(&document);
        Heard heard;
        f.controller.lintDocument(&document, {}, LintUpdate::OnEdit, heard.handler());
        ASSERT_EQ(f.made.size(), row.linters);
        EXPECT_EQ(f.made.front()->lintInfo().size(), qsizetype(3 - row.linters));
        for (const auto& linter : f.made)
            linter->answer(QVariantList {});
        EXPECT_EQ(heard.calls, 2); // once per lint info
        EXPECT_EQ(f.controller.runningLinterCount(QStringLiteral("doc")), 0);
    }
}

// An edit withdraws every running lint info and cancels the linter; the next typing pass runs those
// uuids even when they run only on run. A late answer of the cancelled linter is dropped.
TEST(LintPass, AnEditDefersWithdrawnLintInfosToTheNextPass)
{
    ControllerFixture f;
    f.defaults.setBool(false, LintController::WhileTypingKey);
    FakeDocument document(QStringLiteral("doc"),
        test::languageWithLinters({ lintInfo(QStringLiteral("R"), 1, LintUpdate::OnRun, 0, QStringLiteral("run")) }));
    f.add(&document);
    Heard heard;
    f.controller.lintDocument(&document, {}, LintUpdate::OnRun, heard.handler());
    ASSERT_EQ(f.made.size(), 1u);
    document.edit();
    EXPECT_TRUE(f.made.front()->cancelled);
    EXPECT_EQ(f.controller.deferredLintUUIDs(QStringLiteral("doc")), QSet<QString> { QStringLiteral("R") });
    f.made.front()->answer(QVariantList { test::record(QStringLiteral("late"), 5, 1) });
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(heard.withOutput, 0);

    f.controller.lintDocument(&document);
    ASSERT_EQ(f.made.size(), 2u);
    EXPECT_TRUE(f.controller.deferredLintUUIDs(QStringLiteral("doc")).isEmpty());
    // Without the deferral an "On Run" lint info does not run on edit.
    f.controller.lintDocument(&document);
    EXPECT_EQ(f.made.size(), 2u);
}

// Switching a linter off for the document while its pass runs: the running linter is cancelled, its
// lint info is not run again although the pass withdrew it, and its late answer shows nothing.
TEST(LintPass, ALinterSwitchedOffWhileItRunsLandsNothing)
{
    ControllerFixture f;
    FakeDocument document(QStringLiteral("doc"),
        test::languageWithLinters({ lintInfo(QStringLiteral("E"), 1, LintUpdate::OnEdit, 0, QStringLiteral("lint")) }));
    f.add(&document);
    f.controller.lintDocument(&document);
    ASSERT_EQ(f.made.size(), 1u);

    document.disabled = QStringList { QStringLiteral("E") };
    f.controller.lintDocument(&document);
    EXPECT_TRUE(f.made.front()->cancelled);
    EXPECT_EQ(f.made.size(), 1u);
    f.made.front()->answer(QVariantList { test::record(QStringLiteral("late"), 5, 1) });
    EXPECT_TRUE(f.controller.addedAnnotations(QStringLiteral("doc")).isEmpty());
    EXPECT_EQ(f.controller.runningLinterCount(QStringLiteral("doc")), 0);
}

// A pass for one uuid withdraws only that lint info from a shared linter, which goes on for the other.
TEST(LintPass, APassForOneUUIDWithdrawsOnlyThatLintInfo)
{
    ControllerFixture f;
    FakeDocument document(QStringLiteral("doc"),
        test::languageWithLinters({ lintInfo(QStringLiteral("A"), 1, 1, 0, QStringLiteral("x")),
            lintInfo(QStringLiteral("B"), 1, 1, 0, QStringLiteral("x")) }));
    f.add(&document);
    f.controller.lintDocument(&document);
    ASSERT_EQ(f.made.size(), 1u);
    f.controller.lintDocument(&document, QStringLiteral("A"), LintUpdate::Manually);
    EXPECT_FALSE(f.made.at(0)->cancelled);
    ASSERT_EQ(f.made.at(0)->lintInfo().size(), 1);
    EXPECT_EQ(lintInfoUUID(f.made.at(0)->lintInfo().first().toMap()), QStringLiteral("B"));
    ASSERT_EQ(f.made.size(), 2u);
    EXPECT_EQ(f.controller.runningLinterCount(QStringLiteral("doc")), 2);
}

// Placed annotations of a document, by lint uuid.
QStringList shownUUIDs(LintController& controller, const QString& identifier)
{
    QStringList uuids;
    for (const AnnotationEntryPtr& entry : controller.addedAnnotations(identifier))
        uuids.append(entry->lintUUID);
    uuids.sort();
    return uuids;
}

// A run clears what edit-only linters found and does not run them; "*" clears everything except a
// linter run by hand.
TEST(LintPass, RunPassesAndDisabledDocumentsClearResults)
{
    ControllerFixture f;
    FakeDocument document(QStringLiteral("doc"),
        test::languageWithLinters({ lintInfo(QStringLiteral("E"), 105, LintUpdate::OnEdit),
            lintInfo(QStringLiteral("Z"), 105, 0), lintInfo(QStringLiteral("R"), 105, 3) }));
    f.add(&document);
    const auto lintAndAnswer = [&](const QString& uuid, unsigned modes) {
        const size_t before = f.made.size();
        f.controller.lintDocument(&document, uuid, modes);
        for (size_t i = before; i < f.made.size(); ++i)
            f.made.at(i)->answer(QVariantList { test::record(
                QStringLiteral("m ") + lintInfoUUID(f.made.at(i)->lintInfo().first().toMap()), 5, 1) });
        return f.made.size() - before;
    };
    EXPECT_EQ(lintAndAnswer({}, LintUpdate::OnEdit), 3u);
    EXPECT_EQ(shownUUIDs(f.controller, QStringLiteral("doc")), (QStringList { "E", "R", "Z" }));
    EXPECT_EQ(lintAndAnswer({}, LintUpdate::OnRun), 1u);
    EXPECT_EQ(shownUUIDs(f.controller, QStringLiteral("doc")), QStringList { "R" });

    lintAndAnswer({}, LintUpdate::OnEdit);
    document.disabled = QStringList { QStringLiteral("*") };
    EXPECT_EQ(lintAndAnswer({}, 0), 0u);
    EXPECT_TRUE(shownUUIDs(f.controller, QStringLiteral("doc")).isEmpty());
    EXPECT_EQ(lintAndAnswer(QStringLiteral("E"), LintUpdate::Manually), 1u);
    EXPECT_EQ(shownUUIDs(f.controller, QStringLiteral("doc")), QStringList { "E" });
}

// A pass whose first answer found again what is shown, and which is then cut short or overtaken (an
// edit, the linter switched off for the document or deleted, a pass of that linter alone), spares
// nothing after that: the finding goes when it is switched off, deleted, or no longer found by the next
// pass. So too when the pass's other linter runs on.
TEST(LintPass, WhatAnUnfinishedPassFoundAgainIsNotSparedAfterIt)
{
    using Step = std::function<void(ControllerFixture&, FakeDocument&)>;
    struct Case {
        const char* name;
        unsigned modes; // of the passes, and of "B"
        Step interrupt;
    };
    const Step disable = [](ControllerFixture& f, FakeDocument& document) {
        document.disabled = QStringList { QStringLiteral("A") };
        f.controller.lintDocument(&document);
    };
    const Step remove = [](ControllerFixture&, FakeDocument&) {
        NotificationCenter::defaultCenter().post(QStringLiteral("LanguageLintersDidChangeNotification"), nullptr,
            { { QStringLiteral("deletedUUID"), QStringLiteral("A") } });
    };
    // Then a pass in which nothing is found.
    const auto thenFoundNoMore = [](Step start) {
        return [start](ControllerFixture& f, FakeDocument& document) {
            f.made.clear();
            start(f, document);
            for (const auto& linter : f.made)
                linter->answer(QVariantList {});
        };
    };
    const Case cases[] = {
        { "switched off", LintUpdate::OnEdit, disable },
        { "switched off while the other runs on", LintUpdate::OnRun, disable },
        { "deleted while the other runs on", LintUpdate::OnRun, remove },
        { "an edit", LintUpdate::OnEdit, thenFoundNoMore([](ControllerFixture& f, FakeDocument& document) {
              document.edit();
              f.controller.lintDocument(&document);
          }) },
        // As when its Update On Edit is switched off afterwards.
        { "an edit, then its findings cleared", LintUpdate::OnEdit, [](ControllerFixture& f, FakeDocument& document) {
              document.edit();
              f.controller.removeAddedAnnotationsForDocument(&document, QStringLiteral("A"), std::nullopt);
          } },
        { "a pass of its own while the other runs on", LintUpdate::OnEdit,
            thenFoundNoMore([](ControllerFixture& f, FakeDocument& document) {
                f.controller.lintDocument(&document, QStringLiteral("A"), 0);
            }) },
    };
    for (const Case& row : cases) {
        SCOPED_TRACE(row.name);
        ControllerFixture f;
        f.defaults.setBool(false, LintController::WhileTypingKey);
        FakeDocument document(QStringLiteral("doc"),
            test::languageWithLinters({ lintInfo(QStringLiteral("A"), 105, LintUpdate::OnEdit | LintUpdate::OnRun),
                lintInfo(QStringLiteral("B"), 1, row.modes, 0, QStringLiteral("b")) }));
        f.add(&document);
        // Each pass starts "A" (built in) and "B" (a command).
        const auto pass = [&] {
            f.made.clear();
            f.controller.lintDocument(&document, {}, row.modes);
            std::shared_ptr<test::FakeLinter> a, b;
            for (const auto& linter : f.made)
                (linter->runnerLinter ? b : a) = linter;
            return std::pair { a, b };
        };
        const QVariantList finding { test::record(QStringLiteral("unused a"), 6, 2) };
        auto [a, b] = pass();
        ASSERT_TRUE(a && b);
        a->answer(finding);
        b->answer(QVariantList {});
        ASSERT_EQ(shownUUIDs(f.controller, QStringLiteral("doc")), QStringList { "A" });

        std::tie(a, b) = pass();
        ASSERT_TRUE(a && b);
        a->answer(finding);
        row.interrupt(f, document);
        EXPECT_TRUE(shownUUIDs(f.controller, QStringLiteral("doc")).isEmpty());
        // The pass's other linter ends it (or its late answer is dropped): nothing comes back.
        if (!b->cancelled)
            b->answer(QVariantList {});
        EXPECT_TRUE(shownUUIDs(f.controller, QStringLiteral("doc")).isEmpty());
    }
}

// Deleting a lint info in the Languages pane removes what it found from every document at once.
TEST(LintPass, ADeletedLintInfoLeavesEveryDocument)
{
    ControllerFixture f;
    const LanguageRef language = test::languageWithLinters(
        { lintInfo(QStringLiteral("E"), 105, 1), lintInfo(QStringLiteral("F"), 1, 1, 0, QStringLiteral("f")) });
    FakeDocument first(QStringLiteral("a"), language);
    FakeDocument second(QStringLiteral("b"), language);
    for (FakeDocument* document : { &first, &second }) {
        f.add(document);
        f.made.clear();
        f.controller.lintDocument(document);
        for (const auto& linter : f.made)
            linter->answer(QVariantList { test::record(QStringLiteral("m ") + lintInfoUUID(linter->lintInfo().first().toMap()), 6, 1) });
        ASSERT_EQ(shownUUIDs(f.controller, document->lintIdentifier()), (QStringList { "E", "F" }));
    }
    NotificationCenter::defaultCenter().post(QStringLiteral("LanguageLintersDidChangeNotification"), nullptr,
        { { QStringLiteral("deletedUUID"), QStringLiteral("E") } });
    EXPECT_EQ(shownUUIDs(f.controller, QStringLiteral("a")), QStringList { "F" });
    EXPECT_EQ(shownUUIDs(f.controller, QStringLiteral("b")), QStringList { "F" });
}

// A document that opens with what another file's pass found shows it and waits for an edit or a run.
TEST(LintPass, AFirstPlacementWaitsForAnEditOrARun)
{
    ControllerFixture f;
    f.defaults.setBool(false, LintController::WhileTypingKey);
    FakeDocument document(QStringLiteral("header"), test::languageWithLinters({ lintInfo(QStringLiteral("E"), 105, 3) }));
    document.path = QStringLiteral("/p/a.h");
    f.add(&document);
    auto entry = std::make_shared<AnnotationEntry>();
    entry->annotation = EditorAnnotation::annotationWithString(QStringLiteral("from a.c"), EditorAnnotationType::Error);
    entry->owningDocument = QStringLiteral("source");
    entry->lintUUID = QStringLiteral("E");
    entry->location = { { QStringLiteral("line"), 2 } };
    f.controller.addUnopenedDocumentAnnotations(QStringLiteral("/p/./a.h"), { entry });

    Heard heard;
    f.controller.lintDocument(&document, {}, LintUpdate::OnEdit, heard.handler());
    EXPECT_EQ(heard.calls, 1);
    EXPECT_EQ(f.log->starts, 0);
    EXPECT_TRUE(f.controller.requiresEditOrRunForFirstLint(QStringLiteral("header")));
    ASSERT_EQ(f.controller.addedAnnotations(QStringLiteral("header")).size(), 1);
    EXPECT_EQ(entry->annotation->range(), Range(9, 0));
    EXPECT_EQ(entry->document, QStringLiteral("header"));
    EXPECT_TRUE(f.controller.unopenedDocumentAnnotations().isEmpty());
    f.controller.lintDocument(&document);
    EXPECT_EQ(f.log->starts, 0);

    document.edit();
    EXPECT_FALSE(f.controller.requiresEditOrRunForFirstLint(QStringLiteral("header")));
    f.controller.lintDocument(&document);
    EXPECT_EQ(f.log->starts, 1);
}

// The pass's handler hears exactly once of a pass that starts nothing or ends early, and once of a
// linter that throws while starting, even when that linter answers later.
TEST(LintPass, TheHandlerHearsOnceOfEveryEnd)
{
    ControllerFixture f;
    FakeDocument consoleOnly(QStringLiteral("c"),
        test::languageWithLinters({ lintInfo(QStringLiteral("C"), LintType::ConsoleText, 2) }));
    f.add(&consoleOnly);
    Heard nothing;
    f.controller.lintDocument(&consoleOnly, {}, 0, nothing.handler());
    EXPECT_EQ(nothing.calls, 1);

    FakeDocument document(QStringLiteral("doc"), test::languageWithLinters({ lintInfo(QStringLiteral("E"), 105, 1) }));
    f.add(&document);
    f.controller.registerBuiltinLinter(105, BuiltinLinter { QStringLiteral("Conflict"), [&] {
        auto linter = std::make_shared<test::FakeLinter>(f.log);
        linter->throwOnStart = true;
        f.made.push_back(linter);
        return linter;
    } });
    Heard thrown;
    f.controller.lintDocument(&document, {}, 1, thrown.handler());
    EXPECT_EQ(thrown.calls, 1);
    EXPECT_EQ(f.controller.runningLinterCount(QStringLiteral("doc")), 0);
}

// A linter that fails to start answers with no records: the other linter's results still appear and
// the pass ends with its notification, once, after the last linter.
TEST(LintPass, AFailedLinterDoesNotHoldBackThePassesResults)
{
    ControllerFixture f;
    FakeDocument document(QStringLiteral("doc"),
        test::languageWithLinters({ lintInfo(QStringLiteral("A"), 105, 1), lintInfo(QStringLiteral("B"), 1, 1, 0,
                                                                                   QStringLiteral("missing-tool")) }));
    f.add(&document);
    int notifications = 0;
    AnnotationRecords posted;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        DocumentLinter::DidLintDocumentNotification, &document, [&](const Notification& notification) {
            ++notifications;
            posted = notification.userInfo.value(QStringLiteral("annotations")).value<AnnotationRecords>();
        });
    f.controller.lintDocument(&document);
    ASSERT_EQ(f.made.size(), 2u);
    std::shared_ptr<test::FakeLinter> builtin = f.made.at(0)->runnerLinter ? f.made.at(1) : f.made.at(0);
    std::shared_ptr<test::FakeLinter> command = f.made.at(0)->runnerLinter ? f.made.at(0) : f.made.at(1);
    builtin->answer(QVariantList { test::record(QStringLiteral("found"), 5, 2) });
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(f.controller.addedAnnotations(QStringLiteral("doc")).isEmpty());
    command->answer(QVariant());
    EXPECT_EQ(notifications, 1);
    ASSERT_EQ(f.controller.addedAnnotations(QStringLiteral("doc")).size(), 1);
    EXPECT_TRUE(posted.isEmpty()); // the failed linter's own answer holds nothing
}

// Results become annotations in the editor: both linters' together once the second answers; a result
// with stop bits is a new issue; the same result again stays the same annotation and is no new issue.
TEST(LintPass, RecordsBecomeAnnotationsInTheEditor)
{
    ControllerFixture f;
    FakeDocument document(QStringLiteral("doc"),
        test::languageWithLinters({ lintInfo(QStringLiteral("A"), 105, 3, LintOption::ErrorsStopRun),
            lintInfo(QStringLiteral("B"), 1, 3, 0, QStringLiteral("tool")) }));
    document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
    document.realEditor->setString(QStringLiteral("alpha\nbeta\ngamma\n"));
    f.add(&document);
    AnnotationRecords newIssues;
    int notifications = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        DocumentLinter::DidLintDocumentNotification, &document, [&](const Notification& notification) {
            ++notifications;
            newIssues = notification.userInfo.value(QStringLiteral("newIssues")).value<AnnotationRecords>();
        });
    const auto pass = [&](bool first) {
        f.made.clear();
        f.controller.lintDocument(&document);
        ASSERT_EQ(f.made.size(), 2u);
        for (const auto& linter : f.made) {
            const QString message = linter->runnerLinter ? QStringLiteral("from the tool") : QStringLiteral("bad beta");
            linter->answer(QVariantList { QVariantMap { { "message", message }, { "type", 5 },
                { "location", QVariantMap { { "line", 2 }, { "column", 1 }, { "endColumn", 5 } } } } });
            if (first && &linter == &f.made.front())
                EXPECT_TRUE(document.realEditor->annotations().isEmpty());
        }
    };
    pass(true);
    const QList<EditorAnnotationPtr> shown = document.realEditor->annotations();
    ASSERT_EQ(shown.size(), 2);
    QStringList messages { shown.at(0)->plainString(), shown.at(1)->plainString() };
    messages.sort();
    EXPECT_EQ(messages, (QStringList { "Bad beta", "From the tool" })); // capitalised as English words
    EXPECT_EQ(shown.at(0)->range(), Range(6, 4));
    EXPECT_EQ(notifications, 1);
    ASSERT_EQ(newIssues.size(), 1);
    EXPECT_EQ(newIssues.first().annotation->string(), QStringLiteral("Bad beta"));

    pass(false);
    EXPECT_EQ(notifications, 2);
    EXPECT_TRUE(newIssues.isEmpty());
    // The same results again take the places of the shown ones.
    QList<EditorAnnotationPtr> again = document.realEditor->annotations();
    again.removeIf([](const EditorAnnotationPtr& annotation) { return annotation->isMarkedForRemoval(); });
    ASSERT_EQ(again.size(), 2);
    EXPECT_EQ(again.at(0)->plainString(), shown.at(0)->plainString());
    EXPECT_EQ(again.at(1)->plainString(), shown.at(1)->plainString());
}

// An automatic lint of a large text whose editor is shown but has not painted yet starts once it has
// painted; a small text, an editor not shown and a lint for a run start at once.
TEST(LintPass, ALargeShownTextIsLintedAutomaticallyOnceItHasPainted)
{
    struct Case {
        const char* name;
        qsizetype length;
        bool shown;
        unsigned modes;
        bool waits;
    };
    const Case cases[] = {
        { "large and shown", Editor::LargeTextLength, true, LintUpdate::OnEdit, true },
        { "small and shown", 1000, true, LintUpdate::OnEdit, false },
        { "large, not shown", Editor::LargeTextLength, false, LintUpdate::OnEdit, false },
        { "large and shown, for a run", Editor::LargeTextLength, true, LintUpdate::OnRun, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerFixture f;
        f.defaults.setBool(false, LintController::WhileTypingKey);
        FakeDocument document(QStringLiteral("doc"), test::languageWithLinters({ lintInfo(QStringLiteral("E"), 105, 3) }));
        document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
        document.realEditor->setString(QStringLiteral("int x;\n").repeated(c.length / 7 + 1));
        if (c.shown)
            document.realEditor->show();
        f.add(&document);
        f.controller.lintDocument(&document, {}, c.modes, {});
        EXPECT_EQ(f.log->starts, c.waits ? 0 : 1);
        if (!c.waits)
            continue;
        ASSERT_TRUE(waitUntil([&] { return f.log->starts == 1; }));
        EXPECT_TRUE(document.realEditor->hasPainted());
        // Painted: the next pass starts at once.
        document.edit();
        f.controller.lintDocument(&document);
        EXPECT_EQ(f.log->starts, 2);
    }
}

} // namespace
} // namespace qv

#include "diagnostics/tests/lint_test_support.h"
#include "testsupport/wait_until.h"

#include "diagnostics/console_highlight.h"
#include "platform/text/text_attributes.h"
#include "run/console_scopes.h"
#include "syntax/scope.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using test::ControllerFixture;
using test::FakeDocument;
using test::lintInfo;

// A console whose text is a real scoped text storage.
class FakeConsole : public RunnerConsole {
public:
    explicit FakeConsole(const QString& text, bool withStorage = true)
    {
        if (withStorage) {
            storage = std::make_unique<ScopedTextStorage>();
            storage->addScopesForKey(ConsoleScopesKey, std::nullopt, { { ForegroundColorAttributeName, 100 } }, 2, {});
            storage->replaceCharactersInRange(Range(0, 0), text);
        }
        plain = text;
    }
    QString text() const override { return storage ? storage->string().toQString() : plain; }
    void clear() override { }
    void appendString(const QString&, const QStringList&, bool, Range*) override { }
    void deleteCharacters(Range) override { }
    ScopedTextStorage* textStorage() const override { return storage.get(); }

    // The console's manual scopes, as "name@location+length", sorted and joined by spaces.
    QString scopes() const
    {
        QStringList found;
        const ScopesInfoPtr info = storage->scopesInfoForKey(ConsoleScopesKey);
        for (Index i = 0; info && i < info->scopes().count(); ++i) {
            const ScopePtr scope = info->scopes().scopeAt(i);
            found << QStringLiteral("%1@%2+%3")
                         .arg(QString::fromUtf8(scope->selectorString()).section(' ', -1))
                         .arg(scope->range().location)
                         .arg(scope->range().length);
        }
        found.sort();
        return found.join(' ');
    }
    QUrl linkAt(Index index) const { return storage->attribute(LinkAttributeName, index, nullptr).toUrl(); }

    std::unique_ptr<ScopedTextStorage> storage;
    QString plain;
};

// What the editor shows: removed annotations leave once their views have let go of them.
QList<EditorAnnotationPtr> shownAnnotations(Editor& editor)
{
    QList<EditorAnnotationPtr> shown = editor.annotations();
    shown.removeIf([](const EditorAnnotationPtr& annotation) { return annotation->isMarkedForRemoval(); });
    return shown;
}

// Starts a pass of the document whose one linter the fixture makes, counting the handler's calls.
std::shared_ptr<test::FakeLinter> startPass(ControllerFixture& f, FakeDocument& document, int& handled)
{
    f.made.clear();
    f.controller.lintDocument(&document, QString(), 0, true, [&handled](const AnnotationEntries&, const QVariant&) { ++handled; });
    EXPECT_EQ(f.made.size(), 1u);
    return f.made.empty() ? nullptr : f.made.back();
}

std::shared_ptr<ConsoleInfo> consoleInfo(FakeConsole& console, int* done)
{
    auto info = std::make_shared<ConsoleInfo>();
    info->console = &console;
    info->range = Range(0, console.text().size());
    info->editedRange = info->range;
    info->doneEditingHandler = [done] { ++*done; };
    return info;
}

// One record's message becomes the annotation's text, type, message ID, code and pattern; ignore
// patterns also test the message ID.
TEST(LintResults, OneRecordsMessageTypeAndIdentity)
{
    ControllerFixture f;
    FakeDocument document(QStringLiteral("doc"), test::languageWithLinters({ lintInfo(QStringLiteral("A"), 1, 3) }));
    document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
    document.realEditor->setString(QStringLiteral("alpha\nbeta\ngamma\n"));
    f.add(&document);

    const QVariantMap pylint { { "message", "[warning] unused variable 'x' [W0612]" },
        { "location", QVariantMap { { "line", 2 } } } };
    const QVariantMap plain { { "message", "line too long" }, { "location", QVariantMap { { "line", 3 } } } };
    AnnotationEntries entries = f.controller.interpretOutput(QVariantList { pylint, plain }, "A", &document, {});
    ASSERT_EQ(entries.size(), 2);
    const EditorAnnotationPtr warning = entries.at(0)->annotation;
    EXPECT_EQ(warning->type(), EditorAnnotationType::Warning);
    EXPECT_EQ(warning->plainString(), QStringLiteral("Unused variable 'x'"));
    EXPECT_EQ(warning->userInfoValue(EditorAnnotation::MessageIDKey).toString(), "W0612");
    EXPECT_EQ(warning->userInfoValue(EditorAnnotation::CodeKey).toString(), "x");
    EXPECT_FALSE(warning->userInfoValue(EditorAnnotation::MessagePatternKey).isValid());
    const EditorAnnotationPtr error = entries.at(1)->annotation;
    EXPECT_EQ(error->type(), EditorAnnotationType::Error);
    EXPECT_TRUE(error->userInfoValue(QStringLiteral("messagePatternIsEscapedOriginalMessage")).toBool());
    EXPECT_EQ(error->userInfoValue(EditorAnnotation::MessagePatternKey).toString(), "line\\x20too\\x20long");

    // The record's message ID alone matches the pattern: the record is dropped.
    document.ignored = QStringLiteral("\n  ^W06\\d\\d$  \n");
    QVariantMap identified = pylint;
    identified.insert("messageID", "W0612");
    entries = f.controller.interpretOutput(QVariantList { pylint, plain }, "A", &document, {});
    EXPECT_EQ(entries.size(), 2); // the code found in the message is not what the list tests
    entries = f.controller.interpretOutput(QVariantList { identified, plain }, "A", &document, {});
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0)->annotation->plainString(), QStringLiteral("Line too long"));
    QString debug;
    for (const auto& a : document.realEditor->annotations())
        debug += a->plainString() + (a->isMarkedForRemoval() ? "(removed) " : " ");
    EXPECT_EQ(shownAnnotations(*document.realEditor).size(), 1) << debug.toStdString();

    // A message that is nothing but its code makes no annotation.
    document.ignored.clear();
    const QVariantMap codeOnly { { "message", "[E0042]" }, { "location", QVariantMap { { "line", 1 } } } };
    entries = f.controller.interpretOutput(QVariantList { codeOnly, plain }, "A", &document, {});
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0)->annotation->plainString(), QStringLiteral("Line too long"));
}

// An equal message at the same place replaces the shown one when it comes from the same lint info, or
// when it brings fixes the shown one lacks; a repeated configuration message keeps the old annotation.
TEST(LintResults, DuplicatesReplaceOrKeepTheShownAnnotation)
{
    ControllerFixture f;
    FakeDocument document(QStringLiteral("doc"),
        test::languageWithLinters(
            { lintInfo(QStringLiteral("A"), 1, 3), lintInfo(QStringLiteral("B"), 1, 3), lintInfo(QStringLiteral("C"), 1, 3) }));
    document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
    document.realEditor->setString(QStringLiteral("alpha\nbeta\ngamma\n"));
    f.add(&document);
    const auto record = [](const QString& message, int line, bool withFix = false) {
        QVariantMap r { { "message", message }, { "type", 5 }, { "location", QVariantMap { { "line", line } } } };
        if (withFix)
            r.insert("fixes", QVariantList { QVariantMap { { "location", QVariantMap { { "line", line } } },
                                  { "replacement", "x" }, { "title", "Fix it" } } });
        return r;
    };
    f.controller.interpretOutput(QVariantList { record("first", 1), record("second", 2) }, "A", &document, {});
    const QList<EditorAnnotationPtr> before = shownAnnotations(*document.realEditor);
    ASSERT_EQ(before.size(), 2);

    // Same lint info: the new object takes the old one's place in the editor.
    f.controller.interpretOutput(QVariantList { record("first", 1), record("second", 2) }, "A", &document, {});
    QList<EditorAnnotationPtr> after = shownAnnotations(*document.realEditor);
    ASSERT_EQ(after.size(), 2);
    EXPECT_NE(after.at(0), before.at(0));
    EXPECT_EQ(after.at(0)->plainString(), before.at(0)->plainString());
    EXPECT_EQ(after.at(1)->plainString(), before.at(1)->plainString());

    // Another lint info: only a duplicate with fixes replaces the one without.
    const QList<EditorAnnotationPtr> shownByA = after;
    f.controller.interpretOutput(QVariantList { record("first", 1), record("second", 2, true) }, "B", &document, {});
    after = shownAnnotations(*document.realEditor);
    ASSERT_EQ(after.size(), 2);
    EXPECT_EQ(after.at(0), shownByA.at(0));
    EXPECT_NE(after.at(1), shownByA.at(1));
    EXPECT_TRUE(after.at(1)->hasActions());

    // A configuration message shown already stays as it is.
    const QVariantMap configuration { { "message", "Quorvel: set me up" }, { "type", 8 } };
    f.controller.interpretOutput(QVariantList { configuration }, "C", &document, {});
    const QList<EditorAnnotationPtr> withConfiguration = shownAnnotations(*document.realEditor);
    ASSERT_EQ(withConfiguration.size(), 3);
    f.controller.interpretOutput(QVariantList { configuration }, "C", &document, {});
    EXPECT_EQ(shownAnnotations(*document.realEditor), withConfiguration);

    // One compiler's finding in two locales is one finding.
    f.controller.interpretOutput(
        QVariantList { record("first", 1), record("expected ';' before '}' token", 3) }, "A", &document, {});
    ASSERT_EQ(shownAnnotations(*document.realEditor).size(), 4);
    f.controller.interpretOutput(
        QVariantList { record("second", 2, true), record(QStringLiteral("expected \u2018;\u2019 before \u2018}\u2019 token"), 3) },
        "B", &document, {});
    EXPECT_EQ(shownAnnotations(*document.realEditor).size(), 4);
}

// A long answer is read a slice at a time while the window goes on: its annotations appear together
// with the pass's notification; the next pass's equal messages, among messages that repeat on many
// lines, replace each its own twin in its place; an edit while it is read withdraws it, so that none of
// it appears and the pass's handler hears of the linter's end once.
TEST(LintResults, ALongAnswerIsReadInSlicesAndAnEditWithdrawsIt)
{
    ControllerFixture f;
    FakeDocument document(QStringLiteral("doc"), test::languageWithLinters({ lintInfo(QStringLiteral("A"), 1, 1) }));
    document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
    constexpr int Lines = 2000;
    QString text;
    for (int line = 0; line < Lines; ++line)
        text += QStringLiteral("int v%1;\n").arg(line);
    document.realEditor->setString(text);
    f.add(&document);
    // Every line's message, and one repeated message on every line besides.
    QVariantList records;
    for (int line = 1; line <= Lines; ++line) {
        records.append(test::record(QStringLiteral("unused variable 'v%1'").arg(line - 1), 6, line));
        records.append(test::record(QStringLiteral("implicit conversion"), 6, line));
    }
    int notifications = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        DocumentLinter::DidLintDocumentNotification, &document, [&](const Notification&) { ++notifications; });
    int handled = 0;
    const auto pass = [&] { return startPass(f, document, handled); };

    pass()->answer(records);
    EXPECT_EQ(notifications, 0) << "read at once instead of in slices";
    ASSERT_TRUE(waitInEventLoop([&] { return notifications == 1; }));
    const QList<EditorAnnotationPtr> first = shownAnnotations(*document.realEditor);
    ASSERT_EQ(first.size(), 2 * Lines);
    EXPECT_EQ(handled, 1);

    pass()->answer(records);
    ASSERT_TRUE(waitInEventLoop([&] { return notifications == 2; }));
    const QList<EditorAnnotationPtr> second = shownAnnotations(*document.realEditor);
    ASSERT_EQ(second.size(), first.size());
    for (qsizetype i = 0; i < second.size(); ++i) {
        ASSERT_NE(second.at(i), first.at(i));
        ASSERT_EQ(second.at(i)->plainString(), first.at(i)->plainString()) << i;
        ASSERT_EQ(second.at(i)->range(), first.at(i)->range()) << i;
    }

    QVariantList moved;
    for (int line = 1; line <= Lines; ++line)
        moved.append(test::record(QStringLiteral("moved %1").arg(line), 6, line));
    pass()->answer(moved);
    document.realEditor->performTextChangeInRange(Range(0, 0), QStringLiteral("\n"));
    document.edit();
    for (int turn = 0; turn < 50; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(handled, 3);
    EXPECT_EQ(notifications, 2);
    const QList<EditorAnnotationPtr> afterEdit = shownAnnotations(*document.realEditor);
    EXPECT_TRUE(std::none_of(afterEdit.cbegin(), afterEdit.cend(),
        [](const EditorAnnotationPtr& a) { return a->plainString().startsWith(QLatin1String("Moved")); }));
}

// A long answer's annotations go into the editor a batch at a time: the answer arrives whole, in the
// order and at the places a reading at once gives them; an edit while the batches go in withdraws the
// rest, so that nothing more of it appears and the controller's list stays what the editor shows. Once
// it is in, the document's bar no longer shows linting.
TEST(LintResults, ALongAnswerIsAppliedInBatchesAndAnEditWithdrawsTheRest)
{
    ControllerFixture f;
    const LanguageRef language = test::languageWithLinters({ lintInfo(QStringLiteral("A"), 1, 1) });
    FakeDocument document(QStringLiteral("doc"), language);
    FakeDocument atOnce(QStringLiteral("at once"), language);
    constexpr int Lines = 2000;
    QString text;
    for (int line = 0; line < Lines; ++line)
        text += QStringLiteral("int v%1;\n").arg(line);
    for (FakeDocument* each : { &document, &atOnce }) {
        each->realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
        each->realEditor->setString(text);
        f.add(each);
    }
    QVariantList records;
    for (int line = Lines; line >= 1; --line) {
        records.append(test::record(QStringLiteral("unused variable 'v%1'").arg(line - 1), 6, line));
        records.append(test::record(QStringLiteral("shadows 'v%1'").arg(line % 7), 5, line));
    }
    f.controller.interpretOutput(records, QStringLiteral("A"), &atOnce, {});
    const QList<EditorAnnotationPtr> expected = shownAnnotations(*atOnce.realEditor);
    ASSERT_EQ(expected.size(), 2 * Lines);

    int notifications = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        DocumentLinter::DidLintDocumentNotification, &document, [&](const Notification&) { ++notifications; });
    int handled = 0;
    const auto pass = [&] { return startPass(f, document, handled); };

    const std::shared_ptr<test::FakeLinter> linter = pass();
    document.showsLinting = true; // as the bar does while a linter runs
    linter->answer(records);
    ASSERT_TRUE(waitInEventLoop([&] { return notifications == 1; }));
    EXPECT_EQ(handled, 1);
    EXPECT_FALSE(document.showsLinting) << "the bar still shows linting after the pass";
    const QList<EditorAnnotationPtr> shown = shownAnnotations(*document.realEditor);
    ASSERT_EQ(shown.size(), expected.size());
    for (qsizetype i = 0; i < shown.size(); ++i) {
        ASSERT_EQ(shown.at(i)->plainString(), expected.at(i)->plainString()) << i;
        ASSERT_EQ(shown.at(i)->range(), expected.at(i)->range()) << i;
    }
    EXPECT_EQ(f.controller.addedAnnotations(QStringLiteral("doc")).size(), expected.size());

    // Nothing shown, then the same answer again: an edit once its first batch is in.
    f.controller.removeAddedAnnotationsForDocument(&document);
    pass()->answer(records);
    ASSERT_TRUE(waitInEventLoop([&] { return !shownAnnotations(*document.realEditor).isEmpty(); }));
    const qsizetype partial = shownAnnotations(*document.realEditor).size();
    ASSERT_LT(partial, expected.size()) << "applied at once instead of in batches";
    document.realEditor->performTextChangeInRange(Range(0, 0), QStringLiteral("\n"));
    document.edit();
    ASSERT_TRUE(waitInEventLoop([&] { return handled == 2; }));
    for (int turn = 0; turn < 50; ++turn)
        QCoreApplication::processEvents();
    EXPECT_EQ(handled, 2);
    EXPECT_EQ(notifications, 1);
    EXPECT_EQ(shownAnnotations(*document.realEditor).size(), partial);
    EXPECT_EQ(f.controller.addedAnnotations(QStringLiteral("doc")).size(), partial);
}

// Lines of a C text whose characters take one to four bytes of UTF-8, as Clang counts them.
QString byteLine(int i)
{
    return QStringLiteral("    int v%1 = u8\"\u00e9\u20ac\U0001D11E\"; // %1\n").arg(i);
}

// A record as the Clang linter makes it: the place in UTF-8 bytes from the text's start.
QVariantMap byteRecord(const QString& message, Index offset, Index length)
{
    return { { "message", message }, { "type", 6 },
        { "location", QVariantMap { { "offset", qulonglong(offset) }, { "length", qulonglong(length) }, { "byteOffsets", true } } } };
}

// What an annotation shows and does, for comparing two readings of one answer.
void expectSameAnnotations(const QList<EditorAnnotationPtr>& got, const QList<EditorAnnotationPtr>& expected)
{
    ASSERT_EQ(got.size(), expected.size());
    for (qsizetype i = 0; i < got.size(); ++i) {
        const EditorAnnotation& a = *got.at(i);
        const EditorAnnotation& b = *expected.at(i);
        SCOPED_TRACE(b.plainString().toStdString());
        ASSERT_EQ(a.plainString(), b.plainString()) << i;
        ASSERT_EQ(a.type(), b.type());
        ASSERT_EQ(a.range(), b.range());
        ASSERT_EQ(a.userInfo(), b.userInfo());
        ASSERT_EQ(a.exclusionRanges(), b.exclusionRanges());
        const QList<EditorAnnotationActionPtr> actions = a.actions();
        const QList<EditorAnnotationActionPtr> expectedActions = b.actions();
        ASSERT_EQ(actions.size(), expectedActions.size());
        for (qsizetype j = 0; j < actions.size(); ++j) {
            ASSERT_TRUE(actions.at(j)->isFunctionallyEqualToAnnotationAction(*expectedActions.at(j))) << "action " << j;
            ASSERT_EQ(actions.at(j)->visibility, expectedActions.at(j)->visibility) << "action " << j;
        }
    }
}

// A long answer's records are read ahead on workers while the window applies those already read: what
// they become is what a reading at once makes of them, in a text whose characters take one to four bytes
// (byte offsets, lines and columns, end columns), with tags and codes cleaned from the messages, quoted
// words in their identities, records dropped by the ignore list or for a file that does not exist, gaps
// in bytes, fix-its with and without descriptions, and notes near, far and in another file.
TEST(LintResults, ALongAnswerReadAheadBecomesWhatAReadingAtOnceMakes)
{
    ControllerFixture f;
    const LanguageRef language = test::languageWithLinters({ lintInfo(QStringLiteral("A"), 1, 1) });
    FakeDocument document(QStringLiteral("doc"), language);
    FakeDocument atOnce(QStringLiteral("at once"), language);
    constexpr int Lines = 900;
    QString text;
    std::vector<Index> lineBytes; // where each line starts, in bytes
    for (int line = 0; line < Lines; ++line) {
        lineBytes.push_back(text.toUtf8().size());
        text += byteLine(line);
    }
    for (FakeDocument* each : { &document, &atOnce }) {
        each->realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
        each->realEditor->setString(text);
        each->ignored = QStringLiteral("^ignored because\n");
        f.add(each);
    }
    const auto note = [](const QString& message, Index offset, const QString& file = {}) {
        QVariantMap made { { "message", message },
            { "location", QVariantMap { { "offset", qulonglong(offset) }, { "byteOffsets", true } } } };
        if (!file.isEmpty())
            made.insert("file", file);
        return QVariant(made);
    };
    QVariantList records;
    for (int line = 0; line < Lines; ++line) {
        const Index start = lineBytes[size_t(line)];
        const Index name = start + 8; // "vN"
        const Index string = start + text.split('\n').at(line).indexOf('u') + 3; // the é€𝄞, in bytes: after `u8"`
        const Index name8 = QString::number(line).size() + 1;
        switch (line % 6) {
        case 0: {
            QVariantMap r = byteRecord(QStringLiteral("[warning] unused variable 'v%1' [-Wunused-variable]").arg(line), name, name8);
            r.remove("type");
            records.append(r);
            break;
        }
        case 1: {
            QVariantMap r = byteRecord(QStringLiteral("- expected ';' after `v%1'").arg(line), string, 9);
            r.insert("fixes", QVariantList { QVariantMap { { "location", QVariantMap { { "offset", qulonglong(string + 9) },
                                                              { "length", 0 }, { "byteOffsets", true } } },
                                                 { "replacement", ";" } },
                                  QVariantMap { { "location", QVariantMap { { "offset", qulonglong(string) }, { "length", 2 },
                                                              { "byteOffsets", true } } },
                                      { "replacement", "e" }, { "description", "use a plain e" } } });
            records.append(r);
            break;
        }
        case 2:
            records.append(QVariantMap { { "message", QStringLiteral("E501: line %1 too long").arg(line) }, { "type", 5 },
                { "location", QVariantMap { { "line", line + 1 }, { "column", 9 }, { "endColumn", 12 } } } });
            break;
        case 3:
            records.append(byteRecord(QStringLiteral("ignored because of the list"), name, 2));
            records.append(byteRecord(QStringLiteral("in a file that is not there"), name, 2));
            records.last() = [&] { QVariantMap r = records.last().toMap(); r.insert("file", "not-there.c"); return r; }();
            break;
        case 4: {
            QVariantMap r = byteRecord(QStringLiteral("declaration shadows \"v%1\"").arg(line), name, name8);
            r.insert("children", QVariantList { note("previous declaration is here", start), note("far away", 0),
                                     note("elsewhere", 3, "/other/file.c") });
            records.append(r);
            break;
        }
        default: {
            QVariantMap r = byteRecord(QStringLiteral("comparison of v%1 with a string (W0%1)").arg(line), name, string + 9 - name);
            QVariantMap location = r.value("location").toMap();
            location.insert("exclusionRanges", QVariantList { QVariant::fromValue(Range(name8, 3)), QVariant::fromValue(Range(string - name, 4)) });
            r.insert("location", location);
            records.append(r);
            break;
        }
        }
    }
    ASSERT_GT(records.size(), 256) << "short enough to be read at once";

    AnnotationEntries expectedEntries = f.controller.interpretOutput(records, QStringLiteral("A"), &atOnce, {});
    const QList<EditorAnnotationPtr> expected = shownAnnotations(*atOnce.realEditor);
    ASSERT_EQ(expected.size(), Lines / 6 * 5);

    int notifications = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        DocumentLinter::DidLintDocumentNotification, &document, [&](const Notification&) { ++notifications; });
    int handled = 0;
    startPass(f, document, handled)->answer(records);
    EXPECT_EQ(notifications, 0) << "read at once instead of ahead";
    ASSERT_TRUE(waitInEventLoop([&] { return notifications == 1; }));
    expectSameAnnotations(shownAnnotations(*document.realEditor), expected);
    const AnnotationEntries entries = f.controller.addedAnnotations(QStringLiteral("doc"));
    ASSERT_EQ(entries.size(), expectedEntries.size());
    for (qsizetype i = 0; i < entries.size(); ++i)
        ASSERT_EQ(entries.at(i)->url, expectedEntries.at(i)->url) << i;
}

// An edit while a long answer's records are read (its places read ahead in the text before the edit)
// leaves no annotation where the old text put it: those already in the editor moved with the edit, the
// rest are dropped, and the next pass's answer for the new text puts every warning on its own name.
TEST(LintResults, AnEditWhileAnAnswerIsReadAheadMisplacesNothing)
{
    ControllerFixture f;
    FakeDocument document(QStringLiteral("doc"), test::languageWithLinters({ lintInfo(QStringLiteral("A"), 1, 1) }));
    document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
    constexpr int Lines = 3000;
    QString text;
    for (int line = 0; line < Lines; ++line)
        text += byteLine(line);
    document.realEditor->setString(text);
    f.add(&document);
    // Each variable's warning on its name, the text starting `shift` empty lines lower.
    const auto answer = [&](int shift) {
        QVariantList records;
        Index offset = shift;
        for (int line = 0; line < Lines; ++line) {
            records.append(byteRecord(QStringLiteral("unused variable 'v%1'").arg(line), offset + 8, QString::number(line).size() + 1));
            offset += byteLine(line).toUtf8().size();
        }
        return records;
    };
    // Every annotation shown sits on the name its message gives.
    const auto misplaced = [&] {
        QStringList wrong;
        const QString now = document.realEditor->text();
        for (const EditorAnnotationPtr& annotation : shownAnnotations(*document.realEditor)) {
            const QString name
                = annotation->userInfoValue(EditorAnnotation::OriginalMessageKey).toString().section('\'', 1, 1);
            if (now.mid(annotation->range().location, annotation->range().length) != name)
                wrong << name + " at " + now.mid(annotation->range().location, annotation->range().length);
        }
        return wrong.mid(0, 3).join(", ").toStdString();
    };
    int notifications = 0;
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        DocumentLinter::DidLintDocumentNotification, &document, [&](const Notification&) { ++notifications; });
    int handled = 0;
    startPass(f, document, handled)->answer(answer(0));
    ASSERT_TRUE(waitInEventLoop([&] { return notifications == 1; }));
    const QList<EditorAnnotationPtr> first = shownAnnotations(*document.realEditor);
    ASSERT_EQ(first.size(), Lines);
    EXPECT_EQ(misplaced(), "");

    // The same warnings again replace their twins as they are read; the edit comes once some have.
    startPass(f, document, handled)->answer(answer(0));
    const auto replacedSome = [&] {
        const QList<EditorAnnotationPtr> now = shownAnnotations(*document.realEditor);
        return std::any_of(now.cbegin(), now.cend(), [&](const EditorAnnotationPtr& a) { return !first.contains(a); });
    };
    ASSERT_TRUE(waitInEventLoop(replacedSome));
    ASSERT_EQ(notifications, 1) << "read whole before the edit could land";
    f.made.clear();
    document.realEditor->performTextChangeInRange(Range(0, 0), QStringLiteral("\n"));
    document.edit();
    ASSERT_TRUE(waitInEventLoop([&] { return handled == 2; }));
    EXPECT_EQ(misplaced(), "");

    // The edit's pass.
    ASSERT_TRUE(waitInEventLoop([&] { return !f.made.empty(); }));
    f.made.back()->answer(answer(1));
    ASSERT_TRUE(waitInEventLoop([&] { return notifications == 2; }));
    EXPECT_EQ(shownAnnotations(*document.realEditor).size(), Lines);
    EXPECT_EQ(misplaced(), "");
}

// A note becomes a "Show" button of its diagnostic: shown with it when it is near, only on request when
// it is far or in another file; pressed, it becomes a notice annotation of its own.
TEST(LintResults, NotesBecomeShowButtons)
{
    ControllerFixture f;
    FakeDocument document(QStringLiteral("doc"), test::languageWithLinters({ lintInfo(QStringLiteral("A"), 1, 3) }));
    document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
    QString text = QStringLiteral("first\nsecond\n");
    text += QString(1200, QLatin1Char('x')) + QStringLiteral("\nlast\n");
    document.realEditor->setString(text);
    f.add(&document);
    const auto note = [](const QString& message, int line, const QString& file = {}) {
        QVariantMap n { { "message", message }, { "location", QVariantMap { { "line", line } } } };
        if (!file.isEmpty())
            n.insert("file", file);
        return QVariant(n);
    };
    const QVariantMap record { { "message", "bad first" }, { "type", 5 }, { "location", QVariantMap { { "line", 1 } } },
        { "children", QVariantList { note("near here", 2), note("far away", 4), note("elsewhere", 1, "/other/file.c"),
                          note("", 2) } } };
    const AnnotationEntries entries = f.controller.interpretOutput(QVariantList { record }, "A", &document, {});
    ASSERT_EQ(entries.size(), 1);
    const QList<EditorAnnotationActionPtr> actions = entries.first()->annotation->actions();
    ASSERT_EQ(actions.size(), 3);
    QStringList shown;
    for (const EditorAnnotationActionPtr& action : actions)
        shown << QStringLiteral("%1:%2:%3").arg(action->plainTitle(), action->plainInformativeString()).arg(action->visibility);
    EXPECT_EQ(shown, (QStringList { "Show:Near here:2", "Show:Far away:1", "Show:Elsewhere:1" }));

    actions.at(0)->block();
    const QList<EditorAnnotationPtr> now = shownAnnotations(*document.realEditor);
    ASSERT_EQ(now.size(), 2);
    const auto child = std::find_if(now.cbegin(), now.cend(),
        [](const EditorAnnotationPtr& annotation) { return annotation->plainString() == "Near here"; });
    ASSERT_NE(child, now.cend());
    EXPECT_EQ((*child)->type(), EditorAnnotationType::Notice);
    EXPECT_EQ((*child)->range().location, 6);
    EXPECT_EQ((*child)->persistence(), EditorAnnotationPersistence::RemovedByAnyEdit);
}

// A built-in entry becomes an entry of the language on its first results, and its results carry the new
// entry; results for a file that is not open wait under its path and stay when the linted one closes.
TEST(LintResults, BuiltinEntriesBecomeRealAndOtherFilesKeepTheirResults)
{
    ControllerFixture f;
    LanguageRef language = test::languageWithLinters({}, true);
    f.controller.setBuiltinEntryMaker([](const QVariantMap& builtin, const LanguageRef& language) {
        QVariantMap entry = builtin;
        entry.insert("uuid", QString("REAL-" + builtin.value("uuid").toString()));
        QVariantList own = language->arrayValue("Diagnostics");
        own.append(entry);
        language->setValue("Diagnostics", own);
        return entry;
    });
    FakeDocument document(QStringLiteral("doc"), language);
    document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
    document.realEditor->setString(QStringLiteral("alpha\nbeta\n"));
    QTemporaryDir folder;
    document.path = folder.filePath("main.c");
    const QString header = folder.filePath("main.h");
    QFile file(header);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("int f;\nint g;\n");
    file.close();
    f.add(&document);

    EXPECT_TRUE(f.controller.interpretOutput(QVariantList(), "105", &document, {}).isEmpty());
    EXPECT_TRUE(language->arrayValue("Diagnostics").isEmpty()); // no results: still built in
    const QVariantMap inHeader { { "message", "bad g" }, { "file", header }, { "location", QVariantMap { { "line", 2 } } } };
    const AnnotationEntries entries = f.controller.interpretOutput(
        QVariantList { test::record("bad alpha", 5, 1), inHeader }, "105", &document, document.path);
    ASSERT_EQ(entries.size(), 2);
    ASSERT_EQ(language->arrayValue("Diagnostics").size(), 1);
    EXPECT_EQ(entries.at(0)->lintUUID, "REAL-105");
    EXPECT_EQ(entries.at(0)->annotation->userInfoValue(EditorAnnotation::LintInfoKey).toMap().value("uuid"), "REAL-105");
    ASSERT_TRUE(f.controller.unopenedDocumentAnnotations().contains(header));
    EXPECT_EQ(f.controller.unopenedDocumentAnnotations().value(header).first()->location.value("line"), 2);

    f.controller.unregisterDocument(&document);
    EXPECT_TRUE(f.controller.addedAnnotations("doc").isEmpty());
    EXPECT_TRUE(f.controller.unopenedDocumentAnnotations().contains(header)); // kept under its path
}

// Run output: a regex record colours its whole line with the break and links its file-and-line part; a
// unix-style record links its empty link to its own place; a note with a file of its own links there.
TEST(ConsoleHighlight, RecordsColourAndLinkTheConsole)
{
    const QString text = QStringLiteral("a.c:3:5: oops\nnext\n");
    {
        FakeConsole console(text);
        QVariantMap match { { "file", QVariant::fromValue(Range(0, 3)) }, { "line", QVariant::fromValue(Range(4, 1)) },
            { "column", QVariant::fromValue(Range(6, 1)) }, { "message", QVariant::fromValue(Range(9, 4)) },
            { "range", QVariant::fromValue(Range(0, 13)) } };
        const QUrl url(QStringLiteral("quorvel:///p/a.c#3:5"));
        console.storage->beginEditing();
        EXPECT_TRUE(highlightConsoleWithRecord(*console.storage, text, { { "match", match }, { "type", 6 } }, url));
        console.storage->endEditing();
        EXPECT_EQ(console.scopes().toStdString(), std::string("console.link.diagnostics@0+7 console.warning.diagnostics@0+14"));
        EXPECT_EQ(console.linkAt(0), url);
        EXPECT_EQ(console.linkAt(6), url);
        EXPECT_FALSE(console.linkAt(8).isValid());
        // Without a URL the record still answers YES and colours.
        FakeConsole bare(text);
        EXPECT_TRUE(highlightConsoleWithRecord(*bare.storage, text, { { "match", match }, { "type", 3 } }, QUrl()));
        EXPECT_EQ(bare.scopes().toStdString(), std::string("console.error.runtime.diagnostics@0+14"));
    }
    {
        FakeConsole console(text);
        const auto at = [](Index location, Index length) {
            return QVariantMap { { "range", QVariant::fromValue(Range(location, length)) } };
        };
        const QVariantMap note { { "message", "declared here" }, { "file", "/p/b.h" },
            { "location", QVariantMap { { "line", 7 } } },
            { "matchedLocations", QVariantList { QVariantMap { { "location", at(14, 4) }, { "link", "" } } } } };
        const QVariantMap record { { "file", "a.c" },
            { "matchedLocations",
                QVariantList { QVariantMap { { "scopes", QVariantList { "console.error.unix-style" } }, { "location", at(0, 13) } },
                    QVariantMap { { "link", "" }, { "location", at(0, 7) } },
                    QVariantMap { { "link", "file:///bin/sh" }, { "location", at(9, 4) } } } },
            { "children", QVariantList { note } } };
        const QUrl url(QStringLiteral("quorvel:///p/a.c#3:5"));
        EXPECT_TRUE(highlightConsoleWithRecord(*console.storage, text, record, url));
        EXPECT_EQ(console.scopes().toStdString(),
            std::string("console.error.unix-style.diagnostics@0+14 console.link.diagnostics@0+7 console.link.diagnostics@14+4"));
        EXPECT_EQ(console.linkAt(3), url);
        EXPECT_FALSE(console.linkAt(10).isValid()); // not a place of ours nor a web page
        EXPECT_EQ(console.linkAt(15).path(), QStringLiteral("/p/b.h"));
        EXPECT_FALSE(highlightConsoleWithRecord(*console.storage, text, { { "matchedLocations", "none" } }, url));
    }
}

// Run output read through the console-text lint info: coloured, linked and annotated; a console that is
// too long or has no text storage is not read, yet the console hears that the hand-over is done.
TEST(ConsoleHighlight, RunOutputThroughTheControllerAndItsLimits)
{
    ControllerFixture f;
    LanguageRef language = test::languageWithLinters({ lintInfo(ConsoleTextLintUUID, 2, 2) });
    FakeDocument document(QStringLiteral("doc"), language);
    document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
    document.realEditor->setString(QStringLiteral("alpha\nbeta\ngamma\n"));
    QTemporaryDir folder;
    document.path = folder.filePath("prog.py");
    f.add(&document);

    const QString output = QStringLiteral("starting\nprog.py:2:1: error: beta is wrong\n");
    FakeConsole console(output);
    int done = 0;
    AnnotationEntries entries = f.controller.interpretOutput(
        output, ConsoleTextLintUUID, &document, document.path, consoleInfo(console, &done), false, true);
    EXPECT_EQ(done, 1);
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.first()->consoleRange, Range(9, 34));
    EXPECT_EQ(entries.first()->annotation->range().location, 6);
    EXPECT_EQ(shownAnnotations(*document.realEditor).size(), 1);
    EXPECT_TRUE(console.scopes().contains("console.error.unix-style.diagnostics@9+34")) << console.scopes().toStdString();
    EXPECT_EQ(console.linkAt(9).scheme(), QStringLiteral("quorvel"));

    FakeConsole huge(QString(LintController::MaxConsoleTextLength + 1, QLatin1Char('x')));
    FakeConsole storageless(output, false);
    for (FakeConsole* skipped : { &huge, &storageless }) {
        done = 0;
        EXPECT_TRUE(f.controller
                .interpretOutput(skipped->text(), ConsoleTextLintUUID, &document, document.path,
                    consoleInfo(*skipped, &done), false, true)
                .isEmpty());
        EXPECT_EQ(done, 1);
    }
    EXPECT_TRUE(huge.scopes().isEmpty());
    EXPECT_EQ(shownAnnotations(*document.realEditor).size(), 1);

    // Disabled for the document: the console is still coloured, no annotation is made.
    document.disabled = { ConsoleTextLintUUID };
    FakeConsole again(output);
    entries = f.controller.interpretOutput(
        output, ConsoleTextLintUUID, &document, document.path, consoleInfo(again, &done), false, true);
    EXPECT_TRUE(entries.isEmpty());
    EXPECT_FALSE(again.scopes().isEmpty());
    EXPECT_TRUE(shownAnnotations(*document.realEditor).isEmpty());
}

// Output comes in pieces, and a traceback can be cut between two: the lines of the first that no
// message took are read again with the second, so the exception marks its line.
TEST(ConsoleHighlight, AMessageCutBetweenTwoPiecesOfOutputIsReadWhole)
{
    ControllerFixture f;
    QVariantMap exception = lintInfo(QStringLiteral("EXC"), 2, 2, 0, {}, 1);
    exception.insert(QStringLiteral("OutputRegex"),
        QStringLiteral("^[ \\t]+File \"(?<file>[^\\n]+?)\", line (?<line>\\d+)[^\\n]*\\n(?:[ \\t]++(?!File \")[^\\n]*\\n)*"
                       "(?<runtime>(?<message>[A-Za-z_][\\w.]*(?::[^\\n]*)?))$"));
    QVariantMap traceback = lintInfo(QStringLiteral("TB"), 3, 2, 0, {}, 1);
    traceback.insert(QStringLiteral("OutputRegex"), QStringLiteral("^[ \\t]+File \"(?<file>[^\\n]+?)\", line (?<line>\\d+)"));
    FakeDocument document(QStringLiteral("doc"), test::languageWithLinters({ exception, traceback }));
    document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
    document.realEditor->setString(QStringLiteral("print('ran')\n1/0\n"));
    QTemporaryDir folder;
    document.path = folder.filePath("prog.py");
    f.add(&document);

    const QString first = QStringLiteral("ran\nTraceback (most recent call last):\n  File \"%1\", line 2, in <module>\n").arg(document.path);
    const QString second = QStringLiteral("    1/0\n    ~^~\nZeroDivisionError: division by zero\n");
    const auto shown = [&] {
        QStringList texts;
        for (const EditorAnnotationPtr& annotation : shownAnnotations(*document.realEditor))
            texts << QStringLiteral("%1@%2").arg(annotation->plainString()).arg(annotation->range().location);
        return texts.join(u'|').toStdString();
    };
    int done = 0;
    const auto piece = [&](FakeConsole& console, Range range) {
        auto info = consoleInfo(console, &done);
        info->range = range;
        info->editedRange = Range(range.location, 0);
        f.controller.interpretOutput(console.text(), ConsoleTextLintUUID, &document, document.path, info, false, true);
    };

    FakeConsole console(first);
    piece(console, Range(0, first.size()));
    EXPECT_EQ(shown(), "") << "the first piece has no message";
    console.storage->replaceCharactersInRange(Range(first.size(), 0), second);
    piece(console, Range(first.size(), second.size()));
    EXPECT_EQ(shown(), "ZeroDivisionError: division by zero@13");
}

// Run output read while a linter of the document runs waits for that pass; when the pass lands it, the
// document hears of it as run output (its run's status counts the errors), after the pass's own news.
// Output whose console text was replaced before the pass ended is not added at all.
TEST(ConsoleHighlight, RunOutputReadDuringAPassIsToldAsRunOutputWhenThePassLandsIt)
{
    ControllerFixture f;
    FakeDocument document(QStringLiteral("doc"),
        test::languageWithLinters({ lintInfo(QStringLiteral("A"), 1, 3), lintInfo(ConsoleTextLintUUID, 2, 2) }));
    document.realEditor = std::make_unique<Editor>(QRectF(0, 0, 400, 300));
    document.realEditor->setString(QStringLiteral("alpha\nbeta\ngamma\n"));
    QTemporaryDir folder;
    document.path = folder.filePath("prog.py");
    f.add(&document);
    QList<std::pair<bool, QStringList>> heard; // with consoleInfo, the messages
    ObserverToken token = NotificationCenter::defaultCenter().addObserver(
        DocumentLinter::DidLintDocumentNotification, &document, [&](const Notification& notification) {
            QStringList messages;
            for (const AnnotationRecord& record :
                notification.userInfo.value(QStringLiteral("annotations")).value<AnnotationRecords>())
                messages.append(record.annotation->string());
            heard.append({ notification.userInfo.contains(QStringLiteral("consoleInfo")), messages });
        });

    const QString output = QStringLiteral("starting\nprog.py:2:1: error: beta is wrong\n");
    int handled = 0;
    int done = 0;
    {
        std::shared_ptr<test::FakeLinter> linter = startPass(f, document, handled);
        ASSERT_TRUE(linter);
        FakeConsole console(output);
        f.controller.interpretOutput(output, ConsoleTextLintUUID, &document, document.path, consoleInfo(console, &done), false, true);
        EXPECT_EQ(done, 1);
        EXPECT_TRUE(heard.isEmpty());
        EXPECT_TRUE(shownAnnotations(*document.realEditor).isEmpty());

        linter->answer(QVariantList { test::record(QStringLiteral("gamma is odd"), 6, 3) });
        const QList<std::pair<bool, QStringList>> expected { { false, { QStringLiteral("Gamma is odd") } },
            { true, { QStringLiteral("Beta is wrong") } } };
        EXPECT_EQ(heard, expected);
        EXPECT_EQ(shownAnnotations(*document.realEditor).size(), 2);
    }

    // The console is cleared for the next run while a pass runs: the old run's output waits no more.
    heard.clear();
    {
        std::shared_ptr<test::FakeLinter> linter = startPass(f, document, handled);
        ASSERT_TRUE(linter);
        const QString next = QStringLiteral("prog.py:1:1: error: alpha is wrong\n");
        FakeConsole console(next);
        f.controller.interpretOutput(next, ConsoleTextLintUUID, &document, document.path, consoleInfo(console, &done), false, true);
        console.storage->replaceCharactersInRange(Range(0, next.size()), QString());
        auto cleared = consoleInfo(console, &done);
        cleared->range = Range(0, 0);
        cleared->editedRange = Range(0, 0);
        cleared->delta = -next.size();
        f.controller.interpretOutput(QString(), ConsoleTextLintUUID, &document, document.path, cleared, false, true);
        linter->answer(QVariantList {});
        ASSERT_EQ(heard.size(), 1);
        EXPECT_FALSE(heard.first().first);
        for (const EditorAnnotationPtr& annotation : shownAnnotations(*document.realEditor))
            EXPECT_NE(annotation->plainString(), QStringLiteral("Alpha is wrong"));
    }
}

} // namespace
} // namespace qv

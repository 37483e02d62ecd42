// Candidates of a real document in the assembled program: Show Completions (Ctrl+Space) gathers the shipped
// Python completions and the document's words, ranks them against the typed word with recent hits, and
// keeps the hits in the support folder.
#include "app/tests/e2e/completion_e2e_fixture.h"

#include "completion/hits/completion_hits.h"
#include "platform/paths.h"
#include "platform/property_list.h"
#include "platform/user_defaults.h"
#include "syntax/scoped_text_storage.h"

#include <QFile>

namespace qv::e2e {
namespace {

// Opens small Python texts, asks for completions and checks which candidates come back, in what
// order and with what rank. Most checks go through one helper that presses the key, waits for the
// gathering to end and returns the ranked candidates; the automatic request is made by calling the
// controller directly. The controller keeps its mode and list between requests, so a test that
// asks twice clears them or replaces the text first. Recorded hits are shared by the whole process
// and written to disk some time after they are registered.
class CompletionRanking : public CompletionE2ETest {
protected:
    Editor& openAtEnd(const QByteArray& bytes) { return CompletionE2ETest::openAtEnd(QStringLiteral("ranking.py"), bytes); }
    // Ctrl+Space, then the ranked list once the generation has ended.
    CompletionList requested()
    {
        // The list may be read only after the generation has ended, and only its first sortedCount
        // elements are in rank order, so the rest is cut off.
        press(QStringLiteral("Ctrl+Space"));
        EXPECT_TRUE(generationEnded());
        const IncrementalSortArray<CompletionPtr>& shown = controller().displayedCompletions();
        return shown.elements().mid(0, shown.sortedCount());
    }
};

TEST_F(CompletionRanking, TheShippedPythonCompletionsAndTheDocumentsWordsAreRankedAgainstTheTypedWord)
{
    openAtEnd("def check(value):\n    istanbul = 1\n    return is");
    const CompletionList list = requested();
    // The first line takes 18 characters and the second 17, and the indent with "return " takes
    // 11, so the typed "is" starts at 46 and is 2 long.
    EXPECT_EQ(controller().currentCompletionRange(), Range(46, 2));
    // This must stop the test on a short list, since first() below needs an element.
    ASSERT_GE(list.size(), 4);
    EXPECT_EQ(list.first()->string, QStringLiteral("is")) << "the typed keyword itself";
    EXPECT_TRUE(list.first()->perfectMatch);
    for (const char* expected : { "isinstance", "issubclass", "istanbul", "list" })
        EXPECT_TRUE(find(list, QString::fromLatin1(expected))) << expected << " in " << strings(list).join(u' ').toStdString();
    // Neighbours may have equal ranks; only a rise from one row to the next breaks the order.
    for (qsizetype i = 1; i < list.size(); ++i)
        EXPECT_GE(list.at(i - 1)->rank, list.at(i)->rank) << "most wanted first";
    EXPECT_LT(strings(list).indexOf("isinstance"), strings(list).indexOf("list")) << "a prefix beats a match inside";
    EXPECT_TRUE(find(list, QStringLiteral("istanbul"))->wordCompletion) << "the document's own word";
    EXPECT_EQ(find(list, QStringLiteral("isinstance"))->display, QStringLiteral("isinstance(object, classinfo)"));
    EXPECT_EQ(text(), QStringLiteral("def check(value):\n    istanbul = 1\n    return is")) << "nothing typed";
}

TEST_F(CompletionRanking, EveryPythonDocumentSharesTheStaticEntries)
{
    // Static entries are processed once per process: the entries are found again by the identity of the
    // language's completions array, which every document of the language must therefore share.
    const auto completionsOf = [](Editor& e) {
        // The list is implicitly shared, so this copy still points at the language's own array as
        // long as nobody modifies it.
        return e.grammarSupport()->grammarSupportDictionaryForLocation(0).value(QStringLiteral("completions")).toList();
    };
    Editor& first = openAtEnd("pr");
    const QVariantList completions = completionsOf(first);
    ASSERT_FALSE(completions.isEmpty());
    // The entries are fetched before the request, so the processed flag seen afterwards on the
    // same objects shows that the request worked on the shared entries and not on copies.
    const CompletionEntryList entries = CompletionEntry::sharedEntriesForGrammarSupport(completions);
    requested();
    EXPECT_TRUE(entries.first()->isProcessed()) << "the request processed the shared entry";
    Editor& second = open(writeFile(QStringLiteral("other.py"), "x = 1\n"));
    // The data pointers are compared, not the contents: an equal but separate array would have
    // another identity and its entries would not be found again.
    EXPECT_EQ(completionsOf(second).constData(), completions.constData());
    EXPECT_EQ(completionsOf(first).constData(), completions.constData());
    EXPECT_EQ(CompletionEntry::sharedEntriesForGrammarSupport(completionsOf(second)).first(), entries.first());
}

TEST_F(CompletionRanking, ExceptionClassesComeFirstOnlyAfterExceptAndNothingStaticInsideAString)
{
    openAtEnd("try:\n    pass\nexcept Va");
    CompletionPtr afterExcept = find(requested(), QStringLiteral("ValueError"));
    ASSERT_TRUE(afterExcept);
    EXPECT_EQ(afterExcept->priority, 1) << "the entry whose preceding pattern ends at the word";

    // With everything selected, the typed text replaces the document, so no except is left before
    // the word.
    editor().setSelectedRanges({ Range(0, text().size()) });
    type(QStringLiteral("x = Va"));
    CompletionPtr elsewhere = find(requested(), QStringLiteral("ValueError"));
    ASSERT_TRUE(elsewhere);
    EXPECT_EQ(elsewhere->priority, 0);

    editor().setSelectedRanges({ Range(0, text().size()) });
    type(QStringLiteral("s = 'Va"));
    EXPECT_FALSE(find(requested(), QStringLiteral("ValueError"))) << "the entry's scope leaves strings out";
}

TEST_F(CompletionRanking, AChosenCandidateRanksHigherAndIsSavedInTheHitsFile)
{
    openAtEnd("is");
    CompletionList list = requested();
    // Both candidates are kept from the first request, because the rank of isinstance is the
    // baseline for the comparison after the hit.
    const CompletionPtr issubclass = find(list, QStringLiteral("issubclass"));
    ASSERT_TRUE(issubclass);
    const CompletionPtr isinstance = find(list, QStringLiteral("isinstance"));
    ASSERT_TRUE(isinstance);
    // The order before the hit has to be the reverse of the one expected later, or the swap would
    // prove nothing.
    ASSERT_LT(strings(list).indexOf("isinstance"), strings(list).indexOf("issubclass")) << "alphabetical while equal";

    // What accepting the candidate records.
    const ScopesProtocol& scopes = *editor().scopedTextStorage();
    const QString scope = CompletionController::hitScope(scopes, controller().currentCompletionRange());
    EXPECT_EQ(scope, QStringLiteral("source.python"));
    bool saved = false;
    QObject receiver;
    // Connected before the hit is registered so that the signal can't be missed. The receiver is
    // destroyed before the flag, which ends the connection while the flag still exists.
    QObject::connect(&CompletionHits::shared(), &CompletionHits::saved, &receiver, [&] { saved = true; });
    controller().registerHitForCompletion(CompletionController::hitKey(*issubclass), scope, issubclass->dynamic);

    // Dropping the current list makes the next request gather and rank again, now with the hit.
    controller().clearCompletions();
    list = requested();
    EXPECT_LT(strings(list).indexOf("issubclass"), strings(list).indexOf("isinstance"));
    // Two characters are typed, so the hit adds 2 * 7 = 14. The cast is needed because the sum is
    // an int while ranks are ushort.
    EXPECT_EQ(find(list, QStringLiteral("issubclass"))->rank, ushort(isinstance->rank + 14)) << "7 per typed character";

    const QString path = Paths::supportFolderPath() + QStringLiteral("/Completion/CompletionHits.plist");
    ASSERT_TRUE(waitUntil([&] { return saved; }, 30000)) << "written after the hit";
    const QByteArray bytes = fileBytes(path);
    EXPECT_TRUE(bytes.startsWith("<?xml")) << "an XML property list";
    const Result<QVariant> root = PropertyList::parse(bytes, path);
    ASSERT_TRUE(root);
    // The file maps a scope to a dictionary that maps each chosen string to the time of its hit.
    const QVariant date = root->toMap().value(QStringLiteral("source.python")).toMap().value(QStringLiteral("issubclass"));
    EXPECT_EQ(date.typeId(), QMetaType::QDateTime);
    EXPECT_LE(date.toDateTime().secsTo(QDateTime::currentDateTimeUtc()), 10);
}

TEST_F(CompletionRanking, ANumberCompletesOnlyOnRequest)
{
    openAtEnd("x123 = 1\ny = 12");
    // What typing asks for (the automatic request).
    controller().completeWithString(text(), Range(text().size(), 0));
    // An empty list proves something only once the gathering is over, since it could also be empty
    // while candidates are still on their way.
    EXPECT_TRUE(waitUntil([&] { return !controller().isGeneratingCompletions(); }, 30000));
    EXPECT_EQ(controller().mode(), 0);
    EXPECT_EQ(controller().displayedCompletions().count(), 0) << "a number in code pops nothing up";
    // The typed 12 is found inside x123, and the number itself is not offered as its own
    // completion.
    EXPECT_EQ(strings(requested()), QStringList({ "x123" })) << "an explicit request completes";
}

TEST_F(CompletionRanking, WhichCandidatesOfferDocumentation)
{
    openAtEnd("a_word = 1\npr");
    const CompletionList list = requested();
    struct Row {
        const char* string;
        bool available;
        bool autolookup;
    };
    // The row for import also shows that the typed letters need not be adjacent: pr matches its p
    // and its r with an o between them.
    for (const Row& row : { Row { "print", true, true }, Row { "property", true, true }, Row { "import", false, false } }) {
        const CompletionPtr c = find(list, QString::fromLatin1(row.string));
        ASSERT_TRUE(c) << row.string;
        // Reset for each row, so that a value from the row before can't leak into this check.
        bool autolookup = false;
        EXPECT_EQ(controller().docsLookupAvailableForCompletion(*c, &autolookup), row.available) << row.string;
        EXPECT_EQ(autolookup, row.autolookup) << row.string;
    }
}

TEST_F(CompletionRanking, SeveralCaretsCompleteOnlyAfterTheSameWord)
{
    Editor& e = openAtEnd("pri\nPRI\npri\n");
    // Each line is three letters and a line break, which puts the ends of the words at 3, 7 and
    // 11.
    e.setSelectedRanges({ Range(3, 0), Range(7, 0), Range(11, 0) });
    const CompletionList several = requested();
    EXPECT_TRUE(find(several, QStringLiteral("print"))) << "the same word, in any letter case, at every caret" << strings(several).join(u' ').toStdString() << " mode " << controller().mode() << " range " << controller().currentCompletionRange().location;
    EXPECT_EQ(controller().mode(), CompletionModePanelShown);

    controller().clearCompletions();
    editor().setSelectedRanges({ Range(0, text().size()) });
    // The new text has the same line lengths, so the same three offsets again stand right after a
    // word.
    type(QStringLiteral("pri\nabc\npri\n"));
    e.setSelectedRanges({ Range(3, 0), Range(7, 0), Range(11, 0) });
    // The key is pressed directly here, as no generation is expected whose end could be awaited.
    press(QStringLiteral("Ctrl+Space"));
    EXPECT_EQ(controller().mode(), 0) << "one caret after another word vetoes";
    EXPECT_FALSE(CompletionPanel::shared().isVisible());
}

TEST_F(CompletionRanking, ACaretBeforeAWordCompletesOnlyOnRequest)
{
    Editor& e = openAtEnd("x = print\n");
    // Offset 4 is just before the p of print, with a space on its left, so there is no typed word
    // behind the caret.
    e.setSelectedRanges({ Range(4, 0) });
    controller().completeWithString(text(), Range(4, 0));
    // Checked without waiting: the veto falls inside the call, before any gathering starts.
    EXPECT_FALSE(controller().isGeneratingCompletions()) << "the automatic request is vetoed";
    EXPECT_EQ(controller().mode(), 0);
    EXPECT_TRUE(find(requested(), QStringLiteral("print"))) << "an explicit request completes the word after the caret";
}

} // namespace
} // namespace qv::e2e

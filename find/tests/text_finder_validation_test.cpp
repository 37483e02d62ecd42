/*
 * Checks which find actions a TextFinder allows, as a table of actions against situations. Each
 * situation changes one condition of a ready state: the search text, the selection's length,
 * whether the selection can be set, or whether the text can be edited. For each of them a new
 * client and finder are set up, and every row is checked against that situation's column. Numbers
 * that stand for no action, and a finder without a client, must be refused.
 */
#include "find/finder/text_finder.h"
#include "find/finder/text_finder_action.h"
#include "find/tests/selection_client.h"

#include <gtest/gtest.h>

using namespace qv;

namespace {

// A client whose abilities the test sets.
class ConfigurableClient : public test::SelectionClient {
public:
    // Needs a selection that is not empty; each situation supplies one range.
    std::optional<Range> firstSelectedRange() const override { return selection.first(); }
    bool canSetSelectedRanges() const override { return settable; }
    bool isEditable() const override { return editable; }
    bool settable = true;
    bool editable = true;
};

struct Situation {
    const char* name;
    QString searchText;
    QList<Range> selection;
    bool settable;
    bool editable;
};

} // namespace

TEST(TextFinderValidation, EachActionIsValidExactlyWhenItsNeedsAreMet)
{
    using A = TextFinderAction;
    const Situation ready { "ready", QStringLiteral("ab"), { Range(0, 4) }, true, true };
    const Situation noText { "no search text", QString(), { Range(0, 4) }, true, true };
    // A range of length 0 is a caret, which leaves the actions that work within a selection
    // nothing to work on.
    const Situation caret { "a caret only", QStringLiteral("ab"), { Range(2, 0) }, true, true };
    const Situation fixedSelection { "selection cannot be set", QStringLiteral("ab"), { Range(0, 4) }, false, true };
    const Situation readOnly { "read-only text", QStringLiteral("ab"), { Range(0, 4) }, true, false };

    struct Row {
        A action;
        // Valid in: ready, no search text, a caret only, selection cannot be set, read-only text.
        std::array<bool, 5> valid;
    };
    // Replace needs search text while ReplaceAndFind does not, so their second columns differ.
    // ReplaceAllInSelection stays valid when the selection cannot be set, but SelectAllInSelection
    // does not.
    const Row rows[] = {
        { A::ShowFindInterface, { true, true, true, true, true } },
        { A::NextMatch, { true, false, true, true, true } },
        { A::PreviousMatch, { true, false, true, true, true } },
        { A::ReplaceAll, { true, false, true, true, false } },
        { A::Replace, { true, false, true, true, false } },
        { A::ReplaceAndFind, { true, true, true, true, false } },
        { A::SetSearchString, { true, true, true, true, true } },
        { A::ReplaceAllInSelection, { true, false, false, true, false } },
        { A::SelectAll, { true, false, true, false, true } },
        { A::SelectAllInSelection, { true, false, false, false, true } },
        { A::HideFindInterface, { true, true, true, true, true } },
        { A::ShowReplaceInterface, { true, true, true, true, false } },
        { A::HideReplaceInterface, { true, true, true, true, true } },
        { A::FindAndSelectNext, { true, false, true, false, true } },
        { A::FindAndSelectPrevious, { true, false, true, false, true } },
        { A::SetSearchStringBackwards, { true, true, true, true, true } },
        { A::SelectAllOccurrences, { true, true, true, true, true } },
        { A::ReplaceAndFindPrevious, { true, true, true, true, false } },
        { A::SetSearchStringFullWord, { true, true, true, false, true } },
        { A::InsertPattern, { true, true, true, true, true } },
    };
    // The order must match the columns of Row::valid, because the index s picks both the situation
    // and the expected value.
    const Situation situations[] = { ready, noText, caret, fixedSelection, readOnly };
    for (size_t s = 0; s < std::size(situations); ++s) {
        const Situation& situation = situations[s];
        ConfigurableClient client;
        client.text = QStringLiteral("ab ab");
        client.selection = situation.selection;
        client.settable = situation.settable;
        client.editable = situation.editable;
        // A new finder for each situation keeps search text and cached client answers from leaking
        // into the next one.
        TextFinder finder;
        finder.setClient(&client);
        finder.setSearchString(situation.searchText);
        for (const Row& row : rows)
            EXPECT_EQ(finder.validateAction(int(row.action)), row.valid[s])
                << "action " << int(row.action) << ", " << situation.name;
        // Raw integers can name no action at all: 14 falls in a gap between the valid numbers, and
        // such values must be refused even after the table's checks.
        EXPECT_FALSE(finder.validateAction(14)) << "a number without an action";
        EXPECT_FALSE(finder.validateAction(1007));
    }

    TextFinder withoutClient;
    // The search text is set, so the missing client is the only reason left for the refusal.
    withoutClient.setSearchString(QStringLiteral("ab"));
    EXPECT_FALSE(withoutClient.validateAction(int(A::NextMatch))) << "nothing without a client";
}

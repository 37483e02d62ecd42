// Tests of the editor's state for compound commands, and the commands that switch editability,
// beep, start debug stepping and surround the selection.

#include "editor/view/editor.h"
#include "keybindings/scripting/editor_scripting.h"
#include "keybindings/scripting/scripting_arguments.h"
#include "syntax/grammar/grammar_controller.h"

#include <QApplication>

namespace qv {

using namespace scripting;

// The editor's own flag is inverted while the state negates it for the selection being handled.
// With the editor not editable and the negation on, false != true gives true, so code here has to
// ask this method, not m_editor, for the effective value.
bool EditorScripting::isEditable() const
{
    const bool negate = m_editor.performingMultipleSelectionsState().negateEditableForThisMultipleSelection;
    return m_editor.isEditable() != negate;
}

// Works on the effective value, so asking for the value already in force returns early and leaves
// both negation flags as they were.
void EditorScripting::makeEditable(bool editable)
{
    if (isEditable() == editable)
        return;
    EditorPerSelectionState& state = m_editor.performingMultipleSelectionsState();
    // Once the negation is cleared, the editor's own flag is the effective one. If that flag is
    // already false and the negation made it read as true, makeEditable(false) is done after this
    // step and setEditable() is not called.
    state.negateEditableForThisMultipleSelection = false;
    if (state.isRunningOverSeveralSelections())
        state.negateEditableForNextMultipleSelection = !state.negateEditableForNextMultipleSelection;
    if (m_editor.isEditable() != editable)
        m_editor.setEditable(editable);
}

QVariant EditorScripting::testActiveSyntax(const QVariant& name)
{
    const std::optional<QString> given = stringName(name);
    if (!given)
        return answer(false);
    // A name that is not in the grammar list stands for itself, so a scope name can be passed
    // directly.
    const QString scopeName = GrammarController::sharedInstance().grammarList().value(*given, *given);
    ComposedSearch search;
    search.strings = QStringLiteral("(source|text|string|comment)=(%1)").arg(scopeName);
    search.range = m_editor.selectedRanges().value(0);
    search.startAnchor = search.endAnchor = true;
    search.scope = true;
    search.scopesKeys = QStringList { QStringLiteral("syntax") };
    return testStrings(search);
}

// Sets handled to true up front and clears it just in the final else, so a new command must be
// added before that branch. Tests return their answer at once, while commands without a result
// fall through to the empty variant at the end.
QVariant EditorScripting::performStateCommand(const QString& selector, const QVariantList& args, bool* handled)
{
    *handled = true;
    const QVariant first = args.value(0);
    const QList<Range> selected = m_editor.selectedRanges();
    auto selectionName = [&] { return stringName(first).value_or(QStringLiteral("_NONAME_")); };
    // Runs the positive test through this same method with the same arguments and inverts its
    // answer, so the two tests of a pair cannot drift apart.
    auto negation = [&](const QString& positive) {
        const QVariant result = performStateCommand(positive, args, handled);
        return answer(!result.toBool());
    };
    auto lengthSum = [&] {
        quint64 sum = 0;
        for (Range r : selected)
            sum += quint64(r.length);
        return sum;
    };

    // Compares the first range's start with the first saved start. A name without saved ranges
    // counts as position 0, and as nothing is less than 0 the answer is then false. Equal starts
    // also give false.
    if (selector == QLatin1String("testSelectionIsBeforeSelectionWithName:")) {
        const QList<Range> named = savedRangesForName(selectionName());
        return answer(quint64(selected.value(0).location) < quint64(named.value(0, Range(0, 0)).location));
    }
    // Mirrors the test above with the ends of the last ranges. Without saved ranges, a selection
    // ending beyond 0 counts as after.
    if (selector == QLatin1String("testSelectionIsAfterSelectionWithName:")) {
        const QList<Range> named = savedRangesForName(selectionName());
        const Range last = named.isEmpty() ? Range(0, 0) : named.last();
        const Range lastSelected = selected.isEmpty() ? Range(0, 0) : selected.last();
        return answer(quint64(lastSelected.end()) > quint64(last.end()));
    }
    if (selector == QLatin1String("testSelectionIsEqualToSelectionWithName:"))
        return answer(selected == savedRangesForName(selectionName()));
    if (selector == QLatin1String("testSelectionNotEqualToSelectionWithName:"))
        return negation(QStringLiteral("testSelectionIsEqualToSelectionWithName:"));
    // Unlike the tests above, a missing name gives false here and does not fall back to
    // "_NONAME_".
    if (selector == QLatin1String("testSelectionWithNameExists:")) {
        const std::optional<QString> name = stringName(first);
        return answer(name && !savedRangesForName(*name).isEmpty());
    }
    if (selector == QLatin1String("testDocumentEditedSinceSelectionWithName:")) {
        const Index from = originalHistoryIndexOfSavedRangesForName(selectionName());
        const auto& items = m_editor.history().history();
        // A negative index is raised to 0 before the unsigned conversion, so the whole history is
        // searched; converted as it is, it would become huge and skip the loop. Entries that
        // change no text are passed over.
        for (std::size_t k = std::size_t(std::max<Index>(from, 0)); k < items.size(); ++k) {
            if (items[k]->changesText())
                return answer(true);
        }
        return answer(false);
    }
    if (selector == QLatin1String("testDocumentNotEditedSinceSelectionWithName:"))
        return negation(QStringLiteral("testDocumentEditedSinceSelectionWithName:"));
    if (selector == QLatin1String("testSelectionMovingEdgeAtStart")
        || selector == QLatin1String("testSelectionMovingEdgeAtEnd")) {
        const int wanted = selector.endsWith(QLatin1String("Start")) ? -1 : 1;
        const QList<int> edges = m_editor.keyboardSelectionMovingEdges();
        // std::all_of is true for an empty list, so the size check keeps missing edges from
        // passing as a match. Edges of -1 and 1 together fail both tests, which are therefore not
        // opposites.
        return answer(edges.size() >= selected.size()
            && std::all_of(edges.begin(), edges.end(), [wanted](int edge) { return edge == wanted; }));
    }
    if (selector == QLatin1String("testSelectedLengthEqualTo:"))
        return answer(lengthSum() == quint64(integerValue(first)));
    if (selector == QLatin1String("testSelectedLengthLessThan:"))
        return answer(lengthSum() < quint64(integerValue(first)));
    if (selector == QLatin1String("testSelectedLengthGreaterThan:"))
        return answer(lengthSum() > quint64(integerValue(first)));
    if (selector == QLatin1String("testSelectedCharacterIsBalanced")) {
        const Range r = selected.value(0);
        // Looks at the first character of the first range, however long that range is. An empty
        // range is unbalanced without a bracket lookup, so the negated test is true for it.
        return answer(r.length > 0 && m_editor.closingBracketIndexForBracketAtIndex(r.location) != NotFound);
    }
    if (selector == QLatin1String("testSelectedCharacterNotBalanced"))
        return negation(QStringLiteral("testSelectedCharacterIsBalanced"));
    if (selector == QLatin1String("testActiveSyntax:"))
        return testActiveSyntax(first);
    if (selector == QLatin1String("testActiveSyntaxNot:"))
        return answer(!testActiveSyntax(first).toBool());
    if (selector == QLatin1String("testHasMultipleSelections")) {
        const EditorPerSelectionState& state = m_editor.performingMultipleSelectionsState();
        // A list held by the state takes precedence over the ranges now selected in the editor.
        return answer(state.selections ? state.selections->size() > 1 : selected.size() > 1);
    }
    if (selector == QLatin1String("testHasSingleSelection"))
        return negation(QStringLiteral("testHasMultipleSelections"));
    if (selector == QLatin1String("testIsSourceEditor"))
        return answer(true);
    if (selector == QLatin1String("testNotSourceEditor"))
        return answer(false);
    if (selector == QLatin1String("testIsEditable"))
        return answer(isEditable());
    if (selector == QLatin1String("testNotEditable"))
        return answer(!isEditable());
    if (selector == QLatin1String("makeEditable") || selector == QLatin1String("makeNotEditable")) {
        makeEditable(selector == QLatin1String("makeEditable"));
    } else if (selector == QLatin1String("beep")) {
        QApplication::beep();
    } else if (selector == QLatin1String("debug")) {
        if (!m_debugOff)
            m_debug = true;
    } else if (selector == QLatin1String("surroundSelectionWithString:endString:")) {
        const QString start = description(first);
        const QString end = description(args.value(1));
        const Range r = selected.value(0);
        m_editor.beginStorageEditing();
        // The end string goes in first because inserting the start string would shift r.end(). For
        // location 4 and length 3, ")" goes in at 7 and "(" at 4, and the original text is then
        // reselected at location 5 with length 3.
        m_editor.performTextChangeInRange(Range(r.end(), 0), end);
        m_editor.performTextChangeInRange(Range(r.location, 0), start);
        m_editor.endStorageEditing();
        m_editor.setSelectedRange(Range(r.location + start.size(), r.length));
    } else {
        *handled = false;
    }
    // This empty variant is returned both by commands without a result and for unknown selectors,
    // so callers must read handled to tell them apart.
    return {};
}

} // namespace qv

/*
 * Generates the names of the find and test commands from lists of word components and offers them,
 * with two handwritten lists of further commands, to a command registry. Component lists are
 * combined first, then each is joined into a selector-like name, and the pair is stored in a
 * shared table so that a name can later be turned back into its components. The lists, the name
 * set and the protocols are built once, on first use, and live until the program ends. Looking up
 * a name depends on that table being filled, so the lookup triggers the build itself.
 */
#include "keybindings/scripting/editor_scripting_vocabulary.h"

#include <QRegularExpression>

#include <algorithm>

namespace qv {

namespace {

// A trailing colon marks a component that takes an argument. commandForComponents() relies on it
// to place the colons in the finished name, so adding or dropping one here changes the command's
// name.
const QStringList Subjects { QStringLiteral("text:"), QStringLiteral("textIgnoreCase:"), QStringLiteral("scope:"),
    QStringLiteral("regularExpression:"), QStringLiteral("selectedText"), QStringLiteral("copiedTextWithName:"),
    QStringLiteral("typedCharacter") };
const QStringList Directions { QStringLiteral("toBeginningOfDocument"), QStringLiteral("backwards"),
    QStringLiteral("backwardsAnchored"), QStringLiteral("toBeginningOfLine"), QStringLiteral("inSelection"),
    QStringLiteral("inSelectionBackwards"), QStringLiteral("toEndOfLine"), QStringLiteral("toEndOfDocument"),
    QStringLiteral("forwards"), QStringLiteral("forwardsAnchored"), QStringLiteral("locallyBackwards"),
    QStringLiteral("locallyForwards"), QStringLiteral("toSelectionWithName:"),
    QStringLiteral("locallyToSelectionWithName:") };
const QStringList Positions { QStringLiteral("preceding"), QStringLiteral("selected"), QStringLiteral("succeeding") };
const QStringList Predicates { QStringLiteral("is"), QStringLiteral("contains"), QStringLiteral("not"),
    QStringLiteral("containsNot") };
const QString InScope = QStringLiteral("inScope:");
// The empty string stands for "no modifier", and it is the one value that may fill both modifier
// slots at once.
const QStringList Modifiers { QString(), InScope, QStringLiteral("replace:"), QStringLiteral("replaceOnce:") };

bool isReplace(const QString& modifier)
{
    return modifier == QLatin1String("replace:") || modifier == QLatin1String("replaceOnce:");
}

// Shared between commandForComponents(), which writes it, and componentsForCommand(), which reads
// it. Inserting a name again replaces its earlier components.
QHash<QString, QStringList>& componentsTable()
{
    static QHash<QString, QStringList> table;
    return table;
}

// Empty components do occur, in unused slots, and at(0) needs at least one character, hence the
// check.
QString upperFirst(const QString& s)
{
    return s.isEmpty() ? s : s.at(0).toUpper() + s.mid(1);
}

} // namespace

// Each list has six slots: verb, subject, direction or position, predicate and two modifiers.
// Unused slots hold empty strings, and the naming step needs them, so they must not be trimmed.
// The order of the result is fixed by the loops.
const QList<QStringList>& EditorScriptingVocabulary::commandComponents()
{
    static const QList<QStringList> lists = [] {
        QList<QStringList> made;
        QSet<QStringList> seen;
        // Reordering comes before the duplicate check, so "replace:" with "inScope:" and the
        // reverse order end up as one list. A lone modifier in the first or the second slot still
        // gives two different lists, which later produce the same name.
        auto add = [&made, &seen](QStringList list) {
            // The test subject goes after the position; "inScope:" before a replace modifier.
            if (list[0] == QLatin1String("test"))
                std::swap(list[1], list[2]);
            else if (isReplace(list[4]) && list[5] == InScope)
                std::swap(list[4], list[5]);
            if (!seen.contains(list)) {
                seen.insert(list);
                made.append(list);
            }
        };
        for (const QString& subject : Subjects) {
            for (const QString& direction : Directions) {
                for (const QString& first : Modifiers) {
                    for (const QString& second : Modifiers) {
                        if (!first.isEmpty() && first == second)
                            continue;
                        if (subject == QLatin1String("scope:") && isReplace(first))
                            continue;
                        if (direction.contains(QLatin1String("locally")) && first == InScope)
                            continue;
                        add({ QStringLiteral("find"), subject, direction, QString(), first, second });
                    }
                }
            }
        }
        // Six subjects, three positions and four predicates give 72 test lists.
        for (const QString& subject : Subjects) {
            if (subject == QLatin1String("selectedText"))
                continue;
            for (const QString& position : Positions)
                for (const QString& predicate : Predicates)
                    add({ QStringLiteral("test"), subject, position, predicate, QString(), QString() });
        }
        return made;
    }();
    return lists;
}

// Joins the components in camel case and moves a pending colon to the end of the words that follow
// its component. "find", "text:" and "toEndOfLine" become "findTextToEndOfLine:". Two components
// in a row with arguments keep both colons, as in "findText:toSelectionWithName:". The name is
// also recorded in the shared table.
QString EditorScriptingVocabulary::commandForComponents(const QStringList& components)
{
    QStringList parts;
    for (const QString& c : components) {
        if (parts.isEmpty()) {
            parts.append(c);
            continue;
        }
        QString& p = parts.last();
        // An empty component also takes this branch: the colon leaves the previous part and
        // becomes a part of its own. p refers into parts, so it has to be shortened before
        // append(), which may move the elements.
        if (p.endsWith(u':') && !c.endsWith(u':')) {
            p.chop(1);
            parts.append(upperFirst(c) + u':');
        } else if (p.endsWith(u':')) {
            // After a colon a new keyword begins, so its first letter stays lower case.
            parts.append(c);
        } else {
            parts.append(upperFirst(c));
        }
    }
    // "Is" is the implied predicate, so "testPrecedingTextIs:" is shortened to
    // "testPrecedingText:". This works because the empty slots after the predicate have already
    // taken over its colon; a part reading "Is:" would not match.
    parts.removeAll(QStringLiteral("Is"));
    QString name = parts.join(QString());
    name.replace(QStringLiteral("RegularExpressionContains"), QStringLiteral("RegularExpressionUnanchored"));
    if (name.contains(QLatin1String("CopiedTextWithName"))) {
        static const QRegularExpression copiedText(QStringLiteral("test(\\w+?)CopiedTextWithName(\\w*)"));
        static const QRegularExpression textCopiedText(QStringLiteral("test(\\w*?)TextCopiedTextWithName"));
        // Moves the predicate in front of the copied text:
        // "testPrecedingCopiedTextWithNameContains:" becomes
        // "testPrecedingTextContainsCopiedTextWithName:". The colon is not matched by \w and stays
        // at the end.
        name.replace(copiedText, QStringLiteral("test\\1Text\\2CopiedTextWithName"));
        // Must follow the replacement above, which leaves "testPrecedingTextCopiedTextWithName:"
        // when the predicate was dropped. This step puts the "Is" back, giving
        // "testPrecedingTextIsCopiedTextWithName:".
        name.replace(textCopiedText, QStringLiteral("test\\1TextIsCopiedTextWithName"));
    }
    // Stored after all rewriting, so the key is the finished name. Where two lists share a name,
    // the later one stays.
    componentsTable().insert(name, components);
    return name;
}

// The set merges lists that give the same name. Building it also fills the components table as a
// side effect.
const QSet<QString>& EditorScriptingVocabulary::commands()
{
    static const QSet<QString> names = [] {
        QSet<QString> made;
        for (const QStringList& list : commandComponents())
            made.insert(commandForComponents(list));
        return made;
    }();
    return names;
}

QStringList EditorScriptingVocabulary::componentsForCommand(const QString& name)
{
    // Called for its side effect of filling the table; without it a lookup made before any other
    // use would find nothing. Unknown names give an empty list.
    commands();
    return componentsTable().value(name);
}

// Appends one "@" per colon, that is, per argument: "setText:withName:" gives "@@:@@" and "beep"
// gives "@@:".
QString EditorScriptingVocabulary::typesForSelectorString(const QString& selector)
{
    return QStringLiteral("@@:") + QString(selector.count(u':'), u'@');
}

const CommandProtocol& EditorScriptingVocabulary::scriptingProtocol()
{
    static const CommandProtocol protocol = [] {
        QStringList names = commands().values();
        // A QSet has no dependable order, so sorting keeps the protocol's list the same from run
        // to run.
        names.sort();
        return CommandProtocol(QStringLiteral("EditorScripting"), names);
    }();
    return protocol;
}

// These names are written out by hand and do not enter the components table. They have to match
// the selector strings compared in the command code exactly, colons included.
const CommandProtocol& EditorScriptingVocabulary::extraMethodsNoResult()
{
    static const CommandProtocol protocol { QStringLiteral("EditorScriptingExtraMethodsNoResult"),
        { QStringLiteral("debug"), QStringLiteral("beep"), QStringLiteral("saveSelectionWithName:"),
            QStringLiteral("restoreSelectionWithName:"), QStringLiteral("swapSelectionWithName:"),
            QStringLiteral("discardSelectionWithName:"), QStringLiteral("selectToSelectionWithName:"),
            QStringLiteral("unionSelectionWithName:"), QStringLiteral("renameSelectionWithName:toName:"),
            QStringLiteral("cutWithName:"), QStringLiteral("copyWithName:"), QStringLiteral("pasteWithName:"),
            QStringLiteral("pasteAndSelectWithName:"), QStringLiteral("setText:withName:"),
            QStringLiteral("setTextWithNameFromClipboard:"), QStringLiteral("setTextWithNameToClipboard:"),
            QStringLiteral("setTextWithName:fromTextWithName:"), QStringLiteral("appendToTextWithName:text:"),
            QStringLiteral("appendToTextWithName:fromTextWithName:"), QStringLiteral("discardTextWithName:"),
            QStringLiteral("swapCopiedTextWithName:"), QStringLiteral("copyTypedCharacterWithName:"),
            QStringLiteral("makeEditable"), QStringLiteral("makeNotEditable"),
            QStringLiteral("saveSelectionStartToNumberWithName:"), QStringLiteral("saveSelectionEndToNumberWithName:"),
            QStringLiteral("saveSelectionLengthToNumberWithName:"),
            QStringLiteral("saveSelectionMovingEdgeToNumberWithName:"),
            QStringLiteral("setSelectionFromNumberWithName:toNumberWithName:"),
            QStringLiteral("moveToLineOfNumberWithName:"), QStringLiteral("moveToColumnOfNumberWithName:"),
            QStringLiteral("setNumber:withName:"), QStringLiteral("setNumberWithName:fromNumberWithName:"),
            QStringLiteral("setNumberWithName:fromTextWithName:"), QStringLiteral("addToNumberWithName:number:"),
            QStringLiteral("subtractFromNumberWithName:number:"), QStringLiteral("multiplyNumberWithName:number:"),
            QStringLiteral("divideNumberWithName:number:"), QStringLiteral("addToNumberWithName:otherNumberName:"),
            QStringLiteral("subtractFromNumberWithName:otherNumberName:"),
            QStringLiteral("multiplyNumberWithName:otherNumberName:"),
            QStringLiteral("divideNumberWithName:otherNumberName:"), QStringLiteral("appendToNumberWithName:number:"),
            QStringLiteral("discardNumberWithName:"),
            QStringLiteral("replaceInTextWithName:fromNumberWithName:toNumberWithName:replacement:"),
            QStringLiteral("replaceInTextWithName:fromNumber:toNumber:replacement:"),
            QStringLiteral("surroundSelectionWithString:endString:") } };
    return protocol;
}

// Membership depends on giving back a result, not on the "test" prefix: two of the
// replaceInTextWithName: forms are here, while those working on number ranges are in the list
// without results.
const CommandProtocol& EditorScriptingVocabulary::extraMethodsWithResult()
{
    static const CommandProtocol protocol { QStringLiteral("EditorScriptingExtraMethodsWithResult"),
        { QStringLiteral("testSelectionIsBeforeSelectionWithName:"),
            QStringLiteral("testSelectionIsAfterSelectionWithName:"),
            QStringLiteral("testSelectionIsEqualToSelectionWithName:"),
            QStringLiteral("testSelectionNotEqualToSelectionWithName:"),
            QStringLiteral("testSelectionMovingEdgeAtStart"), QStringLiteral("testSelectionMovingEdgeAtEnd"),
            QStringLiteral("testSelectedLengthEqualTo:"), QStringLiteral("testSelectedLengthLessThan:"),
            QStringLiteral("testSelectedLengthGreaterThan:"),
            QStringLiteral("testDocumentEditedSinceSelectionWithName:"),
            QStringLiteral("testDocumentNotEditedSinceSelectionWithName:"),
            QStringLiteral("testSelectionWithNameExists:"), QStringLiteral("testSelectedCharacterIsBalanced"),
            QStringLiteral("testSelectedCharacterNotBalanced"), QStringLiteral("testActiveSyntax:"),
            QStringLiteral("testActiveSyntaxNot:"), QStringLiteral("testHasMultipleSelections"),
            QStringLiteral("testHasSingleSelection"), QStringLiteral("testIsSourceEditor"),
            QStringLiteral("testNotSourceEditor"), QStringLiteral("testIsEditable"), QStringLiteral("testNotEditable"),
            QStringLiteral("testTextWithNameExists:"), QStringLiteral("testTextWithName:equals:"),
            QStringLiteral("testTextWithName:beginsWith:"), QStringLiteral("testTextWithName:endsWith:"),
            QStringLiteral("testTextWithName:contains:"), QStringLiteral("testTextWithName:containsIgnoreCase:"),
            QStringLiteral("testTextWithName:matchesRegularExpression:"),
            QStringLiteral("replaceInTextWithName:string:replacement:"),
            QStringLiteral("replaceInTextWithName:regularExpression:replacement:"),
            QStringLiteral("testNumberWithName:isLessThanNumber:"),
            QStringLiteral("testNumberWithName:isLessThanNumberWithName:"),
            QStringLiteral("testNumberWithName:isLessThanOrEqualToNumber:"),
            QStringLiteral("testNumberWithName:isLessThanOrEqualToNumberWithName:"),
            QStringLiteral("testNumberWithName:isEqualToNumber:"),
            QStringLiteral("testNumberWithName:isEqualToNumberWithName:"),
            QStringLiteral("testNumberWithName:isGreaterThanNumber:"),
            QStringLiteral("testNumberWithName:isGreaterThanNumberWithName:"),
            QStringLiteral("testNumberWithName:isGreaterThanOrEqualToNumber:"),
            QStringLiteral("testNumberWithName:isGreaterThanOrEqualToNumberWithName:"),
            QStringLiteral("testNumberWithNameExists:") } };
    return protocol;
}

// The first call builds the whole generated vocabulary through scriptingProtocol(). The options
// apply to a protocol as a whole, so a command that starts or stops returning a result has to move
// to the other handwritten list.
void EditorScriptingVocabulary::registerWith(CommandRegistry& registry)
{
    using namespace CommandOption;
    registry.registerProtocol(scriptingProtocol(), TakesArguments | ReturnsResult);
    registry.registerProtocol(extraMethodsNoResult(), TakesArguments);
    registry.registerProtocol(extraMethodsWithResult(), TakesArguments | ReturnsResult);
}

} // namespace qv

/*
 * Helps with writing JSON command lists by offering command names, explaining them in HTML and
 * marking them in the grammar. The names come from the registry passed to the constructor, and
 * nothing found out in one call is kept for the next. A forward scan of the text decides whether
 * the string being typed is an argument, and completions are withheld if it is. Both description
 * methods get their answer from the help lookup, which tries the hand-written texts first and then
 * builds a sentence from the number of colons in the selector.
 */
#include "keybindings/json_commands_completion_module.h"

#include "keybindings/command_registry.h"
#include "syntax/grammar/grammar_controller.h"
#include "syntax/grammar_pattern.h"

#include <QHash>
#include <QRegularExpression>

namespace qv {

namespace {

// The two constants carry the opening and closing bracket of the sample list, so the lines given
// to example() are bare list elements.
const QString ExampleStart = QStringLiteral("<br><br>Example:<br><code><pre>[ ...\n");
const QString ExampleEnd = QStringLiteral("\n]</pre></code>");

// Each line is escaped because the result is shown as HTML, where a raw < or & in a sample would
// be read as markup. Commas are added by the join, so callers pass lines without a trailing one.
QString example(const QStringList& lines)
{
    QStringList indented;
    for (const QString& line : lines)
        indented.append(u'\t' + line.toHtmlEscaped());
    return ExampleStart + indented.join(QStringLiteral(",\n")) + ExampleEnd;
}

// Texts are keyed by the exact command word, colon included: "break:" has a text while "break"
// would not be found. The table is built on the first call and is const afterwards; C++ makes that
// first initialisation safe when two threads arrive together. The values are inserted as finished
// HTML, so literal markup characters in a new text must be escaped by hand.
const QHash<QString, QString>& fixedTexts()
{
    static const QHash<QString, QString> texts = [] {
        QHash<QString, QString> t;
        t.insert(QStringLiteral("insertText:"),
            QStringLiteral("Inserts text as if it was typed by the user. Takes one argument after the command: the "
                           "string to insert.")
                + example(
                    { QStringLiteral("\"insertText:\", \"Hello\""), QStringLiteral("\"insertText:\", \" World\"") }));
        t.insert(QStringLiteral("selectMenuItem:"),
            QStringLiteral("Takes one argument after the command: the name of the menu item to select. The name may "
                           "contain the wildcards <code>*</code> and <code>?</code>; a path of submenu names "
                           "separated by forward slashes identifies items in submenus.<br><br>When no matching item "
                           "is found or the item is disabled, the command list containing the call is aborted and "
                           "the state is restored.")
                + example({ QStringLiteral("\"selectMenuItem:\", \"Run/Language/*\"") }));
        t.insert(QStringLiteral("callCompoundCommand:"),
            QStringLiteral("Takes one argument after the command: the name of the compound command to execute, "
                           "which must match exactly. The return value of the called command is ignored.")
                + example({ QStringLiteral("\"callCompoundCommand:\", \"My Command\"") }));
        t.insert(QStringLiteral("includeCompoundCommand:"),
            QStringLiteral("Takes one argument after the command: the exact name of a compound command whose "
                           "contents replace the call in the enclosing command list.")
                + example({ QStringLiteral("\"includeCompoundCommand:\", \"My Command\"") }));
        t.insert(QStringLiteral("callEnclosingCommandList:"),
            QStringLiteral("Takes one argument after the command: <code>1</code> calls the parent list of the call "
                           "again, <code>2</code> the list containing the parent list, <code>3</code> the one above, "
                           "and so on. The return value of the called list is ignored.")
                + example({ QStringLiteral("\"callEnclosingCommandList:\", 1") }));
        t.insert(QStringLiteral("break:"),
            QStringLiteral("Breaks out of enclosing command lists with a positive return value. Supply 1 to break "
                           "one level, supply 2 to break two levels, etc."));
        t.insert(QStringLiteral("exit"),
            QStringLiteral("Stops the processing of all key binding commands, suppressing default behavior of the "
                           "pressed keys."));
        t.insert(QStringLiteral("fail:"),
            QStringLiteral("Breaks out of enclosing command lists with a negative return value. Supply 1 to break "
                           "one level, supply 2 to break two levels, etc.<br><br>The document's state is restored to "
                           "what it was before the failed command list began."));
        t.insert(QStringLiteral("and:"),
            QStringLiteral("Takes one argument after the command: a command list of tests. The value is positive "
                           "when all tests were positive.<br><br>The only difference from opening a nested list is "
                           "that <code>and:</code> inherits the value of its list argument.")
                + example({ QStringLiteral("\"and:\", [\"testPrecedingText:\", \"(\", \"testFollowingText:\", \")\"]"),
                    QStringLiteral("\"insertText:\", \"x\"") }));
        t.insert(QStringLiteral("or:"),
            QStringLiteral("Takes one argument after the command: a command list of tests. The value is positive "
                           "when any test was positive.")
                + example({ QStringLiteral("\"or:\", [\"testSelectedText:\", \"yes\", \"testSelectedText:\", \"no\"]"),
                    QStringLiteral("\"insertText:\", \"maybe\"") }));
        t.insert(QStringLiteral("negate:"),
            QStringLiteral("Takes one argument after the command: a command list of tests. Its value is the negated "
                           "value of that list.")
                + example({ QStringLiteral("\"negate:\", [\"findTextForwards:\", \"word\"]"),
                    QStringLiteral("\"insertText:\", \"word\"") }));
        t.insert(QStringLiteral("debug"),
            QStringLiteral("Enable debug alerts, which are helpful when troubleshooting compound commands."));
        return t;
    }();
    return texts;
}

// Follows the generated "Takes ... argument" sentence in helpText() for words that begin with
// "test".
const QString TestsText = QStringLiteral(
    "The argument may be a string, an array of strings, or an object whose keys are the items to test for and "
    "whose values are the command lists to run when that item's test is true. When several items are given "
    "(array or object), only the first match that occurs counts, or the last when searching backwards."
    "<br><br>When the test fails (no match) and the argument is not an object, the command list in which the "
    "test stands is aborted and the state is restored.");

// Indexed by the number of colons minus one. The range check in helpText() relies on there being
// nine entries, so change both together.
const char* const NumberWords[] = { "one", "two", "three", "four", "five", "six", "seven", "eight", "nine" };

// One element of a JSON array: a string with its raw content, or anything else.
struct Element {
    bool isString = false;
    // The characters between the quotes with backslash escapes left undecoded; empty for anything
    // that is not a string.
    QString content;
};

// One bracket that is still open at the scan position. Elements are collected just for arrays; an
// object's frame is kept so that its closing bracket has something to pop and its strings are not
// taken for elements of the array around it.
struct Frame {
    bool isArray = false;
    QList<Element> elements;
};

} // namespace

// Scans from the start of the text up to the word, keeping a stack of open brackets with the
// elements seen so far in each. The scan is tolerant because the text is usually half typed: stray
// closing brackets and unfinished strings do not stop it.
std::optional<bool> JsonCommandsCompletionModule::isArgumentPosition(const QString& text, Range range) const
{
    const qsizetype wordStart = qsizetype(range.location);
    const qsizetype wordEnd = wordStart + qsizetype(range.length);
    QList<Frame> stack;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n && i < wordStart; ++i) {
        const QChar c = text[i];
        if (c == u'"') {
            const qsizetype start = i + 1;
            qsizetype end = start;
            // A backslash takes the next character with it, so an escaped quote does not end the
            // string. A line break does end it, which keeps a missing closing quote from
            // swallowing the lines below.
            while (end < n && text[end] != u'"' && text[end] != u'\n')
                end += text[end] == u'\\' ? 2 : 1;
            // A backslash as the last character of the text moves the end one past it, so it is
            // pulled back.
            end = std::min(end, n);
            // In ["insertText:", "He"] the word He has range 17 to 19. The first string spans 2 to
            // 13 and is recorded as an element; the second spans 17 to 19, so the decision is made
            // there.
            if (start <= wordStart && wordEnd <= end) {
                if (stack.isEmpty() || !stack.back().isArray)
                    return std::nullopt;
                // Walks the elements from the left, since a string that is an argument must not be
                // read as a command. With "insertText:" registered as taking arguments, the list
                // "insertText:", "insertText:" sets skip to 1 at the first element and uses it up
                // at the second. It ends at 0, so the next string is a command position.
                qsizetype skip = 0;
                for (const Element& element : std::as_const(stack.back().elements)) {
                    if (skip > 0) {
                        --skip;
                    } else if (element.isString) {
                        const QString selector = m_registry.selectorForCommandName(element.content);
                        if (m_registry.optionsForCommand(selector) & CommandOption::TakesArguments)
                            skip += element.content.count(u':');
                    }
                }
                return skip > 0;
            }
            if (!stack.isEmpty() && stack.back().isArray)
                stack.back().elements.append(Element { true, text.mid(start, end - start) });
            // Leaves the index on the closing quote or line break, and the loop's increment steps
            // past it.
            i = end;
        } else if (c == u'[' || c == u'{') {
            // A nested list or object counts as one element of the array around it, and must be
            // added there before its own frame is pushed. This is how the list after "and:" uses
            // up that command's single argument.
            if (!stack.isEmpty() && stack.back().isArray)
                stack.back().elements.append(Element { false, {} });
            stack.append(Frame { c == u'[', {} });
        } else if (c == u']' || c == u'}') {
            if (!stack.isEmpty())
                stack.removeLast();
        } else if (c == u'/' && i + 1 < n && (text[i + 1] == u'/' || text[i + 1] == u'*')) {
            // Comments are skipped whole, so quotes and brackets inside them do not disturb the
            // stack. An unterminated comment moves the index to the end of the text and so ends
            // the scan.
            const bool line = text[i + 1] == u'/';
            const qsizetype end = line ? text.indexOf(u'\n', i) : text.indexOf(QStringLiteral("*/"), i + 2);
            i = end < 0 ? n : (line ? end : end + 1);
        } else if (c.isLetterOrNumber() || c == u'-') {
            // A constant (number, true, false, null) is one element.
            if (!stack.isEmpty() && stack.back().isArray)
                stack.back().elements.append(Element { false, {} });
            // Stops on the last character of the constant so that one such as -12.5 adds a single
            // element.
            while (i + 1 < n
                && (text[i + 1].isLetterOrNumber() || text[i + 1] == u'.' || text[i + 1] == u'-'
                    || text[i + 1] == u'+'))
                ++i;
        }
    }
    // The scan reached the word without finding a string around it.
    return std::nullopt;
}

std::optional<JsonCommandsCompletionModule::Completions> JsonCommandsCompletionModule::dynamicCompletions(
    const QString& text, Range range) const
{
    // An undecided position is treated like a command position, so names are still offered there
    // and the returned scope says where they apply. The list is not narrowed to the word already
    // typed.
    if (isArgumentPosition(text, range).value_or(false))
        return std::nullopt;
    Completions completions { Scope, {} };
    for (const QString& name : m_registry.allCommandNames())
        completions.items.append({ name, QStringLiteral("command") });
    return completions;
}

QString JsonCommandsCompletionModule::helpText(const QString& word) const
{
    // The word may differ from the selector it stands for, so both are looked up, the selector
    // first.
    const QString selector = m_registry.selectorForCommandName(word);
    // The control words are known by name, registered or not.
    for (const QString& key : { selector, word }) {
        if (const auto it = fixedTexts().constFind(key); it != fixedTexts().cend())
            return *it;
    }
    if (!(m_registry.optionsForCommand(selector) & CommandOption::TakesArguments))
        return {};
    // Each colon stands for one argument. A selector with two colons gives "Takes two arguments
    // after the command.", and counts outside one to nine are written as digits.
    const qsizetype colons = selector.count(u':');
    const QString number
        = colons >= 1 && colons <= 9 ? QString::fromLatin1(NumberWords[colons - 1]) : QString::number(colons);
    QString text = QStringLiteral("Takes %1 argument%2 after the command. ")
                       .arg(number, colons == 1 ? QString() : QStringLiteral("s"));
    // The prefix is checked on the word as given, not on its selector.
    if (word.startsWith(QStringLiteral("test")))
        text += TestsText;
    else if (word.startsWith(QStringLiteral("find")))
        text += QStringLiteral(" If the item is found, the match is selected.");
    return text;
}

// Runs the real lookup with a handler that just notes it was called, so the two answers cannot
// disagree. This depends on descriptionForCompletion() calling its handler before it returns,
// because the handler refers to a local variable.
bool JsonCommandsCompletionModule::shouldProvideDescriptionForCompletion(const CommandCompletion& completion) const
{
    bool given = false;
    descriptionForCompletion(completion, [&given](const QString&) { given = true; });
    return given;
}

void JsonCommandsCompletionModule::descriptionForCompletion(
    const CommandCompletion& completion, const std::function<void(const QString& html)>& handler) const
{
    const QString text = helpText(completion.string);
    if (!text.isEmpty())
        handler(text);
}

// Builds one rule per name. The quotes are checked by lookbehind and lookahead, so they stay
// outside the match and the name must fill the string: a rule for moveUp: does not match inside
// "moveUp:now". Sorting makes the rule order independent of the order in which the names arrive.
std::shared_ptr<GrammarPattern> JsonCommandsCompletionModule::commandNamesPattern(const QStringList& names)
{
    QStringList sorted = names;
    sorted.sort();
    GrammarPatternArray::Patterns rules;
    for (const QString& name : std::as_const(sorted)) {
        auto rule = std::make_shared<GrammarPattern>();
        // Names are matched literally (menu actions may hold characters special in patterns).
        rule->setMatch(QStringLiteral("(?<=\")(%1)(?=\")").arg(QRegularExpression::escape(name)));
        rule->setName(QStringLiteral("support.function"));
        rules.push_back(std::move(rule));
    }
    auto array = std::make_shared<GrammarPatternArray>(std::move(rules));
    array->makeReadyForUse();
    auto pattern = std::make_shared<GrammarPattern>();
    pattern->setPatterns(std::move(array));
    return pattern;
}

// The names are copied into the pattern at the time of the call, so commands have to be registered
// before it to be marked.
void JsonCommandsCompletionModule::installGrammarInjection(GrammarController& grammars) const
{
    grammars.addInjection(
        commandNamesPattern(m_registry.allCommandNames()), GrammarScopeName, QStringLiteral("string"));
}

} // namespace qv

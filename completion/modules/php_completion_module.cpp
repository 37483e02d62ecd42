/*
 * Builds PHP completions from the syntax scopes of a document rather than by parsing it.
 * includedFilePathRanges finds the strings that follow a require or include; dynamicCompletions
 * hands the caret to a path completion when it lies in one of them, and otherwise gathers
 * functions, classes and variables into entries with their own scope selectors. includedFilePaths
 * turns the same ranges into cleaned paths for the includes above the completion. completionTarget
 * works separately, walking back from the caret to the call whose arguments are being typed.
 */
#include "completion/modules/php_completion_module.h"

#include "completion/modules/path_completion_module.h"
#include "completion/support/completion_text_functions.h"
#include "foundation/character_set.h"
#include "foundation/regex_scanner.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace qv {

namespace {

const QString SyntaxKey = QStringLiteral("syntax");
const QString CodeSelector = QStringLiteral("source|text|string|comment=source.php");
// This selector and the next split on one condition, subtracted here and intersected there, so a
// variable is offered from one of the two lists built in dynamicCompletions, not from both.
const QString VariableInCodeSelector = QStringLiteral("'$a':variable.**.php - (source|text|string=string)");
const QString VariableInStringSelector = QStringLiteral("'$a':variable.**.php & (source|text|string=string)");
// Anchored at the end, so nothing but blanks and one opening parenthesis may stand between the
// keyword and the string. "require_once(" matches, while "include __DIR__ . " does not.
const QString IncludePattern = QStringLiteral("\\b(require|include)(_once)?\\s*\\(?\\s*$");

// Both ends are inclusive: an empty range at 5 is inside a range from 2 to 5, so a caret directly
// behind a scope still counts as in it.
bool rangeInside(Range inner, Range outer) { return inner.location >= outer.location && inner.end() <= outer.end(); }

bool isBlank(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }

CompletionPtr item(const QString& string, const QString& kind, const QString& insertion = {})
{
    auto completion = std::make_shared<Completion>();
    completion->string = string;
    completion->kind = kind;
    completion->insertion = insertion;
    completion->dynamic = true;
    return completion;
}

} // namespace

QString PHPCompletionModule::parameterTemplate(const QString& arguments)
{
    // The first piece with "=" starts the optional part, and each piece after it is treated as
    // optional too, with or without a default of its own.
    const QStringList pieces = arguments.split(u',');
    qsizetype firstDefault = -1;
    for (qsizetype i = 0; i < pieces.size() && firstDefault < 0; ++i)
        if (pieces.at(i).contains(u'='))
            firstDefault = i;
    QString text = arguments;
    if (firstDefault >= 0) {
        // With no required parameter there is no earlier piece to carry the first bracket, so the
        // text opens with it.
        if (firstDefault == 0) {
            text = QStringLiteral("[ ");
        } else {
            QStringList earlier = pieces.mid(0, firstDefault);
            earlier.last() = earlier.last().trimmed() + QStringLiteral(" [");
            text = earlier.join(u',') + QStringLiteral(", ");
        }
        // One bracket is opened per optional parameter, so as many are closed after the last: "$a
        // = 1, $b = 2" becomes "[ $a = 1 [, $b = 2 ]]".
        const qsizetype optional = pieces.size() - firstDefault;
        for (qsizetype i = firstDefault; i < pieces.size(); ++i) {
            text += pieces.at(i).trimmed();
            text += i + 1 < pieces.size() ? QStringLiteral(" [, ") : u' ' + QString(optional, u']');
        }
    }
    return parameterListTemplate(text, 0, text.size(), u',', u'[', u']', QStringLiteral("..."), QStringLiteral("(%1)"),
        QStringLiteral(", "));
}

QList<Range> PHPCompletionModule::includedFilePathRanges(const ScopesProtocol& scopes)
{
    QList<Range> ranges;
    const TextString& string = scopes.string();
    const auto result = scopes.applyScopeSelector(
        *ScopeSelector::compile(QStringLiteral("source.php string"), SyntaxKey), Range(0, string.length()));
    if (!result)
        return ranges;
    for (const Range& found : result->ranges()) {
        Index lineStart = 0;
        // Just the text between the line start and the string is tested, so a string on the line
        // below its keyword is not taken as an include.
        string.getLineStart(&lineStart, nullptr, nullptr, Range(found.location, 0));
        const QString before = string.substringWithRange(Range(lineStart, found.location - lineStart));
        if (RegexScanner::scanPattern(IncludePattern, before, Range(0, before.size()), nullptr, 0))
            ranges.append(found);
    }
    return ranges;
}

std::optional<CompletionEntryList> PHPCompletionModule::dynamicCompletions(Range range, const ScopesProtocol& scopes,
    const QString& filePath, const std::optional<QString>& target, CompletionContext& context)
{
    const TextString& string = scopes.string();
    const Index length = string.length();
    const QList<Range> includes = includedFilePathRanges(scopes);
    for (const Range& include : includes) {
        if (!rangeInside(range, include))
            continue;
        // In an include string the path results are the whole answer, even when there are none;
        // functions, classes and variables are not mixed in. Setting the search ranges puts the
        // path module in its explicit mode, and the quote marks are ignored so that they do not
        // become part of the typed path.
        PathCompletionModule paths;
        paths.setAllowedFileTypes(QStringList { QStringLiteral("php") });
        paths.setPathSearchRanges(includes);
        QList<Range> quotes;
        scopes.enumerateScopesForKey(SyntaxKey, QStringLiteral("punctuation.definition.string"), [&](const ScopePtr& scope, Index, bool&) {
            quotes.append(scope->range());
        });
        paths.setIgnoredCharacterRanges(quotes);
        return paths.dynamicCompletions(range, scopes, filePath, target, context);
    }

    const QStringList blocked { QStringLiteral("meta.function.php"), QStringLiteral("entity.name.function.php") };
    CompletionList functions;
    scopes.enumerateScopesForKey(SyntaxKey, QStringLiteral("meta.function.php"), [&](const ScopePtr& function, Index, bool&) {
        // A function whose range holds the completion is left out, which also keeps a half-typed
        // declaration from offering itself.
        if (rangeInside(range, function->range()))
            return;
        ScopePtr name;
        ScopePtr arguments;
        scopes.enumerateChildScopesForKey(SyntaxKey, *function, QStringView(), blocked, [&](const ScopePtr& child, bool&) {
            const QString childName = child->name()->text();
            // The first match is kept for the name and for the parameters; later children do not
            // replace them.
            if (!name && Scope::scopeNameMatchesScopePrefix(childName, u"entity.name.function.php"))
                name = child;
            if (!arguments && Scope::scopeNameMatchesScopePrefix(childName, u"meta.function.parameters.php"))
                arguments = child;
        });
        if (!name)
            return;
        const QString text = string.substringWithRange(name->range()).trimmed();
        if (text.isEmpty())
            return;
        QString insertion = QStringLiteral("()");
        if (arguments) {
            QString argumentText = string.substringWithRange(arguments->range());
            // parameterTemplate adds its own parentheses, so the outer pair is removed first to
            // avoid doubling it.
            if (argumentText.startsWith(u'(') && argumentText.endsWith(u')'))
                argumentText = argumentText.mid(1, argumentText.size() - 2);
            insertion = parameterTemplate(argumentText);
        }
        functions.append(item(text, QStringLiteral("function"), insertion));
    });

    CompletionList classes;
    scopes.enumerateScopesForKey(SyntaxKey, QStringLiteral("entity.name.type.class.**.php"), [&](const ScopePtr& scope, Index, bool&) {
        if (!rangeInside(range, scope->range()))
            classes.append(item(string.substringWithRange(scope->range()), QStringLiteral("class")));
    });

    QList<std::pair<Index, CompletionPtr>> found;
    scopes.enumerateScopesForKey(SyntaxKey, QStringLiteral("variable.**.php"), Range(0, std::min(range.location, length)),
        [&](const ScopePtr& scope, Index, bool&) {
            // A variable that reaches past the start of the completion is the one being typed, or
            // comes after it, and is not offered.
            if (scope->range().end() > range.location)
                return;
            found.append({ scope->range().location, item(string.substringWithRange(scope->range()), QStringLiteral("variable")) });
        });
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    CompletionList inStrings;
    CompletionList inCode;
    for (const auto& [location, variable] : found) {
        // Copied because the items are shared pointers: the prefix length set for strings would
        // otherwise apply to the code list as well.
        CompletionPtr copy = variable->copy();
        copy->requiredPopUpPrefixLength = 1;
        inStrings.append(copy);
        inCode.append(variable);
    }
    // Equal names must be adjacent for unique to drop them. As the list arrives in document order
    // and the sort is stable, the earliest occurrence survives. The string list keeps its repeats
    // and its document order: $b, $a, $b stays three items there and becomes $a, $b here.
    std::stable_sort(inCode.begin(), inCode.end(), [](const CompletionPtr& a, const CompletionPtr& b) { return a->string < b->string; });
    inCode.erase(std::unique(inCode.begin(), inCode.end(), [](const CompletionPtr& a, const CompletionPtr& b) { return a->string == b->string; }),
        inCode.end());

    return CompletionEntryList {
        CompletionEntry::withItems(functions, CodeSelector),
        CompletionEntry::withItems(classes, CodeSelector),
        CompletionEntry::withItems(inCode, VariableInCodeSelector),
        CompletionEntry::withItems(inStrings, VariableInStringSelector),
    };
}

std::optional<QStringList> PHPCompletionModule::includedFilePaths(const ScopesProtocol& scopes, const QString& filePath, Range completionRange)
{
    // Without a file path there is no folder to resolve relative includes against.
    if (filePath.isEmpty())
        return std::nullopt;
    static const QString Quoted = QStringLiteral("^(\"|')(.*)(\"|')$");
    QStringList paths;
    const QString folder = QFileInfo(filePath).path();
    for (const Range& include : includedFilePathRanges(scopes)) {
        // Includes that start at or after the completion are skipped.
        if (include.location >= completionRange.location)
            continue;
        const QString text = scopes.string().substringWithRange(include);
        QString path;
        if (!RegexScanner::scanPattern(Quoted, text, Range(0, text.size()), &path, 2))
            path = text;
        // In a file /srv/app/index.php, "lib/../db.php" becomes /srv/app/lib/../db.php and is
        // cleaned to /srv/app/db.php; "~/x.php" has its tilde replaced by the home folder.
        if (path.startsWith(u'~'))
            path = QDir::homePath() + path.mid(1);
        else if (!path.startsWith(u'/'))
            path = folder + u'/' + path;
        paths.append(QDir::cleanPath(path));
    }
    return paths;
}

std::optional<QString> PHPCompletionModule::completionTarget(Index location, const ScopesProtocol& scopes,
    CompletionController&, CompletionTargetState& state, CompletionContext&)
{
    const TextString& string = scopes.string();
    if (location == 0 || location > string.length())
        return std::nullopt;
    const QString text = string.substringWithRange(Range(0, location));
    qsizetype at = text.size() - 1;
    while (at >= 0 && isBlank(text.at(at)))
        --at;
    // A target exists just where an argument begins: after "foo(" or "foo($a, ", but not after
    // "foo($a".
    if (at < 0 || (text.at(at) != u'(' && text.at(at) != u','))
        return std::nullopt;
    const ScopeSelector::Ptr code = ScopeSelector::compile(CodeSelector, SyntaxKey);
    if (!scopes.matchesScopeSelector(*code, Range(location, 0)))
        return std::nullopt;
    // Going backwards, ")" adds one and "(" subtracts one, so the first time the count is -1 the
    // parenthesis is still open at the caret. In "foo(bar(1), " the count runs 1, 0, -1 and stops
    // at the one after foo.
    int count = 0;
    for (qsizetype i = at; i >= 0; --i) {
        const QChar c = text.at(i);
        if (c != u'(' && c != u')')
            continue;
        // Parentheses the code selector does not match, such as those in strings or comments, must
        // not upset the count.
        if (!scopes.matchesScopeSelector(*code, Range(i, 1)))
            continue;
        count += c == u'(' ? -1 : 1;
        if (count != -1)
            continue;
        qsizetype end = i;
        while (end > 0 && isBlank(text.at(end - 1)))
            --end;
        qsizetype start = end;
        const CharacterSet& word = CharacterSet::wordCharacterSet();
        while (start > 0 && word.contains(text.at(start - 1).unicode()))
            --start;
        // A parenthesis without a word before it merely groups. The search ends there and does not
        // go on to an outer call, so "foo((1, " has no target.
        if (start == end)
            return std::nullopt;
        // The scope must cover exactly this word, so keywords such as "if" and partial matches
        // give no target.
        const Range wordRange(start, end - start);
        // A library function is scoped by its name; the grammar scopes a call of the document's own functions
        // as a whole, with the name inside.
        const ScopeDescriptor call = scopes.firstScopeInRange(wordRange,
            *ScopeSelector::compile(QStringLiteral("support.function | meta.function-call entity.name.function"), SyntaxKey),
            [&](const ScopeDescriptor& d) { return d.range() == wordRange; });
        if (!call.isNull()) {
            state.requiresTarget = false;
            return text.mid(start, end - start);
        }
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace qv

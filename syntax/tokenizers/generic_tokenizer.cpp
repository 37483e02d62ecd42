/*
 * Finds tokens by scope selectors and regular expressions that subclasses supply as tables, and
 * gives names in the same symbol scope a common identifier. For each range of handled text, the
 * searches first collect candidate names by namespace. Then each name is assigned a symbol scope,
 * which scope modifiers can shift outward, and becomes a token unless an earlier token covers it.
 * The order matters, as covered text, recorded modifiers and first kinds all influence later
 * names. The PHP, general source and shell tokenizers at the end mainly supply tables and text
 * selectors.
 */
#include "syntax/tokenizers/generic_tokenizer.h"

#include "foundation/onig_result.h"
#include "foundation/primitive_run_array.h"
#include "foundation/ranked_run_array.h"
#include "foundation/string_lines.h"
#include "foundation/string_regex.h"
#include "platform/background_thread.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_protocol.h"
#include "syntax/simple_selector_matcher.h"

#include <map>
#include <unordered_map>

namespace qv {

namespace {

const QString SyntaxKey = QStringLiteral("syntax");
// The global scope's length: the largest unsigned 64-bit value, as identifiers show it.
const QString GlobalScopeRangeText = QStringLiteral("0-18446744073709551615");

ScopeSelector::Ptr selector(const char* text, const QString& key = SyntaxKey)
{
    return ScopeSelector::compile(QString::fromUtf8(text), key);
}

OnigRegexpPtr regex(const char* pattern)
{
    return OnigRegexp::compile(QString::fromUtf8(pattern));
}

bool simpleSelectorMatches(const QString& name, const QString& simpleSelector)
{
    return matchSimpleSelector(name.toStdString(), simpleSelector.toStdString());
}

// The pattern must find a match in the name's line up to the name.
bool precedingTextMatches(const OnigRegexpPtr& pattern, const QString& text, Index at)
{
    // No pattern means no condition on the preceding text.
    if (!pattern)
        return true;
    // Searches from the start of the line up to the name. For "$this->name" that is the seven
    // characters before "name", so a pattern that ends in $ describes what stands directly before
    // it.
    return pattern->search(QStringView(text), rangeByExpandingToLineStart(text, Range { at, 0 })).has_value();
}

// The name narrowed to the pattern's first match in it; nullopt drops the name.
std::optional<Range> narrowedName(const OnigRegexpPtr& pattern, const QString& text, Range name)
{
    if (!pattern)
        return name;
    const std::optional<OnigResult> match = pattern->search(QStringView(text), name);
    // An empty match counts as no match, since a token needs at least one character.
    if (!match || match->rangeAt(0).length <= 0)
        return std::nullopt;
    // With the pattern [A-Za-z_]\w* the name "{foo}" shrinks to "foo", moved one position to the
    // right.
    return match->rangeAt(0);
}

using RangeKey = std::pair<Index, Index>;
RangeKey keyOf(Range range)
{
    return { range.location, range.length };
}

// The working data of one tokenizer range.
struct RangeWork {
    std::map<QString, RankedRunArray<int>> declarations; // by namespace: the searches that found a name
    std::vector<std::optional<ScopeSelectorResult>> results; // by search index (scope-based searches)
    std::map<RangeKey, OnigResult> regexMatches; // by name range
    // Holds 1 wherever a token of this range already lies.
    PrimitiveRunArray<int> covered;
    // Stays empty until the first name needs it, so a range without names does not pay for the
    // lookup.
    std::optional<std::vector<GenericTokenizer::SymbolScope>> symbolScopes;
    // The pointers lead into the list returned by scopeModifiers(), which must not change while a
    // range is being processed.
    std::map<std::size_t, QHash<QString, const GenericTokenizerScopeModifier*>> modifiers; // by symbol scope
    std::map<std::size_t, QHash<QString, std::size_t>> declared; // by symbol scope: key to search index

    // One covered position is enough, so a name that merely overlaps a token counts as covered
    // too.
    bool isCovered(Range range) const
    {
        bool any = false;
        covered.enumerateValuesInRange(range, [&](int value, Range, Range, bool& stop) {
            if (value) {
                any = true;
                stop = true;
            }
        });
        return any;
    }
};

} // namespace

QString GenericTokenizer::SymbolScope::name() const
{
    // The global scope has no descriptor to ask, so it gets a fixed name.
    return isGlobal() ? QStringLiteral("!u") : descriptor.name()->text();
}

bool GenericTokenizer::SymbolScope::overlaps(Range range) const
{
    if (isGlobal())
        return true;
    const Range own = descriptor.range();
    // Ranges are half open: a scope from 0 to 5 does not overlap a name that starts at 5.
    return range.location < own.end() && own.location < range.end();
}

QString GenericTokenizer::SymbolScope::rangeText() const
{
    if (isGlobal())
        return GlobalScopeRangeText;
    const Range own = descriptor.range();
    // Location and length, not location and end: a scope of 25 characters starting at 10 gives
    // "10-25". The text ends up in identifiers, where it separates equal names of different
    // scopes.
    return QStringLiteral("%1-%2").arg(own.location).arg(own.length);
}

ScopeSelector::Ptr GenericTokenizer::tokenizerScopeSelectorForDocument(const TokenizableDocument& document) const
{
    return textSelector(&document);
}

ScopeSelector::Ptr GenericTokenizer::textSelector(const TokenizableDocument*) const
{
    // Null means no restriction: tokensForText() then treats the whole text as one range.
    return nullptr;
}

const std::vector<GenericTokenizerTokenSearch>& GenericTokenizer::searches() const
{
    static const std::vector<GenericTokenizerTokenSearch> none;
    return none;
}

const std::vector<GenericTokenizerScopeModifier>& GenericTokenizer::scopeModifiers() const
{
    static const std::vector<GenericTokenizerScopeModifier> none;
    return none;
}

std::vector<GenericTokenizer::SymbolScope> GenericTokenizer::symbolScopesInRange(
    Range range, const ScopesProtocol& text) const
{
    std::vector<SymbolScope> scopes;
    // Without a selector the global scope is the sole entry, and every name in the range shares
    // it.
    if (const ScopeSelector::Ptr symbols = symbolScopeSelector()) {
        if (const auto result = text.applyScopeSelector(*symbols, range, NotFound)) {
            for (const ScopeDescriptor& descriptor : result->allObjects())
                scopes.push_back({ descriptor });
        }
        // Reversed tree order: the innermost scope at a position before those around it.
        std::sort(scopes.begin(), scopes.end(), [](const SymbolScope& a, const SymbolScope& b) {
            return ScopeDescriptor::treeOrder(b.descriptor, a.descriptor) < 0;
        });
    }
    // Added after sorting because it has no descriptor to compare. It must stay last: choose()
    // takes the last index as the global scope and relies on it to overlap any name.
    scopes.push_back({});
    return scopes;
}

std::optional<QList<Token>> GenericTokenizer::tokensForText(
    const ScopesProtocol& snapshot, const ScopeSelector::Ptr& handled) const
{
    QList<Token> tokens;
    const QString text = snapshot.string().toQString();
    // Empty text is a finished job without tokens, unlike the nullopt that reports cancellation.
    if (text.isEmpty())
        return tokens;
    QList<Range> ranges;
    if (handled) {
        if (const auto result = snapshot.applyScopeSelector(*handled, Range { 0, text.size() }))
            ranges = result->ranges();
    } else {
        ranges.append(Range { 0, text.size() });
    }
    const std::vector<GenericTokenizerTokenSearch>& searchList = searches();
    const std::vector<GenericTokenizerScopeModifier>& modifierList = scopeModifiers();

    for (const Range range : ranges) {
        // Checked once per range. Tokens already made are discarded, so a caller does not get a
        // partial list.
        if (isCurrentThreadCancelled())
            return std::nullopt;
        if (range.length <= 0)
            continue;
        // Fresh for each range: modifiers and first kinds recorded in one range do not affect the
        // next.
        RangeWork work;
        // Sized beforehand because the token step looks results up by search index. Regex searches
        // leave their entry empty.
        work.results.resize(searchList.size());

        // Finding names.
        for (std::size_t index = 0; index < searchList.size(); ++index) {
            const GenericTokenizerTokenSearch& search = searchList[index];
            // Searches with the same namespace share one collection, so their finds for the same
            // text compete by rank and end in a single token.
            RankedRunArray<int>& collection = work.declarations[search.symbolNamespace];
            auto addName = [&](Range name, quint64 rank) -> std::optional<Range> {
                if (!precedingTextMatches(search.namePrecedingRegex, text, name.location))
                    return std::nullopt;
                const std::optional<Range> narrowed = narrowedName(search.nameSubRegex, text, name);
                if (narrowed)
                    collection.addObject(int(index), *narrowed, rank);
                return narrowed;
            };
            if (search.regex) {
                for (const OnigResult& match : matchesOfRegex(text, RegexPattern(search.regex), range)) {
                    // The regex must have a group called "name"; a match in which that group is
                    // absent or empty is skipped.
                    const Range name = match.rangeForName(QStringLiteral("name"));
                    if (!name.isValid() || name.length <= 0)
                        continue;
                    if (!precedingTextMatches(search.namePrecedingRegex, text, name.location))
                        continue;
                    if (search.matchScopeSelector) {
                        // The scope test uses the "full" group where there is one and the name
                        // itself otherwise.
                        Range full = match.rangeForName(QStringLiteral("full"));
                        if (!full.isValid() || full.length <= 0)
                            full = name;
                        if (!snapshot.matchesScopeSelector(*search.matchScopeSelector, full))
                            continue;
                    }
                    const std::optional<Range> narrowed = narrowedName(search.nameSubRegex, text, name);
                    if (!narrowed)
                        continue;
                    // Regex finds have the fixed rank 1, whereas selector finds bring the rank of
                    // their match.
                    collection.addObject(int(index), *narrowed, 1);
                    // Stored under the narrowed range, because that is what the token step sees. A
                    // later match for the same range replaces the earlier one.
                    work.regexMatches.insert_or_assign(keyOf(*narrowed), match);
                }
            } else if (search.nameSelector) {
                // Kept after the search because the token step reads the scope descriptors from it
                // to widen a name to its full token.
                work.results[index] = snapshot.applyScopeSelector(*search.nameSelector, range);
                if (!work.results[index])
                    continue;
                work.results[index]->enumerateMatches(
                    range, [&](Range run, const ScopeSelectorResult::Entries& entries) {
                        if (run.length > 0 && !entries.empty())
                            addName(run, entries.front().rank);
                    });
            }
        }

        // Making tokens.
        for (const auto& [symbolNamespace, collection] : work.declarations) {
            // Namespaces come in the map's string order, which decides conflicts: "property" is
            // handled before "variable", so a PHP property name is already covered when the
            // variable searches offer it again.
            collection.enumerateObjectsInRange(
                range, [&](const QList<int>& found, const QList<quint64>&, Range r, Range, bool&) {
                    if (found.isEmpty() || r.length <= 0 || work.isCovered(r))
                        return;
                    // Several searches may have found this run; the first in the list decides.
                    const std::size_t searchIndex = std::size_t(found.front());
                    const GenericTokenizerTokenSearch& search = searchList[searchIndex];
                    const QString name = text.mid(r.location, r.length);
                    // "count" in the namespace "variable" gets the key "variable count". The
                    // modifier and first-kind tables use it, so a property and a variable of the
                    // same name do not mix.
                    const QString key = search.symbolNamespace.isEmpty() ? name : search.symbolNamespace + u' ' + name;
                    const std::optional<ScopeSelectorResult>& result = work.results[searchIndex];
                    // Computed for the whole range, not just this name, so later names can reuse
                    // it.
                    if (!work.symbolScopes)
                        work.symbolScopes = symbolScopesInRange(range, snapshot);
                    const std::vector<SymbolScope>& symbolScopes = *work.symbolScopes;

                    // Walks from the innermost scope outward and returns the first one that
                    // overlaps the name and is not skipped by a modifier recorded there for this
                    // key. Gives nullopt if every overlapping scope is skipped. It is called a
                    // second time after a modifier has been recorded.
                    auto choose = [&]() -> std::optional<std::size_t> {
                        for (std::size_t i = 0; i < symbolScopes.size(); ++i) {
                            if (!symbolScopes[i].overlaps(r))
                                continue;
                            const auto recorded = work.modifiers.find(i);
                            const GenericTokenizerScopeModifier* modifier
                                = recorded == work.modifiers.end() ? nullptr : recorded->second.value(key);
                            // Inactive stands for no record, and the scope is then accepted as it
                            // is.
                            const int type = modifier ? modifier->type : GenericTokenizerScopeModifier::Inactive;
                            if (type == GenericTokenizerScopeModifier::Global)
                                return symbolScopes.size() - 1;
                            if (type == GenericTokenizerScopeModifier::Outer)
                                continue;
                            // Pop skips this scope unless its name matches. The next scope outward
                            // is judged by its own record, not by this selector.
                            if (type == GenericTokenizerScopeModifier::Pop
                                && !simpleSelectorMatches(symbolScopes[i].name(), modifier->simplePopSelector))
                                continue;
                            return i;
                        }
                        return std::nullopt;
                    };
                    std::optional<std::size_t> chosen = choose();
                    if (!chosen)
                        return;
                    const Index lineStart = lineStartForLocation(text, r.location);
                    for (const GenericTokenizerScopeModifier& modifier : modifierList) {
                        if (modifier.type == GenericTokenizerScopeModifier::Inactive)
                            continue;
                        bool applies = false;
                        // A regex has precedence over a selector; a modifier with neither does not
                        // apply.
                        if (modifier.precedingRegex) {
                            const QList<OnigResult> matches = matchesOfRegex(text,
                                RegexPattern(modifier.precedingRegex), Range { lineStart, r.location - lineStart });
                            // The last match on the line must end exactly where the name begins.
                            // An earlier match on the same line does not count.
                            applies = !matches.isEmpty() && matches.back().rangeAt(0).end() == r.location;
                        } else if (modifier.scopeSelector) {
                            applies = snapshot.matchesScopeSelector(*modifier.scopeSelector, r);
                        }
                        if (applies) {
                            // Stored for the scope chosen before the modifier took effect. The
                            // record lasts: after PHP's "global $x", a later $x in the same
                            // function also goes to the global scope, although no keyword precedes
                            // it.
                            work.modifiers[*chosen].insert(key, &modifier);
                            chosen = choose();
                            // The first modifier that applies wins, so the order of the list
                            // matters.
                            break;
                        }
                    }
                    if (!chosen)
                        return;

                    // The first occurrence of a key in a scope fixes the kind of the later ones.
                    QHash<QString, std::size_t>& declared = work.declared[*chosen];
                    // In PHP, a name first found as a parameter stays one: when $a later turns up
                    // in the function body as a plain variable, the parameter search decides its
                    // type and its full range.
                    std::size_t deciding = searchIndex;
                    if (const auto existing = declared.constFind(key); existing == declared.constEnd()) {
                        declared.insert(key, searchIndex);
                    } else {
                        const GenericTokenizerTokenSearch& first = searchList[*existing];
                        if (first.tokenType != search.tokenType || first.symbolNamespace != search.symbolNamespace)
                            deciding = *existing;
                    }
                    const GenericTokenizerTokenSearch& decider = searchList[deciding];

                    Token token;
                    token.type = decider.tokenType;
                    token.range = r;
                    // Widens the token from the bare name to its whole scope. For "$count" the
                    // name has 5 characters and the variable scope around it 6, so the sign
                    // becomes part of the token. If the name itself came from a regex there is no
                    // result, and the range stays as it is.
                    if (!decider.regex && !decider.fullSimpleSelector.isEmpty() && result) {
                        // Asking about the first character suffices to get the scopes around the
                        // name. If several match, the last one sets the range.
                        result->enumerateMatches(
                            Range { r.location, 1 }, [&](Range run, const ScopeSelectorResult::Entries& entries) {
                                if (run.length > 0)
                                    for (const ScopeSelectorResult::Entry& entry : entries)
                                        if (simpleSelectorMatches(
                                                entry.descriptor.name()->text(), decider.fullSimpleSelector))
                                            token.range = entry.descriptor.range();
                            });
                    } else if (decider.regex) {
                        // The lookup needs the exact range of the found name. Without an entry the
                        // token keeps the bare name.
                        if (const auto match = work.regexMatches.find(keyOf(r)); match != work.regexMatches.end()) {
                            const Range full = match->second.rangeForName(QStringLiteral("full"));
                            if (full.isValid() && full.length > 0)
                                token.range = full;
                        }
                    }
                    // Marks the full token, not just the name, so that names found inside it later
                    // are skipped.
                    work.covered.setValue(1, token.range);
                    // For example "count.variable.10-25", or "count.10-25" without a namespace.
                    // The name is the plain text even when the token range is wider, so
                    // occurrences with different surroundings still match.
                    token.identifier = QStringLiteral("%1.%2%3").arg(name,
                        search.symbolNamespace.isEmpty() ? QString() : search.symbolNamespace + u'.',
                        symbolScopes[*chosen].rangeText());
                    tokens.append(token);
                });
        }
    }
    return tokens;
}

void GenericTokenizer::generateTokensForDocument(TokenizableDocument& document, CompletionHandler completionHandler)
{
    // What the document tells is read here, on the main thread; the job only has its snapshot.
    const ScopeSelector::Ptr handled = textSelector(&document);
    // The closure uses this tokenizer from the job, so the tokenizer must stay alive until the job
    // has run.
    performJob(
        document,
        [this, handled](const ImmutableScopedTextStorage& snapshot) { return tokensForText(snapshot, handled); },
        std::move(completionHandler));
}

// -- PHP --

ScopeSelector::Ptr PHPTokenizer::textSelector(const TokenizableDocument*) const
{
    return selector("source.php");
}

ScopeSelector::Ptr PHPTokenizer::symbolScopeSelector() const
{
    // These scopes are looked up under the "indentation" key, unlike the searches, which use the
    // syntax scopes.
    static const ScopeSelector::Ptr symbols = selector("scope.function, scope.class", QStringLiteral("indentation"));
    return symbols;
}

const std::vector<GenericTokenizerTokenSearch>& PHPTokenizer::searches() const
{
    static const std::vector<GenericTokenizerTokenSearch> list = [] {
        std::vector<GenericTokenizerTokenSearch> searches(3);
        searches[0].tokenType = TokenTypeVariable;
        searches[0].nameSelector = selector("variable.**.php - punctuation.definition.variable");
        searches[0].fullSimpleSelector = QStringLiteral("variable.**.php");
        // Accepts names directly after "$this->" or after a visibility keyword and the sign: for
        // "private $total" the preceding text "private $" matches.
        searches[0].namePrecedingRegex = regex("(\\$this\\s*->\\s*|(^|;)\\s*(public|private|protected)\\s+\\$)$");
        searches[0].symbolNamespace = QStringLiteral("property");
        searches[1].tokenType = TokenTypeVariable;
        searches[1].nameSelector
            = selector("variable.**.php - variable.other.property - punctuation.definition.variable");
        searches[1].fullSimpleSelector = QStringLiteral("variable.**.php");
        searches[1].symbolNamespace = QStringLiteral("variable");
        searches[2].tokenType = TokenTypeParameterReference;
        searches[2].nameSelector = selector("(meta.function.arguments.**.php variable.**.php, "
                                            "variable.parameter.**.php) - punctuation.definition.variable");
        searches[2].fullSimpleSelector = QStringLiteral("variable.**.php");
        // The same namespace as the plain variable search, so a parameter and its uses in the body
        // share one identifier.
        searches[2].symbolNamespace = QStringLiteral("variable");
        return searches;
    }();
    return list;
}

const std::vector<GenericTokenizerScopeModifier>& PHPTokenizer::scopeModifiers() const
{
    static const std::vector<GenericTokenizerScopeModifier> list = [] {
        std::vector<GenericTokenizerScopeModifier> modifiers(2);
        modifiers[0].type = GenericTokenizerScopeModifier::Global;
        // The trailing .* lets the match run up to any name in the list: in "global $a, $b" the
        // text before b is "global $a, $", which matches to its end.
        modifiers[0].precedingRegex = regex("(^|;)\\s*\\bglobal\\s.*");
        modifiers[1].type = GenericTokenizerScopeModifier::Pop;
        modifiers[1].precedingRegex = regex("\\$this\\s*->\\s*$");
        // Inside a method the innermost scope is the function, which does not match and is
        // skipped, so the class around it is chosen. "$this->total" then has the same scope as the
        // declaration "private $total" in the class body.
        modifiers[1].simplePopSelector = QStringLiteral("scope.class");
        return modifiers;
    }();
    return list;
}

// -- Source and shell --

namespace {

// Variables and parameters of any grammar, the names cut to identifiers.
std::vector<GenericTokenizerTokenSearch> variableAndParameterSearches()
{
    std::vector<GenericTokenizerTokenSearch> searches(2);
    searches[0].tokenType = TokenTypeVariable;
    searches[0].nameSelector = selector("variable - punctuation.definition.variable");
    searches[1].tokenType = TokenTypeParameterReference;
    searches[1].nameSelector
        = selector("(meta.function.arguments variable, variable.parameter) - punctuation.definition.variable");
    for (GenericTokenizerTokenSearch& search : searches) {
        search.fullSimpleSelector = QStringLiteral("variable");
        // Variable scopes can include braces or other signs; this keeps the identifier part and
        // drops names without one.
        search.nameSubRegex = regex("[A-Za-z_]\\w*");
        search.symbolNamespace = QStringLiteral("variable");
    }
    return searches;
}

} // namespace

ScopeSelector::Ptr SourceTokenizer::textSelector(const TokenizableDocument* document) const
{
    QStringList others;
    if (document) {
        for (const std::shared_ptr<Tokenizer>& tokenizer : document->tokenizers()) {
            // Skips tokenizers of this class, itself included. Asking them would lead back into
            // this method without end.
            if (!tokenizer || dynamic_cast<const SourceTokenizer*>(tokenizer.get()))
                continue;
            const ScopeSelector::Ptr handled = tokenizer->tokenizerScopeSelectorForDocument(*document);
            // Selectors for another key cannot be joined into this one, and a null selector names
            // no text to leave out.
            if (handled && handled->key() == SyntaxKey && !handled->selector().isEmpty())
                others.append(handled->selector());
        }
    }
    // Leaves to the more specific tokenizers what they handle. With "source.php" and
    // "source.shell" the selector is "source - ((source.php)|(source.shell))".
    return ScopeSelector::compile(QStringLiteral("source - ((%1))").arg(others.join(QStringLiteral(")|("))), SyntaxKey);
}

const std::vector<GenericTokenizerTokenSearch>& SourceTokenizer::searches() const
{
    static const std::vector<GenericTokenizerTokenSearch> list = variableAndParameterSearches();
    return list;
}

ScopeSelector::Ptr ShellTokenizer::textSelector(const TokenizableDocument*) const
{
    return selector("source.shell");
}

const std::vector<GenericTokenizerTokenSearch>& ShellTokenizer::searches() const
{
    static const std::vector<GenericTokenizerTokenSearch> list = [] {
        std::vector<GenericTokenizerTokenSearch> common = variableAndParameterSearches();
        GenericTokenizerTokenSearch assignment;
        assignment.tokenType = TokenTypeVariable;
        // Takes the word directly before an equals sign. The lookbehind keeps out options such as
        // "--name=value". The "full" group equals the name, so the sign stays outside the token.
        assignment.regex = regex("(?<!-)\\b(?<full>(?<name>\\w+))=");
        assignment.matchScopeSelector = selector("source|text|string|comment=source|string.interpolated");
        // Refuses a word that follows a command. In "make CC=gcc" the text "make " rules CC out;
        // in "export CC=gcc" the exception for export lets it in; in "A=1 B=2" B passes, because A
        // is followed by an equals sign and not by a space.
        assignment.namePrecedingRegex = regex("^(?!(?!export|declare|typeset).*(^|(?<=[&;|]))\\s*\\w+\\s).*$");
        assignment.nameSubRegex = regex("[A-Za-z_]\\w*");
        assignment.symbolNamespace = QStringLiteral("variable");
        // All three use the namespace "variable", so an assignment and later uses in the same
        // symbol scope get one identifier. The positions in this list are the search indices that
        // the collections store.
        return std::vector<GenericTokenizerTokenSearch> { common[0], assignment, common[1] };
    }();
    return list;
}

} // namespace qv

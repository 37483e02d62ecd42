// The completion target of Java: the static type of the expression that ends at the caret, worked out term
// by term from the document's classes and the library lists, as a full target string.
#include "completion/controller/completion_lookup.h"
#include "completion/modules/java_completion_module.h"
#include "completion/support/completion_text_functions.h"
#include "foundation/regex_scanner.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"
#include "syntax/scopes_protocol.h"

namespace qv {

namespace {

const QString MethodMarker = QStringLiteral("/*___method___*/");

// Characters that may stand between the angle brackets of a type. Anything else, such as a
// parenthesis or an operator, shows that the `<` was a comparison; `&` is let through for bounds
// like `T & U`.
bool isAllowedInGenericList(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c == u' ' || c == u'\t' || c == u'?' || c == u'&' || c == u'.'
        || c == u'[' || c == u']' || c == u'$';
}

QString syntaxKey() { return QStringLiteral("syntax"); }

} // namespace

// Cuts the first angle-bracket list out of a type text by counting depth. `Map<String,
// List<Integer>>[]` gives the stripped text `Map[]`, the arguments `String` and `List<Integer>`,
// and the end index 26, just past the closing bracket. Text without a list succeeds too, with
// itself as the stripped text, no arguments and end index 0. On failure the outputs are left
// untouched, and each of them may be null.
bool splitGenericArguments(const QString& text, QString* stripped, QStringList* arguments, qsizetype* endIndex,
    bool leadingOnly)
{
    int depth = 0;
    qsizetype listStart = -1;
    qsizetype argumentStart = 0;
    QStringList found;
    qsizetype end = 0;
    const auto addArgument = [&](qsizetype upTo) {
        const QString argument = text.mid(argumentStart, upTo - argumentStart).trimmed();
        if (!argument.isEmpty())
            found.append(argument);
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // With leadingOnly the list must begin at the very first character; otherwise the scan
        // stops here and the call succeeds with an end index of 0, so the caller's scanner does
        // not move.
        if (leadingOnly && i == 0 && c != u'<')
            break;
        if (c == u'<') {
            if (depth == 0) {
                listStart = i;
                argumentStart = i + 1;
            }
            ++depth;
        } else if (c == u'>') {
            // A stray `>` outside a list is passed over, so the depth never goes negative.
            if (depth == 0)
                continue;
            if (--depth == 0) {
                addArgument(i);
                end = i + 1;
                break;
            }
        } else if (c == u',' && depth == 1) {
            addArgument(i);
            argumentStart = i + 1;
        } else if (depth > 0 && !isAllowedInGenericList(c)) {
            return false;
        }
    }
    // A list still open at the end of the text is a failure, as in `List<Str` where the caret is
    // inside the arguments.
    if (depth != 0)
        return false;
    if (stripped)
        *stripped = listStart >= 0 ? text.left(listStart) + text.mid(end) : text;
    if (arguments)
        *arguments = found;
    if (endIndex)
        *endIndex = end;
    return true;
}

// Works out the short name under which a full target is filed, walking back over the segments that
// begin with a capital. `java.util.Map.Entry` gives `Map.Entry`, because the walk stops at `util`.
// When the last segment is not capitalised, that segment alone is the key. A target with no dot,
// or with nothing after its last dot, has no key.
std::optional<QString> JavaCompletionModule::targetLookupKeyForFullTarget(const QString& target)
{
    qsizetype dot = target.lastIndexOf(u'.');
    if (dot < 0 || dot == target.size() - 1)
        return std::nullopt;
    qsizetype keyStart = dot + 1;
    if (!target.at(dot + 1).isUpper())
        return target.mid(keyStart);
    while (dot >= 0 && dot + 1 < target.size() && target.at(dot + 1).isUpper()) {
        keyStart = dot + 1;
        // The test for a positive dot matters: a start index of -1 makes lastIndexOf search from
        // the end of the string again, and the loop would find the same dots forever.
        dot = dot > 0 ? target.lastIndexOf(u'.', dot - 1) : -1;
    }
    return target.mid(keyStart);
}

// Several full targets can share one short key, so each key keeps a list in the order of the
// input. That order decides which one fullTargetWithString takes when nothing else does.
void JavaCompletionModule::createTargetLookupWithArray(const QStringList& targets)
{
    m_targetLookup.clear();
    m_targetLookup.reserve(targets.size());
    for (const QString& target : targets)
        if (const std::optional<QString> key = targetLookupKeyForFullTarget(target))
            m_targetLookup[*key].append(target);
    m_hasTargetLookup = true;
}

QStringList JavaCompletionModule::allTargetsWithContext(CompletionContext& context) const
{
    CompletionEntryList entries;
    {
        // The list is copied under the context's lock and walked after its release, so other users
        // of the context do not wait for the loop.
        std::lock_guard lock(context);
        entries = context.object().completions;
    }
    QStringList targets;
    for (const CompletionEntryPtr& entry : entries) {
        // Only the language's static lists name modules; the dynamic answers of the modules do not.
        if (!entry->isProcessed() || !entry->completionModules().contains(identifier()))
            continue;
        for (const CompletionEntryGroup& group : entry->groups())
            if (group.target)
                targets.append(*group.target);
    }
    return targets;
}

// Turns a short type name into a full target. The dynamic lookup wins over the static one, and a
// name that neither knows comes back unchanged. Among several candidates, the first that lies in
// `java.lang.` or under an import is taken, then the first in `java.util.`, then the first of the
// list. For `List` with candidates in `java.awt` and `java.util`, an import of `java.awt.*` picks
// `java.awt.List`; without imports the result is `java.util.List`.
std::optional<QString> JavaCompletionModule::fullTargetWithString(
    const std::optional<QString>& string, const ScopesProtocol* scopes) const
{
    if (!string)
        return std::nullopt;
    if (m_dynamicTargetLookup) {
        const auto found = m_dynamicTargetLookup->constFind(*string);
        if (found != m_dynamicTargetLookup->constEnd())
            return *found;
    }
    const auto found = m_targetLookup.constFind(*string);
    if (found == m_targetLookup.constEnd() || found->isEmpty())
        return string;
    const QStringList& candidates = *found;
    if (candidates.size() == 1)
        return candidates.first();
    QStringList prefixes;
    for (const QString& import : importStatementsWithScopes(scopes)) {
        // `java.util.*` becomes the prefix `java.util.`, while a single-class import is its own
        // prefix.
        const qsizetype star = import.indexOf(u'*');
        prefixes.append(star >= 0 ? import.left(star) : import);
    }
    for (const QString& candidate : candidates) {
        if (candidate.startsWith(QLatin1String("java.lang.")))
            return candidate;
        // An empty prefix has to be skipped because every string starts with it.
        for (const QString& prefix : prefixes)
            if (!prefix.isEmpty() && candidate.startsWith(prefix))
                return candidate;
    }
    for (const QString& candidate : candidates)
        if (candidate.startsWith(QLatin1String("java.util.")))
            return candidate;
    return candidates.first();
}

// One evaluation of an expression text; recursive for parenthesised parts and concatenations.
class JavaExpressionEvaluator {
public:
    // Holds references only, so it must not outlive its arguments. It also reads the module's
    // fields without locking, which works because completionTarget keeps m_lock for the whole
    // evaluation.
    JavaExpressionEvaluator(JavaCompletionModule& module, const ScopesProtocol& scopes, CompletionContext& context)
        : m_module(module)
        , m_scopes(scopes)
        , m_context(context)
    {
    }

    // `placeholders` comes in seeded and receives the resulting type's list; `itemPlaceholders` receives the
    // explicit type arguments of the last member access.
    std::optional<QString> evaluate(const QString& text, QStringList* placeholders,
        std::optional<QStringList>* itemPlaceholders, bool* requiresTarget, bool complete);

private:
    // What a lookup yields: the type text, possibly with generic arguments and placeholder tokens,
    // and the extra data that holds the defaults for those tokens.
    struct Found {
        QString type;
        QVariantMap extraData;
    };
    // Asks the completion lookup for one exact match of the given kind. Without a target it
    // searches the names visible in the context, which is how `this` and variables are found.
    std::optional<Found> lookUp(const std::optional<QString>& target, const QString& word, const QString& kind) const
    {
        CompletionLookup lookup;
        lookup.target = target;
        lookup.word = word;
        lookup.exactMatch = true;
        lookup.kind = kind;
        lookup.completionRange = Range(NotFound, 0);
        lookup.limit = 1;
        const CompletionList items = completionsWithTarget(lookup, m_scopes, m_context);
        if (items.isEmpty())
            return std::nullopt;
        return Found { items.first()->type, items.first()->extraData };
    }
    std::optional<Found> member(const std::optional<QString>& of, const QString& word, const QString& kind) const
    {
        // An unknown receiver must stop here: passed on as no target, it would turn the member
        // lookup into a search of the context's own names.
        if (!of)
            return std::nullopt;
        return lookUp(m_module.fullTargetWithString(of, nullptr), word, kind);
    }
    // Fills the tokens in a found type: those with prefix P from the receiver's type arguments,
    // then those with prefix X from the method's explicit ones. If the extra data has no entry for
    // a kind, its tokens stay as they are.
    static QString substituted(const Found& found, const QStringList& typePlaceholders, const QStringList& methodArguments)
    {
        QString type = found.type;
        const auto fill = [&](const QString& key, const QStringList& given, const QString& prefix) {
            if (!found.extraData.contains(key))
                return;
            QStringList values = given;
            const QStringList defaults = found.extraData.value(key).toMap().value(QStringLiteral("internal")).toStringList();
            // Defaults complete a short list from the position where the given values end. With
            // `String` given and the defaults `Object`, `Object`, the values are `String`,
            // `Object`.
            for (qsizetype i = values.size(); i < defaults.size(); ++i)
                values.append(defaults.at(i));
            type = substitutePlaceholderTokens(type, values, prefix);
        };
        fill(QStringLiteral("placeholderDefaults"), typePlaceholders, QStringLiteral("P"));
        fill(QStringLiteral("itemPlaceholderDefaults"), methodArguments, QStringLiteral("X"));
        return type;
    }

    JavaCompletionModule& m_module;
    const ScopesProtocol& m_scopes;
    CompletionContext& m_context;
};

// Walks the text from left to right, one term per pass, and restarts at the next term whenever the
// current one cannot continue, so the last term decides the result. With complete false, the text
// ends at the caret and its last word may be half typed; with complete true, it is the inside of a
// parenthesis or an operand and has to stand on its own. A `+` at the end of a type means the
// class itself, reached by name, rather than an instance.
std::optional<QString> JavaExpressionEvaluator::evaluate(const QString& text, QStringList* placeholdersOut,
    std::optional<QStringList>* itemPlaceholders, bool* requiresTargetOut, bool complete)
{
    bool requiresTargetLocal = false;
    bool& requiresTarget = requiresTargetOut ? *requiresTargetOut : requiresTargetLocal;
    QStringList placeholdersLocal;
    QStringList& placeholders = placeholdersOut ? *placeholdersOut : placeholdersLocal;

    // The implicit receiver of an unqualified name: the type of `this` when it can be found,
    // otherwise the current target. The suppress flag skips the lookup of `this` and also keeps
    // the `+` off the current target.
    std::optional<QString> initial;
    if (!m_module.m_currentTargetSuppressStatic) {
        if (const std::optional<Found> self = lookUp(std::nullopt, QStringLiteral("this"), QStringLiteral("variable")))
            initial = self->type;
    }
    if (!initial && m_module.m_currentTarget)
        initial = m_module.m_currentTargetSuppressStatic ? *m_module.m_currentTarget : *m_module.m_currentTarget + u'+';

    std::optional<QString> type = initial;
    QStringList typePlaceholders;
    bool isStatic = false;
    bool stillInitial = true;
    RegexScanner scanner(text);

    // With split, `List<String>` is stored as type `List` and placeholder `String`, and a
    // malformed list leaves no type. Without split, typePlaceholders is not touched, so the caller
    // has to set or clear it where that matters.
    const auto setType = [&](const QString& typeText, bool split) {
        if (!split) {
            type = typeText;
        } else {
            QString stripped;
            QStringList arguments;
            if (splitGenericArguments(typeText, &stripped, &arguments, nullptr, false)) {
                type = stripped;
                typePlaceholders = arguments;
            } else {
                type = std::nullopt;
            }
        }
        stillInitial = false;
    };
    // Evaluates everything after the plus as one expression, so `"" + a + b` recurses once per
    // plus, and String comes out only if both sides give String.
    const auto concatenation = [&]() -> std::optional<QString> {
        const QString rest = scanner.remainingString();
        const std::optional<QString> other = evaluate(rest, nullptr, nullptr, nullptr, true);
        if (type == QStringLiteral("String") && other == QStringLiteral("String"))
            return QStringLiteral("String");
        return std::nullopt;
    };
    const auto answer = [&]() -> std::optional<QString> {
        // After a dot, the enclosing type would be a wrong suggestion, so no target is given if no
        // term has replaced it.
        if (requiresTarget && stillInitial)
            return std::nullopt;
        return type;
    };

    // The restart pattern is a lookahead and consumes nothing. This position shows that a restart
    // made no progress, so that the scan can step one character on instead of looping.
    Index lastRestart = -1;
    while (!scanner.isAtEnd()) {
        // The steps below run in the order brackets, concatenation with member accesses, end, and
        // each one sets `next` to choose the step that follows.
        enum class Next { TermEnd, Brackets, Concatenation, End } next = Next::TermEnd;
        // The greedy pattern jumps behind the last `=` or `;`, so `int n = list.` is read from
        // `list.` on.
        scanner.scanPattern(QStringLiteral(".*(=|;)"));
        QString word;
        bool haveWord = false;
        bool grouped = false;
        const Index beforeParenthesis = scanner.scanLocation();
        if (scanner.scanPattern(QStringLiteral("^\\s*\\("))) {
            const Index open = scanner.scanLocation() - 1;
            Range group;
            // No closed group means the caret is inside this parenthesis, so only the text after
            // it counts: `foo((name.` continues at `name.`.
            if (!findBracketGroup(text, u'(', u')', &group, nullptr, Range(open, text.size() - open))
                || group.location == NotFound) {
                scanner.setScanLocation(open + 1);
                continue;
            }
            const QString inside = text.mid(group.location + 1, group.length - 2).trimmed();
            // Seeded with the present list, which survives when the inner evaluation returns
            // without writing one, as a concatenation does.
            QStringList insidePlaceholders = typePlaceholders;
            const std::optional<QString> inner = evaluate(inside, &insidePlaceholders, nullptr, nullptr, true);
            // An inner result equal to its own text plus `+` means the parentheses hold just a
            // type name, as in a cast. For `((String) value).` the inner evaluation runs with
            // complete set, meets `(String)` and returns `String` at once, without looking at
            // `value`.
            if (inner && *inner == inside + u'+') {
                if (complete) {
                    QString stripped;
                    QStringList arguments;
                    if (!splitGenericArguments(inside, &stripped, &arguments, nullptr, false))
                        return std::nullopt;
                    placeholders = arguments;
                    return stripped;
                }
                // Outside a complete expression the cast has no effect on the member access, since
                // a dot binds tighter. In `(String) value.` the scan enters the parenthesis, ends
                // the term at `)` and restarts at `value`.
                scanner.setScanLocation(open + 1);
                isStatic = scanner.scanPattern(QStringLiteral("^\\s*new\\b"));
                typePlaceholders = insidePlaceholders;
            } else {
                type = inner;
                stillInitial = false;
                typePlaceholders = insidePlaceholders;
                scanner.setScanLocation(group.location + group.length);
                isStatic = scanner.scanPattern(QStringLiteral("^\\s*new\\b"));
                grouped = true;
            }
        } else {
            scanner.setScanLocation(beforeParenthesis);
            isStatic = scanner.scanPattern(QStringLiteral("^\\s*new\\b"));
        }

        if (!grouped)
            haveWord = scanner.scanPattern(QStringLiteral("^\\s*((\\w+)|\"\")\\s*"), &word, 1);
        if (!grouped && !haveWord) {
            next = Next::TermEnd;
        } else if (scanner.isAtEnd() && !complete) {
            if (haveWord)
                break; // the word being typed
            next = Next::End;
        } else {
            const bool marker = scanner.scanPattern(QStringLiteral("^\\s*/\\*___method___\\*/"));
            next = Next::Brackets;
            // A parenthesised value is an instance, even if the scan after the group happened to
            // see `new`.
            if (!haveWord) {
                isStatic = false;
            } else if (isStatic && !marker) {
                QString stripped;
                QStringList arguments;
                qsizetype end = 0;
                // Handles `new ArrayList<String>().`: the list after the name becomes the
                // placeholders, and the `()` left by completionTarget turns the class into an
                // instance. Without a parenthesis right after it, the term ends behind the list.
                if (!splitGenericArguments(scanner.remainingString(), &stripped, &arguments, &end, true)) {
                    next = Next::TermEnd;
                } else {
                    scanner.setScanLocation(scanner.scanLocation() + end);
                    setType(word, false);
                    typePlaceholders = arguments;
                    const Index afterList = scanner.scanLocation();
                    scanner.scanPattern(QStringLiteral("^\\s*"));
                    Range call;
                    const Index at = scanner.scanLocation();
                    if (at < text.size() && text.at(at) == u'('
                        && findBracketGroup(text, u'(', u')', &call, nullptr, Range(at, text.size() - at))
                        && call.location == at) {
                        scanner.setScanLocation(call.location + call.length);
                        isStatic = false;
                        next = Next::Concatenation;
                    } else {
                        scanner.setScanLocation(afterList);
                        next = Next::TermEnd;
                    }
                }
            } else if (marker) {
                // An unqualified call is a method of the implicit receiver. There is no place for
                // explicit type arguments before such a name, so none are passed.
                const std::optional<Found> found = member(type, word, QStringLiteral("method"));
                if (!found) {
                    next = Next::TermEnd;
                } else {
                    setType(substituted(*found, typePlaceholders, {}), true);
                    isStatic = false;
                }
            } else if (word == QLatin1String("\"\"")) {
                setType(QStringLiteral("String"), false);
                typePlaceholders.clear();
                isStatic = false;
            } else {
                // A variable of the context hides a field of the same name, hence this order. A
                // word that is neither is taken as a class name or the start of a package, to be
                // completed by the member accesses.
                std::optional<Found> found = lookUp(std::nullopt, word, QStringLiteral("variable"));
                if (!found)
                    found = member(type, word, QStringLiteral("field"));
                if (found) {
                    setType(found->type, true);
                    isStatic = false;
                } else {
                    setType(word, false);
                    isStatic = true;
                }
            }
        }

        if (next == Next::Brackets) {
            QString brackets;
            next = Next::Concatenation;
            if (scanner.scanPattern(QStringLiteral("^\\s*((\\[\\])+)"), &brackets, 1)) {
                // After a class name the brackets belong to the type, so `String[]` stays
                // `String[]`. After a value they are index accesses: with type `String[][]`,
                // `rows[]` gives `String[]` and `rows[][]` gives `String`.
                if (isStatic) {
                    type = type.value_or(QString()) + brackets;
                } else if (type && type->endsWith(brackets)) {
                    type->chop(brackets.size());
                } else {
                    requiresTarget = RegexScanner::scanPattern(
                        QStringLiteral("\\.\\s*$"), text, Range(scanner.scanLocation(), text.size() - scanner.scanLocation()), nullptr, 0);
                    next = Next::TermEnd;
                }
            }
        }
        if (next == Next::Concatenation) {
            // Only a complete expression needs the type of the sum. At the caret, `a + b.` asks
            // about `b` alone, so the plus simply ends the term and `b` restarts it.
            if (complete && scanner.scanPattern(QStringLiteral("^\\s*\\+")))
                return concatenation();
            // Member accesses.
            next = Next::End;
            while (!scanner.isAtEnd() && scanner.scanPattern(QStringLiteral("^\\s*\\.\\s*"))) {
                // From the first dot on, only members of a known type make sense.
                requiresTarget = true;
                QStringList methodArguments;
                qsizetype end = 0;
                // Reads explicit type arguments such as those in
                // `Collections.<String>emptyList()`. Without a list the end index is 0 and the
                // scanner stays at the name.
                if (!splitGenericArguments(scanner.remainingString(), nullptr, &methodArguments, &end, true)) {
                    next = Next::TermEnd;
                    break;
                }
                scanner.setScanLocation(scanner.scanLocation() + end);
                if (itemPlaceholders)
                    *itemPlaceholders = methodArguments;
                QString name;
                // No name after the dot means the caret stands right behind it: `Math.` answers
                // `Math+`. A complete expression cannot end in a dot and has no type.
                if (!scanner.scanPattern(QStringLiteral("^\\s*(\\w+)\\s*"), &name, 1)) {
                    if (complete)
                        return std::nullopt;
                    if (isStatic)
                        return type ? std::optional<QString>(*type + u'+') : std::nullopt;
                    break;
                }
                // The last name is still being typed, so it is not looked up and the receiver
                // stays the answer: `Math.ab` gives `Math+` just as `Math.` does.
                if (scanner.isAtEnd() && !complete) {
                    if (isStatic && type)
                        type = *type + u'+';
                    break;
                }
                const bool method = scanner.scanPattern(QStringLiteral("^\\s*/\\*___method___\\*/"));
                const QString kind = method ? QStringLiteral("method") : QStringLiteral("field");
                std::optional<Found> found;
                if (isStatic) {
                    found = type ? member(*type + u'+', name, kind) : std::nullopt;
                    if (!found) {
                        if (method || !type) {
                            next = Next::TermEnd;
                            break;
                        }
                        // An unknown static field is read as one more part of a qualified name.
                        // `java.util.Collections.` grows from `java` over `java.util` to
                        // `java.util.Collections`, and the last dot then answers with a `+`. A
                        // method cannot be part of such a name and ends the term.
                        type = *type + u'.' + name;
                        stillInitial = false;
                        continue;
                    }
                } else {
                    found = member(type, name, kind);
                    if (!found) {
                        // Also drops the implicit receiver, so a term restarted further on does
                        // not fall back to the enclosing type.
                        initial = std::nullopt;
                        next = Next::TermEnd;
                        break;
                    }
                }
                setType(substituted(*found, typePlaceholders, methodArguments), true);
                isStatic = false;
                QString brackets;
                if (scanner.scanPattern(QStringLiteral("^\\s*((\\[\\])+)"), &brackets, 1)) {
                    if (type && type->endsWith(brackets)) {
                        type->chop(brackets.size());
                    } else {
                        next = Next::TermEnd;
                        break;
                    }
                }
                if (complete && scanner.scanPattern(QStringLiteral("^\\s*\\+")))
                    return concatenation();
            }
            if (next == Next::End) {
                scanner.scanPattern(QStringLiteral("^\\s*"));
                if (scanner.isAtEnd()) {
                    placeholders = typePlaceholders;
                    // The test for an existing `+` keeps the mark from being doubled when the loop
                    // above has already added it.
                    if (isStatic && type && !type->endsWith(u'+'))
                        type = *type + u'+';
                    return answer();
                }
                next = Next::TermEnd;
            }
        }
        // Reached for a parenthesised term that ends the text; the member access step above either
        // returns or ends the term.
        if (next == Next::End) {
            placeholders = typePlaceholders;
            return answer();
        }
        // Term end: a further term ahead restarts the evaluation there.
        const Index here = scanner.scanLocation();
        // In `if (a && list.` the terms `if` and `a` each end here, and the evaluation starts
        // afresh at the next one with the state reset, until `list` remains.
        if (!scanner.isAtEnd() && scanner.scanPattern(QStringLiteral("(?=(\\(|\\w|\"\"))"))) {
            if (scanner.scanLocation() == lastRestart)
                scanner.setScanLocation(scanner.scanLocation() + 1);
            lastRestart = scanner.scanLocation();
            type = initial;
            typePlaceholders.clear();
            requiresTarget = false;
            stillInitial = true;
            isStatic = false;
            continue;
        }
        if (scanner.isAtEnd())
            placeholders = typePlaceholders;
        else
            requiresTarget = RegexScanner::scanPattern(
                QStringLiteral("^\\s*\\."), text, Range(here, text.size() - here), nullptr, 0);
        return answer();
    }
    if (scanner.isAtEnd())
        placeholders = typePlaceholders;
    return answer();
}

// Prepares the text of the caret's line, evaluates it and expands the result to a full target. The
// lock is held throughout because the lookup table and the cached imports are shared by the
// module's callers. Expressions begun on an earlier line are not seen.
std::optional<QString> JavaCompletionModule::completionTarget(Index location, const ScopesProtocol& scopes,
    CompletionController&, CompletionTargetState& state, CompletionContext& context)
{
    std::lock_guard lock(m_lock);
    if (!m_hasTargetLookup)
        createTargetLookupWithArray(allTargetsWithContext(context));
    const TextString& string = scopes.string();
    location = std::min<Index>(location, string.length());
    Index lineStart = 0;
    string.getLineStart(&lineStart, nullptr, nullptr, Range(location, 0));
    // An import line has no completion target. The first comparison makes sure that there is a
    // character at the line start to test.
    if (location > lineStart
        && scopes.matchesScopeSelector(*ScopeSelector::compile(QStringLiteral("meta.import.java"), syntaxKey()), Range(lineStart, 1)))
        return std::nullopt;
    const Range line(lineStart, location - lineStart);
    QString text = string.substringWithRange(line);

    // Calls, block comments and strings of the line become markers, so that the evaluation sees their shape only.
    struct Kept {
        Range range;
        QString name;
    };
    QList<Kept> kept;
    // The first scope to claim a stretch of text wins, so the order of the calls below matters: a
    // string or comment inside an already kept call is skipped, as it vanishes with the arguments.
    // A scope that crosses the line start or the caret is left as it stands.
    const auto collect = [&](const QString& name) {
        scopes.enumerateScopesEntirelyWithinRange(syntaxKey(), name, line, [&](const ScopePtr& scope, bool&) {
            const Range r = scope->range();
            if (r.location < line.location || r.end() > line.end())
                return;
            for (const Kept& k : kept)
                if (r.location < k.range.end() && k.range.location < r.end())
                    return;
            kept.append({ r, scope->name()->text() });
        });
    };
    collect(QStringLiteral("meta.method-call.java"));
    collect(QStringLiteral("meta.function-call.java"));
    collect(QStringLiteral("comment.block"));
    collect(QStringLiteral("string.quoted"));
    // Replacing from right to left keeps the start offsets of the remaining pieces valid, although
    // each replacement changes the text's length.
    std::sort(kept.begin(), kept.end(), [](const Kept& a, const Kept& b) { return a.range.location > b.range.location; });
    for (const Kept& k : kept) {
        const qsizetype start = k.range.location - lineStart;
        const QString piece = text.mid(start, k.range.length);
        QString replacement;
        if (k.name.startsWith(QLatin1String("meta."))) {
            const qsizetype open = piece.indexOf(u'(');
            if (open < 0)
                continue;
            // A constructor call keeps an empty argument list: it names a type, not a method of the context.
            const bool constructor = RegexScanner::scanPattern(
                QStringLiteral("\\bnew\\s+$"), text, Range(0, start), nullptr, 0);
            replacement = piece.left(open) + (constructor ? QStringLiteral("()") : MethodMarker);
        } else if (k.name.startsWith(QLatin1String("comment.block"))) {
            replacement.clear();
        } else if (k.name.startsWith(QLatin1String("string.quoted.single"))) {
            replacement = QStringLiteral("''");
        } else if (k.name.startsWith(QLatin1String("string.quoted.double"))) {
            replacement = QStringLiteral("\"\"");
        } else {
            continue;
        }
        text.replace(start, k.range.length, replacement);
    }
    // Index expressions collapse to "[]"; an open one means the caret is inside it.
    for (qsizetype from = 0; from < text.size();) {
        Range group;
        if (!findBracketGroup(text, u'[', u']', &group, nullptr, Range(from, text.size() - from)))
            return std::nullopt;
        if (group.location == NotFound)
            break;
        text.replace(group.location, group.length, QStringLiteral("[]"));
        // Continues behind the new pair, which would otherwise be found again without end. `rows[i
        // + 1].` has become `rows[].`, the form the evaluator strips from an array type.
        from = group.location + 2;
    }

    m_cachedImportStatements.reset();
    // Has to be set before the evaluation, whose member lookups call fullTargetWithString without
    // scopes, and is dropped afterwards so that a later edit of the imports is not missed.
    m_cachedImportStatements = importStatementsWithScopes(&scopes);
    QStringList placeholders;
    std::optional<QStringList> itemPlaceholders;
    bool requiresTarget = false;
    JavaExpressionEvaluator evaluator(*this, scopes, context);
    const std::optional<QString> shortTarget = evaluator.evaluate(text, &placeholders, &itemPlaceholders, &requiresTarget, false);
    const std::optional<QString> target = fullTargetWithString(shortTarget, &scopes);
    m_cachedImportStatements.reset();
    state.placeholders = placeholders;
    // Stays unset unless the evaluation came to a member access, and the state then keeps its
    // previous value.
    if (itemPlaceholders)
        state.itemPlaceholders = itemPlaceholders;
    state.requiresTarget = requiresTarget;
    return target;
}

} // namespace qv

/*
 * Compiles scope selector texts into postfix programs and tests single selectors against scope
 * paths. The text loses its key prefix and insertion, has its brackets and loose operators
 * rewritten, and then passes through an operator stack that writes one "#" per simple selector;
 * the n-th "#" stands for the n-th entry of the selector list, so the two must be kept in step.
 * Finished selectors live in process-wide maps under one mutex and get their fields before they
 * are stored there. Each simple selector remembers its answers by scope path under a lock of its
 * own.
 */
#include "syntax/scope_selector.h"

#include "syntax/scope.h"
#include "syntax/scope_name.h"

#include <QHash>

#include <algorithm>
#include <map>
#include <optional>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>
#include <tuple>
#include <vector>

namespace qv {

namespace detail {

// A selector's answers by scope path: a path's text never changes, so neither does its answer. A theme
// asks its few hundred selectors over the same few thousand paths on every screen it colours.
class SimpleSelectorMatches {
public:
    // The remembered rank plus one; 0 for no match; nullopt when not yet asked.
    std::optional<int> find(const void* key) const
    {
        std::shared_lock lock(m_mutex);
        const auto it = m_answers.find(key);
        return it == m_answers.end() ? std::nullopt : std::optional<int>(it->second);
    }
    void insert(const void* key, int answer)
    {
        std::unique_lock lock(m_mutex);
        // emplace leaves an existing entry alone. Two threads that both missed a path compute the
        // same answer, so it does not matter whose is stored.
        m_answers.emplace(key, answer);
    }

private:
    mutable std::shared_mutex m_mutex;
    // Keyed by address alone: an entry does not keep its path alive and is only right while the
    // address stands for the same path.
    std::unordered_map<const void*, int> m_answers;
};

} // namespace detail

namespace {

// Walks the elements from the right and turns the first usable one into a lookup: a valid scope
// name gives the interned name, other text a pattern, and nothing usable asks for all scopes.
// "source.python string$" is looked up as "string"; in "string !comment" the negated element is
// passed over and "string" is taken.
SimpleSelector::LookupName deriveLookupName(const QString& selector)
{
    // The last element that does not begin with "!", elements being separated by spaces and ">".
    qsizetype end = selector.size();
    QStringView chosen;
    bool found = false;
    while (end > 0 && !found) {
        qsizetype start = end;
        while (start > 0 && selector[start - 1] != u' ' && selector[start - 1] != u'>')
            --start;
        const QStringView element = QStringView(selector).mid(start, end - start);
        if (!element.isEmpty() && !element.startsWith(u'!')) {
            chosen = element;
            found = true;
        }
        end = start - 1;
    }
    if (!found)
        return {true, nullptr, {}};
    // The prefix is cut first because "^" is only looked for at the start of what remains:
    // "x:^string" becomes "^string" and then "string".
    const qsizetype colon = chosen.indexOf(u':');
    if (colon >= 0)
        chosen = chosen.mid(colon + 1);
    if (chosen.startsWith(u'^'))
        chosen = chosen.mid(1);
    // A "$" after the name anchors it at the innermost scope (selectors starting with "@" keep it); it is no
    // part of the name the scopes are looked up by.
    while (chosen.endsWith(u'$'))
        chosen.chop(1);
    if (chosen.isEmpty())
        return {true, nullptr, {}};
    if (const ScopeName* name = ScopeName::scopeNameIfValidWithString(chosen))
        return {false, name, {}};
    return {false, nullptr, chosen.toString()};
}

} // namespace

SimpleSelector::SimpleSelector(const QString& text)
    : m_text(text)
    , m_utf8(text.toStdString())
    , m_scopeName(ScopeName::scopeNameIfValidWithString(text))
    , m_lookupName(deriveLookupName(text))
    , m_matches(std::make_shared<detail::SimpleSelectorMatches>())
{
}

bool SimpleSelector::matchesScope(const Scope& scope, std::uint16_t* rank) const
{
    const void* key = scope.pathKey();
    // An int, because the stored value is the rank plus one: rank 0 is kept as 1, and the largest
    // 16-bit rank, 65535, as 65536, which would not fit the rank's own type.
    int answer = 0;
    if (const std::optional<int> known = m_matches->find(key)) {
        answer = *known;
    } else {
        const QByteArray path = scope.selectorString();
        std::uint16_t matchedRank = 0;
        if (Scope::scopeStringMatchesSelector({path.constData(), std::size_t(path.size())}, m_utf8, &matchedRank))
            answer = int(matchedRank) + 1;
        m_matches->insert(key, answer);
    }
    if (rank)
        *rank = answer > 0 ? std::uint16_t(answer - 1) : 0;
    return answer > 0;
}

// Counts dots across the whole text, not per element: "source.python string.quoted" has two dots
// and gives 3. requiredSelectors() sorts by this number.
int SimpleSelector::componentCount() const { return int(m_text.count(u'.')) + 1; }

namespace {

bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r'; }
bool isLowOrGroupOperator(QChar c)
{
    return c == u'&' || c == u'(' || c == u')' || c == u'<' || c == u'=' || c == u'|';
}
bool endsSimpleSelector(QChar c) { return c == u'&' || c == u'|' || c == u'(' || c == u')' || c == u'<' || c == u'='; }
bool isOperator(QChar c) { return c == u'&' || c == u'|' || c == u'<' || c == u'=' || c == u'-'; }

// A character preceded by an odd run of backslashes is escaped.
bool charEscapedAt(const QString& s, qsizetype at)
{
    qsizetype backslashes = 0;
    for (qsizetype i = at - 1; i >= 0 && s[i] == u'\\'; --i)
        ++backslashes;
    return backslashes % 2 == 1;
}

bool isConsoleMetaName(const QString& text)
{
    return text == u"meta.quorvel.console-error" || text == u"meta.quorvel.console-informative"
        || text == u"meta.quorvel.debugger-prompt";
}

// "X$" becomes "(X - X !Y *)", Y being X's last element: X less the scopes nested in it, where nested
// scopes that are X's last element again do not count.
void rewriteInnermostMarks(QString& s)
{
    // For example, "(source string$)" has X "source string" and Y "string", and becomes "((source
    // string - source string !string *))".
    qsizetype at = s.indexOf(u'$');
    while (at >= 0) {
        qsizetype start = -1, space = -1;
        for (qsizetype i = at - 1; i >= 0; --i) {
            const QChar c = s[i];
            if (isLowOrGroupOperator(c)) {
                if (start >= 0)
                    break;
                continue;
            }
            if (c == u'-')
                continue;
            if (isSpace(c)) {
                if (space < 0)
                    space = i;
                // A blank followed by "-" is the difference operator and ends X, so "a - b$" marks
                // only "b", while the hyphen in "a-b$" belongs to the name.
                if (i + 1 < s.size() && s[i + 1] == u'-')
                    break;
                continue;
            }
            start = i;
        }
        if (start < 0) {
            s.remove(0, at + 1);
            at = s.indexOf(u'$');
            continue;
        }
        const QString x = s.mid(start, at - start);
        const QString y = space >= 0 ? s.mid(space + 1, at - space - 1) : x;
        const QString replacement = QStringLiteral(" - %1 !%2 *)").arg(x, y);
        s.replace(at, 1, replacement);
        s.insert(start, u'(');
        at = s.indexOf(u'$', at + 1 + replacement.size());
    }
}

} // namespace

// Turns selector texts into programs; see the class comment of ScopeSelector for the language.
class ScopeSelectorCompiler {
public:
    static std::shared_ptr<ScopeSelector> compile(const QString& text, const QString& key)
    {
        auto selector = std::make_shared<ScopeSelector>(ScopeSelector::Token{});
        selector->m_key = key;
        selector->m_selector = text;

        QString s = text;
        bool rewriteDollar = true;
        if (s.startsWith(u'@')) {
            s.remove(0, 1);
            rewriteDollar = false;
        }
        s = s.trimmed();
        // Both prefixes must go before the rewriting below, which would otherwise treat the "<" of
        // a key prefix and the "=" after an insertion as operators.
        takeKeyPrefix(s, *selector);
        takeInsertion(s, *selector);

        // Doubling the brackets and closing and reopening them around the low operators gives ",", "<"
        // and "=" their low binding; from here on "," is the union "|".
        s.replace(u'(', QStringLiteral("(("));
        s.replace(u')', QStringLiteral("))"));
        // Has to follow the doubling of brackets, or the ones put in here would be doubled too.
        s.replace(u',', QStringLiteral(")|("));
        s.replace(u'=', QStringLiteral(")=("));
        s.replace(u'<', QStringLiteral(")<("));
        // The outer pair completes the half-open brackets left by the low operators: "a - b, c" is
        // "a - b)|( c" before this line and "(a - b)|( c)" after it.
        s = u'(' + s + u')';
        if (rewriteDollar)
            rewriteInnermostMarks(s);

        QStringList texts;
        const QString postfix = toPostfix(s, texts);
        // Only operators are dropped here, so the "#" signs still line up with `texts`.
        selector->m_expression = withoutDanglingOperators(postfix);
        for (const QString& t : texts)
            selector->m_simpleSelectors.append(SimpleSelector(t));
        selector->m_requiredSelectors = requiredSelectors(selector->m_expression, selector->m_simpleSelectors);
        return selector;
    }

private:
    // The first non-empty name in the list replaces the key passed in: "<, syntax>string" gives
    // "syntax". With no usable name the passed key stays, yet the prefix is still cut off. Without
    // a ">" the text is left alone and its "<" is read as an operator.
    static void takeKeyPrefix(QString& s, ScopeSelector& selector)
    {
        if (!s.startsWith(u'<'))
            return;
        const qsizetype close = s.indexOf(u'>');
        if (close < 0)
            return;
        for (const QString& part : s.mid(1, close - 1).split(u',')) {
            const QString key = part.trimmed();
            if (!key.isEmpty()) {
                selector.m_key = key;
                break;
            }
        }
        s.remove(0, close + 1);
    }

    // Accepts only a non-empty quoted text directly followed by "=" or ":"; otherwise the text
    // stays whole and the quote is read as part of a selector. "'x'=string" gives the insertion
    // "x" with an exact match and leaves "string".
    static void takeInsertion(QString& s, ScopeSelector& selector)
    {
        if (!s.startsWith(u'\''))
            return;
        qsizetype closing = -1;
        for (qsizetype q = s.indexOf(u'\'', 1); q >= 0; q = s.indexOf(u'\'', q + 1)) {
            if (!charEscapedAt(s, q)) {
                closing = q;
                break;
            }
        }
        if (closing < 0)
            return;
        QString insertion = s.mid(1, closing - 1);
        const qsizetype p = closing + 1;
        if (insertion.isEmpty() || p == s.size() || (s[p] != u'=' && s[p] != u':'))
            return;
        insertion.replace(QStringLiteral("\\'"), QStringLiteral("'"));
        insertion.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        selector.m_hypotheticalInsertionString = insertion;
        selector.m_requiresExactMatch = s[p] == u'=';
        s.remove(0, p + 1);
    }

    // Grouping follows from one rule: "-", "<" and "=" first move waiting "&", "|" and "-" to the
    // output, while "&" and "|" move nothing. So "a - b - c" gives "##-#-", grouped from the left,
    // "a | b - c" gives "##|#-", and "a & b | c" gives "###|&", grouped from the right.
    static QString toPostfix(const QString& s, QStringList& texts)
    {
        QString out;
        QString stack;
        bool operand = false;
        const qsizetype n = s.size();
        qsizetype i = 0;
        while (i < n) {
            const QChar c = s[i];
            if (c.isNull())
                break;
            if (isSpace(c)) {
                ++i;
            } else if (c == u'(') {
                stack += c;
                operand = false;
                ++i;
            } else if (c == u')') {
                while (!stack.isEmpty() && stack.back() != u'(') {
                    out += stack.back();
                    stack.chop(1);
                }
                if (!stack.isEmpty())
                    stack.chop(1);
                operand = true;
                ++i;
            } else if (isOperator(c)) {
                // With nothing to its left, "-" gets the whole range as its left operand: "- a"
                // gives "~#-".
                if (c == u'-' && !operand)
                    out += u'~';
                const bool low = c == u'<' || c == u'=' || c == u'-';
                while (!stack.isEmpty() && stack.back() != u'(') {
                    const QChar top = stack.back();
                    if (!(low && (top == u'&' || top == u'|' || top == u'-')))
                        break;
                    out += top;
                    stack.chop(1);
                }
                stack += c;
                operand = false;
                ++i;
            } else {
                qsizetype j = i;
                while (j < n && !s[j].isNull() && !endsSimpleSelector(s[j]) && !(s[j] == u'-' && isSpace(s[j - 1])))
                    ++j;
                qsizetype stop = j;
                // In "string-(a)" the "-" before the bracket is the operator, not part of the name.
                if (j < n && endsSimpleSelector(s[j]) && s[j - 1] == u'-' && j - 1 > i)
                    stop = j - 1;
                // simplified() turns tabs and line breaks into single spaces; deriveLookupName()
                // splits at spaces and ">" only.
                const QString text = s.mid(i, stop - i).simplified();
                // The stack ends in "|(" just after a comma, since written brackets were doubled.
                // "string, meta.quorvel.debugger-prompt" gives "#|", and
                // withoutDanglingOperators() reduces that to "#".
                if (!(stack.endsWith(QStringLiteral("|(")) && isConsoleMetaName(text))) {
                    out += u'#';
                    texts << text;
                }
                operand = true;
                i = stop;
            }
        }
        // Brackets still on the stack were never closed; passing over them has the effect of
        // closing them at the end of the text.
        for (qsizetype k = stack.size() - 1; k >= 0; --k) {
            if (stack[k] != u'(')
                out += stack[k];
        }
        return out;
    }

    // Operators that find fewer than two operands on the stack are dropped: leading, trailing and doubled
    // operators and the unions of dropped console names.
    static QString withoutDanglingOperators(const QString& postfix)
    {
        // `depth` is the number of operands an evaluator would hold: an operand adds one, an
        // operator takes two and gives one back. "& a" arrives as "#&"; the "&" finds a depth of 1
        // and is dropped.
        QString program;
        int depth = 0;
        for (const QChar c : postfix) {
            if (c == u'#' || c == u'~') {
                program += c;
                ++depth;
            } else if (depth >= 2) {
                program += c;
                --depth;
            }
        }
        return program;
    }

    static std::optional<QList<SimpleSelector>> requiredSelectors(const QString& program,
                                                                  const QList<SimpleSelector>& simple)
    {
        if (program.isEmpty())
            return std::nullopt;
        // Runs the program on lists of selectors instead of ranges. "source - (string | comment)"
        // is "###|-": the union gives string and comment, the difference takes those from the left
        // list, and source remains.
        std::vector<QList<SimpleSelector>> stack;
        qsizetype next = 0;
        for (const QChar c : program) {
            if (c == u'#') {
                stack.push_back({simple.value(next++, SimpleSelector(QString()))});
                continue;
            }
            if (c == u'~') {
                // The whole range depends on no selector. "- a" therefore ends with an empty list,
                // which is distinct from the nullopt of an empty program.
                stack.push_back({});
                continue;
            }
            if (stack.size() < 2)
                continue;
            // The top of the stack is the right operand. For "<" and "=" only that side is kept,
            // as the answer consists of its scopes.
            QList<SimpleSelector> upper = std::move(stack.back());
            stack.pop_back();
            QList<SimpleSelector>& lower = stack.back();
            if (c == u'&' || c == u'|') {
                lower.append(upper);
            } else if (c == u'-') {
                lower.removeIf([&](const SimpleSelector& item) { return upper.contains(item); });
            } else {
                lower = std::move(upper);
            }
        }
        QList<SimpleSelector> required = stack.empty() ? QList<SimpleSelector>() : stack.back();
        std::stable_sort(required.begin(), required.end(), [](const SimpleSelector& a, const SimpleSelector& b) {
            return a.componentCount() > b.componentCount();
        });
        return required;
    }
};

namespace {

// The process-wide caches. They never evict: a program knows a bounded set of selector texts.
struct SelectorCaches {
    std::mutex mutex; // guards both maps
    std::map<std::pair<QString, QString>, ScopeSelector::Ptr> compiled; // (key, text)
    std::map<std::tuple<QString, QString, bool, QString, bool>, ScopeSelector::Ptr> variants;

    static SelectorCaches& shared()
    {
        // Never deleted, so the caches stay usable while other static objects are being destroyed
        // at exit.
        static auto* caches = new SelectorCaches;
        return *caches;
    }

    ScopeSelector::Ptr findCompiled(const QString& key, const QString& text)
    {
        std::lock_guard lock(mutex);
        auto it = compiled.find({key, text});
        return it == compiled.end() ? nullptr : it->second;
    }

    ScopeSelector::Ptr storeCompiled(const QString& key, const QString& text, ScopeSelector::Ptr selector)
    {
        std::lock_guard lock(mutex);
        // The first store wins, so threads that missed together still share one object.
        return compiled.try_emplace({key, text}, std::move(selector)).first->second;
    }
};

} // namespace

ScopeSelector::Ptr ScopeSelector::compile(const QString& text, const QString& key)
{
    SelectorCaches& caches = SelectorCaches::shared();
    if (Ptr cached = caches.findCompiled(key, text))
        return cached;
    // Compiled outside the lock: two threads that miss together both compile, and the first store wins.
    return caches.storeCompiled(key, text, ScopeSelectorCompiler::compile(text, key));
}

std::shared_ptr<ScopeSelector> ScopeSelector::copy() const
{
    // The simple selectors are copied with their shared answer memory, so a path already matched
    // through the original is not matched again through the variant. Callers set the differing
    // fields before they store the object.
    auto selector = std::make_shared<ScopeSelector>(Token{});
    selector->m_key = m_key;
    selector->m_selector = m_selector;
    selector->m_expression = m_expression;
    selector->m_simpleSelectors = m_simpleSelectors;
    selector->m_requiredSelectors = m_requiredSelectors;
    return selector;
}

ScopeSelector::Ptr ScopeSelector::scopeSelectorWithKey(const QString& key) const
{
    if (key == m_key)
        return shared_from_this();
    SelectorCaches& caches = SelectorCaches::shared();
    if (Ptr cached = caches.findCompiled(key, m_selector); cached && cached->key() == key)
        return cached;
    auto variant = copy();
    variant->m_key = key;
    return caches.storeCompiled(key, m_selector, std::move(variant));
}

ScopeSelector::Ptr ScopeSelector::scopeSelectorWithHypotheticalInsertionString(const std::optional<QString>& text,
                                                                             bool requiresExactMatch) const
{
    if (text == m_hypotheticalInsertionString && requiresExactMatch == m_requiresExactMatch)
        return shared_from_this();
    SelectorCaches& caches = SelectorCaches::shared();
    // has_value() is part of the key because value_or() alone would make nullopt and an empty
    // insertion look the same.
    const auto cacheKey = std::make_tuple(m_key, m_selector, text.has_value(), text.value_or(QString()),
                                          requiresExactMatch);
    {
        // The inner block must end before the second lock_guard below, as one thread cannot lock a
        // std::mutex twice. It also keeps the copying outside the lock.
        std::lock_guard lock(caches.mutex);
        if (auto it = caches.variants.find(cacheKey); it != caches.variants.end())
            return it->second;
    }
    auto variant = copy();
    variant->m_hypotheticalInsertionString = text;
    variant->m_requiresExactMatch = requiresExactMatch;
    std::lock_guard lock(caches.mutex);
    return caches.variants.try_emplace(cacheKey, std::move(variant)).first->second;
}

ScopeSelector::Ptr ScopeSelector::plainTextScopeSelector()
{
    // The "=" is loosest only within its brackets, so the program opens with "###||#=" and each
    // excluded scope then adds "#-".
    return compile(QStringLiteral("(text|source|string=text) - comment - meta.tag - support - keyword - "
                                  "meta.preamble.latex - meta.function - meta.group.braces.tex - meta.link"),
                   QStringLiteral("syntax"));
}

ScopeSelector::Ptr ScopeSelector::spellingScopeSelector()
{
    // "|" binds tighter than "-", so string is joined to the bracketed part first and the
    // exclusions apply to both.
    return compile(QStringLiteral("(text|source=text) | string - string.interpolated - comment - "
                                  "punctuation.definition - meta.tag - support - keyword - meta.preamble.latex - "
                                  "meta.group.braces.tex - meta.link - text.data"),
                   QStringLiteral("syntax"));
}

QString ScopeSelector::description() const
{
    return QStringLiteral("<ScopeSelector 0x%1> %2").arg(quintptr(this), 0, 16).arg(m_selector);
}

} // namespace qv

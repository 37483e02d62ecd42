/*
 * Turns the key-value form of a grammar file into linked rule objects ready for parsing. The
 * compile pass builds rules, with includes as separate entries, and collects local repositories
 * and injections on the load context. The include pass then swaps those entries for the shared
 * rules they name, which can make the graph cyclic, so the later walks remember what they visited.
 * Flattening splices pure containers into the lists around them, and the last step marks the lists
 * ready and the graph published. Include resolution and flattening skip ready lists, so both must
 * come before that step.
 */
#include "syntax/grammar/grammar_compiler.h"

#include "syntax/scope_selector.h"

#include <QStringList>

#include <unordered_set>

namespace qv {

namespace {

const QString kInclude = QStringLiteral("include");
const QString kMatch = QStringLiteral("match");
const QString kBegin = QStringLiteral("begin");
const QString kEnd = QStringLiteral("end");
const QString kWhile = QStringLiteral("while");
const QString kName = QStringLiteral("name");
const QString kContentName = QStringLiteral("contentName");
const QString kPatterns = QStringLiteral("patterns");
const QString kRepository = QStringLiteral("repository");
const QString kInjections = QStringLiteral("injections");
const QString kDisabled = QStringLiteral("disabled");

// Where a list holding one rule that `descends` (a container of other rules) leads: the list at the end
// of that chain. A chain that comes back to a list it passed (a container including itself, its grammar
// through "$self" or "$base", or a ring of such rules) ends where it would start going round.
template <typename Descends>
std::shared_ptr<GrammarPatternArray> innermostContainedList(std::shared_ptr<GrammarPatternArray> list, Descends descends)
{
    std::unordered_set<const GrammarPatternArray*> passed;
    // The insertion comes last in the condition: it fails for a list already passed, and that list
    // is returned. A container without a list of its own ends the chain with null.
    while (list && list->size() == 1 && descends(*list->at(0)) && passed.insert(list.get()).second)
        list = list->at(0)->patterns();
    return list;
}

// A stored value read as a flag: numbers by value, strings by their first significant character ("YES",
// "true", "1"), as property-list readers of the format do.
bool flagValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        QStringView text = QStringView(value.toString()).trimmed();
        // Signs and zeros carry no weight: "0" and "-0" are used up and read as false, while "01"
        // comes down to "1" and reads as true.
        while (!text.isEmpty() && (text.front() == u'+' || text.front() == u'-' || text.front() == u'0'))
            text = text.sliced(1);
        if (text.isEmpty())
            return false;
        const QChar c = text.front();
        return c == u'Y' || c == u'y' || c == u'T' || c == u't' || (c >= u'1' && c <= u'9');
    }
    return value.toBool();
}

// Reads leading digits only, so "12abc" gives 12 and "abc" gives 0. Negative numbers give 0 too,
// as a direct cast would wrap them to huge values.
std::uint64_t unsignedValue(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString().trimmed();
        qsizetype end = 0;
        while (end < text.size() && text[end].isDigit())
            ++end;
        return text.left(end).toULongLong();
    }
    const long long number = value.toLongLong();
    return number < 0 ? 0 : std::uint64_t(number);
}

// Stricter than the test for entries of a patterns list: in a repository or among injections, a
// dictionary with an empty "patterns" and no match or begin is not a rule.
bool isRuleDictionary(const QVariantMap& map)
{
    return map.contains(kMatch) || map.contains(kBegin) || !map.value(kPatterns).toList().isEmpty();
}

// Replaces "\G" by "^" and, with `backreferencesToo`, every "\N" by ".*?"; escaped backslashes stay.
QString rewriteWhileExpression(const QString& expression, bool backreferencesToo)
{
    QString result;
    const qsizetype n = expression.size();
    for (qsizetype i = 0; i < n;) {
        // A backslash at the very end has no partner and is copied like a plain character.
        if (expression[i] != u'\\' || i + 1 >= n) {
            result += expression[i++];
            continue;
        }
        const QChar next = expression[i + 1];
        if (next == u'G' && !backreferencesToo) {
            result += u'^';
            i += 2;
        } else if (backreferencesToo && next.unicode() >= '0' && next.unicode() <= '9') {
            // The whole run of digits belongs to one reference, so "\12" becomes a single ".*?".
            i += 1;
            while (i < n && expression[i].unicode() >= '0' && expression[i].unicode() <= '9')
                ++i;
            result += u".*?";
        } else {
            // Both characters are copied together, so in an escaped backslash followed by "1" the
            // second backslash is not taken for the start of a reference.
            result += expression[i];
            result += next;
            i += 2;
        }
    }
    return result;
}

} // namespace

GrammarRuleGraph::~GrammarRuleGraph()
{
    // Rules own lists and lists own rules, so emptying the lists is what lets a cycle go. Lists
    // already freed fail to lock and are skipped. The dependencies are released after this body
    // has run.
    for (const auto& entry : m_lists)
        if (const auto list = entry.lock())
            list->removeAllRules();
}

void GrammarRuleGraph::addDependency(std::shared_ptr<const GrammarRuleGraph> graph)
{
    // A grammar is often included from several places; one reference to its graph is enough to
    // keep its rules.
    if (graph && std::find(m_dependencies.begin(), m_dependencies.end(), graph) == m_dependencies.end())
        m_dependencies.push_back(std::move(graph));
}

GrammarLoadContext::GrammarLoadContext(std::shared_ptr<Grammar> grammar, GrammarByName grammarByName)
    : m_grammar(std::move(grammar))
    , m_scopeName(m_grammar->scopeName())
    , m_grammarByName(std::move(grammarByName))
{
    // newList() and includedGrammar() use the graph without a null check.
    if (!m_grammar->ruleGraph)
        m_grammar->ruleGraph = std::make_shared<GrammarRuleGraph>();
}

// Lists that rules of this load hold should be made here: a list the graph does not know is not
// emptied by it, and a cycle through that list would stay in memory.
std::shared_ptr<GrammarPatternArray> GrammarLoadContext::newList(GrammarPatternArray::Patterns rules)
{
    auto list = std::make_shared<GrammarPatternArray>(std::move(rules));
    m_grammar->ruleGraph->addList(list);
    return list;
}

GrammarPtr GrammarLoadContext::includedGrammar(const QString& scopeName)
{
    GrammarPtr grammar = m_grammarByName(scopeName);
    // Rules taken from another published grammar live as long as this graph holds theirs. The
    // grammar being loaded is left out, since a graph that held itself would never be freed.
    if (grammar && grammar != m_grammar && grammar->ruleGraph && grammar->ruleGraph->isPublished())
        m_grammar->ruleGraph->addDependency(grammar->ruleGraph);
    return grammar;
}

QString GrammarLoadContext::nextIdentifier()
{
    // The number is counted up before use, so the first rule of "source.x" is "source.x/1".
    // compileRule() takes it before compiling sub-rules, which gives a parent a lower number than
    // its children.
    return QStringLiteral("%1/%2").arg(m_scopeName).arg(++m_ruleCounter);
}

// ---- Compile pass ----

void GrammarLoadContext::compile(const QVariantMap& file)
{
    Grammar& grammar = *m_grammar;
    for (auto it = file.begin(); it != file.end(); ++it)
        if (it.key() != kPatterns && it.key() != kRepository && it.key() != kInjections)
            grammar.info.insert(it.key(), it.value());
    // The context's scope name replaces whatever the file says, so that identifiers, includes and
    // injections agree with the record.
    grammar.info.insert(QStringLiteral("scopeName"), m_scopeName);

    const QVariant patterns = file.value(kPatterns);
    // Without a list here `patterns` stays null, which differs from an empty list: no root rule is
    // made then.
    if (patterns.typeId() == QMetaType::QVariantList)
        grammar.patterns = compileList(patterns.toList());
    grammar.repository = compileRepository(file.value(kRepository).toMap());
    compileInjections(file.value(kInjections).toMap(), QString());
    // Copied only now, because compiling the patterns, the repository and the file's injections
    // can each add entries from rules that carry injections of their own.
    grammar.injections = m_injectionTable;

    if (grammar.patterns) {
        auto root = std::make_shared<GrammarPattern>();
        // The root shares the top-level list and does not copy it, so later passes that edit
        // grammar.patterns in place change what the root runs over as well.
        root->setPatterns(grammar.patterns);
        root->setMatch(QStringLiteral("\\G"));
        root->setName(m_scopeName);
        root->setIdentifier(m_scopeName + QStringLiteral("/root"));
        grammar.rootPattern = root;
        grammar.rootPatternArray = newList({ root });
    }
}

std::shared_ptr<GrammarPatternArray> GrammarLoadContext::compileList(const QVariantList& list)
{
    GrammarPatternArray::Patterns rules;
    // Entries that give no rule are left out, so positions in the result can differ from those in
    // the file.
    for (const QVariant& entry : list)
        if (auto rule = compileEntry(entry, true))
            rules.push_back(std::move(rule));
    return newList(std::move(rules));
}

// A dictionary becomes an include, a rule, or nothing (disabled, empty, or not a rule where it stands).
std::shared_ptr<GrammarPattern> GrammarLoadContext::compileEntry(const QVariant& entry, bool inPatternsList)
{
    if (entry.typeId() != QMetaType::QVariantMap)
        return nullptr;
    const QVariantMap map = entry.toMap();
    // Tested first, so an entry with an include becomes one even if it also has a match or is
    // marked disabled.
    if (map.contains(kInclude)) {
        auto include = std::make_shared<IncludeGrammarPattern>(map.value(kInclude).toString(), m_scopeName);
        include->repository = compileRepository(map.value(kRepository).toMap());
        return include;
    }
    // Inside a patterns list an empty "patterns" key is still enough to make a rule; elsewhere the
    // stricter test applies.
    if (!inPatternsList && !isRuleDictionary(map))
        return nullptr;
    if (flagValue(map.value(kDisabled)) || !(map.contains(kMatch) || map.contains(kBegin) || map.contains(kPatterns)))
        return nullptr;
    return compileRule(map);
}

GrammarRepository GrammarLoadContext::compileRepository(const QVariantMap& repository)
{
    GrammarRepository rules;
    for (auto [name, value] : repository.asKeyValueRange())
        if (auto rule = compileEntry(value, false))
            rules.insert(name, std::move(rule));
    return rules;
}

std::shared_ptr<const GrammarCaptures> GrammarLoadContext::compileCaptures(const QVariantMap& captures)
{
    GrammarCaptures result;
    for (auto [key, value] : captures.asKeyValueRange()) {
        const QVariantMap entry = value.toMap();
        const QVariantList patterns = entry.value(kPatterns).toList();
        // A capture with neither a name nor sub-rules would have no effect and is skipped.
        if (key.isEmpty() || (!entry.contains(kName) && patterns.isEmpty()))
            continue;
        // A plain name needs no parsing of the captured text, so a rule without match or sub-rules
        // carries it.
        if (patterns.isEmpty()) {
            auto rule = std::make_shared<GrammarPattern>();
            rule->setName(entry.value(kName).toString());
            result.insert(key, rule);
            continue;
        }
        // The captured text is parsed by a rule that opens at its start and runs over the sub-rules.
        QVariantMap rule;
        if (entry.contains(kName))
            rule.insert(kName, entry.value(kName));
        // Two levels are built: the outer rule holds the name, and the inner one matches "\G" and
        // holds the sub-rules.
        rule.insert(
            kPatterns, QVariantList { QVariantMap { { kBegin, QStringLiteral("\\G") }, { kPatterns, patterns } } });
        result.insert(key, compileRule(rule));
    }
    // Null stands for "no captures", which lets callers skip the step with a simple test.
    if (result.isEmpty())
        return nullptr;
    return std::make_shared<const GrammarCaptures>(std::move(result));
}

void GrammarLoadContext::compileInjections(const QVariantMap& injections, const QString& scopePart)
{
    for (auto [selector, value] : injections.asKeyValueRange()) {
        // An injection given as a bare include is taken as a container of that include.
        QVariant entry = value;
        // makeInjection() rejects a rule that is itself an include. Inside a container the include
        // is resolved like other list entries.
        if (entry.toMap().contains(kInclude))
            entry = QVariantMap { { kPatterns, QVariantList { value } } };
        if (auto rule = compileEntry(entry, false))
            m_injectionTable.insert(
                scopePart.isNull() ? selector : QStringLiteral("%1&(%2)").arg(scopePart, selector), rule);
    }
}

std::shared_ptr<GrammarPattern> GrammarLoadContext::compileRule(const QVariantMap& fileRule)
{
    QVariantMap rule = fileRule;
    const QString identifier = nextIdentifier();
    const QString name = rule.contains(kName) ? rule.value(kName).toString() : QStringLiteral("!u");
    std::optional<QString> match;
    // A rule with both "match" and "begin" uses "match".
    if (rule.contains(kMatch))
        match = rule.value(kMatch).toString();
    else if (rule.contains(kBegin))
        match = rule.value(kBegin).toString();
    QVariant end = rule.value(kEnd);

    // An "end" takes precedence, and the "while" is then ignored.
    const bool isWhile = rule.contains(kBegin) && !rule.contains(kEnd) && rule.contains(kWhile);
    if (isWhile) {
        // The condition is used twice. For "\1>" the end expression is "^(?!\1>)", which ends the
        // rule at the first line that fails the condition, and the sub-rule put in front is
        // "^(?:.*?>)", which consumes the condition's text on lines that go on. The sub-rule has
        // no groups from the begin match to refer to, so ".*?" stands in for the reference.
        const QString w1 = rewriteWhileExpression(rule.value(kWhile).toString(), false);
        const QString w2 = rewriteWhileExpression(w1, true);
        if (rule.value(kPatterns).typeId() == QMetaType::QVariantList) {
            QVariantList patterns = rule.value(kPatterns).toList();
            patterns.prepend(QVariantMap { { kMatch, QStringLiteral("^(?:%1)").arg(w2) } });
            rule.insert(kPatterns, patterns);
        }
        end = QStringLiteral("^(?!%1)").arg(w1);
    }

    // Must come before the sub-rules are compiled: m_ruleCounter still holds this rule's own
    // number here, so the third rule of "source.x" without a name gets
    // "source.x.injectionScope-3".
    if (rule.contains(kInjections)) {
        QString scopePart = rule.value(kName).toString();
        if (!rule.contains(kName))
            scopePart = rule.contains(QStringLiteral("scopeName"))
                ? rule.value(QStringLiteral("scopeName")).toString()
                : QStringLiteral("%1.injectionScope-%2").arg(m_scopeName).arg(m_ruleCounter);
        compileInjections(rule.value(kInjections).toMap(), scopePart);
    }

    std::shared_ptr<GrammarPatternArray> patterns;
    if (rule.contains(kPatterns)) {
        patterns = compileList(rule.value(kPatterns).toList());
        // The front rule is the one prepended above. If "patterns" was not a list nothing was
        // prepended, and the compiled list is empty.
        if (isWhile && patterns->size() > 0)
            patterns->patternsByPriority().front()->setContinuesWhile(true);
    }
    const std::uint64_t endParentPattern = unsignedValue(rule.value(QStringLiteral("endParentPattern")));
    const bool applyEndPatternLast = flagValue(rule.value(QStringLiteral("applyEndPatternLast")));
    auto pattern = std::make_shared<GrammarPattern>();
    // Counted before end rules are inserted, so that with applyEndPatternLast the end rule can be
    // placed right after the rules from the file.
    const Index compiledCount = patterns ? Index(patterns->size()) : 0;

    std::shared_ptr<GrammarPattern> endRule;
    if (end.isValid()) {
        QString endExpression = end.toString();
        // An end given as a dictionary is compiled as a sub-rule that ends its parent. The end
        // rule below is still made, with a fixed expression in place of one from the file.
        if (end.typeId() == QMetaType::QVariantMap) {
            if (!patterns)
                patterns = newList();
            QVariantMap endDictionary = end.toMap();
            endDictionary.insert(QStringLiteral("endParentPattern"), 1);
            if (auto endSubrule = compileEntry(endDictionary, true)) {
                // With two file rules and applyEndPatternLast, the sub-rule goes to index 2 and
                // the end rule then takes index 2 as well, giving file rules, end rule, sub-rule.
                // Without the flag both go in at 0, giving end rule, sub-rule, file rules.
                const Index at = applyEndPatternLast ? Index(patterns->size()) : 0;
                patterns->replacePatternsInPatternsByPriorityRange(Range(at, 0), { endSubrule });
            }
            endExpression = QStringLiteral("^\\xff");
        }
        if (!patterns)
            patterns = newList();
        endRule = std::make_shared<GrammarPattern>();
        endRule->setIsEndMatch(true);
        endRule->setMatch(endExpression);
        endRule->setName(QStringLiteral("!e"));
        endRule->setIdentifier(identifier + QStringLiteral("/end"));
        endRule->setEmptyMatchesOnlyOnce(flagValue(rule.value(QStringLiteral("emptyEndMatchesOnlyOnce"))));
        // The level count sits on whichever rule finishes the construct: the end rule if there is
        // one, otherwise the rule itself.
        endRule->setEndParentPattern(endParentPattern);
        endRule->setIsWhileEnd(isWhile);
        patterns->replacePatternsInPatternsByPriorityRange(
            Range(applyEndPatternLast ? compiledCount : 0, 0), { endRule });
    } else {
        pattern->setEndParentPattern(endParentPattern);
    }

    pattern->setIdentifier(identifier);
    // Stays without a value for a rule that has neither match nor begin; later passes recognize a
    // container by that.
    pattern->setMatch(match);
    pattern->setPatterns(patterns);
    pattern->setEmptyMatchesOnlyOnce(flagValue(rule.value(QStringLiteral("emptyMatchesOnlyOnce"))));
    pattern->setAggregativeSubpatterns(flagValue(rule.value(QStringLiteral("aggregativeSubpatterns"))));

    if (const auto begin = compileCaptures(rule.value(QStringLiteral("beginCaptures")).toMap()))
        pattern->addCaptures(*begin);
    if (const auto endCaptures = compileCaptures(rule.value(QStringLiteral("endCaptures")).toMap());
        endRule && endCaptures)
        endRule->addCaptures(*endCaptures);
    if (const auto captures = compileCaptures(rule.value(QStringLiteral("captures")).toMap())) {
        // "captures" fills gaps and does not override. If it has keys 0 and 1 and "beginCaptures"
        // has 1, the rule takes only 0 from it, while an end rule without captures of its own
        // takes both. The specific captures must therefore be added first.
        for (GrammarPattern* target : { pattern.get(), endRule.get() }) {
            if (!target)
                continue;
            GrammarCaptures missing;
            for (auto [key, capture] : captures->asKeyValueRange())
                if (!target->captures() || !target->captures()->contains(key))
                    missing.insert(key, capture);
            target->addCaptures(missing);
        }
    }

    pattern->setEnd(endRule);
    pattern->setApplyEndPatternLast(endRule && applyEndPatternLast);
    pattern->setName(name);

    // A content name needs a range to cover, so it is ignored on a rule without an end. The rule
    // is split in two: the outer one keeps begin, end and name, and a content rule inside it spans
    // the text between them.
    if (rule.contains(kContentName) && endRule) {
        auto content = pattern->copy();
        content->setIdentifier(identifier + QStringLiteral("/contentName"));
        // The captures belong to the begin match, which the outer rule has already consumed.
        content->setCaptures(nullptr);
        content->setName(rule.value(kContentName).toString());
        // Opens the content rule at the spot where the begin match stopped.
        content->setMatch(QStringLiteral("\\G"));
        auto lookAheadEnd = endRule->copy();
        // The content rule has to close before the end text without consuming it: for an end of
        // "\]" it looks for "(?=\])", and the outer rule's end then matches the bracket itself.
        lookAheadEnd->setMatch(QStringLiteral("(?=%1)").arg(endRule->match().value_or(QString())));
        lookAheadEnd->setCaptures(nullptr);
        lookAheadEnd->setIdentifier(identifier + QStringLiteral("/contentName/end"));
        content->setEnd(lookAheadEnd);
        const auto& byPriority = patterns->patternsByPriority();
        // The search finds the end rule, since it was inserted into this list above. Its place is
        // kept, so applyEndPatternLast has the same effect inside the content rule.
        const auto at = std::find(byPriority.begin(), byPriority.end(), endRule) - byPriority.begin();
        patterns->replacePatternsInPatternsByPriorityRange(Range(Index(at), 1), { lookAheadEnd });
        pattern->setPatterns(newList({ content, endRule }));
        // The content rule stands before the end in the new list, so the end is the last of the
        // two whatever the file asked for.
        pattern->setApplyEndPatternLast(true);
        pattern->setContentName(content);
    }

    if (rule.contains(kRepository))
        m_localRepositories.insert(pattern.get(), compileRepository(rule.value(kRepository).toMap()));

    std::vector<GrammarPatternAssertion> assertions;
    for (const QVariant& text : rule.value(QStringLiteral("assertions")).toList())
        if (auto assertion = GrammarPatternAssertion::parse(text.toString()))
            assertions.push_back(std::move(*assertion));
    if (!assertions.empty())
        pattern->setAssertions(std::move(assertions));
    return pattern;
}

// ---- Include pass ----

GrammarLoadContext::Resolved GrammarLoadContext::resolve(
    const IncludeGrammarPattern& include, const std::vector<const GrammarPattern*>& ancestors, int depth)
{
    const QString& text = include.include();
    std::shared_ptr<GrammarPattern> target;
    // "$self" is settled now, from the grammar the include was written in. Other "$" names, such
    // as "$base", stay open as a placeholder that keeps the name without the "$".
    if (text.startsWith(u'$') && text != QStringLiteral("$self"))
        return { Resolution::Placeholder, std::make_shared<PlaceholderGrammarPattern>(text.mid(1)) };
    if (const qsizetype hash = text.indexOf(u'#'); hash >= 0) {
        const QString name = text.mid(hash + 1);
        // "#name" refers to the grammar the include was written in, and "source.c#name" to the one
        // before the hash.
        const QString grammarName = hash == 0 ? include.self() : text.left(hash);
        // Ancestors are searched from the innermost outward, so a nearer local repository hides an
        // outer one, and both hide the grammar's repository.
        for (auto it = ancestors.rbegin(); it != ancestors.rend() && !target; ++it)
            if (const auto repository = m_localRepositories.constFind(*it);
                repository != m_localRepositories.constEnd())
                target = repository->value(name);
        if (!target)
            if (const auto grammar = includedGrammar(grammarName))
                target = grammar->repository.value(name);
    } else {
        const auto grammar = includedGrammar(text == QStringLiteral("$self") ? include.self() : text);
        // An unknown grammar leaves the include in the list, whereas a known grammar without
        // top-level rules, or a name not found in a repository, removes it.
        if (!grammar)
            return { Resolution::Leave, nullptr };
        if (grammar->rootPattern) {
            // A fresh container shares the grammar's top-level list. The root rule itself is not
            // used because its "\G" match and scope name would come along; without a match the
            // container can be spliced away by flattenList().
            target = std::make_shared<GrammarPattern>();
            target->setPatterns(grammar->rootPattern->patterns());
        }
    }
    if (!target)
        return { Resolution::Remove, nullptr };
    if (target->isInclude()) {
        // A repository entry that is itself an include stands for what that include names.
        if (depth >= 16)
            return { Resolution::Leave, nullptr };
        return resolve(static_cast<const IncludeGrammarPattern&>(*target), {}, depth + 1);
    }
    if (!include.repository.isEmpty()) {
        GrammarRepository& local = m_localRepositories[target.get()];
        // Filed under the target so that the ancestor search finds these names for includes inside
        // it. Names the target already had are overwritten.
        local.insert(include.repository);
    }
    return { Resolution::Replace, target };
}

void GrammarLoadContext::resolveIncludesInList(GrammarPatternArray& list, std::vector<const GrammarPattern*>& ancestors)
{
    // Ready lists belong to grammars that are finished and shared, and must not be edited. The
    // visited set ends the walk in cycles.
    if (list.isReady() || m_visited.contains(&list))
        return;
    m_visited.insert(&list);
    for (std::size_t i = 0; i < list.size();) {
        // Holding the entry here keeps the include alive while its place in the list is
        // overwritten.
        const auto entry = list.at(i);
        if (!entry->isInclude()) {
            resolveIncludesInRule(entry, ancestors);
            ++i;
            continue;
        }
        const Resolved resolved = resolve(static_cast<const IncludeGrammarPattern&>(*entry), ancestors, 0);
        switch (resolved.resolution) {
        case Resolution::Leave:
            ++i;
            break;
        case Resolution::Remove:
            // `i` stays, because the next entry has moved into this place.
            list.replacePatternsInPatternsByPriorityRange(Range(Index(i), 1), GrammarPatternArray::Patterns {});
            break;
        case Resolution::Placeholder:
            list.replacePatternsInPatternsByPriorityRange(Range(Index(i), 1), { resolved.target });
            list.setHasPlaceholderPatterns(true);
            ++i;
            break;
        case Resolution::Replace:
            // What now stands at i is visited next.
            list.replacePatternsInPatternsByPriorityRange(Range(Index(i), 1), { resolved.target });
            break;
        }
    }
}

void GrammarLoadContext::resolveIncludesInRule(
    const std::shared_ptr<GrammarPattern>& rule, std::vector<const GrammarPattern*>& ancestors)
{
    // A rule reached by several paths is resolved once, with the ancestors of the first path, so
    // local repositories on later paths have no say.
    if (!rule || m_visited.contains(rule.get()))
        return;
    m_visited.insert(rule.get());
    ancestors.push_back(rule.get());
    if (rule->patterns())
        resolveIncludesInList(*rule->patterns(), ancestors);
    if (rule->captures())
        for (const auto& capture : *rule->captures())
            resolveIncludesInRule(capture, ancestors);
    if (rule->contentName())
        resolveIncludesInRule(rule->contentName(), ancestors);
    // The end rule can have captures with sub-rules of their own, which may hold includes.
    if (rule->end())
        resolveIncludesInRule(rule->end(), ancestors);
    ancestors.pop_back();
}

void GrammarLoadContext::resolveIncludes()
{
    std::vector<const GrammarPattern*> ancestors;
    Grammar& grammar = *m_grammar;
    // Runs after compile(), which fills the lists, the local repositories and the root rule that
    // "$self" needs. Walking the top-level rules first also fixes which ancestors a shared rule is
    // resolved with.
    if (grammar.patterns)
        resolveIncludesInList(*grammar.patterns, ancestors);
    for (const auto& rule : std::as_const(grammar.repository))
        resolveIncludesInRule(rule, ancestors);
    for (const auto& rule : std::as_const(m_injectionTable))
        resolveIncludesInRule(rule, ancestors);
}

// ---- Injections ----

std::optional<GrammarInjection> GrammarLoadContext::makeInjection(
    const std::shared_ptr<GrammarPattern>& rule, const QString& scopeName, const QString& selector)
{
    if (!rule || rule->isInclude())
        return std::nullopt;
    std::shared_ptr<GrammarPatternArray> list;
    if (rule->match()) {
        // Made without newList(), so the rule graph does not know this list and will not empty it.
        list = std::make_shared<GrammarPatternArray>(GrammarPatternArray::Patterns { rule });
        list->makeReadyForUse();
    } else {
        // A container contributes its rules directly, and wrappers around a single container are
        // skipped on the way in.
        list = innermostContainedList(rule->patterns(), [](const GrammarPattern& only) { return !only.match(); });
    }
    if (!list)
        return std::nullopt;
    // Ties the selector to the grammar's scope: "text.x" with "string" gives "@R:text.x&(string)".
    auto compiled = ScopeSelector::compile(QStringLiteral("@R:%1&(%2)").arg(scopeName, selector), QString());
    if (!compiled)
        return std::nullopt;
    return GrammarInjection { list, compiled, QString(), {} };
}

std::vector<GrammarInjection> GrammarLoadContext::injectionEntries() const
{
    std::vector<GrammarInjection> entries;
    const Grammar& grammar = *m_grammar;
    const QString injectionSelector = grammar.value(QStringLiteral("injectionSelector")).toString();
    // The grammar as a whole is one entry, sharing its top-level list. Only this entry gets the
    // "injectTo" roots; those from the injection table keep an empty list and fit any root.
    if (!injectionSelector.isEmpty() && grammar.patterns)
        if (auto selector = ScopeSelector::compile(u'@' + injectionSelector, QString()))
            entries.push_back(
                { grammar.patterns, selector, m_scopeName, grammar.value(QStringLiteral("injectTo")).toStringList() });
    for (auto [key, rule] : m_injectionTable.asKeyValueRange()) {
        // Rules without usable sub-rules and selectors that do not compile give no entry and do
        // not hold up the rest.
        if (auto entry = makeInjection(rule, m_scopeName, key)) {
            entry->origin = m_scopeName;
            entries.push_back(std::move(*entry));
        }
    }
    return entries;
}

// ---- Finishing ----

namespace {

class GrammarFinisher {
public:
    void flattenList(GrammarPatternArray& list)
    {
        // Lists of finished grammars were flattened before and are shared, so they stay untouched.
        if (list.isReady() || !m_visited.insert(&list).second)
            return;
        // Containers already spliced into this list: one that comes back (a container that includes
        // itself) is dropped, its rules being in place already.
        QSet<const GrammarPattern*> spliced;
        for (std::size_t i = 0; i < list.size();) {
            const auto rule = list.at(i);
            const std::shared_ptr<GrammarPatternArray> inner = innermostContainedList(rule->patterns(),
                [](const GrammarPattern& only) { return !only.match() && !only.isPlaceholder(); });
            // Only pure grouping is dissolved. A rule with a match delimits text, and a
            // placeholder or unresolved include has nothing to splice yet.
            if (inner && !rule->match() && !rule->isPlaceholder() && !rule->isInclude()) {
                if (spliced.contains(rule.get())) {
                    list.replacePatternsInPatternsByPriorityRange(Range(Index(i), 1), GrammarPatternArray::Patterns {});
                } else {
                    spliced.insert(rule.get());
                    list.replacePatternsInPatternsByPriorityRangeWithPatternArray(Range(Index(i), 1), *inner);
                }
                // `i` stays so that containers among the spliced rules are dissolved too. With A
                // holding [m, A], the list [A, n] becomes [m, A, n] and then [m, n]. Each
                // container is spliced once per list, so the loop ends.
                continue;
            }
            ++i;
        }
        // Descending waits until the list has its final content, as the loop above may still
        // replace entries.
        for (std::size_t i = 0; i < list.size(); ++i)
            flattenRule(list.at(i));
    }

    // The end rule is not followed by itself, since compileRule() also puts it into a list of the
    // rule, where flattenList() reaches it.
    void flattenRule(const std::shared_ptr<GrammarPattern>& rule)
    {
        if (!rule || !m_visited.insert(rule.get()).second)
            return;
        if (rule->patterns())
            flattenList(*rule->patterns());
        if (rule->captures())
            for (const auto& capture : *rule->captures())
                flattenRule(capture);
        if (rule->contentName())
            flattenRule(rule->contentName());
    }

    void readyList(GrammarPatternArray& list)
    {
        // This set alone bounds the walk, so the lists of included grammars are entered as well.
        if (!m_ready.insert(&list).second)
            return;
        list.makeReadyForUse();
        for (std::size_t i = 0; i < list.size(); ++i)
            readyRule(list.at(i));
    }

    void readyRule(const std::shared_ptr<GrammarPattern>& rule)
    {
        if (!rule || !m_ready.insert(rule.get()).second)
            return;
        if (rule->patterns())
            readyList(*rule->patterns());
        if (rule->containedPatterns())
            readyList(*rule->containedPatterns());
        if (rule->captures())
            for (const auto& capture : *rule->captures())
                readyRule(capture);
        if (rule->contentName())
            readyRule(rule->contentName());
    }

    // Repository rules that nothing includes and injected rules cannot be reached from the
    // top-level list, so they are starting points too. The root rule may be null, which both
    // visitors accept.
    template <typename Visit> static void forEachRoot(Grammar& grammar, Visit&& visitRule)
    {
        visitRule(grammar.rootPattern);
        for (const auto& rule : std::as_const(grammar.repository))
            visitRule(rule);
        for (const auto& rule : std::as_const(grammar.injections))
            visitRule(rule);
    }

private:
    std::unordered_set<const void*> m_visited;
    std::unordered_set<const void*> m_ready;
};

} // namespace

// Expects resolved includes, since an include still in a list is not expanded, and must run before
// makeGrammarReadyForUse(), after which the lists are skipped.
void expandExtraContainersInGrammar(Grammar& grammar)
{
    GrammarFinisher finisher;
    if (grammar.patterns)
        finisher.flattenList(*grammar.patterns);
    GrammarFinisher::forEachRoot(grammar, [&](const auto& rule) { finisher.flattenRule(rule); });
}

void makeGrammarReadyForUse(Grammar& grammar)
{
    // From here on, a grammar that includes this one takes its graph as a dependency and so keeps
    // the shared rules alive.
    if (grammar.ruleGraph)
        grammar.ruleGraph->setPublished();
    GrammarFinisher finisher;
    if (grammar.patterns)
        finisher.readyList(*grammar.patterns);
    // Null for a grammar without top-level patterns.
    if (grammar.rootPatternArray)
        finisher.readyList(*grammar.rootPatternArray);
    GrammarFinisher::forEachRoot(grammar, [&](const auto& rule) { finisher.readyRule(rule); });
}

} // namespace qv

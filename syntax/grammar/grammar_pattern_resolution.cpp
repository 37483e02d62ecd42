// What a rule takes from the text its match captured: scope names with variables, end rules with
// back-references, named back-references and content rules, resolved into copies.

#include "foundation/onig_regexp.h"
#include "syntax/grammar/format_string.h"
#include "syntax/grammar_pattern.h"

namespace qv {

namespace {

QString withoutSubstitute(QString text)
{
    text.remove(QChar(0x1A));
    return text;
}

bool startsWithDigit(const QString& name)
{
    return !name.isEmpty() && name.front().isDigit();
}

// A variable's text: numbered variables only from the match at hand, named ones from the innermost match
// that captured them.
std::optional<QString> lookUp(const QString& name, const CaptureStack& captures)
{
    // A numbered variable never falls back to an outer match: an empty stack, a null top entry or
    // a missing group gives nullopt.
    if (startsWithDigit(name)) {
        if (!captures.empty() && captures.back())
            if (const auto it = captures.back()->constFind(name); it != captures.back()->constEnd())
                return *it;
        return std::nullopt;
    }
    for (auto it = captures.rbegin(); it != captures.rend(); ++it)
        if (*it)
            if (const auto found = (*it)->constFind(name); found != (*it)->constEnd())
                return *found;
    return std::nullopt;
}

std::size_t endSlot(const GrammarPatternArray& list, bool applyEndPatternLast)
{
    // The end rule's slot is the last one or the first, and 0 also stands for an empty list.
    return applyEndPatternLast && list.size() > 0 ? list.size() - 1 : 0;
}

void putIntoSlot(GrammarPatternArray& list, std::size_t slot, std::shared_ptr<GrammarPattern> rule)
{
    // The range has length 1, so one rule is swapped for another and the priorities of the other
    // rules do not move. The slot must already exist.
    list.replacePatternsInPatternsByPriorityRange(
        Range(Index(slot), 1), GrammarPatternArray::Patterns { std::move(rule) });
}

} // namespace

void GrammarPattern::setResolvedMatch(const QString& match)
{
    // Both regexes were built from the old text and have to go with it, and the back-references
    // too, since their ranges index into that text.
    m_match = match;
    setRegex(nullptr);
    setReplacedGAnchorRegex(nullptr);
    m_replacedGAnchorMatch = replacedGAnchorMatchForMatch(match);
    m_backreferences.clear();
}

void GrammarPattern::setResolvedEndMatch(const QString& match)
{
    // This has to be read before setResolvedMatch() clears the list. Named references are still in
    // the text at this point, so they are collected again for the later pass that resolves them.
    const bool hadNamed = std::any_of(m_backreferences.begin(), m_backreferences.end(),
        [](const GrammarBackreference& reference) { return reference.isNamed(); });
    setResolvedMatch(match);
    if (hadNamed)
        updateBackreferences();
}

QString GrammarPattern::resolvedNameVariablesInString(
    const QString& string, const NameVariables& variables, const CaptureStack& captures)
{
    if (variables.empty())
        return string;
    // A marker in front means the whole string is a format string, so the ranges of the individual
    // variables are not used.
    if (variables.front().isMarker()) {
        return resolveFormatString(string, [&](const QString& name) -> std::optional<QString> {
            if (const auto text = lookUp(name, captures))
                return withoutSubstitute(*text);
            return std::nullopt;
        });
    }
    QString result = string;
    for (const auto& variable : variables) {
        std::optional<QString> text = lookUp(variable.name, captures);
        // A numbered variable without a capture becomes empty text, while an unknown named one
        // stays in the string as written.
        if (!text && startsWithDigit(variable.name))
            text = QString();
        if (!text)
            continue;
        QString cleaned = withoutSubstitute(*text);
        // Spaces separate scopes in a scope name, so captured text such as "foo bar" goes in as
        // "foo-bar" and stays one scope.
        cleaned.replace(u' ', u'-');
        result.replace(variable.range.location, variable.range.length, cleaned);
    }
    return result;
}

QString GrammarPattern::resolvedNameWithCaptures(const CaptureStack& captures) const
{
    return resolvedNameVariablesInString(m_name.value_or(QString()), m_nameVariables, captures);
}

QString GrammarPattern::resolvedEndMatchWithCaptures(const StringCaptures& captures) const
{
    if (!m_end || m_end->backreferences().empty())
        return m_end && m_end->match() ? *m_end->match() : QString();
    QString match = m_end->match().value_or(QString());
    const auto& references = m_end->backreferences();
    // Going from the last reference to the first keeps the ranges of those still to come valid
    // while the text changes length. This relies on the references being stored in text order.
    for (auto it = references.rbegin(); it != references.rend(); ++it) {
        if (it->isNamed())
            continue;
        const auto found = captures.constFind(it->number);
        // With group 1 holding "EOT", `^\1$` becomes `^(?-ix:EOT)$`. Turning off i and x makes the
        // captured text match with its exact case and whitespace, whatever options surround it. A
        // group that did not capture leaves nothing behind.
        const QString replacement = found == captures.constEnd()
            ? QString()
            : QStringLiteral("(?-ix:%1)").arg(OnigRegexp::escapedPatternForString(*found));
        match.replace(it->range.location, it->range.length, replacement);
    }
    return match;
}

std::shared_ptr<GrammarPattern> GrammarPattern::patternByResolvingBackreferencesWithCaptures(
    const CaptureStack& captures) const
{
    auto copy = this->copy();
    QString match = m_match.value_or(QString());
    for (auto it = m_backreferences.rbegin(); it != m_backreferences.rend(); ++it) {
        // Numbered references are not substituted here, and setResolvedMatch() below forgets them,
        // so an end rule must have been through resolvedEndMatchWithCaptures() first.
        if (!it->isNamed())
            continue;
        const QString& name = it->name;
        if (it->hasBrace) {
            // The rest of the expression is a format string whose result becomes the body of a named
            // group. Captured text is escaped like every other back-reference, so a document cannot
            // change what the rule matches.
            const QString tail = match.mid(it->range.location);
            const QString resolved = resolveFormatString(tail, [&](const QString& variable) -> std::optional<QString> {
                if (const auto text = lookUp(variable, captures))
                    return OnigRegexp::escapedPatternForString(withoutSubstitute(*text));
                return std::nullopt;
            });
            match = match.left(it->range.location) + QStringLiteral("(?<") + name + u'>' + resolved.mid(2);
        } else {
            std::optional<QString> text;
            for (auto entry = captures.rbegin(); entry != captures.rend() && !text; ++entry)
                if (*entry)
                    if (const auto found = (*entry)->constFind(name); found != (*entry)->constEnd())
                        text = *found;
            // The text is wrapped in a group of the same name, so the resolved rule captures it
            // again: "b" for `tag` gives `(?-ix:(?<tag>b))`. Without a capture an empty group
            // keeps the name defined.
            const QString replacement = text
                ? QStringLiteral("(?-ix:(?<%1>%2))").arg(name, OnigRegexp::escapedPatternForString(*text))
                : QStringLiteral("(?<%1>)").arg(name);
            match.replace(it->range.location, it->range.length, replacement);
        }
    }
    copy->setResolvedMatch(match);
    return copy;
}

std::shared_ptr<GrammarPatternArray> GrammarPattern::resolvedPatternsWithCaptures(const CaptureStack& captures) const
{
    if (!m_patterns)
        return nullptr;
    std::shared_ptr<GrammarPatternArray> list;
    // The list is copied on the first change only, so rules that need no resolving share
    // m_patterns and cost no copy.
    const auto resolvedList = [&]() -> GrammarPatternArray& {
        if (!list)
            list = m_patterns->copy();
        return *list;
    };
    std::shared_ptr<GrammarPattern> resolvedEnd;
    std::optional<QString> endText;
    const std::size_t slot = endSlot(*m_patterns, m_applyEndPatternLast);

    // Numbered references in the end rule come first and use the innermost captures alone. The
    // result goes into the list so that the pass below finds any named references left in it.
    if (m_end && !m_end->backreferences().empty()) {
        resolvedEnd = m_end->copy();
        endText
            = resolvedEndMatchWithCaptures(captures.empty() || !captures.back() ? StringCaptures() : *captures.back());
        resolvedEnd->setResolvedEndMatch(*endText);
        putIntoSlot(resolvedList(), slot, resolvedEnd);
    }

    // The priorities are collected up front and stay valid, because each replacement is one rule
    // for one.
    const std::vector<std::size_t> withReferences = (list ? list : m_patterns)->patternsWithBackreferences();
    for (const std::size_t priority : withReferences) {
        GrammarPatternArray& target = resolvedList();
        const auto rule = target.patternsByPriority()[priority];
        auto resolved = rule->patternByResolvingBackreferencesWithCaptures(captures);
        if (rule->isEndMatch()) {
            resolvedEnd = resolved;
            // The content rule below needs the end text with its named references resolved as
            // well, so this replaces the earlier value.
            endText = resolved->match();
        }
        putIntoSlot(target, priority, resolved);
    }

    // The content rule depends on the captures through its name and through the end text, so it is
    // rebuilt when either one changed. Without any end text it is left as it is.
    if (m_contentName && (!m_contentName->nameVariables().empty() || endText)) {
        const std::optional<QString> contentEnd = endText ? endText : (m_end ? m_end->match() : std::nullopt);
        if (contentEnd) {
            auto content = m_contentName->copy();
            if (!m_contentName->nameVariables().empty())
                content->setResolvedName(m_contentName->resolvedNameWithCaptures(captures));
            if (const auto& contentList = m_contentName->patterns()) {
                auto contentRules = contentList->copy();
                const std::size_t contentSlot = endSlot(*contentRules, m_contentName->applyEndPatternLast());
                if (contentRules->size() > 0) {
                    // The content must stop just before the end text without consuming it, so its
                    // own end is a look-ahead: `^(?-ix:EOT)$` becomes `(?=^(?-ix:EOT)$)`. The same
                    // rule object serves as the content's end and as the entry in its list.
                    auto lookAhead = contentRules->patternsByPriority()[contentSlot]->copy();
                    lookAhead->setResolvedMatch(QStringLiteral("(?=%1)").arg(*contentEnd));
                    content->setEnd(lookAhead);
                    putIntoSlot(*contentRules, contentSlot, lookAhead);
                }
                content->setPatterns(contentRules);
            }
            putIntoSlot(resolvedList(), 0, content);
        }
    }

    // When nothing was resolved this is the rule's own list, not a copy, so a caller that changes
    // it changes the grammar.
    return list ? list : m_patterns;
}

} // namespace qv

#pragma once

#include <QMap>
#include <QString>

#include <memory>
#include <optional>
#include <vector>

namespace qv {

class GrammarPatternArray;

// One compiled grammar rule, as far as the scope model reads it: its match text and identifier, and the
// rules nested in it. The grammar engine owns rules and builds them; scopes keep shared references.
class GrammarPattern {
public:
    // The rule's match pattern text, if it has one.
    const std::optional<QString>& match() const { return m_match; }
    void setMatch(std::optional<QString> match) { m_match = std::move(match); }
    // The rule's identifier, shown in descriptions.
    const std::optional<QString>& identifier() const { return m_identifier; }
    void setIdentifier(std::optional<QString> identifier) { m_identifier = std::move(identifier); }
    const std::shared_ptr<GrammarPatternArray>& patterns() const { return m_patterns; }
    void setPatterns(std::shared_ptr<GrammarPatternArray> patterns) { m_patterns = std::move(patterns); }

private:
    std::optional<QString> m_match;
    std::optional<QString> m_identifier;
    std::shared_ptr<GrammarPatternArray> m_patterns;
};

// An ordered list of rules.
class GrammarPatternArray {
public:
    using Patterns = std::vector<std::shared_ptr<GrammarPattern>>;

    GrammarPatternArray() = default;
    explicit GrammarPatternArray(Patterns patterns) : m_patterns(std::move(patterns)) {}

    const Patterns& patterns() const { return m_patterns; }
    void setPatterns(Patterns patterns) { m_patterns = std::move(patterns); }
    std::size_t size() const { return m_patterns.size(); }
    // Whether the list is ready for use.
    bool isReady() const { return m_ready; }
    void setReady(bool ready) { m_ready = ready; }
    // Whether the list stands in for rules not yet resolved.
    bool isPlaceholder() const { return m_placeholder; }
    void setPlaceholder(bool placeholder) { m_placeholder = placeholder; }

    // True when both lists have the same ready state, placeholder flag and size, and hold position by
    // position the same rule or rules with equal identifiers, match texts and nested lists. Rules that
    // include each other are compared once per pair, so cyclic grammars terminate.
    bool isEqualToGrammarPatternArray(const GrammarPatternArray& other) const;

private:
    Patterns m_patterns;
    bool m_ready = false;
    bool m_placeholder = false;
};

// The capture rules of a match, by capture name or number.
using GrammarCaptures = QMap<QString, std::shared_ptr<GrammarPattern>>;

} // namespace qv

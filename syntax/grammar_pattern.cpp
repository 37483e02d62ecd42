/*
 * Holds one rule of a grammar and derives from its texts what a parse needs from it. Setting the
 * match text rebuilds the list of references in it and a second form of the text for searches that
 * do not start at the "\G" anchor. Names, end rule, content rule and assertions are scanned for
 * the groups they read, and each such group gets a capture entry, so that its text is kept. Two
 * results, the capture key list and the mask of numbered texts, are made on first use and dropped
 * by setters that change their sources. An end or content rule should be complete before it is
 * handed over, because it is read at that moment.
 */
#include "syntax/grammar_pattern.h"

#include "foundation/shell_words.h"
#include "syntax/scope_name.h"

#include <QSet>

namespace qv {

namespace {

// Letters and digits of any script count, and so do combining marks, so a name is not cut in the
// middle of an accented letter written as two characters.
bool isWordCharacter(QChar c)
{
    return c.isLetterOrNumber() || c == u'_' || c.isMark();
}
bool isAsciiLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Length of a run of word characters from `index`.
qsizetype wordRunLength(QStringView text, qsizetype index)
{
    qsizetype end = index;
    while (end < text.size() && isWordCharacter(text[end]))
        ++end;
    return end - index;
}

// The group numbers a text's variables ("$1", "${2:/upcase}") can stand for: every run of digits right
// after a "$" or "${", escaped or not. A name that goes on past its digits is no group's key.
std::uint64_t numbersAfterDollars(QStringView text)
{
    std::uint64_t numbers = 0;
    // The search goes on right after each "$", so in "$$1" the second one is still found. "$1
    // ${2:/upcase}" sets bits 1 and 2.
    for (qsizetype i = text.indexOf(u'$'); i >= 0; i = text.indexOf(u'$', i + 1)) {
        qsizetype j = i + 1;
        if (j < text.size() && text[j] == u'{')
            ++j;
        // The value is capped after each digit, so a long run of digits cannot overflow. Numbers
        // from ReadNumberBits - 1 upwards share the top bit, which then means "some high number".
        int number = 0;
        const qsizetype digits = j;
        for (; j < text.size() && text[j] >= u'0' && text[j] <= u'9'; ++j)
            number = std::min(number * 10 + (text[j].unicode() - u'0'), GrammarPattern::ReadNumberBits);
        if (j > digits)
            numbers |= std::uint64_t(1) << std::min(number, GrammarPattern::ReadNumberBits - 1);
    }
    return numbers;
}

// The numbers a name reads when resolved: none without variables, as it is then used as written.
std::uint64_t numbersInName(const NameVariables& variables, const std::optional<QString>& name)
{
    return variables.empty() || !name ? 0 : numbersAfterDollars(*name);
}

// One mask for all rules of the process. Bits are only ever added, also when a rule changes or
// goes away, so it may name too many numbers but not too few. Relaxed order is enough, as no other
// data is published through it.
std::atomic<std::uint64_t> numbersReadInsideRegions { 0 };

} // namespace

// The copy shares the captures, the end and the pattern lists with its source. Later captures do
// not leak between the two, because the methods that add some put a new map in place of the shared
// one. The two cached results are not taken over: the capture keys point into a map their owner
// may replace.
GrammarPattern::GrammarPattern(const GrammarPattern& other)
    : m_kind(other.m_kind == Kind::Placeholder ? Kind::Rule : other.m_kind)
    , m_isEndMatch(other.m_isEndMatch)
    , m_applyEndPatternLast(other.m_applyEndPatternLast)
    , m_emptyMatchesOnlyOnce(other.m_emptyMatchesOnlyOnce)
    , m_aggregativeSubpatterns(other.m_aggregativeSubpatterns)
    , m_continuesWhile(other.m_continuesWhile)
    , m_isWhileEnd(other.m_isWhileEnd)
    , m_endParentPattern(other.m_endParentPattern)
    , m_match(other.m_match)
    , m_replacedGAnchorMatch(other.m_replacedGAnchorMatch)
    , m_name(other.m_name)
    , m_scopeName(other.m_scopeName)
    , m_identifier(other.m_identifier)
    , m_patterns(other.m_patterns)
    , m_containedPatterns(other.m_containedPatterns)
    , m_end(other.m_end)
    , m_contentName(other.m_contentName)
    , m_captures(other.m_captures)
    , m_backreferences(other.m_backreferences)
    , m_nameVariables(other.m_nameVariables)
    , m_assertions(other.m_assertions)
    , m_regex(other.regex())
    , m_replacedGAnchorRegex(other.replacedGAnchorRegex())
{
}

GrammarPattern::~GrammarPattern()
{
    // captureKeys() gives its vector to a plain atomic pointer, which no member's destructor would
    // free.
    forgetCaptureKeys();
}

std::shared_ptr<GrammarPattern> GrammarPattern::copy() const
{
    return std::shared_ptr<GrammarPattern>(new GrammarPattern(*this));
}

// ---- Match ----

void GrammarPattern::setMatch(std::optional<QString> match)
{
    // Whether a match was there before decides whether the name variables still have to be turned
    // into captures: without a match the other setters skip that step, and with one they do it
    // themselves. Name and match can therefore be set in either order.
    const bool hadMatch = m_match.has_value();
    m_match = std::move(match);
    // Both compiled forms belong to the old text and must not be used with the new one.
    setRegex(nullptr);
    setReplacedGAnchorRegex(nullptr);
    m_replacedGAnchorMatch = m_match ? replacedGAnchorMatchForMatch(*m_match) : std::nullopt;
    updateBackreferences();
    if (!hadMatch && m_match)
        ensureCapturesForNameVariables();
    ensureCapturesForNamedCaptureGroups();
}

std::optional<QString> GrammarPattern::replacedGAnchorMatchForMatch(const QString& match)
{
    // At a search start that is not the anchor, "(?!\G)" always holds and "\G" never does; "\0^" (a NUL
    // followed by a line start) can never match. Escape pairs are walked as units, so "\\G" (a literal
    // backslash before "G") stays as written.
    static const QString negatedAnchor = QStringLiteral("(?!\\G)");
    QString result;
    bool changed = false;
    const qsizetype n = match.size();
    // For "(?!\G)a|\Gb" the six characters of the group are dropped and the later "\G" is
    // replaced, which gives "a|\0^b". A single backslash at the very end has no partner and is
    // copied as it is.
    for (qsizetype i = 0; i < n;) {
        const QChar c = match[i];
        if (c == u'(' && QStringView(match).sliced(i).startsWith(negatedAnchor)) {
            changed = true;
            i += negatedAnchor.size();
        } else if (c == u'\\' && i + 1 < n) {
            if (match[i + 1] == u'G') {
                result += u"\\0^";
                changed = true;
            } else {
                result += c;
                result += match[i + 1];
            }
            i += 2;
        } else {
            result += c;
            ++i;
        }
    }
    // No value means that the match text reads the same for both kinds of search start, so no
    // second text is kept.
    if (!changed)
        return std::nullopt;
    return result;
}

void GrammarPattern::setIsEndMatch(bool isEndMatch)
{
    // The flag decides which references are kept, so the list is made again; flag and match may be
    // set in either order.
    m_isEndMatch = isEndMatch;
    updateBackreferences();
}

void GrammarPattern::updateBackreferences()
{
    m_backreferences.clear();
    if (!m_match)
        return;
    const QStringView text(*m_match);
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        GrammarBackreference reference;
        qsizetype end = i;
        // The comparison with 128 keeps out digits of other scripts, which isDigit() accepts. All
        // the digits that follow are taken, so "\12" is reference 12 and not 1 followed by a "2".
        if (text[i] == u'\\' && i + 1 < n && text[i + 1].isDigit() && text[i + 1].unicode() < 128) {
            end = i + 1;
            while (end < n && text[end].unicode() >= '0' && text[end].unicode() <= '9')
                ++end;
            reference.number = text.sliced(i + 1, end - i - 1).toString();
        } else if (text.sliced(i).startsWith(u"(?$")) {
            qsizetype j = i + 3;
            if (j < n && text[j] == u'{') {
                reference.hasBrace = true;
                ++j;
            }
            // Without a letter here this is no reference. Only one character is skipped, so that
            // the rest of the text is still scanned.
            if (j >= n || !isAsciiLetter(text[j])) {
                ++i;
                continue;
            }
            const qsizetype nameLength = 1 + wordRunLength(text, j + 1);
            reference.name = text.sliced(j, nameLength).toString();
            j += nameLength;
            if (j < n && text[j] == u')') {
                reference.hasClosingParenthesis = true;
                ++j;
            }
            end = j;
        } else {
            ++i;
            continue;
        }
        reference.range = Range(i, end - i);
        // Numbered references are kept only in an end match, where they stand for groups of the
        // begin match; elsewhere "\1" is the regex's own. A named one is kept in any other match,
        // but in an end match only as "(?$name)" or as "(?${name" with no ")" right after the
        // name.
        bool keep = reference.isNamed() ? (!m_isEndMatch || reference.hasBrace != reference.hasClosingParenthesis)
                                        : m_isEndMatch;
        // In the text "\\1" the second backslash looks like the start of a reference, but the
        // first one escapes it, so it is a literal backslash and is dropped here.
        if (keep && charEscapedAtIndex(text, i))
            keep = false;
        if (keep)
            m_backreferences.push_back(std::move(reference));
        i = end;
    }
    // A format-string reference reads its variables from the texts of the region the rule is in.
    if (std::any_of(m_backreferences.begin(), m_backreferences.end(),
            [](const GrammarBackreference& reference) { return reference.hasBrace; }))
        numbersReadInsideRegions.fetch_or(numbersAfterDollars(text), std::memory_order_relaxed);
}

std::uint64_t GrammarPattern::numberedTextsReadInsideRegions()
{
    return numbersReadInsideRegions.load(std::memory_order_relaxed);
}

std::uint64_t GrammarPattern::numberedTextsRead() const
{
    // One bit above the numbers marks the mask as computed, so that a rule that reads no text,
    // with mask 0, is not examined again each time. Threads that get here together work out the
    // same value, so it does not matter whose store comes last.
    constexpr std::uint64_t Known = std::uint64_t(1) << ReadNumberBits;
    if (const std::uint64_t known = m_numberedTextsRead.load(std::memory_order_relaxed); known & Known)
        return known & ~Known;
    std::uint64_t numbers = numbersInName(m_nameVariables, m_name);
    // The mask takes in whatever the assertions, captures, content rule and end rule read at this
    // moment. A name "a.$1" with an end "\2" gives bits 1 and 2. Changing one of those other rules
    // afterwards does not refresh a mask already stored here.
    for (const auto& assertion : m_assertions)
        numbers |= (assertion.nameVariables.empty() ? 0 : numbersAfterDollars(assertion.selector));
    if (m_captures)
        for (const auto& capture : *m_captures)
            if (capture)
                numbers |= numbersInName(capture->nameVariables(), capture->name());
    if (m_contentName)
        numbers |= numbersInName(m_contentName->nameVariables(), m_contentName->name());
    if (m_end) {
        for (const auto& reference : m_end->backreferences())
            if (!reference.number.isEmpty())
                numbers |= numbersAfterDollars(QString(u'$' + reference.number)); // "\1" reads text 1
    }
    m_numberedTextsRead.store(numbers | Known, std::memory_order_relaxed);
    return numbers;
}

// ---- Name ----

void GrammarPattern::setName(const QString& name)
{
    m_name = name;
    // A leading "!" means that the name is taken as written, dollars included.
    if (!name.startsWith(u'!'))
        m_nameVariables = nameVariablesInString(name);
    // A name with variables has no fixed scope name until a match has supplied their texts, so the
    // pointer stays null and marks the name as still to be resolved.
    m_scopeName = m_nameVariables.empty() || name.startsWith(u'!') ? ScopeName::scopeNameWithString(name) : nullptr;
    forgetTextsRead();
    ensureCapturesForNameVariables();
}

// For a name whose variables have already been replaced. It is not scanned again, so a "$" that
// came in with the matched text is not mistaken for a variable, and no captures are added.
void GrammarPattern::setResolvedName(const QString& name)
{
    m_name = name;
    m_nameVariables.clear();
    m_scopeName = ScopeName::scopeNameWithString(name);
    forgetTextsRead();
}

NameVariables GrammarPattern::nameVariablesInString(QStringView string)
{
    NameVariables variables;
    bool formatString = false;
    const qsizetype n = string.size();
    for (qsizetype i = 0; i < n; ++i) {
        if (string[i] != u'$')
            continue;
        qsizetype j = i + 1;
        const bool brace = j < n && string[j] == u'{';
        if (brace)
            ++j;
        // The whole word is the key, so "$10" reads group 10, and "$name" a named group. A "$"
        // with no word after it is plain text.
        const qsizetype length = wordRunLength(string, j);
        if (length == 0)
            continue;
        qsizetype end = j + length;
        const bool closingBrace = end < n && string[end] == u'}';
        if (closingBrace)
            ++end;
        if (!charEscapedAtIndex(string, i)) {
            // Inserting at the front lists the variables from last to first, so a replacement made
            // in list order does not shift the ranges still to come. "a.$1.${2}" gives "2" at (5,
            // 4), then "1" at (2, 2).
            variables.insert(variables.begin(), { string.sliced(j, length).toString(), Range(i, end - i) });
            formatString = formatString || (brace && !closingBrace);
        }
        i = end - 1;
    }
    // A brace that does not close right after the word, as in "${1:/upcase}", makes the text a
    // format string. This is told by an entry with an empty name at the front, which must not be
    // taken for a group.
    if (formatString)
        variables.insert(variables.begin(), NameVariable { QString(), Range(0, 0) });
    return variables;
}

// ---- Parts of a begin rule ----

void GrammarPattern::setEnd(std::shared_ptr<GrammarPattern> end)
{
    m_end = std::move(end);
    forgetTextsRead();
    // The end match is completed with texts from the begin match, so the groups it refers to have
    // to be captured by this rule. Its own capture keys are added too, with an empty rule for
    // those that this rule lacks.
    ensureCapturesForEndBackreferences();
    if (m_end && m_end->captures())
        addMissingCaptureKeys(m_end->captures()->keys());
}

void GrammarPattern::setContentName(std::shared_ptr<GrammarPattern> contentRule)
{
    m_contentName = std::move(contentRule);
    forgetTextsRead();
    ensureCapturesForNameVariables();
}

void GrammarPattern::setAssertions(std::vector<GrammarPatternAssertion> assertions)
{
    m_assertions = std::move(assertions);
    // The variables are worked out from the selector here and overwrite whatever the given
    // assertions held, so callers need not fill them in.
    for (auto& assertion : m_assertions)
        assertion.nameVariables = nameVariablesInString(assertion.selector);
    forgetTextsRead();
    ensureCapturesForAssertions();
}

// ---- Captures ----

const std::shared_ptr<GrammarPattern>& GrammarPattern::emptyCapturePattern()
{
    // This single rule stands for every group that is captured only for its text. As all rules
    // share it, it must never be given a name or patterns.
    static const std::shared_ptr<GrammarPattern> empty = std::make_shared<GrammarPattern>();
    return empty;
}

void GrammarPattern::addCaptures(const GrammarCaptures& captures)
{
    if (captures.isEmpty())
        return;
    forgetTextsRead();
    // The key list points into the current map, so it has to go before that map is replaced and
    // perhaps freed.
    forgetCaptureKeys();
    if (!m_captures) {
        m_captures = std::make_shared<GrammarCaptures>(captures);
        return;
    }
    // The map may be shared with copies of this rule, so it is changed in a copy. On a key present
    // in both, the new capture wins.
    auto merged = std::make_shared<GrammarCaptures>(*m_captures);
    merged->insert(captures);
    m_captures = std::move(merged);
}

void GrammarPattern::addMissingCaptureKeys(const QStringList& keys)
{
    std::shared_ptr<GrammarCaptures> added;
    for (const QString& key : keys) {
        if (key.isEmpty() || (m_captures && m_captures->contains(key)) || (added && added->contains(key)))
            continue;
        // The map is copied only when the first missing key turns up, so a call that adds nothing
        // leaves the caches and the shared map alone. Existing rules are never replaced by the
        // empty one.
        if (!added)
            added = m_captures ? std::make_shared<GrammarCaptures>(*m_captures) : std::make_shared<GrammarCaptures>();
        added->insert(key, emptyCapturePattern());
    }
    if (added) {
        forgetCaptureKeys();
        m_captures = std::move(added);
        forgetTextsRead();
    }
}

const std::vector<GrammarPattern::CaptureKey>& GrammarPattern::captureKeys() const
{
    // The acquire order pairs with the exchange below, so a thread that sees the pointer also sees
    // the finished vector. The reference lasts until the captures change; no setter may run while
    // another thread uses it.
    if (const auto* made = m_captureKeys.load(std::memory_order_acquire))
        return *made;
    auto keys = std::make_unique<std::vector<CaptureKey>>();
    if (m_captures) {
        for (auto it = m_captures->cbegin(); it != m_captures->cend(); ++it) {
            const QString& key = it.key();
            // -1 marks a named group, while a key that starts with a digit but is no plain number,
            // such as "1a", gets 0.
            int number = -1;
            if (!key.isEmpty() && key.front().isDigit()) {
                // As QString::toInt reads it, without the locale: 0 for anything but plain digits.
                number = 0;
                for (const QChar c : key) {
                    // The limit is tested before the multiplication, so the value cannot overflow:
                    // "1000009" still passes, as 100000 is not above the limit, while "1000010"
                    // becomes 0.
                    if (c < u'0' || c > u'9' || number > 100'000) {
                        number = 0;
                        break;
                    }
                    number = number * 10 + (c.unicode() - u'0');
                }
            }
            keys->push_back({ &key, &it.value(), number });
        }
    }
    // If two threads build the list at once, one exchange succeeds and hands its vector over. The
    // other gets the winner's pointer in expected, and its own vector is freed on return.
    std::vector<CaptureKey>* expected = nullptr;
    if (m_captureKeys.compare_exchange_strong(expected, keys.get(), std::memory_order_acq_rel))
        return *keys.release();
    return *expected; // another thread made them first
}

static void appendVariableNames(QStringList& keys, const NameVariables& variables)
{
    for (const auto& variable : variables)
        if (!variable.isMarker())
            keys.append(variable.name);
}

void GrammarPattern::ensureCapturesForNameVariables()
{
    // Without a match there are no groups to capture; setMatch() calls this again once there is
    // one.
    if (!m_match)
        return;
    QStringList keys;
    appendVariableNames(keys, m_nameVariables);
    if (m_contentName)
        appendVariableNames(keys, m_contentName->nameVariables());
    // The name of a capture may read other groups than its own: with "$2" in the rule for group 1,
    // group 2 needs an entry as well.
    if (m_captures)
        for (const auto& rule : *m_captures)
            if (rule)
                appendVariableNames(keys, rule->nameVariables());
    addMissingCaptureKeys(keys);
}

void GrammarPattern::ensureCapturesForEndBackreferences()
{
    if (!m_end || !m_end->match())
        return;
    QStringList keys;
    for (const auto& reference : m_end->backreferences())
        if (!reference.number.isEmpty())
            keys.append(reference.number);
    addMissingCaptureKeys(keys);
}

void GrammarPattern::ensureCapturesForNamedCaptureGroups()
{
    if (!m_match)
        return;
    QStringList keys;
    const QStringView text(*m_match);
    for (qsizetype i = text.indexOf(u"(?<"); i >= 0; i = text.indexOf(u"(?<", i + 1)) {
        const qsizetype start = i + 3;
        // The letter test sets named groups apart from the lookbehinds "(?<=" and "(?<!", which
        // begin with the same three characters.
        if (start >= text.size() || !isAsciiLetter(text[start]))
            continue;
        const qsizetype length = 1 + wordRunLength(text, start + 1);
        if (start + length < text.size() && text[start + length] == u'>')
            keys.append(text.sliced(start, length).toString());
    }
    addMissingCaptureKeys(keys);
}

void GrammarPattern::ensureCapturesForAssertions()
{
    QStringList keys;
    for (const auto& assertion : m_assertions) {
        // A null group means that the assertion looks at the whole match, which needs no capture
        // entry.
        if (!assertion.group.isNull())
            keys.append(assertion.group);
        appendVariableNames(keys, assertion.nameVariables);
    }
    addMissingCaptureKeys(keys);
}

// ---- Assertions ----

std::optional<GrammarPatternAssertion> GrammarPatternAssertion::parse(QStringView text)
{
    // The parts come in a fixed order: "!", group, "^" or "$", offset, key in angle brackets,
    // selector. "!2$-1<k> string" gives negated, group "2", offset -1 from the end, key "k" and
    // selector "string".
    GrammarPatternAssertion assertion;
    qsizetype i = 0;
    const qsizetype n = text.size();
    const auto skipBlanks = [&] {
        while (i < n && (text[i] == u' ' || text[i] == u'\t'))
            ++i;
    };
    skipBlanks();
    if (i < n && text[i] == u'!') {
        assertion.negated = true;
        ++i;
        skipBlanks();
    }
    if (const qsizetype length = wordRunLength(text, i); length > 0) {
        const QString group = text.sliced(i, length).toString();
        bool isNumber = false;
        // Going through a number makes "02" the same key as "2". Group 0 stays null, like an
        // assertion that names no group.
        const qulonglong number = group.toULongLong(&isNumber);
        if (!isNumber)
            assertion.group = group;
        else if (number != 0)
            assertion.group = QString::number(number);
        i += length;
        skipBlanks();
    }
    if (i >= n || (text[i] != u'^' && text[i] != u'$'))
        return std::nullopt;
    assertion.offsetFromEnd = text[i] == u'$';
    ++i;
    skipBlanks();
    if (i < n && (text[i] == u'+' || text[i] == u'-' || text[i].isDigit())) {
        qsizetype j = i + 1;
        while (j < n && text[j].isDigit())
            ++j;
        // A sign with no digits after it, or a number too large for the type, fails the conversion
        // and rejects the whole assertion.
        bool ok = false;
        assertion.offset = text.sliced(i, j - i).toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        i = j;
        skipBlanks();
    }
    if (i < n && text[i] == u'<') {
        const qsizetype close = text.indexOf(u'>', i + 1);
        if (close < 0)
            return std::nullopt;
        assertion.key = text.sliced(i + 1, close - i - 1).trimmed().toString();
        i = close + 1;
        // Group, offset and "$" are accepted only together with a key. Without one, just "^" and a
        // selector are left, with or without "!".
        skipBlanks();
    } else if (!assertion.group.isNull() || assertion.offset != 0 || assertion.offsetFromEnd) {
        return std::nullopt;
    }
    assertion.selector = text.sliced(i).trimmed().toString();
    if (assertion.selector.isEmpty())
        return std::nullopt;
    return assertion;
}

// ---- Description ----

QString GrammarPattern::description() const
{
    // Only parts that are set are written, so a flag that does not appear is false. Captures are
    // listed by key alone, whereas the end rule is written out in full.
    QStringList parts;
    if (m_identifier)
        parts << QStringLiteral("identifier = %1").arg(*m_identifier);
    if (m_match)
        parts << QStringLiteral("match = %1").arg(*m_match);
    if (m_replacedGAnchorMatch)
        parts << QStringLiteral("replacedGAnchorMatch = %1").arg(*m_replacedGAnchorMatch);
    if (m_end)
        parts << QStringLiteral("end = %1").arg(m_end->description());
    if (!m_backreferences.empty())
        parts << QStringLiteral("backreferences = %1").arg(m_backreferences.size());
    if (m_name)
        parts << QStringLiteral("name = %1").arg(*m_name);
    if (m_captures)
        parts << QStringLiteral("captures = (%1)").arg(m_captures->keys().join(u", "));
    if (m_isEndMatch)
        parts << QStringLiteral("isEndMatch = 1");
    if (m_applyEndPatternLast)
        parts << QStringLiteral("applyEndPatternLast = 1");
    if (m_emptyMatchesOnlyOnce)
        parts << QStringLiteral("emptyMatchesOnlyOnce = 1");
    if (m_aggregativeSubpatterns)
        parts << QStringLiteral("aggregativeSubpatterns = 1");
    if (m_endParentPattern)
        parts << QStringLiteral("endParentPattern = %1").arg(m_endParentPattern);
    if (!m_assertions.empty())
        parts << QStringLiteral("assertions = %1").arg(m_assertions.size());
    QString text = QStringLiteral("<GrammarPattern %1> {%2}, patterns: %3")
                       .arg(quintptr(this), 0, 16)
                       .arg(parts.join(u"; "), m_patterns ? m_patterns->description() : QStringLiteral("(null)"));
    if (m_containedPatterns)
        text += QStringLiteral("\nContained patterns: ") + m_containedPatterns->description();
    return text;
}

} // namespace qv

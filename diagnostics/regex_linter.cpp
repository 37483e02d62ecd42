/*
 * Finds the pattern literals of a text by their scopes, compiles each one and turns the failures
 * into records. lint() works on a snapshot: it collects the literal ranges, strips slash
 * delimiters, undoes the host language's string escapes, and then passes each body with its range
 * to recordForPattern(). That method words the failure and, where it can, narrows the range to the
 * part the engine names.
 */
#include "diagnostics/regex_linter.h"

#include "diagnostics/scopes_job_linting.h"
#include "foundation/onig_regexp.h"
#include "foundation/shell_words.h"
#include "platform/background_thread.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scope_selector.h"

#include <QRegularExpression>

#include <algorithm>
#include <utility>

namespace qv {

namespace {

// Errors of the engine itself, not of the pattern: memory, encoding, arguments, options.
bool isInternalError(int code)
{
    // A code that is not listed counts as the pattern's fault and is reported.
    static const int codes[] = { -2, -5, -6, -11, -12, -13, -14, -15, -21, -22, -30, -204, -205, -206, -402, -403 };
    return std::find(std::begin(codes), std::end(codes), code) != std::end(codes);
}

// Empty for a code without wording here, which makes the caller fall back on the engine's own
// message.
QString messageForCode(int code)
{
    switch (code) {
    case -100: return QStringLiteral("unexpected pattern end at left brace");
    case -101: return QStringLiteral("unexpected pattern end at left bracket");
    case -102: return QStringLiteral("empty char-class");
    case -104: return QStringLiteral("unexpected pattern end at escape");
    case -105: return QStringLiteral("unexpected pattern end at meta");
    case -106: return QStringLiteral("unexpected pattern end at control");
    case -116: return QStringLiteral("unmatched close parenthesis");
    case -117: return QStringLiteral("unmatched parenthesis");
    case -118: return QStringLiteral("unexpected pattern end in group");
    case -207: return QStringLiteral("backref number too large");
    default: return {};
    }
}

} // namespace

void RegexLinter::lintDocument(LintableDocument& document, CompletionHandler completion)
{
    lintInScopesJob(document, &RegexLinter::lint, std::move(completion));
}

// The range must start at the pattern's first character, without delimiters, because positions
// found in the pattern are added to its location.
std::optional<QVariantMap> RegexLinter::recordForPattern(const QString& pattern, Range range, bool regexDocument)
{
    const Result<OnigRegexpPtr> compiled = OnigRegexp::compileWithError(pattern);
    if (compiled)
        return std::nullopt;
    const int code = compiled.error().code;
    if (isInternalError(code))
        return std::nullopt;
    QString message = messageForCode(code);
    if (message.isEmpty())
        message = compiled.error().message;

    // Picks out a name in braces or angle brackets at the very end of the message.
    static const QRegularExpression bracketed(QStringLiteral("\\s(\\{.+\\}|<.+>)$"));
    const QRegularExpressionMatch named = bracketed.match(message);
    if (named.hasMatch()) {
        const QString inner = named.captured(1).mid(1, named.capturedLength(1) - 2);
        const qsizetype first = inner.isEmpty() ? -1 : pattern.indexOf(inner);
        const bool once = first >= 0 && pattern.indexOf(inner, first + 1) < 0;
        // A name that occurs once can be pointed at: for the pattern "a\k<foo>" at 10 and a
        // message ending in "<foo>", "foo" is at index 4, so the range becomes 3 characters from
        // 14 and the name leaves the message. A name found twice or not at all has no certain
        // place, so the whole literal stays marked and the name is quoted in the message.
        if (once) {
            range = Range(range.location + first, inner.size());
            message.truncate(named.capturedStart(1));
        } else {
            message.replace(named.capturedStart(1), named.capturedLength(1), QStringLiteral("'%1'").arg(inner));
        }
    }
    int type = 5;
    if (!regexDocument) {
        message.prepend(QStringLiteral("Regex: "));
        type = 6;
    }
    return QVariantMap { { QStringLiteral("location"), QVariantMap { { QStringLiteral("range"), QVariant::fromValue(range) } } },
        { QStringLiteral("message"), message }, { QStringLiteral("type"), type } };
}

QVariantList RegexLinter::lint(const ImmutableScopedTextStorage& snapshot)
{
    const Index length = snapshot.string().length();
    const QString syntax = QStringLiteral("syntax");
    // The Python alternative takes out the string punctuation, so its ranges hold the body without
    // the quotes.
    const auto literals = ScopeSelector::compile(QStringLiteral("source.regexp, (string.regexp | "
                                                                "string.quoted.*.*.raw-regex.python - "
                                                                "punctuation.definition.string - comment)"),
        syntax);
    // Constants of the regexp grammar are left out, since their backslashes belong to the pattern
    // and must reach the engine. What remains are constants of the surrounding language.
    const auto constants = ScopeSelector::compile(
        QStringLiteral("constant - (constant.*.regexp | constant.*.*.regexp | constant.*.*.*.regexp)"), syntax);
    const auto python = ScopeSelector::compile(QStringLiteral("source.regexp.python | (source|text=source.python)"), syntax);

    std::vector<std::pair<QString, Range>> entries;
    const auto found = snapshot.applyScopeSelector(*literals, Range(0, length), length);
    const QList<Range> literalRanges = found ? found->ranges() : QList<Range>();
    if (literalRanges.isEmpty())
        return {};
    // The text is copied only for a text that has patterns: every key of a large file is linted.
    const QString text = snapshotText(snapshot);
    for (Range range : literalRanges) {
        // On cancellation the literals collected so far are still compiled below.
        if (isCurrentThreadCancelled())
            break;
        range = intersectionRange(range, Range(0, length));
        // A slash-delimited literal of 4 characters at 10 becomes the 2 characters at 11. The
        // length test keeps a lone slash from serving as both delimiters.
        if (range.length > 1 && text.at(range.location) == QLatin1Char('/')
            && text.at(range.end() - 1) == QLatin1Char('/'))
            range = Range(range.location + 1, range.length - 2);
        QString pattern = text.mid(range.location, range.length);
        if (const auto escapes = snapshot.applyScopeSelector(*constants, range, range.end())) {
            const QList<Range> escaped = escapes->ranges();
            // Goes from the last escape to the first, because a replacement can change the
            // pattern's length and would shift the offsets of the escapes after it. In a literal
            // at 20, an escape at 25 is replaced at index 5.
            for (auto it = escaped.rbegin(); it != escaped.rend(); ++it) {
                const Range within = intersectionRange(*it, range);
                // Constants that do not begin with a backslash are no escapes and stay as they
                // are.
                if (within.length <= 0 || text.at(within.location) != QLatin1Char('\\'))
                    continue;
                pattern.replace(within.location - range.location, within.length,
                    stringByUnescapingBackslashEscapes(text.mid(within.location, within.length)));
            }
        }
        // Python spells a named group "(?P<name>", while Oniguruma takes "(?<name>".
        if (snapshot.matchesScopeSelector(*python, range))
            pattern.replace(QLatin1String("(?P<"), QLatin1String("(?<"));
        entries.emplace_back(std::move(pattern), range);
    }

    const auto regexRoot = ScopeSelector::compile(QStringLiteral("s:source.regexp"), syntax);
    // The scope at the first character decides for the whole document whether failures are errors
    // or warnings.
    const bool regexDocument = length > 0 && snapshot.matchesScopeSelector(*regexRoot, Range(0, 1));
    QVariantList records;
    for (const auto& [pattern, range] : entries) {
        if (auto record = recordForPattern(pattern, range, regexDocument))
            records.append(*record);
    }
    return records;
}

} // namespace qv

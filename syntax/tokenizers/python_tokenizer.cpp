/*
 * Runs a Python script over each stretch of Python source in a document and turns its JSON answer
 * into tokens. generateTokensForDocument copies the interpreter and file path into a Job and hands
 * performJob the work; tokensForText then selects the ranges, pads and sends each one, and maps
 * the answered locations back to the full text. An empty list is a valid result, while nullopt
 * gives up the whole job, including tokens from earlier ranges.
 */
#include "syntax/tokenizers/python_tokenizer.h"

#include "foundation/regex_template.h"
#include "foundation/shell_task.h"
#include "foundation/string_encoded_positions.h"
#include "foundation/string_lines.h"
#include "foundation/string_regex.h"
#include "foundation/text_encoding.h"
#include "platform/background_thread.h"
#include "platform/paths.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scope_selector_result.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scopes_protocol.h"

#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace qv {

namespace {

const QString SyntaxKey = QStringLiteral("syntax");

// "LINE:COLUMN,LENGTH"; nullopt unless it splits in exactly those parts with a line other than 0.
struct ScriptLocation {
    Index line = 0, column = 0, length = 0;
};
std::optional<ScriptLocation> parseLocation(const QJsonValue& value)
{
    if (!value.isString())
        return std::nullopt;
    const QStringList lineAndRest = value.toString().split(u':');
    if (lineAndRest.size() != 2)
        return std::nullopt;
    const QStringList columnAndLength = lineAndRest[1].split(u',');
    if (columnAndLength.size() != 2)
        return std::nullopt;
    bool ok[3] = {};
    const ScriptLocation location { lineAndRest[0].toLongLong(&ok[0]), columnAndLength[0].toLongLong(&ok[1]),
        columnAndLength[1].toLongLong(&ok[2]) };
    if (!ok[0] || !ok[1] || !ok[2] || location.line <= 0 || location.column < 0 || location.length < 0)
        return std::nullopt;
    return location;
}

// The script's id as the token's identifier: a string as it is, anything else as compact JSON.
QString identifierText(const QJsonValue& id)
{
    if (id.isString())
        return id.toString();
    // QJsonDocument takes only an array or object at the top, so the id is wrapped and the
    // brackets cut off: 7 becomes "[7]", then "7".
    return QString::fromUtf8(QJsonDocument(QJsonArray { id }).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

bool coveredByAny(const QList<Range>& ranges, Range range)
{
    // A single range must cover it whole; two adjoining ranges that do so together don't count.
    for (const Range& covering : ranges)
        if (covering.location <= range.location && range.end() <= covering.end())
            return true;
    return false;
}

} // namespace

PythonTokenizer::PythonTokenizer()
    : PythonTokenizer(Paths::sharedSupportFolder() + QStringLiteral("/python_tokenizer.py"))
{
}

PythonTokenizer::PythonTokenizer(QString scriptPath)
    : m_scriptPath(std::move(scriptPath))
{
}

ScopeSelector::Ptr PythonTokenizer::tokenizerScopeSelectorForDocument(const TokenizableDocument&) const
{
    return pythonSelector();
}

ScopeSelector::Ptr PythonTokenizer::pythonSelector()
{
    static const ScopeSelector::Ptr selector
        = ScopeSelector::compile(QStringLiteral("source|text=source.python"), SyntaxKey);
    return selector;
}

// Fills unfinished blocks with "pass" so that half-typed code can still parse. "def f():\n    \nx
// = 1" becomes "def f():\n    pass\nx = 1". Insertions go only at the end of a line or of the
// text, which keeps the script's lines and columns valid for the unpadded text.
QString PythonTokenizer::paddedText(const QString& text)
{
    // A block header followed by a blank line indented deeper, when the next line does not go on at that
    // indentation with code; then a header at the very end of the text.
    const QString blankBlocks = replaceRegex(
        text, RegexPattern("^(([ \\t]*).*?:\\r?\\n(\\2[ \\t]+))(\\r?\\n)(?!\\3[^\\s#])"), QStringLiteral("$1pass$4"));
    return replaceRegex(blankBlocks, RegexPattern(":[ \\t]*(\\z|\\r?\\n[ \\t]*\\z)"), QStringLiteral("$0pass"));
}

std::optional<QList<Token>> PythonTokenizer::tokensForText(const ScopesProtocol& snapshot, const Job& job) const
{
    QList<Token> tokens;
    const QString text = snapshot.string().toQString();
    if (text.isEmpty() || job.interpreter.isEmpty())
        return tokens;
    const auto result = snapshot.applyScopeSelector(*pythonSelector(), Range { 0, text.size() });
    if (!result)
        return tokens;
    static const ScopeSelector::Ptr parameters
        = ScopeSelector::compile(QStringLiteral("variable.parameter"), SyntaxKey);

    for (const Range range : result->ranges()) {
        if (isCurrentThreadCancelled())
            return std::nullopt;
        // Filled by the callback and read right after the call, so executeTask must have finished
        // by the time it returns.
        ShellTaskResult run;
        ShellTask::executeTask(job.interpreter, { m_scriptPath, job.filePath }, std::nullopt,
            paddedText(text.mid(range.location, range.length)).toUtf8(), nullptr, job.timeoutSeconds,
            ShellTask::Option::RawOutput | ShellTask::Option::KillWhenCancelled,
            [&run](const ShellTaskResult& finished) { run = finished; });
        // Blank output counts as failure; a script that finds nothing has to print an empty array.
        if (run.status != 0 || run.notStarted || run.timedOut || run.cancelled || run.outputData.trimmed().isEmpty())
            return std::nullopt;
        const QJsonDocument answer = QJsonDocument::fromJson(run.outputData);
        if (!answer.isArray())
            continue;

        QList<Range> parameterRanges;
        if (const auto found = snapshot.applyScopeSelector(*parameters, range))
            parameterRanges = found->ranges();
        QHash<QString, QString> scopeNames; // by id: the first entry of the run decides
        for (const QJsonValue& element : answer.array()) {
            if (!element.isObject())
                continue;
            const QJsonObject entry = element.toObject();
            const std::optional<ScriptLocation> location = parseLocation(entry.value(QStringLiteral("location")));
            if (!location)
                continue;
            const Index start = locationForLine(
                text, location->line - 1, location->column, TextEncoding(QStringConverter::Utf8), false, range);
            const Range tokenRange = safeRange(text, Range { start, location->length });
            if (tokenRange.length <= 0)
                continue;
            const QString identifier = identifierText(entry.value(QStringLiteral("id")));
            auto scopeName = scopeNames.find(identifier);
            // A parameter's later uses lie outside the parameter ranges; they keep
            // "variable.parameter" because the first entry with their id stored it.
            if (scopeName == scopeNames.end()) {
                QString name = entry.value(QStringLiteral("type")).toString(QStringLiteral("variable"));
                if (coveredByAny(parameterRanges, tokenRange))
                    name = QStringLiteral("variable.parameter");
                else if (name == QLatin1String("function"))
                    name = QStringLiteral("entity.name.function");
                scopeName = scopeNames.insert(identifier, name);
            }
            tokens.append(Token { TokenTypeNone, *scopeName, identifier, tokenRange });
        }
    }
    // Entries come in the script's order; those with equal starts keep it.
    std::stable_sort(tokens.begin(), tokens.end(),
        [](const Token& a, const Token& b) { return a.range.location < b.range.location; });
    return tokens;
}

void PythonTokenizer::generateTokensForDocument(TokenizableDocument& document, CompletionHandler completionHandler)
{
    const QString path = document.filePath();
    // Read before the job starts, so the work needs only the snapshot and this copy. The lambda
    // holds a bare this: the tokenizer must outlive the job.
    const Job job { document.pythonInterpreterPath(), path.isEmpty() ? QStringLiteral("untitled.py") : path };
    performJob(
        document, [this, job](const ImmutableScopedTextStorage& snapshot) { return tokensForText(snapshot, job); },
        std::move(completionHandler));
}

} // namespace qv

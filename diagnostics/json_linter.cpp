#include "diagnostics/json_linter.h"

#include "diagnostics/scopes_job_linting.h"
#include "foundation/string_encoded_positions.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scope.h"
#include "syntax/scope_name.h"
#include "syntax/scope_selector.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>

namespace qv {

namespace {

bool isJSONSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

qsizetype skipSpace(const QByteArray& bytes, qsizetype at)
{
    while (at < bytes.size() && isJSONSpace(bytes.at(at)))
        ++at;
    return at;
}

// Where the first value of bytes that parse as a value list ends (past a string's closing quote, or at
// the first separator after a number or a literal), white space after it skipped.
qsizetype endOfFirstScalar(const QByteArray& bytes)
{
    qsizetype at = skipSpace(bytes, 0);
    if (at < bytes.size() && bytes.at(at) == '"') {
        for (++at; at < bytes.size(); ++at) {
            if (bytes.at(at) == '\\')
                ++at;
            else if (bytes.at(at) == '"')
                return skipSpace(bytes, at + 1);
        }
        return bytes.size();
    }
    while (at < bytes.size() && !isJSONSpace(bytes.at(at)) && bytes.at(at) != ',')
        ++at;
    return skipSpace(bytes, at);
}

// Where the error is, as readers of JSON errors expect it: on the character the parser could not take.
// The parser reports the position after that character for most errors; an illegal number, and text
// after the value, at the character itself; an unfinished array, object or number at the end of the input, the
// end; a string that never ends, its end, where its opening quote is wanted.
qsizetype errorPosition(const QByteArray& bytes, const QJsonParseError& error, qsizetype offset)
{
    offset = std::clamp<qsizetype>(offset, 0, bytes.size());
    switch (error.error) {
    case QJsonParseError::UnterminatedString: {
        qsizetype opening = -1;
        for (qsizetype at = 0; at < offset && at < bytes.size(); ++at) {
            if (opening >= 0 && bytes.at(at) == '\\')
                ++at;
            else if (bytes.at(at) == '"')
                opening = opening >= 0 ? -1 : at;
        }
        return opening >= 0 ? opening : offset;
    }
    case QJsonParseError::IllegalNumber:
    case QJsonParseError::GarbageAtEnd:
        return offset;
    case QJsonParseError::UnterminatedArray:
    case QJsonParseError::UnterminatedObject:
    case QJsonParseError::TerminationByNumber:
        if (offset >= bytes.size())
            return offset;
        break;
    default:
        break;
    }
    if (offset == 0)
        return offset;
    --offset;
    while (offset > 0 && (uchar(bytes.at(offset)) & 0xC0) == 0x80) // back to the start of a UTF-8 sequence
        --offset;
    return offset;
}

} // namespace

void JSONLinter::lintDocument(LintableDocument& document, CompletionHandler completion)
{
    lintInScopesJob(document, &JSONLinter::lint, std::move(completion));
}

std::optional<JSONLinter::ParseFailure> JSONLinter::parseFailure(const QByteArray& bytes)
{
    const qsizetype first = skipSpace(bytes, 0);
    QJsonParseError error;
    if (first < bytes.size() && (bytes.at(first) == '{' || bytes.at(first) == '[')) {
        QJsonDocument::fromJson(bytes, &error);
        if (error.error == QJsonParseError::NoError)
            return std::nullopt;
        return ParseFailure { error.errorString(), errorPosition(bytes, error, error.offset) };
    }
    // The parser takes only an object or an array: a lone value is read as the one element of an array.
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + bytes + ']', &error);
    if (error.error != QJsonParseError::NoError)
        return ParseFailure { error.errorString(), errorPosition(bytes, error, error.offset - 1) };
    if (wrapped.array().size() != 1) // "1, 2": the array brackets made it valid
        return ParseFailure { QStringLiteral("garbage at the end of the document"), endOfFirstScalar(bytes) };
    return std::nullopt;
}

std::optional<QVariantMap> JSONLinter::recordForFragment(
    const QString& text, Range fragment, bool embedded, const QList<Range>& comments)
{
    fragment = intersectionRange(fragment, Range(0, text.size()));
    if (fragment.length <= 0)
        return std::nullopt;
    const QStringView view = QStringView(text).mid(fragment.location, fragment.length);
    if (view.trimmed().isEmpty())
        return std::nullopt;
    QByteArray bytes = view.toUtf8();
    // Comments become spaces byte for byte, so byte offsets still map to the fragment's characters.
    for (const Range comment : comments) {
        const Range within = intersectionRange(comment, fragment);
        if (within.length <= 0)
            continue;
        const Range bytesOfComment = byteRangeOfRange(
            view, Range(within.location - fragment.location, within.length), TextEncoding::utf8());
        for (Index i = bytesOfComment.location; i < bytesOfComment.end() && i < bytes.size(); ++i) {
            if (bytes.at(i) != '\n' && bytes.at(i) != '\r')
                bytes[i] = ' ';
        }
    }
    if (QByteArrayView(bytes).trimmed().isEmpty())
        return std::nullopt;
    const std::optional<ParseFailure> failure = parseFailure(bytes);
    if (!failure)
        return std::nullopt;

    Index offset;
    if (failure->byteOffset < bytes.size()) {
        offset = fragment.location
            + rangeOfByteRange(view, Range(failure->byteOffset, 0), TextEncoding::utf8()).location;
    } else {
        // At the end of the input: on the fragment's last character, unless that ends a line.
        offset = fragment.end();
        const QChar last = view.back();
        if (offset < text.size() && last != QLatin1Char('\n') && last != QLatin1Char('\r'))
            --offset;
    }
    QString message = failure->message;
    int type = 5;
    if (embedded) {
        message.prepend(QStringLiteral("JSON: "));
        type = 6;
    }
    return QVariantMap { { QStringLiteral("message"), message },
        { QStringLiteral("location"), QVariantMap { { QStringLiteral("offset"), qlonglong(offset) } } },
        { QStringLiteral("type"), type } };
}

QVariantList JSONLinter::lint(const ImmutableScopedTextStorage& snapshot)
{
    const Index length = snapshot.string().length();
    const QString syntax = QStringLiteral("syntax");
    const auto json = ScopeSelector::compile(QStringLiteral("source.json"), syntax);
    const auto result = snapshot.applyScopeSelector(*json, Range(0, length), length);
    QVariantList records;
    if (!result)
        return records;
    const QList<Range> fragments = result->ranges();
    if (fragments.isEmpty())
        return records;
    // The text is copied only for a text that has JSON: every key of a large file is linted.
    const QString text = snapshotText(snapshot);
    const bool embedded = fragments.first().location != 0;
    const ScopeDescriptor first = result->firstScope();
    const bool comments = !embedded && first.name()
        && Scope::scopeNameMatchesScopePrefix(first.name()->text(), u"source.json.comments");
    const auto commentSelector = ScopeSelector::compile(QStringLiteral("comment"), syntax);
    for (const Range fragment : fragments) {
        QList<Range> blanked;
        if (comments) {
            if (const auto found = snapshot.applyScopeSelector(*commentSelector, fragment, fragment.end()))
                blanked = found->ranges();
        }
        if (auto record = recordForFragment(text, fragment, embedded, blanked))
            records.append(*record);
    }
    return records;
}

} // namespace qv

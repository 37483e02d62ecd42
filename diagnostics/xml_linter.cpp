/*
 * Finds syntax errors in the XML parts of a document. The scopes job runs lint, which selects the
 * XML-scoped ranges and hands them with the text to lintFragments; there a copy of each fragment
 * goes through QXmlStreamReader, and its error becomes a record. The copy can differ from the
 * document by an added header line and a rewritten encoding name, so a reported position is
 * corrected for both before the fragment's start is added.
 */
#include "diagnostics/xml_linter.h"

#include "diagnostics/scopes_job_linting.h"
#include "foundation/string_encoded_positions.h"
#include "foundation/string_lines.h"
#include "foundation/text_encoding.h"
#include "syntax/immutable_scoped_text_storage.h"
#include "syntax/scope_selector.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace qv {

namespace {

// Ends in a newline so that it fills exactly one line: the fragment's columns stay as they are,
// and its line numbers grow by one, which lintFragments takes off again.
const QByteArray EmbeddedHeader = QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n");

bool isUTF8(const TextEncoding& encoding)
{
    return encoding.builtIn() == QStringConverter::Utf8;
}

// "line N" references in a parser message count lines of the fragment; the document's are wanted.
QString messageWithDocumentLines(QString message, const QString& text, Range fragment)
{
    static const QRegularExpression lineReference(QStringLiteral("\\s*\\bline\\s+(\\d+)\\b"));
    QList<QRegularExpressionMatch> matches;
    for (auto it = lineReference.globalMatch(message); it.hasNext();)
        matches.append(it.next());
    std::optional<Index> startLine;
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        const qlonglong number = match->captured(1).toLongLong();
        if (!startLine) {
            if (number == 0) {
                message.remove(match->capturedStart(0), match->capturedLength(0));
                continue;
            }
            Index line = 0;
            Index column = 0;
            getZeroIndexedLine(text, &line, &column, fragment.location);
            startLine = line;
        }
        if (*startLine != 0)
            message.replace(match->capturedStart(1), match->capturedLength(1), QString::number(number + *startLine));
    }
    static const QRegularExpression entityReference(QStringLiteral("(?i)\\w*entityref\\b"));
    message.replace(entityReference, QStringLiteral("XML Entity"));
    return message;
}

} // namespace

void XMLLinter::lintDocument(LintableDocument& document, CompletionHandler completion)
{
    lintInScopesJob(document, &XMLLinter::lint, std::move(completion));
}

QVariantList XMLLinter::lint(const ImmutableScopedTextStorage& snapshot)
{
    const Index length = snapshot.string().length();
    const ScopeSelector::Ptr selector = ScopeSelector::compile(QStringLiteral("text.xml"), QStringLiteral("syntax"));
    const auto result = snapshot.applyScopeSelector(*selector, Range(0, length), length);
    // The text is copied only for a text that has XML: every key of a large file is linted.
    if (!result || result->ranges().isEmpty())
        return {};
    return lintFragments(snapshotText(snapshot), result->ranges());
}

QVariantList XMLLinter::lintFragments(const QString& text, const QList<Range>& fragments)
{
    // Group 2 is the encoding name. A declaration without one still matches with group 2 empty, so
    // it counts as declared and gets no second header.
    static const QRegularExpression declaration(
        QStringLiteral("<\\?xml\\b(?:[^>]*?(?:\\bencoding=([\"'])(.*?)\\1))?"));
    QVariantList records;
    if (fragments.isEmpty())
        return records;
    const bool embedded = fragments.first().location != 0;
    for (const Range fragment : fragments) {
        const Range bounded = intersectionRange(fragment, Range(0, text.size()));
        if (bounded.length <= 0)
            continue;
        QString copy = text.mid(bounded.location, bounded.length);
        const QRegularExpressionMatch declared = declaration.match(copy);
        // Where the copy's text is longer or shorter than the document's after the encoding rewrite.
        Index rewrittenEnd = -1;
        Index shift = 0;
        if (declared.hasMatch()) {
            const QString name = declared.captured(2);
            const std::optional<TextEncoding> encoding = name.isEmpty() ? std::nullopt : TextEncoding::named(name);
            if (encoding && !isUTF8(*encoding)) {
                copy.replace(declared.capturedStart(2), declared.capturedLength(2), QStringLiteral("UTF-8"));
                // For "ISO-8859-1" starting at 30 the shift is 5 - 10 = -5 and the rewritten name
                // ends at 35, so offset 40 in the copy maps back to 45 in the document's fragment.
                // Offsets before 35 are left alone.
                shift = 5 - declared.capturedLength(2);
                rewrittenEnd = declared.capturedStart(2) + 5;
            }
        }
        const bool header = !declared.hasMatch() && embedded;
        QXmlStreamReader reader(header ? EmbeddedHeader + copy.toUtf8() : copy.toUtf8());
        // The reader is also at its end once an error is raised, so a fragment yields at most one
        // record.
        while (!reader.atEnd())
            reader.readNext();
        if (!reader.hasError())
            continue;
        // An embedded fragment with its own declaration still reports a premature end, unlike one
        // that was given the header.
        if (reader.error() == QXmlStreamReader::PrematureEndOfDocumentError
            && (header || copy.trimmed().isEmpty()))
            continue;
        QString message = reader.errorString();
        // The text was decoded already; complaints about its encoding concern the copy, not the document.
        if (message.isEmpty() || message.contains(QLatin1String("encod"), Qt::CaseInsensitive))
            continue;

        Index line = std::max<Index>(reader.lineNumber() - 1, 0);
        if (header && reader.lineNumber() > 1)
            --line;
        const Index column = std::max<Index>(reader.columnNumber(), 0);
        Index offset = locationForLine(copy, line, column, std::nullopt, false, Range(0, copy.size()));
        offset = std::clamp<Index>(offset, 0, copy.size());
        if (rewrittenEnd >= 0 && offset >= rewrittenEnd)
            offset -= shift;
        offset = std::clamp<Index>(offset, 0, bounded.length);

        message = messageWithDocumentLines(message, text, bounded);
        int type = 5;
        if (embedded) {
            message.prepend(QStringLiteral("XML: "));
            type = 6;
        }
        records.append(QVariantMap { { QStringLiteral("message"), message }, { QStringLiteral("type"), type },
            { QStringLiteral("location"),
                QVariantMap { { QStringLiteral("offset"), qlonglong(bounded.location + offset) },
                    { QStringLiteral("byteOffsets"), false } } } });
    }
    return records;
}

} // namespace qv

#include "diagnostics/conflict_linter.h"

#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "foundation/utf8_string.h"
#include "editor/view/editor.h"
#include "foundation/mutable_utf8_string.h"
#include "platform/range.h"
#include "syntax/scoped_text_storage.h"

namespace qv {

namespace {

QVariantMap fix(Range block, const QString& replacement, const QString& title)
{
    return { { QStringLiteral("location"), QVariantMap { { QStringLiteral("range"), QVariant::fromValue(block) } } },
        { QStringLiteral("replacement"), replacement }, { QStringLiteral("title"), title },
        { QStringLiteral("description"), QString() } };
}

QString chooseTitle(const QString& name, const QString& fallback)
{
    return QStringLiteral("Choose %1").arg(name.isEmpty() ? fallback : QLatin1Char('"') + name + QLatin1Char('"'));
}

} // namespace

void ConflictLinter::lintDocument(LintableDocument& document, CompletionHandler completion)
{
    // The storage's own bytes: a copy of the whole text in UTF-16 would cost every pass a 5 MB file's
    // worth of conversion before the scan even starts.
    Editor* editor = document.editor();
    if (editor && !editor->isTornDown() && editor->scopedTextStorage()) {
        completion(recordsForText(editor->scopedTextStorage()->string().utf8String()));
        return;
    }
    completion(recordsForText(document.stringForLinting()));
}

QVariantList ConflictLinter::recordsForText(const QString& text)
{
    const qsizetype first = text.indexOf(QLatin1String("<<<<<<<"));
    if (first < 0)
        return {};
    // Only the text from the line of the first marker on is converted; "^" there means a line start.
    const qsizetype start = first == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), first - 1) + 1;
    return recordsFrom(UTF8String(QStringView(text).mid(start)), 0, start);
}

QVariantList ConflictLinter::recordsForText(const UTF8String& text)
{
    static const UTF8String marker(QStringLiteral("<<<<<<<"));
    const Range first = text.rangeOfUTF8String(marker, {}, Range(0, text.utf8Length()));
    if (!first.isValid())
        return {};
    static const UTF8String lineFeed(QStringLiteral("\n"));
    const Range lineFeedBefore = first.location == 0
        ? Range::invalid()
        : text.rangeOfUTF8String(lineFeed, StringSearchOption::Backwards, Range(0, first.location));
    const Index start = lineFeedBefore.isValid() ? text.utf16Offset(lineFeedBefore.end()) : 0;
    return recordsFrom(text, start, 0);
}

QVariantList ConflictLinter::recordsFrom(const UTF8String& text, Index start, Index offset)
{
    QVariantList records;
    // The base section of a diff3 block ("|||||||" up to "=======") belongs to neither side.
    static const QString expression = QStringLiteral(
        "^<<<<<<<(?: (?<name1>[^\\r\\n]*))?(?:\\n|\\r\\n)(?<content1>\\O*?)?"
        "(?:^\\|\\|\\|\\|\\|\\|\\|(?: [^\\r\\n]*)?(?:\\n|\\r\\n)\\O*?)?"
        "^(?<midmark>=======)(?:\\n|\\r\\n)(?<content2>\\O*?)"
        "^(?<endmark>>>>>>>>)(?: (?<name2>[^\\r\\n]*))?(?:\\n|\\r\\n)?");
    const OnigRegexpPtr regexp = OnigRegexp::compile(expression);
    if (!regexp)
        return records;
    // Each search sees the text from its own start: "^" holds there, as every search starts at a
    // line start or at the end of the text.
    Index at = start;
    while (at <= text.length()) {
        const std::optional<OnigResult> match = regexp->search(text, Range(at, text.length() - at));
        if (!match)
            break;
        const Range body = match->bodyRange();
        const Range block(offset + body.location, body.length);
        const QString content1 = match->stringForName(QStringLiteral("content1"));
        const QString content2 = match->stringForName(QStringLiteral("content2"));
        records.append(QVariantMap { { QStringLiteral("message"), QStringLiteral("Version Control Conflict") },
            { QStringLiteral("type"), 5 },
            { QStringLiteral("location"),
                QVariantMap { { QStringLiteral("range"), QVariant::fromValue(Range(block.location, 0)) } } },
            { QStringLiteral("fixes"),
                QVariantList { fix(block, content1, chooseTitle(match->stringForName(QStringLiteral("name1")), QStringLiteral("First"))),
                    fix(block, content2, chooseTitle(match->stringForName(QStringLiteral("name2")), QStringLiteral("Last"))),
                    fix(block, content1 + content2, QStringLiteral("Choose Both")) } } });
        at = std::max(body.end(), at + 1);
    }
    return records;
}

} // namespace qv

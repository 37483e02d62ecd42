#include "diagnostics/conflict_linter.h"

#include "foundation/onig_regexp.h"
#include "foundation/onig_result.h"
#include "foundation/utf8_string.h"
#include "platform/range.h"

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
    completion(recordsForText(document.stringForLinting()));
}

QVariantList ConflictLinter::recordsForText(const QString& text)
{
    QVariantList records;
    const qsizetype first = text.indexOf(QLatin1String("<<<<<<<"));
    if (first < 0)
        return records;
    // The base section of a diff3 block ("|||||||" up to "=======") belongs to neither side.
    static const QString expression = QStringLiteral(
        "^<<<<<<<(?: (?<name1>[^\\r\\n]*))?(?:\\n|\\r\\n)(?<content1>\\O*?)?"
        "(?:^\\|\\|\\|\\|\\|\\|\\|(?: [^\\r\\n]*)?(?:\\n|\\r\\n)\\O*?)?"
        "^(?<midmark>=======)(?:\\n|\\r\\n)(?<content2>\\O*?)"
        "^(?<endmark>>>>>>>>)(?: (?<name2>[^\\r\\n]*))?(?:\\n|\\r\\n)?");
    const OnigRegexpPtr regexp = OnigRegexp::compile(expression);
    if (!regexp)
        return records;
    // From the start of the line holding the first marker, so that "^" means what it says.
    const qsizetype start = first == 0 ? 0 : text.lastIndexOf(QLatin1Char('\n'), first - 1) + 1;
    const UTF8String searched(QStringView(text).mid(start));
    Index at = 0;
    while (at <= searched.length()) {
        const std::optional<OnigResult> match = regexp->search(searched, Range(at, searched.length() - at));
        if (!match)
            break;
        const Range body = match->bodyRange();
        const Range block(start + body.location, body.length);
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

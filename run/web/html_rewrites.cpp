/*
 * Rewrites HTML output as text, using regular expressions for the changes so that the rest of the
 * markup stays as written. The parser only serves to decide: whether script tags may get defer,
 * and which scripts and elements an injection plan needs. The address rewrites replace matches
 * from the end of the text backwards. The two injection scripts are JavaScript source that carries
 * the HTML in a single-quoted string, and injectionPlanForHTML falls back on the whole one when
 * parsing fails.
 */
#include "run/web/html_rewrites.h"

#include "foundation/shell_words.h"
#include "foundation/string_paths.h"
#include "run/web/html_document.h"
#include "run/web/output_folder_access.h"

#include <QDir>
#include <QFile>
#include <QMimeDatabase>
#include <QRegularExpression>

#include <algorithm>

namespace qv {

namespace {

constexpr auto Insensitive = QRegularExpression::CaseInsensitiveOption;

const QRegularExpression& scriptTagPattern()
{
    static const QRegularExpression pattern(QStringLiteral("(<script\\b[^>]*)>"), Insensitive);
    return pattern;
}

// In each pattern group 1 is the bare address, without quotes, and it alone gets replaced. Double
// and single quotes have separate patterns, so an address may contain the other kind of quote.
const QList<QRegularExpression>& addressPatterns()
{
    static const QList<QRegularExpression> patterns {
        QRegularExpression(QStringLiteral("<\\w[^>]+\\b(?:src|href)\\s*=\\s*\"([^\"]+)(\")"), Insensitive),
        QRegularExpression(QStringLiteral("<\\w[^>]+\\b(?:src|href)\\s*=\\s*'([^']+)(')"), Insensitive),
        QRegularExpression(QStringLiteral("\\burl\\(\\s*(?:'|\")?\\s*(.+?)\\s*(?:'|\")?\\)"), Insensitive),
    };
    return patterns;
}

const QRegularExpression& localSourcePattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("\\b(?:src)\\s*=\\s*\"(file://[^\"]+)\"|\\b(?:src)\\s*=\\s*'(file://[^']+)'"), Insensitive);
    return pattern;
}

// The matches of a pattern, last first, so that replacing one keeps the others' offsets.
QList<QRegularExpressionMatch> matchesLastFirst(const QRegularExpression& pattern, const QString& text)
{
    QList<QRegularExpressionMatch> matches;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        matches.append(it.next());
    std::reverse(matches.begin(), matches.end());
    return matches;
}

// With the base path "/out/" the address "/img/a.png" is joined to "/out///img/a.png", which
// cleanPath reduces to "/out/img/a.png". The test for "//" has to come before that, or a host name
// would end up as a folder.
QString resolvedAddress(const QString& address, const QUrl& baseURL)
{
    if (urlScheme(address) || !address.startsWith(u'/'))
        return address;
    if (address.startsWith(QLatin1String("//")))
        return QStringLiteral("http:") + address;
    QUrl url = baseURL;
    url.setPath(QDir::cleanPath(baseURL.path() + u'/' + address));
    return url.toString(QUrl::FullyEncoded);
}

// Goes by the file name alone; an unknown extension gives text/plain.
QString mimeTypeForPath(const QString& path)
{
    static const QMimeDatabase database;
    const QMimeType type = database.mimeTypeForFile(path, QMimeDatabase::MatchExtension);
    if (!type.isValid() || type.isDefault())
        return QStringLiteral("text/plain");
    return type.name();
}

} // namespace

QString addDeferToScriptTagsInHTMLString(const QString& html)
{
    const std::optional<QList<HtmlElement>> elements = parseHtmlElements(html);
    if (!elements)
        return html;
    const auto count = std::count_if(elements->begin(), elements->end(), [](const HtmlElement& element) {
        return element.name == u"script" && !element.attributes.contains(QStringLiteral("async"))
            && !element.attributes.contains(QStringLiteral("defer"));
    });
    if (count == 0)
        return html;
    qsizetype tags = 0;
    for (auto it = scriptTagPattern().globalMatch(html); it.hasNext(); it.next())
        ++tags;
    // The expression also finds tags that are no elements, such as one inside a comment. With two
    // real scripts and one commented out, 3 differs from 2 and the text stays. A script with async
    // is missing from the count but not from the tags, so it stops the rewrite too.
    if (tags != count)
        return html;
    QString result = html;
    result.replace(scriptTagPattern(), QStringLiteral("\\1 defer>"));
    return result;
}

QString stringByResolvingRelativeURLsInString(const QString& text, const QUrl& baseURL)
{
    if (!baseURL.isValid() || baseURL.isEmpty())
        return text;
    QString result = text;
    for (const QRegularExpression& pattern : addressPatterns()) {
        // Matched anew on the result of the pattern before, since its replacements have moved the
        // offsets. Addresses already made absolute have a scheme by then and stay.
        for (const QRegularExpressionMatch& match : matchesLastFirst(pattern, result)) {
            const QString address = match.captured(1);
            const QString resolved = resolvedAddress(address, baseURL);
            if (resolved != address)
                result.replace(match.capturedStart(1), match.capturedLength(1), resolved);
        }
    }
    return result;
}

QString stringByConvertingSrcFileURLsToBase64(const QString& text, const QString& allowedFolder)
{
    QString result = text;
    for (const QRegularExpressionMatch& match : matchesLastFirst(localSourcePattern(), result)) {
        // Only one of the two quote forms takes part in a match; the other group's start is -1.
        const int group = match.capturedStart(1) >= 0 ? 1 : 2;
        const QString address = match.captured(group);
        QUrl url(address.section(u'#', 0, 0), QUrl::StrictMode);
        if (!url.isValid())
            url = QUrl(QString::fromLatin1(QUrl::toPercentEncoding(address.section(u'#', 0, 0), "/:")));
        if (!url.isValid() || !url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (!isInsideOutputFolder(path, allowedFolder))
            continue;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QByteArray data = file.readAll();
        const QString dataURL
            = QStringLiteral("data:%1;base64,%2").arg(mimeTypeForPath(path), QString::fromLatin1(data.toBase64()));
        result.replace(match.capturedStart(group), match.capturedLength(group), dataURL);
    }
    return result;
}

// Both branches take the first node out of the temporary element, one by moving it to the head and
// one by removing it, so the loop comes to an end.
QString headInjectionScript(const QString& html)
{
    return QStringLiteral("let quorvel_injection = document.createElement('div'); quorvel_injection.innerHTML = '")
        + stringByEscapingSingleQuotedJavaScriptString(html)
        + QStringLiteral(
            "'; while (quorvel_injection.childNodes.length > 0) { let c = quorvel_injection.childNodes[0]; "
            "if (c.nodeName != 'SCRIPT') { document.head.appendChild(c) } else { "
            "quorvel_injection.removeChild(c) } }");
}

// Browsers do not run scripts that arrive through innerHTML, so each is copied with its attributes
// into a newly created element. That one runs when it is put into the head and is taken out again
// at once.
QString wholeInjectionScript(const QString& html)
{
    return QStringLiteral("let quorvel_injection = document.createElement('div'); quorvel_injection.innerHTML = '")
        + stringByEscapingSingleQuotedJavaScriptString(html)
        + QStringLiteral(
            "'; let quorvel_scripts = quorvel_injection.querySelectorAll('script'); for (let i = 0; i < "
            "quorvel_scripts.length; i++) { let x = document.createElement('script'); let s = quorvel_scripts[i]; "
            "let attrs = s.getAttributeNames(); for (let j = 0; j < attrs.length; j++) { x.setAttribute(attrs[j], "
            "s.getAttribute(attrs[j])) } x.innerHTML = s.innerHTML; "
            "document.head.appendChild(x).parentNode.removeChild(x); } while (quorvel_injection.childNodes.length > "
            "0) { document.head.appendChild(quorvel_injection.childNodes[0]) }");
}

InjectionPlan injectionPlanForHTML(const QString& html, const QString& baseFolder)
{
    InjectionPlan plan;
    plan.html = html;
    const std::optional<QList<HtmlElement>> elements = parseHtmlElements(html);
    if (!elements) {
        plan.scripts.append({ wholeInjectionScript(html), {} });
        return plan;
    }
    static const QStringList tidyElements
        = { QStringLiteral("body"), QStringLiteral("head"), QStringLiteral("html"), QStringLiteral("title") };
    // The closing slash makes the last part count as a folder: "a.js" resolves to "/out/a.js"
    // against "/out/", but to "/a.js" against "/out".
    const QUrl base = QUrl::fromLocalFile(baseFolder.endsWith(u'/') ? baseFolder : baseFolder + u'/');
    for (const HtmlElement& element : *elements) {
        if (element.name == u"script") {
            // A source address wins over text inside the tag, and a script with neither adds
            // nothing to the plan.
            const QString source = element.attributes.value(QStringLiteral("src"));
            if (!source.isEmpty())
                plan.scripts.append({ {}, base.resolved(QUrl(source)) });
            else if (!element.text.isEmpty())
                plan.scripts.append({ element.text, {} });
            continue;
        }
        if (plan.headInjection || tidyElements.contains(element.name))
            continue;
        // The parser can add elements the output never had, such as a paragraph around bare text.
        // An element therefore counts only if its tag is found in the text, and one such element
        // is enough to ask for the head injection.
        const QRegularExpression written(
            QStringLiteral("<") + QRegularExpression::escape(element.name) + QStringLiteral("\\b"), Insensitive);
        if (written.match(html).hasMatch())
            plan.headInjection = true;
    }
    return plan;
}

} // namespace qv

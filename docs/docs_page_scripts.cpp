/*
 * Builds the JavaScript source put into documentation pages and works out values for the panel's
 * menus: source order, history titles, zoom levels, bookmark names and contents levels. The
 * functions share no mutable state; each derives its result from its arguments, and
 * normaliseTocLevels edits its list in place. Style sheets, the lookup context and the uuid pass
 * through javaScriptStringLiteral before they join a script.
 */
#include "docs/docs_page_scripts.h"

#include "docs/find_in_page_script.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace qv {

namespace {

// Both bounds are multiples of 5, so the zoom menu's steps of 5 land exactly on the current level
// even when it is clamped.
constexpr int MinimumZoomPercent = 30;
constexpr int MaximumZoomPercent = 300;

QString withoutWebScheme(const QString& url)
{
    for (QLatin1String scheme : { QLatin1String("http://"), QLatin1String("https://") }) {
        if (url.startsWith(scheme))
            return url.mid(scheme.size());
    }
    return url;
}

} // namespace

QString styleInsertionScript(const QString& styleSheet)
{
    static const QRegularExpression closingTag(QStringLiteral("</style>"), QRegularExpression::CaseInsensitiveOption);
    QString css = styleSheet;
    css.remove(closingTag);
    // Inserting before null appends, so a sheet added later wins over an earlier one at equal
    // specificity. The root element stands in when the page has no head.
    return QStringLiteral("(function () { var style = document.createElement('style'); style.innerHTML = %1; "
                          "(document.head || document.documentElement).insertBefore(style, null); })();\n")
        .arg(javaScriptStringLiteral(css));
}

QString docsSetupScript(const DocsSetupInputs& inputs)
{
    // The order matters: the library comes first because later lines call its functions, and the
    // source's styles follow the user's so that they can override them.
    QString script;
    if (!inputs.setupLibrary.isEmpty())
        script += inputs.setupLibrary + QLatin1Char('\n');
    if (!inputs.userStyleSheet.isEmpty())
        script += styleInsertionScript(inputs.userStyleSheet);
    if (inputs.hasContext) {
        if (!inputs.lookupUUID.isEmpty())
            script += QStringLiteral("document.documentElement.classList.add(%1);\n")
                          .arg(javaScriptStringLiteral(QStringLiteral("quorvel_docs_") + inputs.lookupUUID));
        if (!inputs.sourceStyleSheet.isEmpty())
            script += styleInsertionScript(inputs.sourceStyleSheet);
    }
    if (inputs.transparency) {
        script += QStringLiteral("document.documentElement.classList.add('quorvel_style', '%1');\n")
                      .arg(inputs.dark ? QLatin1String("quorvel_style_dark") : QLatin1String("quorvel_style_light"));
        // The library may be empty, and calling an undefined function would throw and stop the
        // script before its "ready" message.
        script += QStringLiteral("if (typeof QuorvelStyleTraverseNodes === 'function') QuorvelStyleTraverseNodes();\n");
    }
    if (inputs.zoomLevel)
        script += QStringLiteral("document.documentElement.style.zoom = '%1';\n").arg(*inputs.zoomLevel, 0, 'f', 2);
    else
        script += QStringLiteral("if (typeof QuorvelSetAutomaticZoomLevel === 'function') QuorvelSetAutomaticZoomLevel();\n");
    // Only the main frame has the message handlers.
    script += QStringLiteral("if (window.top === window && window.webkit) webkit.messageHandlers.ready.postMessage(true);\n");
    return script;
}

QString lookupContextScript(const QVariantMap& context, const QString& host)
{
    if (context.isEmpty())
        return {};
    const QJsonObject object = QJsonObject::fromVariantMap(context);
    if (object.isEmpty())
        return {};
    const QString json = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
    // Both values are filled in by one arg call, so a "%2" inside the JSON is not taken for the
    // host's place. The host is lowercased because the browser reports hostnames in lower case.
    return QStringLiteral("(function (json, host) { if (window.top !== window || window.location.hostname !== host) return; "
                          "window.QuorvelDocsContext = JSON.parse(json); })(%1, %2);\n")
        .arg(javaScriptStringLiteral(json), javaScriptStringLiteral(host.toLower()));
}

QStringList sourcesByCloseness(const QList<std::pair<QString, QString>>& templates, const QString& url)
{
    const QString target = withoutWebScheme(url);
    struct Candidate {
        QString uuid;
        QString text;
    };
    QList<Candidate> candidates;
    for (const auto& [uuid, urlTemplate] : templates)
        candidates.append({ uuid, withoutWebScheme(urlTemplate.toLower()) });
    // Walking the URL, the candidate that matches at more positions up to the first difference leads.
    std::stable_sort(candidates.begin(), candidates.end(), [&](const Candidate& a, const Candidate& b) {
        // For the target "docs/qt/x", "docs/qt/" and "docs/c/" tie for five characters; at the
        // sixth only the first matches, so it leads. A template that has ended counts as a
        // mismatch there. Full ties return false, and the stable sort keeps their order.
        int matchesA = 0;
        int matchesB = 0;
        for (qsizetype i = 0; i < target.size(); ++i) {
            matchesA += i < a.text.size() && a.text[i] == target[i];
            matchesB += i < b.text.size() && b.text[i] == target[i];
            if (matchesA != matchesB)
                return matchesA > matchesB;
        }
        return false;
    });
    QStringList uuids;
    for (const Candidate& candidate : candidates)
        uuids << candidate.uuid;
    return uuids;
}

QString historyItemTitle(const QVariantMap& context, const QString& sourceName, const QString& url,
    const QString& pageTitle, bool hasBookmarks)
{
    if (url.startsWith(QLatin1String("about:")))
        return hasBookmarks ? QStringLiteral("Bookmarks") : QStringLiteral("Empty Page");
    const QString query = context.value(QStringLiteral("query")).toString();
    if (!query.isEmpty() && !context.value(QStringLiteral("hasNavigated")).toBool() && !sourceName.isEmpty()) {
        // The query "sort" with the source "Manual" gives "sort – Manual Search"; a name already
        // ending in "search", in any case, gets no suffix.
        QString name = sourceName;
        if (!name.toLower().endsWith(QLatin1String("search")))
            name += QStringLiteral(" Search");
        return QStringLiteral("%1 \u2013 %2").arg(query, name);
    }
    if (!pageTitle.isEmpty())
        return pageTitle;
    if (!url.isEmpty())
        return url;
    return QStringLiteral("Untitled");
}

QList<ZoomMenuLevel> zoomMenuLevels(double zoom)
{
    // Rounds to the nearest 5 %: 0.87 gives 17 * 5 = 85, so the menu runs from 60 to 110 with 85
    // checked.
    const int z = std::clamp(int(std::lround(zoom * 20.0)) * 5, MinimumZoomPercent, MaximumZoomPercent);
    QList<ZoomMenuLevel> levels;
    for (int percent = std::max(z - 25, MinimumZoomPercent); percent <= std::min(z + 25, MaximumZoomPercent); percent += 5)
        levels.append({ percent, percent == z });
    return levels;
}

double steppedZoomLevel(double level, int stepPercent)
{
    // The automatic level counts as 85 %.
    const int from = level > 0 ? int(std::lround(level * 100.0)) : 85;
    // From the automatic level a step of 10 gives 0.95; at 3.0 it stays 3.0.
    return std::clamp(from + stepPercent, MinimumZoomPercent, MaximumZoomPercent) / 100.0;
}

QString shortPageTitle(const QString& title)
{
    if (title.size() <= 8)
        return title;
    // Separators are tried in list order, not by position: "Strings | Manual - Docs" is cut at "
    // -" and keeps "Strings | Manual". The first kind found decides, even if it lies too early to
    // cut.
    qsizetype index = -1;
    for (const QString& separator : { QStringLiteral(" -"), QStringLiteral(" \u2013"), QStringLiteral(" \u2014"), QStringLiteral("|") }) {
        index = title.indexOf(separator);
        if (index >= 0)
            break;
    }
    if (index <= 5)
        return title;
    QString kept = title.left(index);
    while (!kept.isEmpty() && (kept.front() == u' ' || kept.front() == u'\t'))
        kept.remove(0, 1);
    while (!kept.isEmpty() && (kept.back() == u' ' || kept.back() == u'\t'))
        kept.chop(1);
    return kept;
}

void normaliseTocLevels(QList<TocEntry>& entries)
{
    int smallest = 16;
    for (const TocEntry& entry : std::as_const(entries))
        smallest = std::min(smallest, entry.indentationLevel);
    if (smallest >= 1) {
        for (TocEntry& entry : entries)
            entry.indentationLevel -= smallest;
    }
    // Each entry pulls the run of too-deep entries after it up to one level below itself. Levels
    // 2, 5, 5, 3 become 0, 3, 3, 1 after the shift and 0, 1, 1, 1 here, so the two equal
    // neighbours stay siblings.
    for (qsizetype i = 0; i + 1 < entries.size(); ++i) {
        const int level = entries[i].indentationLevel;
        for (qsizetype j = i + 1; j < entries.size() && entries[j].indentationLevel > level + 1; ++j)
            entries[j].indentationLevel = level + 1;
    }
}

QString withoutPanelMarker(const QString& address)
{
    // Cuts from the marker to the end of the address; an ordinary fragment before it is kept.
    const qsizetype marker = address.indexOf(QLatin1String("#quorvel"));
    return marker < 0 ? address : address.left(marker);
}

} // namespace qv

/*
 * Builds the JavaScript that searches a page, highlights the hits and reports their count. The
 * first search in a page also carries the highlighting library and defines mark and findUpdate as
 * globals; later scripts use those, so the caller must pass the previous query only to a page that
 * has run such a script.
 */
#include "docs/find_in_page_script.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace qv {

namespace {

// Counts the visible highlights, taking consecutive ones as one hit until their lengths add up to the
// query's, finds the hit holding the selection, and posts "n/count" (or the count alone) as "findUpdate".
constexpr auto CountingFunction
    = "var findUpdate = function(query) { var marks = document.querySelectorAll('[data-markjs]'); "
      "var queryLength = query.length; var count = 0; var foundIndex = -1; "
      "for (var i = 0; i < marks.length; i++) { if (marks[i].offsetHeight != 0) { "
      "queryLength -= marks[i].textContent.length; if (queryLength <= 0) { count++ }} else { continue } "
      "if (marks[i].contains(window.getSelection().anchorNode)) { foundIndex = count+(queryLength > 0 ? 1 : 0) } "
      "if (queryLength <= 0) { queryLength = query.length } } var message = count.toString(); "
      "if (foundIndex != -1) { message = foundIndex+'/'+message } "
      "webkit.messageHandlers.findUpdate.postMessage(message); };";

QString boolean(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// JSON text is wrapped in an array for QJsonDocument, and the brackets are then cut off. Quotes,
// backslashes and line breaks in the query come out escaped, so it cannot end the literal early.
QString javaScriptStringLiteral(const QString& text)
{
    const QByteArray array = QJsonDocument(QJsonArray { text }).toJson(QJsonDocument::Compact);
    // ["..."] -> "..."
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

QString findInPageScript(const QString& markLibrary, const std::optional<QString>& previousQuery,
    const QString& query, bool forward, bool caseSensitive, bool wrap)
{
    const QString previous = previousQuery.value_or(QString());
    if (query.isEmpty())
        return QStringLiteral("if (typeof mark !== 'undefined') { mark.unmark(); }");

    QString script;
    if (previous.isEmpty()) {
        // A page whose highlighter survived (a load within the document) is cleared before it is replaced.
        script += QStringLiteral("if (typeof mark !== 'undefined') { mark.unmark(); }\n");
        script += markLibrary;
        script += QStringLiteral("\nvar mark = new Mark(document);\n");
        script += QString::fromLatin1(CountingFunction);
    }
    const QString q = QStringLiteral("__qvFindQuery");
    // The function keeps the query variable out of the page's globals. Both values go into one arg
    // call, so a query containing %1 is not itself expanded.
    script += QStringLiteral("\n(function () { var %1 = %2;\n").arg(q, javaScriptStringLiteral(query));
    // Collapsing to the start lets a query that grows from "ab" to "abc" match again at the same
    // place instead of moving on to the next hit.
    if (!previous.isEmpty() && previous != query && forward)
        script += QStringLiteral("try { window.getSelection().collapseToStart(); } catch (e) {} mark.unmark();\n");
    script += QStringLiteral("window.find(%1, %2, %3, %4, false, true);\n")
                  .arg(q, boolean(caseSensitive), boolean(!forward), boolean(wrap));
    // For a repeated query the highlights are still in place, so only the position is counted
    // anew.
    if (query == previous) {
        script += QStringLiteral("findUpdate(%1);\n").arg(q);
    } else {
        // Marking changes the page's elements, so the hit is searched again from the start of the
        // selection once marking is done, and only then counted.
        script += QStringLiteral("mark.mark(%1, {separateWordSearch:false, className:'webViewFindHighlight', "
                                 "acrossElements:true, caseSensitive:%2, done:function() { try { "
                                 "window.getSelection().collapseToStart(); } catch (e) {} window.find(%1, %2, "
                                 "false, true); findUpdate(%1); }});\n")
                      .arg(q, boolean(caseSensitive));
    }
    script += QStringLiteral("})();");
    return script;
}

} // namespace qv

#pragma once

#include <QList>
#include <QString>
#include <QUrl>

namespace qv {

// Rewrites of a run's HTML output before the console's web view shows it. Pure functions of their
// arguments (the data-URL embedding reads files); any thread.

// Every script tag gets " defer" when all scripts of the page lack both "async" and "defer" and the
// tags found in the text are exactly those scripts; otherwise (and for HTML that cannot be parsed) the
// text comes back unchanged.
QString addDeferToScriptTagsInHTMLString(const QString& html);

// Root-relative addresses of src, href and url() ("/img/a.png") made absolute against a folder URL;
// "//host/x" gets "http:" in front. Addresses with a scheme and relative ones stay. With no base URL
// the text comes back unchanged.
QString stringByResolvingRelativeURLsInString(const QString& text, const QUrl& baseURL);

// Every src="file://..." whose file lies inside `allowedFolder` replaced by a data URL of the file's
// bytes (read without the "#" fragment), typed by the file's extension; other sources stay.
QString stringByConvertingSrcFileURLsToBase64(const QString& text, const QString& allowedFolder);

// Scripts that put output HTML into a page: the head injection adds its elements other than scripts to
// the page's head; the whole injection re-creates its scripts (so that they run) and adds everything.
QString headInjectionScript(const QString& html);
QString wholeInjectionScript(const QString& html);

// What the output contributes to a page it is injected into: its scripts in order, each either text or
// an address to fetch, and whether the head injection follows them. Output that cannot be parsed is one
// script, the whole injection.
struct InjectionPlan {
    struct Script {
        QString text;
        QUrl source; // fetched when valid
    };
    QList<Script> scripts;
    bool headInjection = false;
    QString html;
};
// `baseFolder` is where the output's relative sources lie.
InjectionPlan injectionPlanForHTML(const QString& html, const QString& baseFolder);

} // namespace qv

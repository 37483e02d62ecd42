#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

namespace qv {

// The scripts the documentation panel puts into its pages. Text from outside (style sheets, the lookup
// context, identifiers) reaches them only as JavaScript string literals, never as script.

// A script that adds the style sheet to the page's head. A closing style tag in the sheet, in any letter
// case, is dropped.
QString styleInsertionScript(const QString& styleSheet);

// What a page's set-up script is made of.
struct DocsSetupInputs {
    QString setupLibrary; // the shipped set-up functions; empty when missing
    QString userStyleSheet; // the shipped page styles; empty when missing
    bool hasContext = false;
    QString lookupUUID; // the source's uuid, when the context names one
    QString sourceStyleSheet; // the source's own styles; empty when it has none
    bool transparency = true; // drawn over the panel's background, with the panel's classes
    bool dark = false;
    std::optional<double> zoomLevel; // the stored zoom; none for the automatic one
};

// The set-up script, injected at the end of every frame's document: the set-up functions, the styles,
// the panel's classes and zoom, and the "ready" message from the main frame.
QString docsSetupScript(const DocsSetupInputs& inputs);

// The script that makes `QuorvelDocsContext` from the lookup context: the context goes in as one JSON
// value, and the global is set only when the page's host is `host` (empty for local files). Empty when
// there is no context.
QString lookupContextScript(const QVariantMap& context, const QString& host);

// The sources a page at `url` belongs to, best first: among `templates` (uuid and URL template of each
// candidate, the current source first when it is one), those that share a longer beginning with the URL
// lead; a scheme of http or https is ignored and equal cases keep their order.
QStringList sourcesByCloseness(const QList<std::pair<QString, QString>>& templates, const QString& url);

// The title of a history item in the back and forward menus: "query – Source Search" for the first page
// of a lookup, "Bookmarks" or "Empty Page" for the empty page, else the page's title, its address, or
// "Untitled". `sourceName` is the name of the source the context names, empty when it is not offered.
QString historyItemTitle(const QVariantMap& context, const QString& sourceName, const QString& url,
    const QString& pageTitle, bool hasBookmarks);

// The zoom menu's levels around the current zoom z (rounded to 0.05): from max(z - 0.25, 0) in steps of
// 0.05 up to z + 0.25, kept within 0.3 to 3; the checked one is the level within 0.01 of z.
struct ZoomMenuLevel {
    int percent;
    bool checked;
};
QList<ZoomMenuLevel> zoomMenuLevels(double zoom);
// A zoom step from `level` (0 for the automatic one), in whole percent within 30 % and 300 %.
double steppedZoomLevel(double level, int stepPercent);

// A page title shortened for a bookmark's name: the text before the first " -", " –", " —" or "|" when
// that lies after the 5th character of a title longer than 8.
QString shortPageTitle(const QString& title);

// A table-of-contents entry as the page's QuorvelBuildToc() gives it, and the levels the menu shows.
struct TocEntry {
    QString title;
    QString kind;
    int indentationLevel = 0;
    bool selected = false;
    QString id;
};
// Normalised levels: the smallest level moved to 0, and no entry more than one level deeper than the
// one before it.
void normaliseTocLevels(QList<TocEntry>& entries);

// A page address without the panel's "#quorvel" marker fragment.
QString withoutPanelMarker(const QString& address);

} // namespace qv

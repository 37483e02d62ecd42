/*
 * Turns one diagnostic record of console output into manual scopes and link attributes on the
 * console's text storage. highlightConsoleWithRecord picks one of two paths: a record with a
 * "match" map is linked and coloured from that match alone, and any other goes to
 * highlightMatchedLocations, which walks its matched locations and then recurses into its
 * children. Both paths end in addScope and addLink, which clamp ranges to the storage's length
 * before they touch it. A true result says that the record described something, not that text was
 * changed.
 */
#include "diagnostics/console_highlight.h"

#include "diagnostics/lint_controller.h"
#include "diagnostics/location_range.h"
#include "platform/text/text_attributes.h"
#include "run/console_scopes.h"
#include "syntax/scope.h"
#include "syntax/scoped_text_storage.h"

#include <QVariantList>

namespace qv {

namespace {

const QString LinkScope = QStringLiteral("console.link.diagnostics");

// The range widened over the line break when it ends where its line's contents end.
Range withLineBreak(const QString& text, Range range)
{
    // Testing the two characters in turn covers "\n", "\r\n" and a lone "\r". In "ab\r\ncd" a
    // range from 0 to 2 has its end moved to 3 and then to 4, while one from 0 to 1 stays as it
    // is.
    Index end = range.end();
    if (end < text.size() && text.at(end) == QLatin1Char('\r'))
        ++end;
    if (end < text.size() && text.at(end) == QLatin1Char('\n'))
        ++end;
    return Range(range.location, end - range.location);
}

Range clamped(Range range, Index length)
{
    // The end is clamped against the new start, so the length can't turn negative. In a text of
    // 10, location 8 with length 5 becomes 8 with length 2, and location 12 becomes an empty range
    // at 10.
    const Index start = std::clamp<Index>(range.location, 0, length);
    return Range(start, std::clamp<Index>(range.end(), start, length) - start);
}

void addScope(ScopedTextStorage& storage, const QString& name, Range range)
{
    range = clamped(range, storage.length());
    if (range.length > 0)
        storage.addManualScope(Scope::manualScopeWithName(name, range, ConsoleOutputScopePolicy), ConsoleScopesKey);
}

void addLink(ScopedTextStorage& storage, const QUrl& url, Range range)
{
    range = clamped(range, storage.length());
    // An entry without a link arrives here with an empty url and gets neither the scope nor the
    // attribute.
    if (range.length == 0 || !url.isValid())
        return;
    addScope(storage, LinkScope, range);
    storage.addAttribute(LinkAttributeName, url, range);
}

// Links from output are followed only to our own places and to web pages.
QUrl acceptedLink(const QString& text)
{
    const QUrl url(text);
    const QString scheme = url.scheme().toLower();
    // A refused address comes back as an empty url, which addLink drops: a "file:" link in the
    // output leaves its text unlinked.
    if (!url.isValid() || !(scheme == QLatin1String("quorvel") || scheme == QLatin1String("https")
            || scheme == QLatin1String("http")))
        return {};
    return url;
}

// True as soon as one entry has a location map, even if its range is empty after clamping.
// `parent` is the record directly above, null for the outermost one.
bool highlightMatchedLocations(ScopedTextStorage& storage, const QString& text, const QVariantMap& record,
    const QVariantMap* parent, const QUrl& url)
{
    bool highlighted = false;
    const QVariant locations = record.value(QStringLiteral("matchedLocations"));
    if (locations.typeId() == QMetaType::QVariantList) {
        for (const QVariant& element : locations.toList()) {
            if (element.typeId() != QMetaType::QVariantMap)
                continue;
            const QVariantMap entry = element.toMap();
            const QVariant locationValue = entry.value(QStringLiteral("location"));
            if (locationValue.typeId() != QMetaType::QVariantMap)
                continue;
            const Range range = rangeFromLocation(locationValue.toMap(), text, TextEncoding::utf8());
            QVariant scopes = entry.value(QStringLiteral("scopes"));
            // A single "scope" counts only when "scopes" is absent; as a list of one it goes
            // through the same loop.
            if (!scopes.isValid() && entry.contains(QStringLiteral("scope")))
                scopes = QVariantList { entry.value(QStringLiteral("scope")) };
            if (scopes.typeId() == QMetaType::QVariantList || scopes.typeId() == QMetaType::QStringList) {
                // The colour takes in the line break, while the link below keeps to the bare
                // range.
                const Range line = withLineBreak(text, range);
                for (const QVariant& name : scopes.toList())
                    addScope(storage, name.toString() + QStringLiteral(".diagnostics"), line);
            }
            highlighted = true;

            QUrl link;
            if (entry.contains(QStringLiteral("link"))) {
                const QVariant value = entry.value(QStringLiteral("link"));
                if (value.typeId() == QMetaType::QString && !value.toString().isEmpty()) {
                    link = acceptedLink(value.toString());
                } else if (url.isValid()) {
                    // Reached when "link" is empty or no string. The outermost record links to
                    // `url` itself, a child to a place built from its own data.
                    if (!parent) {
                        link = url;
                    } else {
                        // The file is looked for in the child, then in its direct parent, then in
                        // `url`, but the position is the child's own: a note without a file under
                        // a record for "a.c" links into "a.c" at the note's location.
                        QString file = record.value(QStringLiteral("file")).toString();
                        if (file.isEmpty())
                            file = parent->value(QStringLiteral("file")).toString();
                        if (file.isEmpty())
                            file = url.path();
                        link = LintController::buildURLForFile(file,
                            record.value(QStringLiteral("location")).toMap(), nullptr, Range::invalid());
                    }
                }
            }
            addLink(storage, link, range);
        }
    }
    const QVariant children = record.value(QStringLiteral("children"));
    if (children.typeId() == QMetaType::QVariantList) {
        for (const QVariant& child : children.toList()) {
            // The call is made before `highlighted` is looked at, so later children are still
            // marked after one has returned true.
            if (child.typeId() == QMetaType::QVariantMap
                && highlightMatchedLocations(storage, text, child.toMap(), &record, url))
                highlighted = true;
        }
    }
    return highlighted;
}

} // namespace

QString consoleScopeForType(int type)
{
    switch (EditorAnnotationType(type)) {
    case EditorAnnotationType::RuntimeError:
        return QStringLiteral("console.error.runtime.diagnostics");
    case EditorAnnotationType::RuntimeWarning:
        return QStringLiteral("console.warning.runtime.diagnostics");
    case EditorAnnotationType::Error:
        return QStringLiteral("console.error.diagnostics");
    case EditorAnnotationType::Warning:
        return QStringLiteral("console.warning.diagnostics");
    // Numbers that the enum doesn't name also end here and are coloured as notices.
    default:
        return QStringLiteral("console.notice.diagnostics");
    }
}

bool highlightConsoleWithRecord(ScopedTextStorage& storage, const QString& text, const QVariantMap& record, const QUrl& url)
{
    const QVariant matchValue = record.value(QStringLiteral("match"));
    if (matchValue.typeId() == QMetaType::QVariantMap) {
        const QVariantMap match = matchValue.toMap();
        if (url.isValid()) {
            Range link = Range::invalid();
            for (const char* group : { "file", "line", "column", "zeroLine", "zeroColumn", "endLine", "endColumn",
                     "offset", "endOffset", "length" }) {
                // Groups without length are left out. For "main.c:12:5" at the start of the text,
                // 0 to 6, 7 to 9 and 10 to 11 join into 0 to 11, so the colons between them are
                // linked too.
                const Range range = match.value(QString::fromLatin1(group)).value<Range>();
                if (range.length > 0)
                    link = link.isValid() ? unionRange(link, range) : range;
            }
            if (link.isValid())
                addLink(storage, url, link);
        }
        Range whole = match.value(QStringLiteral("range")).value<Range>();
        const Index lineEnd = text.indexOf(QLatin1Char('\n'), whole.end());
        const Index contentsEnd = lineEnd < 0 ? text.size()
            : (lineEnd > 0 && text.at(lineEnd - 1) == QLatin1Char('\r') ? lineEnd - 1 : lineEnd);
        // Without this test a match that ends before a lone "\r" inside a line would be widened.
        // In "50%\r100%\n" a match from 0 to 3 stays as it is, since the contents end at 8.
        if (whole.end() == contentsEnd)
            whole = withLineBreak(text, whole);
        addScope(storage, consoleScopeForType(record.value(QStringLiteral("type")).toInt()), whole);
        return true;
    }
    return highlightMatchedLocations(storage, text, record, nullptr, url);
}

} // namespace qv

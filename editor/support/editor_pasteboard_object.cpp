/*
 * Carries copied editor selections to and from a clipboard as a list of entries, each with a
 * string, optional HTML and a context map. Writing joins the strings with line feeds and stores
 * beside them a JSON array of line counts and one of contexts; reading takes the text and uses the
 * counts to cut it up again. Entries are created on demand and filled with m_defaultString, which
 * also answers for indexes outside the list. Reading therefore sets that default first, so text
 * without counts comes back as one entry holding the whole text.
 */
#include "editor/support/editor_pasteboard_object.h"

#include "foundation/string_lines.h"
#include "platform/pasteboard.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <algorithm>

namespace qv {

namespace {

constexpr qint64 MaxTabWidth = 16;

QByteArray jsonBytes(const QJsonValue& value)
{
    return value.isArray() ? QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact) : QByteArray();
}

// Malformed JSON and JSON that is not an array both give an empty array, so readFromPasteboard
// treats bad clipboard data like data that is absent.
QJsonArray jsonArray(const QByteArray& data)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(data, &error);
    return error.error == QJsonParseError::NoError && document.isArray() ? document.array() : QJsonArray();
}

} // namespace

// Contexts are not looked at: an entry with a context but the default string and no HTML is still
// trimmed. With a default of "abc", entries "x" and "abc" give 1.
qsizetype EditorPasteboardObject::storedCount() const
{
    qsizetype n = m_entries.size();
    while (n > 0 && m_entries[n - 1].string == m_defaultString && m_entries[n - 1].html.isEmpty())
        --n;
    return n;
}

qsizetype EditorPasteboardObject::count() const
{
    return std::max<qsizetype>(storedCount(), 1);
}

// Gaps before the index are filled with default entries, and a negative index is ignored. The
// entry's context is left alone, which readFromPasteboard relies on as it sets contexts before
// strings; its HTML is replaced, so a call without HTML clears an earlier one.
void EditorPasteboardObject::setString(const QString& string, qsizetype index, const QString& html)
{
    if (index < 0)
        return;
    while (m_entries.size() <= index)
        m_entries.append({ m_defaultString, QString(), QVariantMap() });
    m_entries[index].string = string;
    m_entries[index].html = html;
}

void EditorPasteboardObject::setContextInfo(const QVariantMap& context, qsizetype index)
{
    if (index < 0)
        return;
    while (m_entries.size() <= index)
        m_entries.append({ m_defaultString, QString(), QVariantMap() });
    m_entries[index].context = context;
}

QString EditorPasteboardObject::rawStringAtIndex(qsizetype index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries[index].string : m_defaultString;
}

QString EditorPasteboardObject::stringAtIndex(qsizetype index) const
{
    const QString missing = contextInfoAtIndex(index).value(EditorPasteboardMissingIndentationKey).toString();
    return missing + rawStringAtIndex(index);
}

QVariantMap EditorPasteboardObject::contextInfoAtIndex(qsizetype index) const
{
    return index >= 0 && index < m_entries.size() ? m_entries[index].context : QVariantMap();
}

QString EditorPasteboardObject::plainText() const
{
    QString text;
    for (qsizetype i = 0; i < count(); ++i) {
        const QString piece = rawStringAtIndex(i);
        if (!text.isEmpty())
            text += QLatin1Char('\n');
        text += piece;
    }
    return text;
}

QString EditorPasteboardObject::html() const
{
    const qsizetype n = count();
    // count() is at least 1 even for an empty list, so the end of the search is capped at the
    // list's size to keep the iterator valid.
    const bool any = std::any_of(m_entries.begin(), m_entries.begin() + std::min(n, m_entries.size()),
        [](const Entry& entry) { return !entry.html.isEmpty(); });
    if (!any)
        return {};
    QString body;
    for (qsizetype i = 0; i < n; ++i) {
        const QString piece = i < m_entries.size() && !m_entries[i].html.isEmpty()
            ? m_entries[i].html
            : rawStringAtIndex(i).toHtmlEscaped();
        if (!body.isEmpty())
            body += QLatin1Char('\n');
        body += piece;
    }
    return QStringLiteral("<pre>") + body + QStringLiteral("</pre>");
}

Index EditorPasteboardObject::lineCountOfString(const QString& string)
{
    return getLinesWithRange(string, { 0, string.size() }).size();
}

QList<qint64> EditorPasteboardObject::lineCounts() const
{
    QList<qint64> counts;
    for (qsizetype i = 0; i < count(); ++i)
        counts.append(lineCountOfString(rawStringAtIndex(i)));
    return counts;
}

// Trimmed by its own rule, trailing empty contexts, so this list can be shorter or longer than
// lineCounts(). An empty list becomes one empty map, which keeps the written JSON array from being
// empty.
QVariantList EditorPasteboardObject::contexts() const
{
    qsizetype n = m_entries.size();
    while (n > 0 && m_entries[n - 1].context.isEmpty())
        --n;
    QVariantList list;
    for (qsizetype i = 0; i < n; ++i)
        list.append(m_entries[i].context);
    if (list.isEmpty())
        list.append(QVariantMap());
    return list;
}

bool EditorPasteboardObject::writeToPasteboard(Pasteboard& pasteboard) const
{
    pasteboard.clearContents();
    bool wrote = pasteboard.setString(plainText(), PasteboardTypeString);
    // The call stands left of && so that it still runs when an earlier write failed; the result is
    // true only if each attempted write succeeded.
    if (const QString rendered = html(); !rendered.isEmpty())
        wrote = pasteboard.setString(rendered, PasteboardTypeHTML) && wrote;
    QJsonArray counts;
    for (qint64 n : lineCounts())
        counts.append(n);
    wrote = pasteboard.setData(jsonBytes(counts), EditorPasteboardMultipleTextSelectionType) && wrote;
    wrote = pasteboard.setData(jsonBytes(QJsonArray::fromVariantList(contexts())), EditorPasteboardType) && wrote;
    return wrote;
}

bool EditorPasteboardObject::pasteboardHoldsEditorClips(const Pasteboard& pasteboard)
{
    return !pasteboard.availableTypeFromArray({ EditorPasteboardType }).isEmpty();
}

QVariantMap EditorPasteboardObject::checkedContext(const QVariantMap& context)
{
    QVariantMap checked;
    const QVariant tabMode = context.value(EditorPasteboardTabModeKey);
    if (tabMode.typeId() == QMetaType::QVariantMap) {
        const QVariantMap mode = tabMode.toMap();
        const QVariant spaces = mode.value(QStringLiteral("usesSpaces"));
        const QVariant width = mode.value(QStringLiteral("width"));
        bool isNumber = false;
        const double w = width.toDouble(&isNumber);
        if (spaces.typeId() == QMetaType::Bool && isNumber && width.typeId() != QMetaType::QString) {
            checked.insert(EditorPasteboardTabModeKey,
                QVariantMap { { QStringLiteral("usesSpaces"), spaces.toBool() },
                    { QStringLiteral("width"), qint64(std::clamp<double>(w, 1, MaxTabWidth)) } });
        }
    }
    for (const QString& key :
        { EditorPasteboardMissingIndentationKey, EditorPasteboardGrammarScopeKey, EditorPasteboardLanguageUUIDKey }) {
        const QVariant value = context.value(key);
        if (value.typeId() == QMetaType::QString)
            checked.insert(key, value.toString());
    }
    return checked;
}

std::optional<EditorPasteboardObject> EditorPasteboardObject::readFromPasteboard(const Pasteboard& pasteboard)
{
    const QString type
        = pasteboard.availableTypeFromArray({ PasteboardTypeFileURL, PasteboardTypeString, PasteboardTypeHTML });
    if (type.isEmpty())
        return std::nullopt;
    QString text = pasteboard.stringForType(type);
    if (type == PasteboardTypeFileURL) {
        const QUrl url(text);
        if (url.isLocalFile())
            text = url.toLocalFile();
    }
    EditorPasteboardObject object;
    // Set before the contexts below, because setContextInfo fills new entries with the default
    // string. Such entries do not raise count(), so without line counts the object stays a single
    // entry with the full text.
    object.m_defaultString = text;
    const Index lineCount = lineCountOfString(text);
    // Every entry with a line count takes at least one line, so more entries than lines carry nothing.
    const QJsonArray contexts = jsonArray(pasteboard.dataForType(EditorPasteboardType));
    for (qsizetype k = 0; k < contexts.size() && k < lineCount; ++k) {
        if (contexts[k].isObject())
            object.setContextInfo(checkedContext(contexts[k].toObject().toVariantMap()), k);
    }
    const QJsonArray counts = jsonArray(pasteboard.dataForType(EditorPasteboardMultipleTextSelectionType));
    if (!counts.isEmpty()) {
        const QList<Range> lines = getLinesWithRange(text, { 0, text.size() });
        Index r = 0;
        for (qsizetype k = 0; k < counts.size() && k < lineCount; ++k) {
            if (!counts[k].isDouble())
                continue;
            const Index n = std::clamp<Index>(Index(counts[k].toDouble()), 0, Index(lines.size()) - r);
            if (n == 0)
                continue;
            const Index start = lines[r].location;
            Index end = lines[r + n - 1].end();
            // The line break that joined this entry to the next one is not part of it.
            if (r + n < Index(lines.size()) && end > start && text[end - 1] == u'\n')
                --end;
            object.setString(text.mid(start, end - start), k);
            r += n;
        }
    }
    return object;
}

} // namespace qv

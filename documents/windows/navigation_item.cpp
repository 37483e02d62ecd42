/*
 * Holds a place in the history and brings its selection up to date when it is asked for, not when
 * the document is edited. ranges() finds the document through the registry, has its editor carry
 * the stored ranges from m_historyIndex to the present history count, and keeps the result. Saving
 * and comparing go through ranges() too, so they can change the item.
 */
#include "documents/windows/navigation_item.h"

#include "documents/document.h"
#include "documents/windows/window_registry.h"

#include <QRegularExpression>

namespace qv {

namespace {

const QString DocumentIdentifierKey = QStringLiteral("documentIdentifier");
const QString RangesKey = QStringLiteral("ranges");

std::optional<Range> rangeFromString(const QString& string)
{
    static const QRegularExpression pattern(QStringLiteral("^\\{\\s*(\\d+)\\s*,\\s*(\\d+)\\s*\\}$"));
    const QRegularExpressionMatch match = pattern.match(string.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    // The pattern accepts digits of any number; a value too large for 64 bits fails here and gives
    // no range.
    bool locationOk = false;
    bool lengthOk = false;
    const Index location = match.captured(1).toLongLong(&locationOk);
    const Index length = match.captured(2).toLongLong(&lengthOk);
    if (!locationOk || !lengthOk)
        return std::nullopt;
    return Range { location, length };
}

} // namespace

NavigationItem::NavigationItem(const WindowRegistry* registry, QString documentIdentifier,
    std::optional<RangeArray> ranges, qsizetype historyIndex)
    : m_registry(registry)
    , m_documentIdentifier(std::move(documentIdentifier))
    , m_ranges(std::move(ranges))
    , m_historyIndex(historyIndex)
{
}

std::shared_ptr<NavigationItem> NavigationItem::fromDictionary(const WindowRegistry* registry, const QVariantMap& map)
{
    std::optional<RangeArray> ranges;
    // A missing key leaves the item without ranges, while an empty list gives it an empty array;
    // the two stay distinct.
    if (map.contains(RangesKey)) {
        RangeArray list;
        for (const QVariant& value : map.value(RangesKey).toList()) {
            // A damaged entry is dropped; the rest of the place stays usable.
            if (const std::optional<Range> range = rangeFromString(value.toString()))
                list.append(*range);
        }
        ranges = list;
    }
    // The saved form has no history index, so the ranges count as valid at index 0, before the
    // editor's first history item.
    return std::make_shared<NavigationItem>(registry, map.value(DocumentIdentifierKey).toString(), ranges, 0);
}

QVariantMap NavigationItem::dictionaryRepresentation()
{
    QVariantMap map;
    if (!m_documentIdentifier.isNull())
        map.insert(DocumentIdentifierKey, m_documentIdentifier);
    if (const std::optional<RangeArray>& mapped = ranges()) {
        QVariantList list;
        for (const Range range : *mapped)
            list.append(range.toString());
        map.insert(RangesKey, list);
    }
    return map;
}

Document* NavigationItem::document() const
{
    return m_registry ? m_registry->documentWithIdentifier(m_documentIdentifier) : nullptr;
}

const std::optional<RangeArray>& NavigationItem::ranges()
{
    Document* owner = document();
    DocumentEditorInterface* editor = owner ? owner->editor() : nullptr;
    // Without an editor the ranges are returned as stored and the index stays, so a later call can
    // still map them.
    if (!editor || !m_ranges)
        return m_ranges;
    const qsizetype count = editor->historyCount();
    if (m_historyIndex < count) {
        const RangeArray mapped = editor->mutatedRanges(*m_ranges, m_historyIndex, count);
        const Index length = editor->length();
        RangeArray clamped;
        for (const Range range : mapped) {
            // In a text of length 100, {90, 20} becomes {90, 10} and {120, 5} becomes {100, 0}.
            // Using start as the lower bound for the end keeps the length from going negative.
            const Index start = std::clamp<Index>(range.location, 0, length);
            const Index end = std::clamp<Index>(range.location + range.length, start, length);
            clamped.append(Range { start, end - start });
        }
        m_ranges = clamped;
        // Moves together with the ranges; otherwise the next call would apply the same edits
        // again.
        m_historyIndex = count;
    }
    return m_ranges;
}

bool NavigationItem::isEqual(NavigationItem& other)
{
    if (this == &other)
        return true;
    // The identifiers are compared first, so ranges are mapped only when both items name the same
    // document.
    return m_documentIdentifier == other.m_documentIdentifier && ranges() == other.ranges();
}

} // namespace qv

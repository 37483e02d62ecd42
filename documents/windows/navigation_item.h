#pragma once

#include "foundation/range_array.h"

#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace qv {

class Document;
class WindowRegistry;

// One place of a window's back and forward history: a document, optionally with the selection its editor
// had there. The selection follows later edits of the document (it is valid at historyIndex, the number
// of the editor's history items then), so going back lands on the same text. Main thread only.
class NavigationItem {
public:
    NavigationItem(const WindowRegistry* registry, QString documentIdentifier,
        std::optional<RangeArray> ranges = std::nullopt, qsizetype historyIndex = 0);
    // From the dictionary form: "documentIdentifier" and "ranges" (each "{location, length}").
    static std::shared_ptr<NavigationItem> fromDictionary(const WindowRegistry* registry, const QVariantMap& map);
    QVariantMap dictionaryRepresentation();

    QString documentIdentifier() const { return m_documentIdentifier; }
    void setDocumentIdentifier(const QString& identifier) { m_documentIdentifier = identifier; }
    // The open document, or null when it closed or left the registry.
    Document* document() const;
    // The selection mapped to the document's present text (none for a place that names only a document).
    const std::optional<RangeArray>& ranges();
    void setRanges(std::optional<RangeArray> ranges) { m_ranges = std::move(ranges); }
    qsizetype historyIndex() const { return m_historyIndex; }
    void setHistoryIndex(qsizetype index) { m_historyIndex = index; }

    // Same document and the same (mapped) selection.
    bool isEqual(NavigationItem& other);

private:
    QPointer<const WindowRegistry> m_registry;
    QString m_documentIdentifier;
    std::optional<RangeArray> m_ranges;
    qsizetype m_historyIndex = 0;
};

using NavigationItemPtr = std::shared_ptr<NavigationItem>;

} // namespace qv

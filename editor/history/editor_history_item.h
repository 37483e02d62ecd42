#pragma once

#include "platform/range.h"

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace qv {

enum EditorHistoryItemFlag : std::int64_t {
    UserChange = 0x1,
    BreakCoalescingAfter = 0x2,
    MultiSelectionOperation = 0x4,
    SingleWordCharacter = 0x8,
    RedoneInEvent = 0x10,
    ReadFromFile = 0x20,
};

// One recorded change. `changedRange` is where the change happened and the length of the new text;
// `oldString` is the text it replaced (absent on a marker that changed no text).
class EditorHistoryItem {
public:
    // Run once before the item's text change is applied in either direction and once after; `redo` is
    // false when undoing or rolling back.
    using Block = std::function<void(bool before, bool redo)>;

    QString name;
    std::optional<QString> oldString;
    std::optional<QVariantMap> properties;
    std::shared_ptr<const std::vector<Block>> blocks;
    std::int64_t flags = 0;
    std::uint64_t eventCounter = 0;
    Range changedRange;

    bool hasFlag(EditorHistoryItemFlag flag) const { return flags & flag; }
    bool changesText() const { return oldString.has_value(); }
    Index oldLength() const { return oldString ? oldString->size() : 0; }

    void addBlock(Block block);
    void runBlocks(bool before, bool redo) const;

    // True when this item and the later `next` belong to different undo groups.
    bool shouldBreakCoalescingWithNextItem(const EditorHistoryItem& next) const;
};

using EditorHistoryItemPtr = std::shared_ptr<EditorHistoryItem>;

} // namespace qv

#pragma once

#include "platform/range.h"

#include <QList>

#include <functional>

namespace qv {

class ScopedTextStorage;

// Finds the structure around a range: the string, comment or variable whose delimiter it touches, the
// bracket pair it starts, or the block whose keyword it meets (on the "indentation" scopes key).
class StructuralSelection {
public:
    using PartnerOf = std::function<Index(Index)>;

    StructuralSelection(const ScopedTextStorage& storage, PartnerOf partnerOf);

    // The structural range, or NotFound; `highlights` (when given) receives the delimiters. With atEdge a
    // block keyword counts only when the range starts or ends with it; scope lookups run up to `limit`.
    Range rangeAround(Range range, bool atEdge, Index limit, QList<Range>* highlights) const;
    // What a double click at index selects: the structure, a numeric literal, a run of white space or of
    // word characters, or the character itself.
    Range doubleClickRange(Index index, const std::function<bool(QChar)>& isWordCharacter) const;

private:
    Range delimitedScope(Range range, Index limit, QList<Range>* highlights) const;
    Range block(Range range, bool atEdge, Index limit, QList<Range>* highlights) const;

    const ScopedTextStorage& m_storage;
    PartnerOf m_partnerOf;
};

} // namespace qv

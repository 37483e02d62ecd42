#pragma once

#include "foundation/mutable_utf8_string.h"
#include "platform/range.h"
#include "syntax/scope.h"
#include "syntax/scopes_info.h"

#include <QList>
#include <QMap>
#include <QString>

#include <optional>

namespace qv {

class ScopesProtocol;

// How the text of a key that depends on other keys is cut into regions before it is parsed: each
// dependency's selector picks regions in the scopes of the key it names; each region gets a grammar and
// a rank (regions of one grammar with one rank continue one parse state). Stretches no dependency picks
// carry the key's own grammar at UnpickedRank; between picked regions they are given to the region before
// them, their lines masked with U+001A (maskGaps), so that its grammar keeps its state across. Regions of "restart"
// dependencies (mode 1) end in restart points, behind which the parse state starts afresh.
class ScopesDependencyRegions {
public:
    static constexpr quint16 UnpickedRank = 0xFFFF;
    static constexpr char16_t GapMask = 0x1A;

    struct Region {
        Range range;
        // The grammar, possibly followed by "//" and a position that makes the region distinct.
        QString label;
        quint16 rank = UnpickedRank;

        QString grammarName() const { return label.section(QStringLiteral("//"), 0, 0); }
        friend bool operator==(const Region&, const Region&) = default;
    };

    // regionRange: from the start of the parse line before the parse location to the parse range's end;
    // preceding: the scopes open at its start. A selector without a key picks in every key of the source
    // but ownKey, the key whose text is cut: its own scopes are what the parse of these regions makes.
    ScopesDependencyRegions(const ScopesProtocol& source, const QList<ScopesDependencyPtr>& dependencies,
        const QString& ownGrammarName, Range regionRange, Range parseRange, const QList<ScopePtr>& preceding,
        const QString& ownKey = QString());

    const QList<Region>& regions() const { return m_regions; }
    // The unpicked stretches given to the region before them, whose lines are to be masked.
    const QList<Range>& maskedGaps() const { return m_maskedGaps; }
    // The text with the lines of the gaps masked (their terminators kept), or nullopt when no gap has a
    // character to mask. A pass over the gaps and a copy of the text: the parse does it on its own
    // thread.
    static std::optional<MutableUTF8String> maskGaps(const UTF8String& text, const QList<Range>& gaps);
    // Restart position -> position from which open scopes are dropped.
    const QMap<Index, Index>& restartPoints() const { return m_restartPoints; }
    // The region that holds the position (the last one for the end), or nullptr.
    const Region* regionAt(Index position) const;

private:
    void normaliseRanks(const QList<ScopePtr>& preceding);
    void giveGapsToThePickedRegionBefore(Range parseRange);
    void splitAtRestartPoints();
    void joinEqualNeighbours();

    QList<Region> m_regions;
    QList<Range> m_maskedGaps;
    QMap<Index, Index> m_restartPoints;
};

} // namespace qv

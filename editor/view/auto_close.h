#pragma once

#include "editor/view/bracket_depth_index.h"
#include "editor/view/bracket_matching.h"

#include <QString>

#include <optional>

namespace qv {

// Decides what to insert after a typed opening bracket or quote, from the grammar's scopes (including
// those a hypothetical insertion would create), and whether a typed closer steps over the same one.
class AutoCloser {
public:
    // With a depth index, the balance check reuses the bracket depths it keeps for the storage.
    AutoCloser(const ScopedTextStorage& storage, BracketMatcher::GrammarSupportAt grammarSupport,
        BracketDepthIndex* depthIndex = nullptr);

    // The string to insert after `typed`, which replaces `*range`; may widen the range (to swallow a
    // closer that the insertion completes). Nullopt when nothing is to be added.
    std::optional<QString> autoCloseString(const QString& typed, Range* range) const;
    // True when typing the character at index again should step over it.
    bool shouldReplaceBracketAtIndex(Index index) const;

    // How far the balance and step-over scans look beyond the insertion point.
    static constexpr Index ScanLimit = 5000;

private:
    std::optional<QString> decide(const QString& typed, Range* range) const;
    std::optional<QString> balanceCheck(const QString& typed, const QString& closer, Range range) const;
    bool mayFollowOpener(QChar c) const;

    const ScopedTextStorage& m_storage;
    BracketMatcher::GrammarSupportAt m_grammarSupport;
    BracketDepthIndex* m_depthIndex;
};

// The first selection's decision, replayed at the others of a per-selection run.
struct AutoCloseReplay {
    // Decides for the first selection and returns the record to keep (only the typed string when there was
    // no answer).
    static QVariantMap record(const QString& typed, Range before, Range after, const std::optional<QString>& answer,
        const ScopedTextStorage& storage);
    // The recorded answer applied at a later selection; `decideAlone` when the record does not fit it.
    static std::optional<QString> replay(const QVariantMap& record, const QString& typed, Range* range,
        const ScopedTextStorage& storage, const std::function<std::optional<QString>(Range*)>& decideAlone);
};

} // namespace qv

#pragma once

#include "syntax/grammar_pattern.h"

#include <memory>
#include <unordered_map>

namespace qv {

// Hands out one shared map for equal captured texts. A parse keeps the texts a region's begin match
// captured for as long as the region's scope lives, and most regions open with the same few texts ("{",
// "(", a quote): sharing them saves a map and its strings per region.
class CaptureTextsPool {
public:
    std::shared_ptr<const StringCaptures> shared(const std::shared_ptr<const StringCaptures>& texts);
    // What a region that stays open keeps of the texts its begin match captured (null: nothing). Rules
    // read numbered texts only from the match at hand, never from an enclosing region, so the region
    // keeps them only when its rules were resolved with them: a re-parse compares them to tell whether
    // it may stop. Named texts can be read by any rule nested inside, so a map with one is always kept.
    std::shared_ptr<const StringCaptures> keptForRegion(
        const std::shared_ptr<const StringCaptures>& texts, bool rulesResolvedWithThem);

private:
    struct Hash {
        std::size_t operator()(const StringCaptures& texts) const;
    };
    std::unordered_map<StringCaptures, std::shared_ptr<const StringCaptures>, Hash> m_texts;
};

} // namespace qv

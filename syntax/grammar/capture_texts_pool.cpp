/*
 * Interns captured texts by value, so equal maps become one object that the pool keeps alive.
 */
#include "syntax/grammar/capture_texts_pool.h"

#include <QHashFunctions>

#include <algorithm>

namespace qv {

std::size_t CaptureTextsPool::Hash::operator()(const StringCaptures& texts) const
{
    std::size_t seed = 0;
    // The hash depends on iteration order, so equal maps must iterate alike to be found.
    for (auto it = texts.cbegin(); it != texts.cend(); ++it)
        seed = qHashMulti(seed, it.key(), it.value());
    return seed;
}

std::shared_ptr<const StringCaptures> CaptureTextsPool::shared(const std::shared_ptr<const StringCaptures>& texts)
{
    if (!texts)
        return texts;
    // The first pointer stored for equal texts wins; later ones are dropped.
    return m_texts.try_emplace(*texts, texts).first->second;
}

std::shared_ptr<const StringCaptures> CaptureTextsPool::keptForRegion(
    const std::shared_ptr<const StringCaptures>& texts, bool rulesResolvedWithThem)
{
    if (!texts)
        return nullptr;
    // Keys must not be empty; "1" counts as numbered, "x1" as named.
    const bool named
        = std::any_of(texts->keyBegin(), texts->keyEnd(), [](const QString& key) { return !key.front().isDigit(); });
    return rulesResolvedWithThem || named ? shared(texts) : nullptr;
}

} // namespace qv

/*
 * Holds the one shared set of services and builds scope filters from it, falling back to a filter
 * that keeps only name matches when no maker is installed.
 */
#include "find/find_engine_services.h"

#include "find/project/project_search_batch.h"

namespace qv {

namespace {

// Where no grammar can parse a file: name matches only.
class NameMatchFilter : public ProjectSearchMatchFilter {
public:
    explicit NameMatchFilter(std::shared_ptr<const ProjectSearchBatch> batch)
        : m_batch(std::move(batch))
    {
    }
    bool accepts(Range match) const override
    {
        Range span;
        const qsizetype index = m_batch ? m_batch->fileIndexAt(match.location, &span) : -1;
        // A match outside the batch's files, or a missing batch, is let through.
        if (index < 0)
            return true;
        // An empty match at the very end belongs to no character of the file: with a span of 0 to
        // 10, one at 10 is rejected.
        if (match.length == 0 && match.location >= span.end())
            return false;
        return m_batch->files[std::size_t(index)].searchMode == ProjectSearchModeNames;
    }

private:
    std::shared_ptr<const ProjectSearchBatch> m_batch;
};

} // namespace

FindEngineServices& FindEngineServices::shared()
{
    static FindEngineServices services;
    return services;
}

std::unique_ptr<ProjectSearchMatchFilter> FindEngineServices::scopeFilter(
    const QString& selector, std::shared_ptr<const ProjectSearchBatch> batch, ParsingHook parsing)
{
    // Null means that no filtering is wanted, so callers must check for it.
    if (selector.trimmed().isEmpty())
        return nullptr;
    if (const auto& make = shared().makeScopeFilter)
        return make(selector, std::move(batch), std::move(parsing));
    return std::make_unique<NameMatchFilter>(std::move(batch));
}

} // namespace qv

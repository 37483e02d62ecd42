#pragma once

#include "find/finder/text_finder_client.h"
#include "find/find_engine_services.h"
#include "find/project/project_search_batch.h"

#include <QMutex>

#include <functional>

#include <memory>

namespace qv {

class ScopedTextStorage;
class ScopeSelector;

// The project search's scope filter: a match in a file's contents counts only where the selector covers
// it in the file parsed with the file's grammar; a file without a grammar has no such place. Name matches
// always count. One file's parse is kept for the next match (matches come in file order). Any thread.
class ProjectScopeFilter : public ProjectSearchMatchFilter, public TextFinderClient {
public:
    // Told before (true) and after (false) a file is parsed, on the thread that parses it.
    using ParsingHook = FindEngineServices::ParsingHook;

    // Null when the selector text is blank: nothing is filtered.
    static std::unique_ptr<ProjectScopeFilter> make(
        const QString& selector, std::shared_ptr<const ProjectSearchBatch> batch, ParsingHook parsing = {});
    ~ProjectScopeFilter() override;

    bool accepts(Range match) const override;

    std::optional<bool> validateTextFinderMatch(Range match, const QString&, const RangeArray&, const QString&,
        const RangeArray&, TextFinderMatchingType, bool, bool&) const override
    {
        return accepts(match);
    }

private:
    ProjectScopeFilter() = default;

    std::shared_ptr<const ScopeSelector> m_selector;
    std::shared_ptr<const ProjectSearchBatch> m_batch;
    ParsingHook m_parsing;
    mutable QMutex m_lock;
    mutable QString m_previousPath;
    mutable std::unique_ptr<ScopedTextStorage> m_previousScopes;
};

} // namespace qv

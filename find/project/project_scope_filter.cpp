/*
 * Decides whether a search match lies wholly in text whose syntax scopes fit a selector. make()
 * compiles the selector, and accepts() maps a position in the batch to its file, parses that file
 * and tests the match. The last parsed file is kept under a lock, so asking file by file avoids
 * parsing again.
 */
#include "find/project/project_scope_filter.h"

#include "syntax/grammar/grammar_controller.h"
#include "syntax/scope_selector.h"
#include "syntax/scoped_text_storage.h"

namespace qv {

namespace {
const QString SyntaxKey = QStringLiteral("syntax");
}

std::unique_ptr<ProjectScopeFilter> ProjectScopeFilter::make(
    const QString& selector, std::shared_ptr<const ProjectSearchBatch> batch, ParsingHook parsing)
{
    const QString trimmed = selector.trimmed();
    if (trimmed.isEmpty())
        return nullptr;
    std::unique_ptr<ProjectScopeFilter> filter(new ProjectScopeFilter);
    filter->m_selector = ScopeSelector::compile(trimmed, SyntaxKey);
    filter->m_batch = std::move(batch);
    filter->m_parsing = std::move(parsing);
    return filter;
}

ProjectScopeFilter::~ProjectScopeFilter() = default;

bool ProjectScopeFilter::accepts(Range match) const
{
    if (!m_selector || !m_batch)
        return true;
    Range span;
    const qsizetype index = m_batch->fileIndexAt(match.location, &span);
    if (index < 0)
        return true;
    // With a file spanning 100 to 150, an empty match at 150 is dropped and one at 149 goes on.
    if (match.length == 0 && match.location >= span.end())
        return false;
    const SearchFile& file = m_batch->files[std::size_t(index)];
    if (file.searchMode == ProjectSearchModeNames)
        return true;

    QMutexLocker locker(&m_lock);
    // The path is stored even when no grammar is found, so further matches in that file are
    // refused without another lookup. The parsing hook runs under the lock and must not call
    // accepts().
    if (m_previousPath != file.path) {
        m_previousPath = file.path;
        m_previousScopes.reset();
        if (const GrammarPtr grammar = GrammarController::sharedInstance().grammarForFileAtPath(file.path)) {
            if (m_parsing)
                m_parsing(file.path, true);
            auto storage = std::make_unique<ScopedTextStorage>();
            storage->replaceCharactersInRange({ 0, 0 }, file.text());
            storage->addScopesForKey(SyntaxKey, grammar->scopeName(), {}, 1, {});
            storage->resolveHolesForKey(SyntaxKey, { 0, storage->length() });
            m_previousScopes = std::move(storage);
            if (m_parsing)
                m_parsing(file.path, false);
        }
    }
    if (!m_previousScopes)
        return false;
    const Range local(match.location - span.location, match.length);
    const std::optional<ScopeSelectorResult> result
        = m_previousScopes->applyScopeSelector(*m_selector, local, m_previousScopes->length());
    if (!result)
        return false;
    // The selector must cover the whole match.
    bool any = false;
    // End of the gapless stretch covered so far. For a match 20 to 30, fitting runs 20-24 and
    // 24-30 reach 30 and pass; with 24-26 unfit, the run at 26 starts past 24 and the match fails.
    Index covered = local.location;
    result->enumerateMatches(local, [&](Range run, const ScopeSelectorResult::Entries& entries) {
        if (entries.empty())
            return;
        any = true;
        if (run.location <= covered)
            covered = qMax(covered, run.end());
    });
    return local.length == 0 ? any : covered >= local.end();
}

} // namespace qv

#include "syntax/scopes_info.h"

namespace qv {

QString ScopesHole::description() const
{
    return QStringLiteral("{range = %1; delta = %2}").arg(range.toString()).arg(delta);
}

ScopesInfo::ScopesInfo(QString key, QString grammarName)
    : m_key(std::move(key))
    , m_grammarName(std::move(grammarName))
    , m_scopes(std::make_unique<Scopes>())
{
    m_scopesAttributes.setAllowsZeroLengthRanges(false);
}

std::shared_ptr<ScopesInfo> ScopesInfo::copyFromRange(Range range, bool copyScopes, bool copyAttributes) const
{
    auto copy = std::make_shared<ScopesInfo>(m_key, m_grammarName);
    const bool whole = range.length == RunArrayEnd;
    if (copyScopes) {
        if (whole) {
            copy->m_scopes = std::make_unique<Scopes>(*m_scopes);
            copy->m_holes = m_holes;
        } else {
            copy->m_scopes = m_scopes->subscopesFromRange(range, false);
        }
    }
    if (copyAttributes)
        copy->m_scopesAttributes = whole ? m_scopesAttributes : m_scopesAttributes.subarrayWithRange(range);
    copy->m_priorities = m_priorities;
    copy->m_options = m_options;
    copy->m_dependencies = m_dependencies;
    copy->m_dependentScopes = m_dependentScopes;
    return copy;
}

} // namespace qv

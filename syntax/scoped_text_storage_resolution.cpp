// Hole resolution: re-parsing a key's holes through the shared ScopesParser and patching the result in.

#include "foundation/crash_report.h"
#include "platform/background_thread.h"
#include "platform/log.h"
#include "syntax/scoped_text_storage.h"
#include "syntax/scoped_text_storage_delegate.h"
#include "syntax/scopes_parser.h"

namespace qv {

namespace {

// Editing groups nested this deep refuse to resolve holes.
constexpr quint64 MaximumResolutionDepth = 256;
// A hole reaching this far beyond the requested end is parsed only up to the request's snapped end.
constexpr Index ResolutionOvershoot = 256;

void reportCaughtException(const std::exception& e, const QString& method, const QString& catchInfo)
{
    qCWarning(QuorvelLog).noquote()
        << QStringLiteral("Caught exception in %1: %2").arg(method, QString::fromUtf8(e.what()));
    CrashReport::saveCrashReportWithException(e, catchInfo);
}

} // namespace

bool ScopedTextStorage::resolveHolesForKey(const QString& key, Range range)
{
    return resolveHolesInRange(range, m_scopesInfoForKey.value(key).get());
}

bool ScopedTextStorage::resolveHolesInRange(Range range, ScopesInfo* info)
{
    if (!info) {
        beginEditing();
        bool any = false;
        const QList<ScopesInfoPtr> infos = m_scopesInfo;
        for (const ScopesInfoPtr& each : infos)
            any |= resolveHolesOfKey(range, *each);
        endEditing();
        return any;
    }
    return resolveHolesOfKey(range, *info);
}

bool ScopedTextStorage::resolveHolesOfKey(Range range, ScopesInfo& info)
{
    if (isCurrentThreadCancelled())
        return false;
    const Index textLength = length();
    const Index start = std::min(range.location, textLength);
    const Index end = std::min(range.end(), textLength);
    if (info.holes().isEmpty() || m_editingCounter >= MaximumResolutionDepth)
        return false;

    beginEditing();
    bool parsed = false;
    bool wholeTextFailed = false;
    while (!info.holes().isEmpty()) {
        const ScopesHole hole = info.holes().first();
        if (range.length == 0 ? hole.range.location > start : hole.range.location >= end)
            break;
        Range parseRange = hole.range;
        if (hole.range.end() > end + ResolutionOvershoot) {
            Index stop = holeEndForRange({ start, end - start }, info, m_string, textLength);
            if (stop <= hole.range.location)
                stop = holeEndForRange({ hole.range.location, 1 }, info, m_string, textLength);
            parseRange = { hole.range.location, std::max<Index>(0, stop - hole.range.location) };
        }
        try {
            ScopesParseResult result = parseScopesWithScopesInfo(info, parseRange, hole.delta, m_string, true);
            if (result.scopes)
                applySynchronousParse(info, hole, std::move(result));
        } catch (const std::exception& e) {
            reportCaughtException(e, QStringLiteral("resolveHolesInRange:scopesInfo:"),
                QStringLiteral("-[ScopedTextStorage resolveHolesInRange:scopesInfo:]"));
            // A parse that fails on the whole text would fail again: the holes stay for a later edit.
            if (wholeTextFailed || parseRange.length >= textLength)
                break;
            wholeTextFailed = true;
            invalidateScopesInRange({ 0, textLength }, 0, &info);
            continue;
        }
        parsed = true;
        if (isCurrentThreadCancelled())
            break;
        // A parse that removed nothing would be repeated forever.
        if (!info.holes().isEmpty() && info.holes().first() == hole)
            break;
    }
    endEditing();
    return parsed;
}

void ScopedTextStorage::applySynchronousParse(ScopesInfo& info, const ScopesHole& hole, ScopesParseResult result)
{
    const Range parsed = result.parsedRange;
    const Index textLength = length();
    const std::shared_ptr<ScopesParser> parser = ScopesParser::shared();
    info.scopes().setScopesWithScopeToPatch(std::move(result.patchMap));
    if (result.reconnected) {
        info.scopes().applyPatch(*result.scopes, parsed, result.delta, nullptr, textForPatching());
        holesResolvedInRange(parsed, info, result.delta, Range::invalid(), nullptr);
        return;
    }
    if (m_resolvesHolesInBackground && parsed.end() < textLength
        && parsed == parser->rangeExtendedToLineEnd(m_string, { parsed.location, 0 })) {
        const Range twoLines = parser->rangeExtendedToLineEnd(m_string, { parsed.location, parsed.length + 1 });
        if (twoLines.end() >= hole.range.end()) {
            info.scopes().setScopesWithScopeToPatch({});
            invalidateScopesInRange(twoLines, 0, &info);
            resolveHolesOfKey(twoLines, info);
            return;
        }
    }
    info.scopes().applyPatch(
        *result.scopes, { parsed.location, textLength - parsed.location }, result.delta, nullptr, textForPatching());
    holesResolvedInRange(parsed, info, result.delta, { parsed.end(), textLength - parsed.end() }, nullptr);
}

QStringView ScopedTextStorage::textForPatching() const
{
    if (!m_textForPatching)
        m_textForPatching = m_string.toQString();
    return *m_textForPatching;
}

void ScopedTextStorage::holesResolvedInRange(
    Range range, ScopesInfo& info, Index delta, Range newInvalidationRange, const AttributesRunArray* scopesAttributes)
{
    if (info.hasOption(ScopesOption::ScopeWordHoles)) {
        info.scopes().coalesceScopesInRange(range);
        info.scopes().fixAncestorsForScopesInRange(range);
    }
    const Index end = range.end();
    Index touched = NotFound;
    QList<ScopesHole>& holes = info.holes();
    while (!holes.isEmpty()) {
        ScopesHole& hole = holes.first();
        const bool begins = hole.range.length == 0 ? hole.range.location <= end : hole.range.location < end;
        if (!begins)
            break;
        if (touched == NotFound)
            touched = hole.range.location;
        if (hole.range.end() <= end) {
            holes.removeFirst();
            continue;
        }
        hole.range = { end, hole.range.end() - end };
        hole.delta -= delta;
        break;
    }
    if (touched != NotFound && touched < end)
        invalidateDependentScopesForScopesInfo(info, { touched, end - touched });

    if (!info.scopesAttributesKeysAndPriorities().isEmpty() && range.length > 0) {
        beginEditing();
        willEditAttributesInRange(range);
        invalidateCachedAttributesInRange(range, &info);
        info.scopesAttributes().removeRange(range);
        if (scopesAttributes) {
            scopesAttributes->enumerateValuesInRange(
                range, [&info](const std::shared_ptr<const Attributes>& value, Range piece, Range, bool&) {
                    if (value && piece.length > 0)
                        info.scopesAttributes().setValue(value, piece);
                });
        }
        edited(EditedAttributes, range, 0);
        endEditing();
    }
    if (newInvalidationRange.isValid() && newInvalidationRange.length > 0)
        invalidateScopesInRange(newInvalidationRange, 0, &info);
}

// ---- Scopes protocol ----

std::optional<ScopeSelectorResult> ScopedTextStorage::applyScopeSelector(
    const ScopeSelector& selector, Range range, Index ensureFullScopeRangesToLocation) const
{
    auto* self = const_cast<ScopedTextStorage*>(this);
    const ScopesInfoPtr info = m_scopesInfoForKey.value(selector.key());
    if (!info)
        return std::nullopt;
    const Index location
        = std::max(range.end(), ensureFullScopeRangesToLocation == NotFound ? 0 : ensureFullScopeRangesToLocation);
    self->resolveHolesOfKey({ 0, std::min(location, length()) }, *info);
    return info->scopes().applyScopeSelector(selector, range);
}

void ScopedTextStorage::enumerateScopesForKey(const QString& key, QStringView name, Range range,
    Index ensureFullScopeRangesToLocation, const Scopes::ScopeBlock& block) const
{
    auto* self = const_cast<ScopedTextStorage*>(this);
    const ScopesInfoPtr info = m_scopesInfoForKey.value(key);
    if (!info)
        return;
    const Index location
        = std::max(range.end(), ensureFullScopeRangesToLocation == NotFound ? 0 : ensureFullScopeRangesToLocation);
    self->resolveHolesOfKey({ 0, std::min(location, length()) }, *info);
    info->scopes().enumerateScopes(name, range, block);
}

} // namespace qv

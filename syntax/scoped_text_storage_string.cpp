/*
 * Answers text queries from a UTF-8 string, handing three of them to another object when one is
 * mapped. Each routable operation asks targetFor() first; with a target, it records the operation
 * in m_invoking and forwards the call, otherwise it uses a base class implementation. Mappings
 * live in two parallel arrays indexed by the selector's value, one watching the object's lifetime
 * and one holding the pointer to call, so both must be changed together.
 */
#include "syntax/scoped_text_storage_string.h"

namespace qv {

char16_t StringProxyTarget::characterAtIndex(Index) const
{
    return 0;
}

// Writes none of the outputs, so a caller's variables keep the values they had before the call.
void StringProxyTarget::getParagraphStart(Index*, Index*, Index*, Range) const { }

Range StringProxyTarget::rangeOfComposedCharacterSequenceAtIndex(Index index) const
{
    return { index, 1 };
}

namespace {

// Sets `invoking` to the routed operation for the duration of the call.
class Invoking {
public:
    Invoking(std::optional<StringProxySelector>& invoking, StringProxySelector selector)
        : m_invoking(invoking)
        , m_saved(invoking)
    {
        m_invoking = selector;
    }
    // Puts back the previous value instead of clearing it: when a target for one operation
    // triggers another routed one, the outer operation is still marked once the inner returns.
    ~Invoking() { m_invoking = m_saved; }

private:
    std::optional<StringProxySelector>& m_invoking;
    std::optional<StringProxySelector> m_saved;
};

} // namespace

QString ScopedTextStorageString::substringWithRange(Range range) const
{
    return UTF8String::toQString(range);
}

const StringProxyTarget* ScopedTextStorageString::targetFor(StringProxySelector selector) const
{
    if (!m_hasTargets || m_invoking == selector)
        return nullptr;
    const std::size_t slot = std::size_t(selector);
    // The side pointer is raw and dangles once its object is destroyed; the QPointer turns null
    // then, so it must be tested first.
    return m_targets[slot].isNull() ? nullptr : m_targetSides[slot];
}

char16_t ScopedTextStorageString::characterAtIndex(Index index) const
{
    if (const StringProxyTarget* target = targetFor(StringProxySelector::CharacterAtIndex)) {
        Invoking invoking(m_invoking, StringProxySelector::CharacterAtIndex);
        return target->characterAtIndex(index);
    }
    return characterAt(index);
}

void ScopedTextStorageString::getParagraphStart(Index* start, Index* end, Index* contentsEnd, Range range) const
{
    if (const StringProxyTarget* target = targetFor(StringProxySelector::GetParagraphStart)) {
        Invoking invoking(m_invoking, StringProxySelector::GetParagraphStart);
        target->getParagraphStart(start, end, contentsEnd, range);
        return;
    }
    // The bounds from the bytes; the contents' end from TextString, which keeps a CR outside the range out
    // of a CR LF's terminator.
    if (contentsEnd) {
        TextString::getParagraphStart(start, end, contentsEnd, range);
        return;
    }
    UTF8String::getParagraphStart(start, end, nullptr, range);
}

void ScopedTextStorageString::getLineStart(Index* start, Index* end, Index* contentsEnd, Range range) const
{
    UTF8String::getLineStart(start, end, contentsEnd, range);
}

Range ScopedTextStorageString::lineRangeForRange(Range range) const
{
    Index start = 0, end = 0;
    UTF8String::getLineStart(&start, &end, nullptr, range);
    // The end is exclusive: bounds 10 and 15 give { 10, 5 }.
    return { start, end - start };
}

Range ScopedTextStorageString::rangeOfComposedCharacterSequenceAtIndex(Index index) const
{
    if (const StringProxyTarget* target = targetFor(StringProxySelector::RangeOfComposedCharacterSequenceAtIndex)) {
        Invoking invoking(m_invoking, StringProxySelector::RangeOfComposedCharacterSequenceAtIndex);
        return target->rangeOfComposedCharacterSequenceAtIndex(index);
    }
    return TextString::rangeOfComposedCharacterSequenceAtIndex(index);
}

void ScopedTextStorageString::addTarget(QObject* target, StringProxySelector selector)
{
    m_targets[std::size_t(selector)] = target;
    // Null when the object is not a StringProxyTarget; targetFor() then returns null and the
    // string answers itself.
    m_targetSides[std::size_t(selector)] = dynamic_cast<const StringProxyTarget*>(target);
    m_hasTargets = true;
}

void ScopedTextStorageString::removeTarget(QObject* target, StringProxySelector selector)
{
    QPointer<QObject>& mapped = m_targets[std::size_t(selector)];
    // If B has replaced A for this operation, a later removal of A leaves B mapped.
    if (mapped == target) {
        mapped = nullptr;
        m_targetSides[std::size_t(selector)] = nullptr;
    }
}

} // namespace qv

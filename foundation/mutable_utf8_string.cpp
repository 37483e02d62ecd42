#include "foundation/mutable_utf8_string.h"

#include "foundation/detail/utf8_string_data.h"

#include <cstring>
#include <stdexcept>

namespace qv {

namespace {

void checkAscii(char c)
{
    if (static_cast<unsigned char>(c) >= 0x80)
        throw std::invalid_argument(
            "MutableUTF8String: the byte " + std::to_string(static_cast<unsigned char>(c)) + " is not ASCII");
}

} // namespace

detail::UTF8StringData& MutableUTF8String::detachForWrite()
{
    d.detach();
    d->forgetDerivedState();
    return *d;
}

void MutableUTF8String::replaceCharactersInRange(Range range, QStringView replacement)
{
    replaceCharactersInRange(range, UTF8String(replacement));
}

void MutableUTF8String::replaceCharactersInRange(Range range, const UTF8String& replacementText)
{
    checkRange(range, length());
    // Held before detaching, so that replacing with this very string reads the old text.
    const UTF8String replacement = replacementText;
    detail::UTF8StringData& data = detachForWrite();

    const Index oldLength = data.length;
    const Index location = range.location;
    const Index replaced = range.length;
    const Index inserted = replacement.length();
    const bool receiverAscii = data.isAscii();
    const bool replacementMapKnown = replacement.isAscii() || replacement.d->hasMap();
    // A long replacement whose map is at hand is cheaper to splice in than to find again later.
    if (!receiverAscii && !data.hasMap() && replacementMapKnown && oldLength - replaced < inserted)
        data.ensureMap();

    const Range bytes = UTF8RangeFromNSRange(range);
    const bool patchMap = receiverAscii || data.hasMap();
    data.bytes.replace(bytes.location, bytes.length, replacement.bytes(), replacement.utf8Length());
    data.length = oldLength - replaced + inserted;

    if (!patchMap)
        return;
    if (!replacementMapKnown) {
        const Index newLength = data.length;
        if (newLength >= replaced && newLength - replaced <= inserted) {
            // The edit replaced most of the text: find the map again lazily, once.
            data.dropMap();
            return;
        }
    }
    const std::span<const Index> added = replacement.offsetMap();
    std::vector<Index>& map = data.map;
    if (map.empty() && added.empty()) {
        data.mapBuilt.store(true, std::memory_order_relaxed);
        return;
    }
    // Entries [first, last) belonged to the replaced text.
    const auto first = map.begin() + (bytes.location - location);
    const auto last = std::lower_bound(first, map.end(), location + replaced);
    const Index firstIndex = first - map.begin();
    const Index firstMoved = firstIndex + Index(added.size());
    if (Index(added.size()) <= last - first) {
        auto out = std::copy(added.begin(), added.end(), first);
        map.erase(out, last);
    } else {
        const auto overlap = added.begin() + (last - first);
        std::copy(added.begin(), overlap, first);
        map.insert(last, overlap, added.end());
    }
    for (Index k = firstIndex; k < firstMoved; ++k)
        map[k] += location;
    const Index shift = inserted - replaced;
    if (shift)
        for (auto it = map.begin() + firstMoved; it != map.end(); ++it)
            *it += shift;
    if (map.empty())
        std::vector<Index>().swap(map);
    data.mapBuilt.store(true, std::memory_order_relaxed);
}

void MutableUTF8String::replaceCharactersInRange(Range range, char c, Index* reusablePrecalculatedExtraLength)
{
    if (range.length == 0)
        return;
    checkRange(range, length());
    checkAscii(c);
    detail::UTF8StringData& data = detachForWrite();
    const Range bytes = UTF8RangeFromNSRange(range);
    if (bytes.length == range.length) {
        std::memset(data.bytes.data() + bytes.location, c, std::size_t(bytes.length));
        if (reusablePrecalculatedExtraLength)
            *reusablePrecalculatedExtraLength = bytes.location - range.location;
        return;
    }
    if (reusablePrecalculatedExtraLength)
        *reusablePrecalculatedExtraLength = 0;
    data.bytes.replace(bytes.location, bytes.length, QByteArray(range.length, c));
    if (data.hasMap()) {
        // UTF-16 offsets do not move: the entries of the range go, later entries stay as they are.
        auto& map = data.map;
        const auto first = map.begin() + (bytes.location - range.location);
        map.erase(first, std::lower_bound(first, map.end(), range.end()));
        if (map.empty())
            std::vector<Index>().swap(map);
    }
}

void MutableUTF8String::replaceOccurrencesOfString(
    const UTF8String& target, const UTF8String& replacementText, Range range)
{
    if (target.isEmpty() || range.length == 0)
        return;
    checkRange(range, length());
    const UTF8String replacement = replacementText;
    Index location = range.location;
    Index remaining = range.length;
    while (remaining >= target.length()) {
        const Range hit = rangeOfUTF8String(target, {}, UTF8RangeFromNSRange({ location, remaining }));
        if (!hit.isValid())
            return;
        const Range found = NSRangeFromUTF8Range(hit);
        replaceCharactersInRange(found, replacement);
        remaining = remaining + location - found.location - found.length;
        location = found.location + replacement.length();
    }
}

void MutableUTF8String::replaceCharacter(char from, char to, Range range)
{
    checkAscii(from);
    checkAscii(to);
    const Range bytes = UTF8RangeFromNSRange(range);
    if (bytes.length == 0 || !std::memchr(this->bytes() + bytes.location, from, std::size_t(bytes.length)))
        return;
    char* p = detachForWrite().bytes.data();
    std::replace(p + bytes.location, p + bytes.end(), from, to);
}

} // namespace qv

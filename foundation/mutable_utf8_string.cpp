#include "foundation/mutable_utf8_string.h"

#include "foundation/detail/utf8_string_data.h"
#include "platform/call_stack.h"

#include <cstring>
#include <stdexcept>

namespace qv {

namespace {

void checkAscii(char c)
{
    if (static_cast<unsigned char>(c) >= 0x80)
        throw Traced<std::invalid_argument>(
            "MutableUTF8String: the byte " + std::to_string(static_cast<unsigned char>(c)) + " is not ASCII");
}

} // namespace

MutableUTF8String::MutableUTF8String(MutableUTF8String&& other) noexcept
{
    d.swap(other.d);
}

MutableUTF8String& MutableUTF8String::operator=(MutableUTF8String&& other) noexcept
{
    d.swap(other.d);
    return *this;
}

detail::UTF8StringData& MutableUTF8String::detachForWrite()
{
    // The count is read with acquire ordering: when the last other holder (a copy on a background thread)
    // has just let go, what it read happens before the writes that follow here. Qt's detach() reads the
    // count relaxed.
    if (d->ref.loadAcquire() != 1)
        d.detach();
    d->forgetDerivedState();
    return *d;
}

void MutableUTF8String::replaceCharactersInRange(Range range, QStringView replacement)
{
    replaceCharactersInRange(range, UTF8String(replacement));
}

void MutableUTF8String::replaceCharactersInRange(Range requested, const UTF8String& replacementText)
{
    checkRange(requested, length());
    // Held before detaching, so that replacing with this very string reads the old text.
    UTF8String replacement = replacementText;
    Range range = requested;
    if (!isAscii()) {
        // An end of the range inside a 4-byte character splits its surrogate pair: the whole
        // character is replaced, the half left outside the range becoming U+FFFD (one unit, as the
        // half was), so that the bytes stay UTF-8 and the length stays that of the UTF-16 text.
        const auto splitsPair = [this](Index offset) {
            return offset > 0 && offset < length() && QChar::isLowSurrogate(characterAt(offset));
        };
        const bool splitsStart = splitsPair(range.location);
        const bool splitsEnd = splitsPair(range.end());
        if (splitsStart || splitsEnd) {
            const QString replacement16 = (splitsStart ? QString(QChar::ReplacementCharacter) : QString())
                + replacement.toQString() + (splitsEnd ? QString(QChar::ReplacementCharacter) : QString());
            replacement = UTF8String(replacement16);
            range = Range(
                range.location - (splitsStart ? 1 : 0), range.length + (splitsStart ? 1 : 0) + (splitsEnd ? 1 : 0));
        }
    }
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
    data.lineMemoBeforeReplace(bytes.location, bytes.length, replacement.bytes(), replacement.utf8Length());
    data.replaceBytes(bytes.location, bytes.length, replacement.bytes(), replacement.utf8Length());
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
    // Entries [firstIndex, lastIndex) belonged to the replaced text. The entries before them are settled;
    // those after them take the edit's shift as a pending one (see UTF8StringData::mapShift).
    const Index firstIndex = bytes.location - location;
    data.moveMapShiftTo(firstIndex);
    Index lastIndex = firstIndex;
    while (lastIndex < data.mapSize() && data.mapEntry(lastIndex) < location + replaced)
        ++lastIndex;
    const auto first = map.begin() + firstIndex;
    const auto last = map.begin() + lastIndex;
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
        map[std::size_t(k)] += location;
    data.mapShiftFrom = firstMoved;
    data.mapShift += inserted - replaced;
    if (map.empty()) {
        std::vector<Index>().swap(map);
        data.mapShiftFrom = data.mapShift = 0;
    }
    data.mapBuilt.store(true, std::memory_order_relaxed);
}

void MutableUTF8String::replaceCharactersInRange(Range range, char c, Index* reusablePrecalculatedExtraLength)
{
    if (range.length == 0)
        return;
    checkRange(range, length());
    checkAscii(c);
    const bool splitsPair = !isAscii()
        && ((range.location > 0 && QChar::isLowSurrogate(characterAt(range.location)))
            || (range.end() < length() && QChar::isLowSurrogate(characterAt(range.end()))));
    if (splitsPair) {
        // The general edit turns the halves left outside the range into U+FFFD; offsets stay.
        if (reusablePrecalculatedExtraLength)
            *reusablePrecalculatedExtraLength = 0;
        replaceCharactersInRange(range, UTF8String(QString(range.length, QLatin1Char(c))));
        return;
    }
    detail::UTF8StringData& data = detachForWrite();
    const Range bytes = UTF8RangeFromNSRange(range);
    if (c == '\r' || c == '\n')
        data.lineMemo.reset();
    else
        data.lineMemoBeforeReplace(bytes.location, bytes.length, nullptr, range.length);
    if (bytes.length == range.length) {
        std::memset(data.writableSpan(bytes.location, bytes.end()) + bytes.location, c, std::size_t(bytes.length));
        if (reusablePrecalculatedExtraLength)
            *reusablePrecalculatedExtraLength = bytes.location - range.location;
        return;
    }
    if (reusablePrecalculatedExtraLength)
        *reusablePrecalculatedExtraLength = 0;
    const QByteArray blank(range.length, c);
    data.replaceBytes(bytes.location, bytes.length, blank.constData(), blank.size());
    if (data.hasMap()) {
        // UTF-16 offsets do not move: the entries of the range go, later entries stay as they are.
        auto& map = data.map;
        const Index firstIndex = bytes.location - range.location;
        data.moveMapShiftTo(firstIndex);
        Index lastIndex = firstIndex;
        while (lastIndex < data.mapSize() && data.mapEntry(lastIndex) < range.end())
            ++lastIndex;
        map.erase(map.begin() + firstIndex, map.begin() + lastIndex);
        if (map.empty()) {
            std::vector<Index>().swap(map);
            data.mapShiftFrom = data.mapShift = 0;
        }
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
    if (bytes.length == 0 || !std::memchr(d->span(bytes.location, bytes.end()) + bytes.location, from, std::size_t(bytes.length)))
        return;
    detail::UTF8StringData& data = detachForWrite();
    // Lines move only where a CR or an LF comes or goes.
    if (from == '\r' || from == '\n' || to == '\r' || to == '\n')
        data.lineMemo.reset();
    char* p = data.writableSpan(bytes.location, bytes.end());
    std::replace(p + bytes.location, p + bytes.end(), from, to);
}

} // namespace qv

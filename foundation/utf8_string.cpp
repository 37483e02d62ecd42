#include "foundation/utf8_string.h"

#include "foundation/detail/pending_utf8_copy.h"
#include "foundation/detail/utf8_codec.h"
#include "foundation/detail/utf8_string_data.h"
#include "foundation/mutable_utf8_string.h"
#include "platform/large_buffer.h"

#include <QDebug>
#include <QHashFunctions>
#include <QStringEncoder>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ostream>

namespace qv {

namespace detail {

namespace {

QByteArray copiedBytes(const QByteArray& bytes)
{
    if (bytes.isEmpty())
        return {};
    // The copy is made to be written to, and keeps the original's room to grow: the edit that makes it
    // would otherwise grow it at once, moving all of it a second time.
    QByteArray copy = uninitializedLargeBytes(bytes.size(), bytes.capacity());
    std::memcpy(copy.data(), bytes.constData(), std::size_t(bytes.size()));
    return copy;
}

} // namespace

// The bytes are copied, not shared: a copy is made only to be written to, and a buffer shared with the
// original, which a copy on another thread may hold and free, would be detached by Qt on a relaxed count.
UTF8StringData::UTF8StringData(const UTF8StringData& other)
    : QSharedData()
    , bytes(copiedBytes(other.bytes))
    , gapStart(other.gapStart)
    , gapLength(other.gapLength)
    , length(other.length)
{
    {
        // The copy is of the same text: what was found of its lines holds for it too.
        std::lock_guard guard(other.lock);
        lineMemo = other.lineMemo;
    }
    if (other.hasMap()) {
        map = other.map;
        mapShiftFrom = other.mapShiftFrom;
        mapShift = other.mapShift;
        mapBuilt.store(true, std::memory_order_release);
    }
}

UTF8StringData::~UTF8StringData()
{
    for (const std::weak_ptr<PendingUTF8Copy>& pending : pendingCopies) {
        if (const std::shared_ptr<PendingUTF8Copy> copy = pending.lock()) {
            std::lock_guard guard(copy->lock);
            if (!copy->finished())
                copy->takeOver(*this);
        }
    }
}

UTF8StringData::OwnerLock::OwnerLock(UTF8StringData& data)
{
    auto& pending = data.pendingCopies;
    if (pending.empty())
        return;
    // Copies that are complete, or that nobody waits for any more, are forgotten.
    for (auto it = pending.begin(); it != pending.end();) {
        std::shared_ptr<PendingUTF8Copy> copy = it->lock();
        if (copy) {
            copy->lock.lock();
            if (!copy->finished()) {
                m_copies.push_back(std::move(copy));
                ++it;
                continue;
            }
            copy->lock.unlock();
        }
        it = pending.erase(it);
    }
}

UTF8StringData::OwnerLock::~OwnerLock()
{
    for (const auto& copy : m_copies)
        copy->lock.unlock();
}

void UTF8StringData::OwnerLock::beforeReplace(Index from, Index count, Index replacementLength)
{
    for (const auto& copy : m_copies)
        copy->beforeReplace(from, count, replacementLength);
}

UTF8StringData* UTF8StringData::contiguousCopy() const
{
    QByteArray text = uninitializedLargeBytes(utf8Length());
    std::memcpy(text.data(), bytes.constData(), std::size_t(gapStart));
    std::memcpy(text.data() + gapStart, bytes.constData() + gapStart + gapLength, std::size_t(utf8Length() - gapStart));
    auto* copy = new UTF8StringData(std::move(text), length);
    {
        std::lock_guard guard(lock);
        copy->lineMemo = lineMemo;
    }
    if (hasMap()) {
        copy->map = map;
        copy->mapShiftFrom = mapShiftFrom;
        copy->mapShift = mapShift;
        copy->settleMap();
        copy->mapBuilt.store(true, std::memory_order_release);
    }
    return copy;
}

std::vector<Index> buildOffsetMap(const char* bytes, Index length, Index count)
{
    std::vector<Index> map(static_cast<std::size_t>(count));
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    Index* out = map.data();
    Index written = 0;
    Index i = 0;
    while (written < count && i < length) {
        if (i + 8 <= length && isAsciiWord(bytes + i)) {
            i += 8;
            continue;
        }
        const unsigned char c = s[i];
        const Index unit = i - written;
        if (c < 0xC0) {
            i += 1;
        } else if (c < 0xE0) {
            out[written++] = unit;
            i += 2;
        } else if (c < 0xF0) {
            out[written++] = unit;
            if (written < count)
                out[written++] = unit;
            i += 3;
        } else {
            out[written++] = unit;
            if (written < count)
                out[written++] = unit + 1;
            i += 4;
        }
    }
    // Only bytes that disagree with their unit count leave entries unwritten; keep the map ordered.
    std::fill(out + written, out + count, written ? out[written - 1] : 0);
    return map;
}

const std::vector<Index>& UTF8StringData::ensureMap()
{
    if (mapBuilt.load(std::memory_order_acquire))
        return map;
    std::lock_guard guard(lock);
    if (!mapBuilt.load(std::memory_order_relaxed)) {
        // No shift is pending while the map is unbuilt (dropMap clears it), and the pending-shift fields
        // are left unwritten: copies on other threads read them to settle a map without taking the lock.
        map = buildOffsetMap(contiguousBytes(), utf8Length(), utf8Length() - length);
        mapBuilt.store(true, std::memory_order_release);
    }
    return map;
}

void UTF8StringData::forgetDerivedState()
{
    hash.reset();
    linesMemo.reset();
}

void UTF8StringData::dropMap()
{
    mapBuilt.store(false, std::memory_order_relaxed);
    std::vector<Index>().swap(map);
    mapShiftFrom = mapShift = 0;
}

void UTF8StringData::moveMapShiftTo(Index k)
{
    if (mapShift == 0) {
        mapShiftFrom = k;
        return;
    }
    for (Index i = mapShiftFrom; i < k; ++i)
        map[std::size_t(i)] += mapShift;
    for (Index i = k; i < mapShiftFrom; ++i)
        map[std::size_t(i)] -= mapShift;
    mapShiftFrom = k;
}

void UTF8StringData::settleMap()
{
    if (mapShift == 0)
        return;
    moveMapShiftTo(mapSize());
    mapShiftFrom = mapShift = 0;
}

void UTF8StringData::moveGap(Index to)
{
    if (gapLength == 0 || to == gapStart)
        return;
    char* p = bytes.data();
    if (to < gapStart)
        std::memmove(p + to + gapLength, p + to, std::size_t(gapStart - to));
    else
        std::memmove(p + gapStart, p + gapStart + gapLength, std::size_t(to - gapStart));
    gapStart = to;
    if (gapStart == utf8Length()) {
        // A gap at the end is only room to grow into: cutting the bytes there keeps the capacity.
        bytes.resize(gapStart);
        gapStart = gapLength = 0;
    }
}

// The most room a growth leaves beyond the replacement (see replaceBytes).
constexpr Index GapRoomLimit = 4096;

namespace {

// The capacity to reserve for `needed` bytes when an edit adding `added` of them has outgrown the
// storage. A text that grows by small edits (typing, a console's output) grows ahead by half, and by an
// eighth once it is large, so that each reallocation is paid for by many edits. An edit that brings most
// of the text at once (a file put in, a large paste) is seldom followed by as much again: it leaves only
// a little room rather than half the text as slack.
qsizetype grownCapacity(qsizetype needed, qsizetype added)
{
    constexpr qsizetype LargeTextRoom = 64 * 1024;
    const qsizetype room = added > needed / 2 ? LargeTextRoom : std::max(LargeTextRoom, needed / 8);
    return needed + std::min(needed / 2, room);
}

} // namespace

void UTF8StringData::growGap(Index extra)
{
    const qsizetype physical = bytes.size();
    const qsizetype needed = physical + extra;
    // Grown ahead through reserve, which reallocates in place (pages are remapped, not copied).
    if (needed > bytes.capacity())
        bytes.reserve(grownCapacity(needed, extra));
    bytes.resize(needed);
    char* p = bytes.data();
    const Index tail = physical - (gapStart + gapLength);
    std::memmove(p + gapStart + gapLength + extra, p + gapStart + gapLength, std::size_t(tail));
    gapLength += extra;
}

const char* UTF8StringData::span(Index from, Index to)
{
    if (gapLength == 0 || to <= gapStart)
        return bytes.constData();
    if (from < gapStart) {
        OwnerLock guard(*this);
        moveGap(gapStart - from <= to - gapStart ? from : to);
        if (to <= gapStart)
            return bytes.constData();
    }
    return bytes.constData() + gapLength;
}

char* UTF8StringData::writableSpan(Index from, Index to)
{
    // The caller writes after the lock is gone: a copy under way reads none of these bytes any more,
    // and no other byte moves until the owner's next change.
    OwnerLock guard(*this);
    guard.beforeReplace(from, to - from, to - from);
    if (gapLength > 0 && to > gapStart && from < gapStart)
        moveGap(gapStart - from <= to - gapStart ? from : to);
    const qsizetype offset = gapLength == 0 || to <= gapStart ? 0 : gapLength;
    return bytes.data() + offset;
}

const char* UTF8StringData::contiguousBytes()
{
    if (hasInnerGap()) {
        OwnerLock guard(*this);
        moveGap(gapStart <= utf8Length() - gapStart ? 0 : utf8Length());
    }
    return bytes.constData() + gapLength;
}

void UTF8StringData::closeGap()
{
    if (gapLength == 0)
        return;
    OwnerLock guard(*this);
    moveGap(utf8Length());
}

void UTF8StringData::replaceBytes(Index from, Index count, const char* replacement, Index replacementLength)
{
    OwnerLock guard(*this);
    guard.beforeReplace(from, count, replacementLength);
    const Index size = utf8Length();
    if (gapLength == 0 && from + count == size) {
        // At the end (appending, as consoles do) the text needs no gap.
        const qsizetype needed = size - count + replacementLength;
        if (needed > bytes.capacity())
            bytes.reserve(grownCapacity(needed, replacementLength));
        bytes.replace(from, count, replacement, replacementLength);
        return;
    }
    moveGap(from + count);
    // The replaced bytes join the gap.
    gapStart = from;
    gapLength += count;
    if (gapLength < replacementLength) {
        // Room for this replacement and for the edits that usually follow it nearby; each growth
        // moves the text after the gap once. The room is at most about a page: a growth writes the text's
        // end into memory not touched before, and each new page is a fault (about 12 us on our virtual
        // machines), all of them paid by the key that grows the gap. A page lasts thousands of typed
        // characters, so the moves stay rare.
        const Index slack = std::clamp<Index>(size / 64, 64, GapRoomLimit);
        growGap(replacementLength - gapLength + slack);
    }
    if (replacementLength)
        std::memcpy(bytes.data() + gapStart, replacement, std::size_t(replacementLength));
    gapStart += replacementLength;
    gapLength -= replacementLength;
    if (gapLength > 0 && gapStart == utf8Length()) {
        bytes.resize(gapStart);
        gapLength = 0;
    }
    if (gapLength == 0)
        gapStart = 0;
}

} // namespace detail

using detail::UTF8StringData;

namespace {

UTF8StringData* sharedEmptyData()
{
    // Never released: the extra reference keeps the one empty storage alive for the whole run.
    static UTF8StringData* const empty = [] {
        auto* data = new UTF8StringData();
        data->ref.ref();
        data->mapBuilt.store(true);
        return data;
    }();
    return empty;
}

// Entries k in [from, to) of the map with map[k] < y.
Index countEntriesBelow(const UTF8StringData& data, Index from, Index to, Index y)
{
    if (from >= to || data.mapEntry(from) >= y)
        return 0;
    if (data.mapEntry(to - 1) < y)
        return to - from;
    Index lo = from, hi = to;
    while (lo < hi) {
        const Index mid = lo + (hi - lo) / 2;
        if (data.mapEntry(mid) < y)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo - from;
}

// Entries k in [from, to) with map[k] + k < x; map[k] + k grows strictly with k.
Index countEntriesBeforeByte(const UTF8StringData& data, Index from, Index to, Index x)
{
    if (from >= to || data.mapEntry(from) + from >= x)
        return 0;
    if (data.mapEntry(to - 1) + (to - 1) < x)
        return to - from;
    Index lo = from, hi = to;
    while (lo < hi) {
        const Index mid = lo + (hi - lo) / 2;
        if (data.mapEntry(mid) + mid < x)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo - from;
}

// The last character of the bytes is complete and the first byte starts a character.
bool hasWholeCharactersAtEnds(const char* bytes, Index length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(bytes);
    if (length == 0)
        return true;
    if (detail::isContinuationByte(s[0]))
        return false;
    Index lead = length - 1;
    while (lead > 0 && length - lead < 4 && detail::isContinuationByte(s[lead]))
        --lead;
    return detail::utf8SequenceLength(s[lead]) == length - lead;
}

// The UTF-8 of the text, each lone surrogate half (which UTF-8 cannot hold) as U+FFFD, one unit for one.
QByteArray utf8WithReplacements(QStringView text)
{
    const auto lone = [&text](qsizetype i) {
        const QChar c = text[i];
        if (c.isHighSurrogate())
            return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
        return c.isLowSurrogate() && (i == 0 || !text[i - 1].isHighSurrogate());
    };
    // The exact size first, so that a whole file's text is written once into a buffer made for it.
    qsizetype i = 0;
    qsizetype size = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c < 0x80) {
            ++size;
        } else if (c < 0x800) {
            size += 2;
        } else if (!QChar::isSurrogate(c)) {
            size += 3;
        } else if (lone(i)) {
            break;
        } else {
            size += 2; // a pair is four bytes
        }
    }
    if (i == text.size()) {
        QByteArray bytes = uninitializedLargeBytes(size);
        QStringEncoder encoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        char* end = encoder.appendToBuffer(bytes.data(), text);
        bytes.truncate(end - bytes.constData());
        return bytes;
    }
    QString copy = text.toString();
    for (; i < copy.size(); ++i)
        if (lone(i))
            copy[i] = QChar::ReplacementCharacter;
    return copy.toUtf8();
}

} // namespace

// ---- Creation ----

UTF8String::UTF8String()
    : d(sharedEmptyData())
{
}

UTF8String::UTF8String(UTF8StringData* data)
    : d(data)
{
}

// Storage is shared only without a gap inside (see UTF8StringData): a copy of an edited string makes
// the original's text contiguous first, on the thread that edits it.
UTF8String::UTF8String(const UTF8String& other)
    : d((other.d->prepareForSharing(), other.d))
{
}
UTF8String::UTF8String(UTF8String&& other) noexcept
    : d(std::move(other.d))
{
    d->prepareForSharing();
    other.d = sharedEmptyData();
}
UTF8String& UTF8String::operator=(const UTF8String& other)
{
    other.d->prepareForSharing();
    d = other.d;
    return *this;
}
UTF8String& UTF8String::operator=(UTF8String&& other) noexcept
{
    d.swap(other.d);
    d->prepareForSharing();
    return *this;
}
UTF8String::~UTF8String() = default;

UTF8String::UTF8String(QStringView text)
    : UTF8String()
{
    if (!text.isEmpty())
        d = new UTF8StringData(utf8WithReplacements(text), text.size());
}

UTF8String::UTF8String(QStringView text, Range range)
    : UTF8String()
{
    checkRange(range, text.size());
    if (range.length)
        d = new UTF8StringData(utf8WithReplacements(text.mid(range.location, range.length)), range.length);
}

UTF8String UTF8String::fromUtf8(QByteArrayView bytes)
{
    if (bytes.isEmpty())
        return {};
    const Index units = detail::validatedUtf16Length(bytes.data(), bytes.size());
    if (units < 0)
        return UTF8String(QString::fromUtf8(bytes));
    return UTF8String(new UTF8StringData(bytes.toByteArray(), units));
}

UTF8String UTF8String::fromUtf8(QByteArray bytes, Index utf16Length)
{
    if (utf16Length == 0)
        return {};
    return UTF8String(new UTF8StringData(std::move(bytes), utf16Length));
}

UTF8String UTF8String::fromRawData(const char* bytes, Index utf8Length)
{
    if (utf8Length == 0)
        return {};
    const Index units = detail::validatedUtf16Length(bytes, utf8Length);
    if (units < 0)
        return fromUtf8(QByteArrayView(bytes, utf8Length));
    return UTF8String(new UTF8StringData(QByteArray::fromRawData(bytes, utf8Length), units));
}

UTF8String UTF8String::joined(std::span<const UTF8String> strings, QByteArrayView asciiSeparator)
{
    if (strings.empty())
        return {};
    Index bytes = asciiSeparator.size() * Index(strings.size() - 1);
    Index units = bytes;
    for (const UTF8String& s : strings) {
        bytes += s.utf8Length();
        units += s.length();
    }
    QByteArray buffer;
    buffer.reserve(bytes);
    for (std::size_t i = 0; i < strings.size(); ++i) {
        if (i)
            buffer.append(asciiSeparator);
        buffer.append(strings[i].utf8());
    }
    return fromUtf8(std::move(buffer), units);
}

// ---- Access ----

Index UTF8String::length() const
{
    return d->length;
}

Index UTF8String::utf8Length() const
{
    return d->utf8Length();
}

const char* UTF8String::bytes() const
{
    return d->contiguousBytes();
}

const char* UTF8String::bytesForUTF8Range(Range utf8Range) const
{
    checkRange(utf8Range, utf8Length());
    return d->span(utf8Range.location, utf8Range.end());
}

QByteArray UTF8String::toUtf8() const
{
    // A shared storage may have a gap before its text (never inside it). Closing that gap would move
    // the bytes under its other holders, which may be reading them on other threads: they are copied.
    if (d->gapLength > 0 && d->ref.loadAcquire() != 1)
        return QByteArray(d->bytes.constData() + d->gapLength, d->utf8Length());
    d->closeGap();
    return d->bytes;
}

QString UTF8String::toQString() const
{
    if (isAscii())
        return QString::fromLatin1(utf8());
    if (hasWholeCharactersAtEnds(bytes(), utf8Length())) {
        QString text = QString::fromUtf8(utf8());
        if (text.size() == length())
            return text;
    }
    QString text(length(), Qt::Uninitialized);
    detail::decodeUtf16(bytes(), utf8Length(), 0, reinterpret_cast<char16_t*>(text.data()), length());
    return text;
}

QString UTF8String::toQString(Range range) const
{
    checkRange(range, length());
    if (range.location == 0 && range.length == length())
        return toQString();
    if (isAscii())
        return QString::fromLatin1(d->span(range.location, range.end()) + range.location, range.length);
    QString text(range.length, Qt::Uninitialized);
    getCharacters(reinterpret_cast<char16_t*>(text.data()), range);
    return text;
}

char16_t UTF8String::characterAt(Index index) const
{
    if (index < 0 || index >= length())
        throw RangeException(index, length());
    if (isAscii())
        return d->byteAt(index);
    char16_t unit;
    getCharacters(&unit, { index, 1 });
    return unit;
}

void UTF8String::getCharacters(char16_t* buffer, Range range) const
{
    checkRange(range, length());
    if (range.length == 0)
        return;
    const Range bytesRange = UTF8RangeFromNSRange(range);
    if (bytesRange.length == range.length) {
        const auto* s = reinterpret_cast<const unsigned char*>(d->span(bytesRange.location, bytesRange.end()))
            + bytesRange.location;
        std::copy(s, s + range.length, buffer);
        return;
    }
    // The last character may run up to three bytes past the range (a range ending between surrogates).
    const Index end = std::min(utf8Length(), bytesRange.end() + 3);
    detail::decodeUtf16(d->span(bytesRange.location, end), end, bytesRange.location, buffer, range.length);
}

// ---- Offset map ----

Index UTF8String::utf8Offset(Index offset) const
{
    if (offset < 0 || offset > length())
        throw RangeException(Range(offset, 0), length());
    if (isAscii())
        return offset;
    d->ensureMap();
    const Index prefix = std::min<Index>(d->mapSize(), 2 * offset);
    return offset + countEntriesBelow(*d, 0, prefix, offset);
}

Index UTF8String::utf16Offset(Index offset) const
{
    if (offset < 0 || offset > utf8Length())
        throw RangeException(Range(offset, 0), utf8Length());
    if (isAscii())
        return offset;
    d->ensureMap();
    const Index prefix = std::min<Index>(d->mapSize(), offset);
    return offset - countEntriesBeforeByte(*d, 0, prefix, offset);
}

Range UTF8String::UTF8RangeFromNSRange(Range range) const
{
    if (range.location == NotFound)
        return Range::invalid();
    checkRange(range, length());
    if (range.location == 0 && range.length == length())
        return { 0, utf8Length() };
    if (isAscii())
        return range;
    d->ensureMap();
    const Index n = d->mapSize();
    const Index start = countEntriesBelow(*d, 0, std::min(n, 2 * range.location), range.location);
    const Index end = start + countEntriesBelow(*d, start, std::max(start, std::min(n, 2 * range.end())), range.end());
    return { range.location + start, range.length + end - start };
}

Range UTF8String::NSRangeFromUTF8Range(Range range) const
{
    if (range.location == NotFound)
        return Range::invalid();
    checkRange(range, utf8Length());
    if (range.location == 0 && range.length == utf8Length())
        return { 0, length() };
    if (isAscii())
        return range;
    d->ensureMap();
    const Index n = d->mapSize();
    const Index start = countEntriesBeforeByte(*d, 0, std::min(n, range.location), range.location);
    const Index end
        = start + countEntriesBeforeByte(*d, start, std::max(start, std::min(n, range.end())), range.end());
    return { range.location - start, range.length - (end - start) };
}

void UTF8String::makeMap() const
{
    if (!isAscii())
        d->ensureMap();
}

std::span<const Index> UTF8String::offsetMap() const
{
    if (isAscii())
        return {};
    d->ensureMap();
    d->settleMap(); // only an owner that has edited the text has a shift pending
    return d->map;
}

// ---- Substrings ----

UTF8StringData* UTF8String::sliceData(Range range, Range utf8Range) const
{
    auto* slice = new UTF8StringData(
        QByteArray(d->span(utf8Range.location, utf8Range.end()) + utf8Range.location, utf8Range.length), range.length);
    const Index extra = utf8Range.length - range.length;
    if (extra == 0) {
        slice->mapBuilt.store(true, std::memory_order_relaxed);
    } else if (d->hasMap()) {
        const Index first = std::min<Index>(utf8Range.location - range.location, d->mapSize());
        const Index last = std::min<Index>(first + extra, d->mapSize());
        slice->map.reserve(std::size_t(extra));
        for (Index k = first; k < last; ++k)
            slice->map.push_back(d->mapEntry(k) - range.location);
        if (Index(slice->map.size()) == extra)
            slice->mapBuilt.store(true, std::memory_order_relaxed);
        else
            slice->dropMap();
    }
    return slice;
}

UTF8String UTF8String::substringWithRange(Range range) const
{
    checkRange(range, length());
    if (range.location == 0 && range.length == length())
        return *this;
    if (range.length == 0)
        return {};
    return substringWithRangeUTF8Range(range, UTF8RangeFromNSRange(range));
}

UTF8String UTF8String::substringWithRangeUTF8Range(Range range, Range utf8Range) const
{
    checkRange(range, length());
    checkRange(utf8Range, utf8Length());
    if (range.length == 0)
        return {};
    return UTF8String(sliceData(range, utf8Range));
}

MutableUTF8String UTF8String::mutableUTF8SubstringWithRange(Range range) const
{
    checkRange(range, length());
    if (range.length == length())
        return mutableUTF8StringCopy();
    MutableUTF8String copy;
    if (range.length)
        copy.d = sliceData(range, UTF8RangeFromNSRange(range));
    return copy;
}

MutableUTF8String UTF8String::mutableUTF8StringCopy() const
{
    // A copy made to be written would only share until its first write. From a text with a gap inside
    // (an edited storage), sharing would first move the gap to an end, and the original's next edit would
    // grow it again, each a move of up to half the text: the copy takes the text contiguous instead, and
    // the original keeps its gap where its edits happen.
    if (!d->hasInnerGap())
        return MutableUTF8String(*this);
    MutableUTF8String copy;
    copy.d = d->contiguousCopy();
    return copy;
}

// ---- Equality and hashing ----

bool operator==(const UTF8String& a, const UTF8String& b)
{
    if (a.d == b.d)
        return true;
    return a.length() == b.length() && a.utf8Length() == b.utf8Length()
        && std::memcmp(a.bytes(), b.bytes(), std::size_t(a.utf8Length())) == 0;
}

bool operator==(const UTF8String& a, QStringView b)
{
    if (a.length() != b.size())
        return false;
    if (a.isAscii())
        return QLatin1StringView(a.bytes(), a.utf8Length()) == b;
    // Decoded here: Qt 6.4's comparison of UTF-8 with UTF-16 answers "unequal" for some equal texts.
    const auto* s = reinterpret_cast<const unsigned char*>(a.bytes());
    const Index length = a.utf8Length();
    qsizetype k = 0;
    for (Index i = 0; i < length;) {
        const int n = detail::utf8SequenceLength(s[i]);
        char32_t c = s[i];
        if (c >= 0x80) {
            if (n == 1 || i + n > length)
                return a.toQString() == b; // a stray byte: compare what it reads as
            c &= 0x7F >> n;
            for (int j = 1; j < n; ++j)
                c = (c << 6) | (s[i + j] & 0x3F);
        }
        i += n;
        if (QChar::requiresSurrogates(c)) {
            if (k + 2 > b.size() || b[k] != QChar::highSurrogate(c) || b[k + 1] != QChar::lowSurrogate(c))
                return false;
            k += 2;
        } else {
            if (k >= b.size() || b[k].unicode() != c)
                return false;
            ++k;
        }
    }
    return k == b.size();
}

std::size_t UTF8String::hash(std::size_t seed) const
{
    {
        std::lock_guard guard(d->lock);
        if (d->hash && d->hash->first == seed)
            return d->hash->second;
    }
    const std::size_t value = qHash(QStringView(toQString()), seed);
    std::lock_guard guard(d->lock);
    d->hash = std::make_pair(seed, value);
    return value;
}

std::size_t qHash(const UTF8String& string, std::size_t seed)
{
    return string.hash(seed);
}

std::ostream& operator<<(std::ostream& os, const UTF8String& string)
{
    return os << string.utf8().toByteArray().toStdString();
}

void PrintTo(const UTF8String& string, std::ostream* os)
{
    *os << '"' << string << '"';
}

} // namespace qv

QDebug operator<<(QDebug dbg, const qv::UTF8String& string)
{
    return dbg << string.toQString();
}

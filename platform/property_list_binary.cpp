// The binary form of property lists ("bplist00"): reader and writer.
//
// Layout: the magic, the objects, an offset table, and a 32-byte trailer giving the sizes of offsets and
// object references, the object count, the top object and where the offset table starts. Every number in
// the file is checked against the file's size before it is used, objects referring to themselves through
// any chain are refused, and each object is decoded once (shared references share the decoded value, so a
// file cannot expand exponentially).

#include "platform/detail/property_list_p.h"
#include "platform/property_list.h"

#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

namespace qv::PropertyList {

namespace {

// Counted from the trailer's start, read() uses byte 6 for the offset size, byte 7 for the
// reference size, and 8 bytes each from 16, 24 and 8 for the top object, the table's start and the
// object count.
constexpr qint64 TrailerSize = 32;
constexpr qint64 HeaderSize = 8;

// Decodes from the top object downwards. read() checks the trailer and sets the limits,
// readObject() turns an object number into an offset and guards against cycles and depth, and
// decode() interprets the bytes, calling readObject() again for the members of collections. A
// false result means that m_error is set, and the callers just pass it up, so the innermost
// failure is the one reported.
class BinaryReader {
public:
    BinaryReader(const QByteArray& data, const QString& sourceName)
        : m_data(data)
        , m_source(sourceName)
    {
    }

    Result<QVariant> read()
    {
        const qint64 size = m_data.size();
        // The size test must come first, since the trailer's position is found by subtracting from
        // the end. At least 40 bytes are needed.
        if (size < HeaderSize + TrailerSize || !m_data.startsWith("bplist00"))
            return fail(0, QStringLiteral("not a binary property list"));
        const qint64 trailer = size - TrailerSize;
        m_offsetSize = byteAt(trailer + 6);
        m_refSize = byteAt(trailer + 7);
        const quint64 objectCount = readUnsigned(trailer + 8, 8);
        const quint64 topObject = readUnsigned(trailer + 16, 8);
        const quint64 tableOffset = readUnsigned(trailer + 24, 8);
        if (m_offsetSize < 1 || m_offsetSize > 8 || m_refSize < 1 || m_refSize > 8)
            return fail(trailer + 6, QStringLiteral("bad offset or reference size"));
        // Each object takes at least one byte, so the count is bounded by the file's size.
        if (objectCount == 0 || objectCount > quint64(size))
            return fail(trailer + 8, QStringLiteral("bad object count %1").arg(objectCount));
        if (topObject >= objectCount)
            return fail(trailer + 16, QStringLiteral("top object %1 out of range").arg(topObject));
        // The order matters: once tableOffset is known not to exceed the trailer's start, the
        // subtraction cannot wrap. The product cannot overflow, since the count is at most the
        // file's size and the width at most 8. For a lone true value the table starts at 9 and the
        // trailer at 10, which leaves exactly the one byte needed.
        if (tableOffset < quint64(HeaderSize) || tableOffset > quint64(trailer)
            || objectCount * m_offsetSize > quint64(trailer) - tableOffset)
            return fail(trailer + 24, QStringLiteral("offset table out of bounds"));
        m_tableOffset = qint64(tableOffset);
        // Objects must end where the offset table begins, so table and trailer bytes can never be
        // decoded as an object.
        m_objectsEnd = m_tableOffset;
        m_objectCount = qint64(objectCount);
        m_cache.resize(size_t(m_objectCount));
        m_inProgress.assign(size_t(m_objectCount), false);

        QVariant root;
        if (!readObject(qint64(topObject), root, 0))
            return *m_error;
        return root;
    }

private:
    Error fail(qint64 offset, const QString& message)
    {
        m_error = detail::malformedAtByte(m_source, offset, message);
        return *m_error;
    }

    // Lets the functions that return bool record an error and give up in a single statement.
    bool failed(qint64 offset, const QString& message)
    {
        fail(offset, message);
        return false;
    }

    quint8 byteAt(qint64 offset) const { return quint8(m_data.at(offset)); }

    // Big-endian unsigned number of width bytes; the caller has checked the bounds.
    quint64 readUnsigned(qint64 offset, int width) const
    {
        // Each step moves the earlier bytes up by 8 bits: 0x01 0x2C gives 1 * 256 + 44 = 300.
        quint64 value = 0;
        for (int i = 0; i < width; ++i)
            value = (value << 8) | byteAt(offset + i);
        return value;
    }

    // True when [offset, offset + length) lies inside the object area.
    bool inBounds(qint64 offset, quint64 length) const
    {
        // The length is compared with the space that is left instead of being added to the offset,
        // which could overflow. An 8-byte offset too large for qint64 turns negative in the cast
        // and fails the first test.
        return offset >= HeaderSize && offset <= m_objectsEnd && length <= quint64(m_objectsEnd - offset);
    }

    // The count that follows a marker: the low nibble, or an integer object after it when the nibble is 0xF.
    bool readCount(qint64 markerOffset, quint64& count, qint64& payload)
    {
        // For the bytes 0x5F 0x10 0x14 the nibble is 0xF, the integer after it is one byte wide,
        // the count is 20 and the payload starts 3 bytes after the marker.
        const quint8 nibble = byteAt(markerOffset) & 0x0F;
        payload = markerOffset + 1;
        if (nibble != 0x0F) {
            count = nibble;
            return true;
        }
        if (!inBounds(payload, 1) || (byteAt(payload) & 0xF0) != 0x10)
            return failed(payload, QStringLiteral("bad count"));
        // The integer's nibble is the power of two of its width, so it can ask for up to 32768
        // bytes; more than 8 would not fit the count.
        const int width = 1 << (byteAt(payload) & 0x0F);
        if (width > 8 || !inBounds(payload + 1, quint64(width)))
            return failed(payload, QStringLiteral("bad count"));
        count = readUnsigned(payload + 1, width);
        payload += 1 + width;
        return true;
    }

    // The count and where the payload of count units of unitSize bytes starts, checked against the bounds.
    bool readCountedPayload(qint64 markerOffset, quint64 unitSize, quint64& count, qint64& payload)
    {
        if (!readCount(markerOffset, count, payload))
            return false;
        // The first comparison keeps the product from wrapping: count is then below the file's
        // size and unitSize is at most 16, for a dictionary with 8-byte references. It also bounds
        // the memory that decode() reserves from count.
        if (count > quint64(m_objectsEnd) || !inBounds(payload, count * unitSize))
            return failed(markerOffset, QStringLiteral("count %1 out of bounds").arg(count));
        return true;
    }

    bool readObject(qint64 index, QVariant& out, int depth)
    {
        // References come straight from the file. An 8-byte one beyond the qint64 range arrives
        // here as a negative number.
        if (index < 0 || index >= m_objectCount)
            return failed(m_tableOffset, QStringLiteral("object reference %1 out of range").arg(index));
        if (m_cache[size_t(index)]) {
            out = *m_cache[size_t(index)];
            return true;
        }
        // Set while an object's members are being read. Meeting it again means the object is
        // reachable from itself, and following it would recurse without end. A finished object is
        // answered from the cache above, so two references to the same object are no cycle.
        if (m_inProgress[size_t(index)])
            return failed(m_tableOffset, QStringLiteral("object %1 contains itself").arg(index));
        if (depth > MaxDepth)
            return failed(m_tableOffset, QStringLiteral("nesting deeper than %1 levels").arg(MaxDepth));

        // This read needs no check of its own, because read() has made sure that the table has an
        // entry for every index below m_objectCount.
        const qint64 offset = qint64(readUnsigned(m_tableOffset + index * m_offsetSize, m_offsetSize));
        if (!inBounds(offset, 1))
            return failed(m_tableOffset + index * m_offsetSize,
                QStringLiteral("object %1 at offset %2 out of bounds").arg(index).arg(offset));
        m_inProgress[size_t(index)] = true;
        const bool ok = decode(offset, out, depth);
        m_inProgress[size_t(index)] = false;
        // Only complete values are stored. A failed one needs no entry, since its failure ends the
        // whole read.
        if (ok)
            m_cache[size_t(index)] = out;
        return ok;
    }

    bool decode(qint64 offset, QVariant& out, int depth)
    {
        const quint8 marker = byteAt(offset);
        const quint8 nibble = marker & 0x0F;
        // The high four bits of the marker give the kind of object, the low four its size, its
        // count or, for kind 0, the value itself.
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09) {
                out = marker == 0x09;
                return true;
            }
            return failed(offset, QStringLiteral("unsupported marker 0x%1").arg(marker, 2, 16, QLatin1Char('0')));
        case 0x1: {
            // The nibble is tested before it is used as a shift, which limits the width to 16
            // bytes.
            if (nibble > 4 || !inBounds(offset + 1, 1u << nibble))
                return failed(offset, QStringLiteral("bad integer"));
            const int width = 1 << nibble;
            if (width == 16) {
                // 128-bit integers carry values beyond 64 bits; the low 64 bits are what any writer puts there.
                const quint64 high = readUnsigned(offset + 1, 8);
                const quint64 low = readUnsigned(offset + 9, 8);
                // A negative number that fits 64 bits has a high half of all ones and the top bit
                // of the low half set. A high half of 0 leaves the low half as an unsigned number,
                // so 2^63 comes out as quint64 instead of turning negative.
                const bool negative = high == ~quint64(0) && (low >> 63);
                if (high != 0 && !negative)
                    return failed(offset, QStringLiteral("integer wider than 64 bits"));
                if (negative || low <= quint64(std::numeric_limits<qint64>::max()))
                    out = qint64(low);
                else
                    out = low;
                return true;
            }
            // Widths below 8 are unsigned; 8 bytes are two's complement, which the cast gives.
            out = qint64(readUnsigned(offset + 1, width));
            return true;
        }
        case 0x2: {
            if ((nibble != 2 && nibble != 3) || !inBounds(offset + 1, 1u << nibble))
                return failed(offset, QStringLiteral("bad real"));
            // Nibble 2 is a 4-byte float, nibble 3 an 8-byte double. Widening the float loses
            // nothing, and callers meet double in both cases.
            if (nibble == 2)
                out = double(std::bit_cast<float>(quint32(readUnsigned(offset + 1, 4))));
            else
                out = std::bit_cast<double>(readUnsigned(offset + 1, 8));
            return true;
        }
        case 0x3: {
            if (marker != 0x33 || !inBounds(offset + 1, 8))
                return failed(offset, QStringLiteral("bad date"));
            const double seconds = std::bit_cast<double>(readUnsigned(offset + 1, 8));
            // Seconds since 2001-01-01 00:00:00 UTC.
            static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
            std::optional<QDateTime> date;
            // Both tests must precede the cast, since converting NaN, an infinity or a huge double
            // to an integer is undefined. floor rounds towards the past: -0.5 becomes -1, one
            // second before the epoch, where a plain cast would give 0.
            if (std::isfinite(seconds) && std::abs(seconds) < 1e12)
                date = detail::storableDate(epoch.addSecs(qint64(std::floor(seconds))));
            if (!date)
                return failed(offset, QStringLiteral("date out of range"));
            out = *date;
            return true;
        }
        case 0x4:
        case 0x5:
        case 0x6: {
            quint64 count = 0;
            qint64 payload = 0;
            // The count is in units, not bytes: 0x62 announces two UTF-16 units and so 4 bytes,
            // while data and single-byte strings take one byte per unit.
            if (!readCountedPayload(offset, (marker >> 4) == 0x6 ? 2 : 1, count, payload))
                return false;
            const char* bytes = m_data.constData() + payload;
            if ((marker >> 4) == 0x4) {
                out = QByteArray(bytes, qsizetype(count));
            } else if ((marker >> 4) == 0x5) {
                out = QString::fromLatin1(bytes, qsizetype(count));
            } else {
                QString text(qsizetype(count), Qt::Uninitialized);
                // Units are copied without checking that surrogates pair up, so strings that XML
                // cannot carry survive reading.
                for (quint64 i = 0; i < count; ++i)
                    text[qsizetype(i)] = QChar(char16_t(readUnsigned(payload + qint64(i) * 2, 2)));
                out = text;
            }
            return true;
        }
        case 0x8: {
            // A keyed archive's object reference, shown as plistlib and the XML form show it.
            const int width = nibble + 1;
            if (width > 8 || !inBounds(offset + 1, quint64(width)))
                return failed(offset, QStringLiteral("bad UID"));
            out = QVariantMap { { QStringLiteral("CF$UID"), qint64(readUnsigned(offset + 1, width)) } };
            return true;
        }
        // Kind 0xC, a set, is read just like an array and keeps the order of the file.
        case 0xA:
        case 0xC:
        case 0xD: {
            const bool isDict = (marker >> 4) == 0xD;
            quint64 count = 0;
            qint64 payload = 0;
            // A dictionary's count is its number of pairs, so each unit is two references wide.
            if (!readCountedPayload(offset, quint64(m_refSize) * (isDict ? 2 : 1), count, payload))
                return false;
            auto ref = [&](quint64 i) { return qint64(readUnsigned(payload + qint64(i) * m_refSize, m_refSize)); };
            if (!isDict) {
                QVariantList list;
                list.reserve(qsizetype(count));
                for (quint64 i = 0; i < count; ++i) {
                    QVariant value;
                    if (!readObject(ref(i), value, depth + 1))
                        return false;
                    list.append(value);
                }
                out = list;
                return true;
            }
            // All key references come first, then all value references. With two entries the order
            // is key 0, key 1, value 0, value 1, so the value for key 0 is reference 2 + 0.
            QVariantMap map;
            for (quint64 i = 0; i < count; ++i) {
                QVariant key;
                QVariant value;
                if (!readObject(ref(i), key, depth + 1))
                    return false;
                if (key.typeId() != QMetaType::QString)
                    return failed(offset, QStringLiteral("dictionary key is not a string"));
                if (!readObject(ref(count + i), value, depth + 1))
                    return false;
                // When a key occurs twice, the later entry replaces the earlier one.
                map.insert(key.toString(), value);
            }
            out = map;
            return true;
        }
        default:
            return failed(offset, QStringLiteral("unsupported marker 0x%1").arg(marker, 2, 16, QLatin1Char('0')));
        }
    }

    // A reference, not a copy: the bytes must outlive the reader.
    const QByteArray& m_data;
    QString m_source;
    int m_offsetSize = 0;
    int m_refSize = 0;
    qint64 m_tableOffset = 0;
    qint64 m_objectsEnd = 0;
    qint64 m_objectCount = 0;
    // Indexed by object number, as is m_inProgress. An empty optional means the object has not
    // been decoded yet, which a QVariant alone could not tell from an invalid value.
    std::vector<std::optional<QVariant>> m_cache;
    std::vector<bool> m_inProgress;
    std::optional<Error> m_error;
};

// Writes each value as its own object (nothing is shared), children before the collection that refers
// to them is encoded, so that the reference width is known when collections are written.
class BinaryWriter {
public:
    // Works in two passes. add() first collects all objects in m_objects, and only then are
    // collections encoded and offsets noted. The single value true gives 42 bytes: the 8-byte
    // magic, 0x09 at offset 8, a one-byte table at offset 9 and the 32-byte trailer.
    Result<QByteArray> write(const QVariant& root)
    {
        const std::optional<qint64> top = add(root, QStringLiteral("root"), 0);
        if (!top)
            return *m_error;
        const qint64 count = qint64(m_objects.size());
        // References run from 0 to count - 1, so 256 objects still fit one byte each and 257 need
        // two.
        const int refSize = bytesFor(quint64(count - 1));
        QByteArray out("bplist00");
        std::vector<quint64> offsets;
        offsets.reserve(m_objects.size());
        for (const Object& object : m_objects) {
            offsets.push_back(quint64(out.size()));
            if (object.refs.empty() && !object.collection) {
                out += object.bytes;
                continue;
            }
            // The references of a dictionary hold keys and values, so half their number is the
            // count of pairs that the marker must show.
            const qint64 units = qint64(object.refs.size()) / (object.marker == 0xD0 ? 2 : 1);
            appendMarker(out, object.marker, quint64(units));
            for (const qint64 ref : object.refs)
                appendUnsigned(out, quint64(ref), refSize);
        }
        const quint64 tableOffset = quint64(out.size());
        // Each object starts before the table, so a width that holds the table's offset holds all
        // the others.
        const int offsetSize = bytesFor(tableOffset);
        for (const quint64 offset : offsets)
            appendUnsigned(out, offset, offsetSize);
        // The trailer, in the order BinaryReader::read() expects: 6 zero bytes, two widths and
        // three 8-byte numbers, 32 bytes in all. Nothing may follow it, since it is found from the
        // end of the file.
        out.append(6, '\0');
        out.append(char(offsetSize));
        out.append(char(refSize));
        appendUnsigned(out, quint64(count), 8);
        appendUnsigned(out, quint64(*top), 8);
        appendUnsigned(out, tableOffset, 8);
        return out;
    }

private:
    struct Object {
        QByteArray bytes; // a scalar's whole encoding
        quint8 marker = 0; // a collection's marker (0xA0 array, 0xD0 dictionary)
        // Needed for empty collections, which have no references either and would otherwise be
        // written as a scalar without bytes.
        bool collection = false;
        std::vector<qint64> refs; // a dictionary's keys, then its values
    };

    // Gives only 1, 2, 4 or 8, the widths an integer marker can express as a power of two: 255
    // takes 1 byte, 256 takes 2 and 65536 takes 4.
    static int bytesFor(quint64 value)
    {
        return value <= 0xFF ? 1 : value <= 0xFFFF ? 2 : value <= 0xFFFFFFFFu ? 4 : 8;
    }

    static void appendUnsigned(QByteArray& out, quint64 value, int width)
    {
        for (int i = width - 1; i >= 0; --i)
            out.append(char((value >> (8 * i)) & 0xFF));
    }

    static void appendInteger(QByteArray& out, qint64 value)
    {
        // Widths below 8 bytes are read unsigned, so a negative number takes all 8.
        const int width = value < 0 ? 8 : bytesFor(quint64(value));
        // The number of trailing zero bits of the width is its power of two, so widths 1, 2, 4 and
        // 8 give markers 0x10 to 0x13. The number 300 becomes 0x11 0x01 0x2C.
        out.append(char(0x10 | std::countr_zero(unsigned(width))));
        appendUnsigned(out, quint64(value), width);
    }

    // A marker with its count in the low nibble, or 0xF and an integer object holding the count.
    static void appendMarker(QByteArray& out, quint8 marker, quint64 count)
    {
        // A count of 15 already needs the long form, because the nibble 0xF is the sign for it: a
        // string of 15 ASCII characters starts with 0x5F 0x10 0x0F.
        if (count < 0x0F) {
            out.append(char(marker | count));
            return;
        }
        out.append(char(marker | 0x0F));
        appendInteger(out, qint64(count));
    }

    // Returns an empty optional so that add() can record the error and leave in one statement. The
    // path names the place in the tree, such as root.items[2].
    std::optional<qint64> fail(const QString& path, const QString& why)
    {
        m_error = Error { ErrorDomain, Unsupported, QStringLiteral("%1: %2").arg(path, why) };
        return std::nullopt;
    }

    // Returns the object's number, its index in m_objects. Objects are only ever appended, so a
    // number stays valid until the file is written.
    qint64 addScalar(QByteArray bytes)
    {
        m_objects.push_back({ std::move(bytes), 0, false, {} });
        return qint64(m_objects.size()) - 1;
    }

    qint64 addString(const QString& text)
    {
        QByteArray bytes;
        // Any character from 0x80 up sends the whole string to the 16-bit form, so "é" becomes
        // 0x61 0x00 0xE9. An empty string counts as ASCII and is the single byte 0x50.
        const bool ascii = std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
        appendMarker(bytes, ascii ? 0x50 : 0x60, quint64(text.size()));
        if (ascii) {
            bytes += text.toLatin1();
        } else {
            for (const QChar c : text)
                appendUnsigned(bytes, c.unicode(), 2);
        }
        return addScalar(std::move(bytes));
    }

    std::optional<qint64> addCollection(quint8 marker, std::vector<qint64> refs)
    {
        m_objects.push_back({ {}, marker, true, std::move(refs) });
        return qint64(m_objects.size()) - 1;
    }

    std::optional<qint64> addDict(const QVariantMap& map, const QString& path, int depth)
    {
        std::vector<qint64> keys;
        std::vector<qint64> values;
        for (auto it = map.begin(); it != map.end(); ++it) {
            keys.push_back(addString(it.key()));
            const std::optional<qint64> value = add(*it, path + QLatin1Char('.') + it.key(), depth + 1);
            if (!value)
                return std::nullopt;
            values.push_back(*value);
        }
        // Keys and values were gathered in step, so joining the lists puts each value the same
        // distance behind its key. For two entries with scalar values the objects are numbered key
        // 0, value 1, key 2, value 3, and the dictionary, object 4, refers to 0, 2, 1, 3.
        keys.insert(keys.end(), values.begin(), values.end());
        return addCollection(0xD0, std::move(keys));
    }

    std::optional<qint64> add(const QVariant& value, const QString& path, int depth)
    {
        // The limit is the reader's, and both count the root as 0.
        if (depth > MaxDepth)
            return fail(path, QStringLiteral("nesting deeper than %1 levels").arg(MaxDepth));
        switch (value.typeId()) {
        case QMetaType::QVariantMap:
            return addDict(value.toMap(), path, depth);
        case QMetaType::QVariantHash:
            return addDict(detail::dictionaryOf(value.toHash()), path, depth);
        case QMetaType::QVariantList:
        case QMetaType::QStringList: {
            // For a QStringList the conversion gives a list of string variants, so both types
            // share the loop below.
            const QVariantList list = value.toList();
            std::vector<qint64> refs;
            for (qsizetype i = 0; i < list.size(); ++i) {
                const std::optional<qint64> item
                    = add(list.at(i), path + QLatin1Char('[') + QString::number(i) + QLatin1Char(']'), depth + 1);
                if (!item)
                    return std::nullopt;
                refs.push_back(*item);
            }
            return addCollection(0xA0, std::move(refs));
        }
        case QMetaType::QString:
            return addString(value.toString());
        case QMetaType::Bool:
            return addScalar(QByteArray(1, value.toBool() ? char(0x09) : char(0x08)));
        case QMetaType::Int:
        case QMetaType::Long:
        case QMetaType::LongLong:
        case QMetaType::Short: {
            QByteArray bytes;
            appendInteger(bytes, value.toLongLong());
            return addScalar(std::move(bytes));
        }
        case QMetaType::UInt:
        case QMetaType::ULong:
        case QMetaType::ULongLong:
        case QMetaType::UShort: {
            const quint64 number = value.toULongLong();
            QByteArray bytes;
            // An 8-byte integer with its top bit set would be read back as negative, so 2^64 - 1
            // would return as -1. Numbers within the signed range take the shortest width instead.
            if (number <= quint64(std::numeric_limits<qint64>::max())) {
                appendInteger(bytes, qint64(number));
            } else {
                // Beyond the signed range: a 16-byte integer whose high half is 0.
                bytes.append(char(0x14));
                appendUnsigned(bytes, 0, 8);
                appendUnsigned(bytes, number, 8);
            }
            return addScalar(std::move(bytes));
        }
        case QMetaType::Double:
        case QMetaType::Float: {
            // A float is widened and written with 8 bytes as well, so it reads back as a double of
            // the same value.
            QByteArray bytes(1, char(0x23));
            appendUnsigned(bytes, std::bit_cast<quint64>(value.toDouble()), 8);
            return addScalar(std::move(bytes));
        }
        case QMetaType::QDateTime: {
            const QDateTime date = value.toDateTime();
            if (!date.isValid())
                return fail(path, QStringLiteral("invalid date"));
            const std::optional<QDateTime> storable = detail::storableDate(date);
            if (!storable)
                return fail(path, QStringLiteral("date outside the years 1 to 9999"));
            static const QDateTime epoch(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC);
            QByteArray bytes(1, char(0x33));
            // Whole seconds from the epoch, stored as a double: midnight UTC on 2 January 2001 is
            // 86400.0. Earlier dates are negative.
            appendUnsigned(bytes, std::bit_cast<quint64>(double(epoch.secsTo(*storable))), 8);
            return addScalar(std::move(bytes));
        }
        case QMetaType::QByteArray: {
            const QByteArray data = value.toByteArray();
            QByteArray bytes;
            appendMarker(bytes, 0x40, quint64(data.size()));
            bytes += data;
            return addScalar(std::move(bytes));
        }
        // An invalid QVariant has no type name worth showing, so it gets a message of its own.
        default:
            return fail(path,
                value.isValid() ? QStringLiteral("values of type %1 have no property-list form")
                                      .arg(QLatin1String(value.typeName()))
                                : QStringLiteral("empty value"));
        }
    }

    // Never cleared, so a writer serves for one write() only; toBinary() makes a new one each
    // time.
    std::vector<Object> m_objects;
    std::optional<Error> m_error;
};

} // namespace

Result<QByteArray> toBinary(const QVariant& value)
{
    return BinaryWriter().write(value);
}

Result<QVariant> parseBinary(const QByteArray& data, const QString& sourceName)
{
    // The temporary reader refers to data only during this call. Strings and byte arrays in the
    // result are copies, so the caller may let go of data afterwards.
    return BinaryReader(data, sourceName).read();
}

} // namespace qv::PropertyList

/*
 * Builds the ordered list of encodings for menus and gives each its display name. A fixed table is
 * filtered by what TextEncoding supports and sorted by name, and then the common encodings are
 * pulled to the front. The list is made at the first request and shared afterwards, so callers get
 * a reference that stays valid.
 */
#include "app/encoding_list.h"

#include "foundation/text_encoding.h"

#include <algorithm>
#include <array>

namespace qv {

namespace {

struct NamedEncoding {
    quint64 number;
    const char* name;
};

// The encodings the program can read and write, with the names menus show.
constexpr std::array<NamedEncoding, 25> NamedEncodings { {
    { 4, "Unicode (UTF-8)" },
    { 10, "Unicode (UTF-16)" },
    { 0x90000100, "Unicode (UTF-16BE)" },
    { 0x94000100, "Unicode (UTF-16LE)" },
    { 0x8c000100, "Unicode (UTF-32)" },
    { 0x98000100, "Unicode (UTF-32BE)" },
    { 0x9c000100, "Unicode (UTF-32LE)" },
    { 30, "Western (Mac OS Roman)" },
    { 5, "Western (ISO Latin 1)" },
    { 9, "Central European (ISO Latin 2)" },
    { 0x8000020f, "Western (ISO Latin 9)" },
    { 12, "Western (Windows Latin 1)" },
    { 15, "Central European (Windows Latin 2)" },
    { 11, "Cyrillic (Windows)" },
    { 13, "Greek (Windows)" },
    { 14, "Turkish (Windows Latin 5)" },
    { 0x80000a02, "Cyrillic (KOI8-R)" },
    { 0x80000930, "Chinese (EUC-CN)" },
    { 0x80000631, "Chinese (GBK)" },
    { 0x80000632, "Chinese (GB 18030)" },
    { 0x80000a03, "Traditional Chinese (Big 5)" },
    { 8, "Japanese (Shift JIS)" },
    { 3, "Japanese (EUC)" },
    { 21, "Japanese (ISO 2022-JP)" },
    { 0x80000940, "Korean (EUC)" },
} };

// Kept out of the table above, so buildOrderedEncodings() and localizedName() each handle it
// separately.
constexpr quint64 Ascii = 1;

// Moved to the front in this order when present.
constexpr std::array<quint64, 14> Front { 4, 10, 30, 5, 9, 12, 15, 11, 0x80000930, 0x80000631, 8, 3, 0x80000940,
    Ascii };

QList<quint64> buildOrderedEncodings()
{
    QList<quint64> available;
    for (const NamedEncoding& entry : NamedEncodings) {
        // An encoding that can't be resolved here is left out, so it is never offered.
        if (TextEncoding::numberedEncoding(entry.number))
            available.append(entry.number);
    }
    if (TextEncoding::numberedEncoding(Ascii))
        available.append(Ascii);
    // Sorting by number first gives the stable sort by name a fixed order for names that compare
    // equal in the current locale.
    std::sort(available.begin(), available.end());
    std::stable_sort(available.begin(), available.end(), [](quint64 a, quint64 b) {
        return EncodingList::localizedName(a).localeAwareCompare(EncodingList::localizedName(b)) < 0;
    });
    QList<quint64> ordered;
    for (const quint64 number : Front) {
        // removeOne both tests for the number and takes it out, so no encoding is listed twice.
        // With all 26 available, 14 go to the front, then comes the 0, then the other 12.
        if (available.removeOne(number))
            ordered.append(number);
    }
    ordered.append(0);
    ordered.append(available);
    return ordered;
}

} // namespace

const QList<quint64>& EncodingList::orderedEncodings()
{
    static const QList<quint64> encodings = buildOrderedEncodings();
    return encodings;
}

// The separator 0 is in no table entry, so it gets an empty name like any unknown number.
QString EncodingList::localizedName(quint64 encoding)
{
    if (encoding == Ascii)
        return QStringLiteral("Western (ASCII)");
    for (const NamedEncoding& entry : NamedEncodings) {
        if (entry.number == encoding)
            return QString::fromLatin1(entry.name);
    }
    return {};
}

} // namespace qv

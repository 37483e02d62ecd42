/*
 * Turns debugger text into name/value records and puts them in order. readAssignments drives the
 * scan: it finds a name with the caller's pattern, hands the text after the match to the caller's
 * value reader, and passes the result through nameValueRecord and cutLongTopLevelValue. sortByName
 * works on a finished array and replaces it with a sorted one.
 */
#include "tools/tracolin/records.h"

#include "tools/common/icu_regex.h"
#include "tools/common/text_encoding.h"
#include "tools/tracolin/grapheme_text.h"

#include <algorithm>

namespace qv::tracolin {

using tools::Json;

namespace {
constexpr std::size_t ValueLimit = 1500;
}

Json nameValueRecord(std::string name, Json value)
{
    Json record = Json::object();
    record.set("name", std::move(name));
    record.set("value", std::move(value));
    return record;
}

void cutLongTopLevelValue(Json& record)
{
    const Json* value = record.find("value");
    if (value && value->isString())
        record.set("value", cutText(value->toString(), ValueLimit, ValueLimit, " [...]"));
}

Json readAssignments(
    const GraphemeText& text, const tools::IcuRegex& pattern, std::size_t& position, ValueReader readValue)
{
    Json records = Json::array();
    while (position < text.size()) {
        // position counts the text's own characters while the pattern works on UTF-16 offsets, so
        // it is converted here and the match end is converted back below.
        auto match = pattern.find(text.utf16(), text.utf16Offset(position));
        if (!match)
            break;
        std::string name = tools::toUtf8(match->text(text.utf16(), 1));
        const std::size_t valueStart = text.indexAtUtf16(static_cast<std::size_t>(match->end()));
        std::size_t next = valueStart;
        Json value = readValue(text, valueStart, next);
        // The match itself moved past the separator, so the scan always advances, also when the value is empty.
        position = std::max(next, valueStart);
        Json record = nameValueRecord(std::move(name), std::move(value));
        cutLongTopLevelValue(record);
        records.append(std::move(record));
    }
    return records;
}

void sortByName(Json& records, NameOrder order)
{
    struct Keyed {
        std::string utf8;
        std::u16string utf16;
        Json record;
    };
    std::vector<Keyed> keyed;
    for (auto& record : records.toArray()) {
        const Json* name = record.find("name");
        std::string nfc = name && name->isString() ? toNfc(name->toString()) : std::string();
        // The two orders differ above U+FFFF: U+1F600 starts with the unit D83D and so sorts
        // before U+FF5E by code units, but after it by code points.
        std::u16string units = order == NameOrder::Utf16Units ? tools::toUtf16(nfc) : std::u16string();
        // The record is moved last, because name points into it.
        keyed.push_back({ std::move(nfc), std::move(units), std::move(record) });
    }
    // UTF-8 byte order is code point order.
    std::stable_sort(keyed.begin(), keyed.end(), [order](const Keyed& a, const Keyed& b) {
        return order == NameOrder::CodePoints ? a.utf8 < b.utf8 : a.utf16 < b.utf16;
    });
    Json::Array sorted;
    sorted.reserve(keyed.size());
    for (auto& k : keyed)
        sorted.push_back(std::move(k.record));
    records = Json(std::move(sorted));
}

} // namespace qv::tracolin

#pragma once

#include "tools/common/json.h"

#include <cstddef>
#include <string>

namespace qv::tools {
class IcuRegex;
}

namespace qv::tracolin {

class GraphemeText;

// Helpers for the variable records that several parsers build.

// {"name": name, "value": value}.
tools::Json nameValueRecord(std::string name, tools::Json value);

// Top-level values longer than 1,500 characters are cut to 1,500 followed by " [...]"; lists stay whole.
void cutLongTopLevelValue(tools::Json& record);

// Reads "name <separator> value" entries from position on: searches pattern (group 1 is the name) from the
// position, reads the value after the match with readValue, cuts long top-level values, and continues after the
// value until the pattern no longer matches. Returns the records in input order.
using ValueReader = tools::Json (*)(const GraphemeText& text, std::size_t start, std::size_t& position);
tools::Json readAssignments(
    const GraphemeText& text, const tools::IcuRegex& pattern, std::size_t& position, ValueReader readValue);

// Counts how deeply list readers are nested; a reader that finds itself too deep reads the list as plain text,
// so that no input can exhaust the stack. The tools are single-threaded.
class NestingGuard {
public:
    NestingGuard() { ++depth(); }
    ~NestingGuard() { --depth(); }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
    bool tooDeep() const { return depth() > MaxDepth; }

private:
    static constexpr int MaxDepth = 200;
    static int& depth()
    {
        static int value = 0;
        return value;
    }
};

// How two names compare when sorting: by Unicode scalar values, or by UTF-16 code units, of their NFC forms.
enum class NameOrder { CodePoints, Utf16Units };

// Sorts variable records by "name", stable, in the given order; records without a text name sort first.
void sortByName(tools::Json& records, NameOrder order);

} // namespace qv::tracolin

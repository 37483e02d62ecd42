#pragma once

#include "tools/common/json.h"

#include <map>
#include <string>

namespace qv::tracolin {

struct Context;

namespace jdb {

// Frame records from a jdb stack listing ("thread:" headers and "  [n] name (File.java:line)" lines) on the
// input. The prompt text "thread[n] " in argument 3 marks the current frame and names the thread of the frames
// before any header (a plain "where" prints none). The answer is remembered per run
// file (QV_FILE, else QV_FILENAME) in the private QV_TMPDIR folder, and a thread listed from a frame above 1
// gets its lower frames from the previous answer.
tools::Json where(const Context& context);

// Variable records from jdb's "locals" output; "kind" is "parameter" under "Method arguments:".
tools::Json variables(const Context& context);

// Turns the bare file names jdb prints into paths below a base folder by following the package of the frame
// name; asks the file system about each path once.
class SourceResolver {
public:
    explicit SourceResolver(std::string base)
        : m_base(std::move(base))
    {
    }
    std::string resolve(const std::string& file, const std::string& frameName, const std::string& thread);

private:
    bool exists(const std::string& path);
    std::string m_base;
    std::map<std::string, bool> m_existence;
};

} // namespace jdb
} // namespace qv::tracolin

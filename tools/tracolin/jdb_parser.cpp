/*
 * Turns the text jdb prints for a stack listing or for local variables into JSON arrays of
 * records. The stack side carries the thread name from the latest header into each frame record
 * and lets SourceResolver look for the source file on disk. Its answer is stored at the end of one
 * call and read at the start of the next, so the old answer has to be loaded before the new one
 * overwrites it. The variables side keeps nothing between calls; within a call it carries the
 * current section and a string value that is still open from line to line.
 */
#include "tools/tracolin/jdb_parser.h"

#include "tools/common/icu_regex.h"
#include "tools/common/line_reader.h"
#include "tools/common/private_files.h"
#include "tools/common/text_encoding.h"
#include "tools/tracolin/context.h"
#include "tools/tracolin/grapheme_text.h"
#include "tools/tracolin/md5.h"

#include <sys/stat.h>

namespace qv::tracolin::jdb {

using tools::IcuRegex;
using tools::Json;

namespace {

// text must be the string the match was found in, because the group is cut out of it.
std::string groupText(const IcuRegex::Match& match, const std::u16string& text, int group)
{
    return tools::toUtf8(match.text(text, group));
}

// Separators at either end or next to each other yield no empty piece: "Main.java:12" gives two
// pieces, ":12" gives one.
std::vector<std::string> splitNonEmpty(const std::string& text, char separator)
{
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        // When no separator is left, end equals text.size(), so this step moves start past the
        // size and ends the loop.
        start = end + 1;
    }
    return pieces;
}

// The previous answer lives in the run's private folder, named after the source being run. The full path
// keeps two files of the same name in different folders apart; the file name alone serves when the full path
// is not in the environment.
std::optional<std::string> previousAnswerPath(const Context& context)
{
    auto dir = context.privateTempDirectory();
    if (!dir)
        return std::nullopt;
    auto source = context.env("QV_FILE");
    if (!source || source->empty())
        source = context.env("QV_FILENAME");
    if (!source || source->empty())
        return std::nullopt;
    // Hashing turns a path with slashes into a flat name of fixed length inside the folder.
    return *dir + "/.qv_java_tmp_" + md5Hex(*source) + ".json";
}

// Line numbers may arrive with grouped digits: "1,234" becomes "1234". The result stays text, and
// so does the "line" field built from it.
std::string withoutCommas(std::string text)
{
    std::erase(text, ',');
    return text;
}

} // namespace

// Negative answers are cached too, so a file created during the resolver's lifetime goes
// unnoticed. where() makes a new resolver for each call.
bool SourceResolver::exists(const std::string& path)
{
    auto found = m_existence.find(path);
    if (found != m_existence.end())
        return found->second;
    struct stat info { };
    // Success counts for folders as well as files; resolve() relies on that when it walks down a
    // package.
    const bool answer = ::stat(path.c_str(), &info) == 0;
    m_existence.emplace(path, answer);
    return answer;
}

// Gives back the bare file name when nothing is found. With base "/w", file "Main.java" and frame
// "org.demo.Main.run" it tries /w/Main.java, /w/org/Main.java and /w/org/demo/Main.java, and the
// first that exists wins.
std::string SourceResolver::resolve(const std::string& file, const std::string& frameName, const std::string& thread)
{
    // These JVM threads and the java packages run library code; a project file that happens to
    // have the same name must not be taken for theirs.
    if (thread == "Finalizer" || thread == "Reference Handler" || frameName.starts_with("java."))
        return file;
    const std::string direct = m_base + "/" + file;
    if (exists(direct))
        return direct;
    const auto pieces = splitNonEmpty(frameName, '.');
    if (pieces.size() < 2)
        return file;
    std::string dir = m_base;
    // The pieces end with class and method names, which are usually not folders. Stopping at the
    // first missing folder ends the walk there.
    for (const auto& piece : pieces) {
        dir += "/" + piece;
        if (!exists(dir))
            return file;
        const std::string candidate = dir + "/" + file;
        if (exists(candidate))
            return candidate;
    }
    return file;
}

Json where(const Context& context)
{
    // "main[2] " gives thread "main" and frame "2".
    static const IcuRegex promptPattern = IcuRegex::compileBuiltIn(R"(^(.*)\[(\d+)\]\s*$)");
    // "  [1] Main.run (Main.java:12)" gives "1", "Main.run" and "Main.java:12".
    static const IcuRegex framePattern = IcuRegex::compileBuiltIn(R"(^\s*\[(\d+)\]\s+([^(]+?)\s+\((.*?)\)$)");

    const auto answerPath = previousAnswerPath(context);
    std::optional<Json> previous;
    if (answerPath) {
        if (auto content = tools::readPrivateFile(*answerPath)) {
            previous = tools::parseJson(*content);
            // The loop below walks the old answer as an array, so content of another shape counts
            // as no old answer.
            if (previous && !previous->isArray())
                previous.reset();
        }
    }

    std::optional<std::string> promptThread, promptFrame;
    if (context.arguments.size() >= 4) {
        const std::u16string prompt = tools::toUtf16(context.arguments[3]);
        if (auto match = promptPattern.find(prompt)) {
            promptThread = groupText(*match, prompt, 1);
            promptFrame = groupText(*match, prompt, 2);
        }
    }

    SourceResolver resolver(context.currentDirectory);
    // A plain "where" lists the current thread without a header; the prompt names that thread.
    std::string thread = promptThread.value_or(std::string());
    Json answer = Json::array();
    while (auto line = tools::readLine(*context.input, tools::LineEnd::Remove)) {
        const std::string t = trimmed(*line, TrimSet::Newlines);
        // Frame lines end with ")", so a colon at the end tells a header apart.
        if (!t.empty() && t.back() == ':') {
            thread = t.substr(0, t.size() - 1);
            continue;
        }
        const std::u16string text = tools::toUtf16(t);
        auto match = framePattern.find(text);
        if (!match)
            continue;
        const std::string numberText = groupText(*match, text, 1);
        long long number = 0;
        if (!parseAsciiInteger(numberText, number))
            number = 0;
        const std::string name = groupText(*match, text, 2);

        Json record = Json::object();
        record.set("thread", thread);
        record.set("frame_number", static_cast<std::int64_t>(number));
        record.set("name", name);
        const auto location = splitNonEmpty(groupText(*match, text, 3), ':');
        // A location without a line number, such as "native method", gives one piece; the record
        // then has neither "file" nor "line".
        if (location.size() == 2) {
            record.set("file", resolver.resolve(location[0], name, thread));
            record.set("line", withoutCommas(location[1]));
        }
        if (promptThread && *promptThread == thread && promptFrame && *promptFrame == std::to_string(number))
            record.set("current", true);

        // A listing that starts a thread above frame 1 (after "up") lacks the frames below: take them from the
        // previous answer.
        const auto& frames = answer.toArray();
        const Json* lastThread = frames.empty() ? nullptr : frames.back().find("thread");
        // Decided before anything is appended: once the first lower frame is copied, the last
        // record already belongs to this thread. If a listing starts at frame 2, frame 1 is copied
        // here, and frame 3 then finds its thread already started.
        const bool startsThread = !lastThread || !lastThread->isString() || lastThread->toString() != thread;
        if (number != 1 && startsThread && previous) {
            for (const auto& old : previous->toArray()) {
                const Json* oldThread = old.find("thread");
                if (!oldThread || !oldThread->isString() || oldThread->toString() != thread)
                    continue;
                const Json* oldNumber = old.find("frame_number");
                // An old record without an integer number counts as frame 0, and 0 < number is the
                // same as number >= 1.
                const bool below = oldNumber && oldNumber->isInteger() ? oldNumber->toInteger() < number : number >= 1;
                if (!below)
                    continue;
                Json copy = old;
                // The copied frame may have been the current one under the earlier prompt.
                copy.set("current", false);
                answer.append(std::move(copy));
            }
        }
        answer.append(std::move(record));
    }

    // The stored answer includes the copied frames, so after several "up" commands in a row frame
    // 1 can still be found. An empty listing is stored as well and replaces what was remembered.
    if (answerPath)
        tools::writeFileAtomically(*answerPath, tools::writeJson(answer));
    return answer;
}

Json variables(const Context& context)
{
    static const IcuRegex entryPattern = IcuRegex::compileBuiltIn(R"(^(\w+) = (.*)$)");
    // "instance of java.util.ArrayList(id=5)" is shortened to "java.util.ArrayList".
    static const IcuRegex instancePattern = IcuRegex::compileBuiltIn("^instance of ([^\\n(]+)");

    const auto stringLiteral = [](const std::string& text) { return tools::writeJson(Json(text)); };
    Json answer = Json::array();
    bool arguments = false;
    std::optional<std::pair<std::string, std::string>> pending; // name, value text so far

    const auto append = [&](const std::string& name, const std::string& value) {
        Json record = Json::object();
        record.set("name", name);
        record.set("value", value);
        // The flag is captured by reference, so a record gets the section that is open when it is
        // appended.
        if (arguments)
            record.set("kind", "parameter");
        answer.append(std::move(record));
    };
    // The callers have checked that the text starts and ends with a quote; these two characters
    // are cut off.
    const auto innerText = [](const std::string& quoted) {
        const GraphemeText text(quoted);
        return text.size() < 2 ? std::string() : text.slice(1, text.size() - 1);
    };

    while (auto line = tools::readLine(*context.input, tools::LineEnd::Keep)) {
        const std::string t = trimmed(*line, TrimSet::WhitespaceAndNewlines);
        // An open string is handled before the section headers, so a line of the string that looks
        // like a header stays part of it. The lines 's = "one' and 'two"' become one value with a
        // line break inside, written as a JSON literal.
        if (pending) {
            pending->second += "\n" + t;
            if (!t.empty() && t.back() == '"') {
                append(pending->first, stringLiteral(innerText(pending->second)));
                pending.reset();
            }
            continue;
        }
        if (t == "Method arguments:") {
            arguments = true;
            continue;
        }
        if (t == "Local variables:") {
            arguments = false;
            continue;
        }
        const std::u16string text = tools::toUtf16(t);
        auto match = entryPattern.find(text);
        if (!match)
            continue;
        const std::string name = groupText(*match, text, 1);
        const std::u16string value16(match->text(text, 2));
        std::string value = tools::toUtf8(value16);
        if (value.starts_with('"')) {
            // The size check keeps a lone quote from counting as both the opening and the closing
            // one.
            if (value.size() > 1 && value.back() == '"') {
                value = stringLiteral(innerText(value));
            } else {
                pending.emplace(name, value);
                continue;
            }
        } else if (auto instance = instancePattern.find(value16)) {
            value = trimmed(groupText(*instance, value16, 1), TrimSet::WhitespaceAndNewlines);
        }
        append(name, value);
    }
    return answer;
}

} // namespace qv::tracolin::jdb

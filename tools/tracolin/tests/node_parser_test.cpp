/*
 * Checks how node debugger output becomes frame and variable records. where reads a base64 message
 * from its input, so the tests encode their JSON with a small local encoder; variables instead
 * waits for a JSON file in a private folder and deletes it once it has been read. NodeRun supplies
 * that folder, a run id and a short wait. Because of the deletion, a test that wants a second
 * answer has to write the file again. The last test covers the base64 decoder alone.
 */
#include "test_support.h"
#include "tools/common/private_files.h"
#include "tools/tracolin/node_parser.h"

#include <gtest/gtest.h>

#include <fstream>
#include <thread>

using namespace qv::tracolin;
using namespace qv::tracolin::test;
using qv::tools::Json;

namespace {

// Standard base64 with padding. For example "[[]]" has four bytes: the first three give four
// characters, the last one gives two characters and "==", eight in all.
std::string base64(const std::string& bytes)
{
    static constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as i + 2 < size, because size() - 2 would wrap around for inputs shorter than two
    // bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The cast through uint8_t keeps bytes from 0x80 up from being sign-extended into the
        // neighbouring bits.
        const unsigned v
            = unsigned(uint8_t(bytes[i])) << 16 | unsigned(uint8_t(bytes[i + 1])) << 8 | uint8_t(bytes[i + 2]);
        for (int s = 18; s >= 0; s -= 6)
            out += Alphabet[(v >> s) & 63];
    }
    if (i < bytes.size()) {
        // One or two bytes are left. They sit at the top of the 24-bit group, so one byte fills
        // two characters and two bytes fill three; "=" makes up the rest.
        unsigned v = unsigned(uint8_t(bytes[i])) << 16;
        if (i + 1 < bytes.size())
            v |= unsigned(uint8_t(bytes[i + 1])) << 8;
        out += Alphabet[(v >> 18) & 63];
        out += Alphabet[(v >> 12) & 63];
        out += i + 1 < bytes.size() ? Alphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string where(const std::string& input)
{
    FakeRun run(input);
    return compact(node::where(run.context));
}

// A run of "node variables" with its private folder and a short wait.
struct NodeRun {
    // Must stay before file, whose initializer uses it: members are initialized in the order of
    // declaration.
    TempDir tmp;
    // The 42 has to match QV_RUNID below, or the parser looks for another file.
    std::string file = tmp.path() + "/node_debug_vars_42.json";

    Json variables(std::map<std::string, std::string> extra = {},
        std::chrono::milliseconds timeout = std::chrono::milliseconds(300))
    {
        FakeRun run("");
        run.environment = { { "QV_TMPDIR", tmp.path() }, { "QV_RUNID", "42" } };
        // Applied after the defaults, so a test can replace the run id as well as add settings.
        for (auto& [k, v] : extra)
            run.environment[k] = v;
        // Keeps tests short in which the file never appears; the wait then ends with an empty
        // answer.
        run.context.variablesFileTimeout = timeout;
        return node::variables(run.context);
    }
    void write(const std::string& content) { std::ofstream(file) << content; }
};

// Builds one item as JSON text. remote must already be valid JSON, and extra must begin with its
// own comma, since nothing is escaped or added here.
std::string item(const std::string& name, const std::string& remote, const std::string& extra = "")
{
    return R"j({"name":")j" + name + R"j(","value":)j" + remote + extra + "}";
}

} // namespace

TEST(NodeWhere, RealPauseGivesOneBasedFramesWithFilesFromTheTextBacktrace)
{
    const Json frames = *qv::tools::parseJson(where(readDataFile("node-pause.txt")));
    ASSERT_EQ(frames.toArray().size(), 9u);
    const auto& f = frames.toArray();
    EXPECT_EQ(compact(f[0]), R"j({"name":"inner","file":"pause.js","line":50,"current":true,"frame_number":0})j");
    EXPECT_EQ(compact(f[1]), R"j({"name":"outer","file":"pause.js","line":53,"current":false,"frame_number":1})j");
    EXPECT_EQ(
        compact(f[2]), R"j({"name":"(anonymous)","file":"pause.js","line":54,"current":false,"frame_number":2})j");
    EXPECT_EQ(f[3].find("file")->toString(), "node:internal/modules/cjs/loader");
    for (std::size_t i = 1; i < f.size(); ++i)
        EXPECT_FALSE(f[i].find("current")->toBool());
}

TEST(NodeWhere, PauseMessageShapesAndErrors)
{
    // Two frames and the matching text backtrace. The second frame has an empty url, so its file
    // c.js comes from the "#1" line of the text. Its line does not: an absent lineNumber counts as
    // 0 and becomes 1, not the 7 in the text.
    const std::string frames = R"j([[{"functionName":"f","url":"file:///a/b.js","location":{"lineNumber":0}},)j"
                               R"j({"url":"","location":{}}],"#0 f b.js:1:0\n#1 (anonymous) c.js:7:3\n"])j";
    const TextCase cases[] = {
        { "no pause line", "debug> \nsomething else\n", "[]" },
        { "quoted, with trailing quotes and line ends", "junk\n\"backtrace:" + base64(frames) + "\"\r\n",
            R"j([{"name":"f","file":"file:///a/b.js","line":1,"current":true,"frame_number":0},)j"
            R"j({"name":"(anonymous)","file":"c.js","line":1,"current":false,"frame_number":1}])j" },
        { "unpadded base64", "backtrace:" + base64("[[]]").substr(0, 6), "[]" },
        { "bad base64", "backtrace:@@@@", R"j([{"error":"Unable to base64 decode input string."}])j" },
        { "not JSON", "backtrace:" + base64("[1,"), R"j([{"error":"Unable to parse JSON input string."}])j" },
        { "an object", "backtrace:" + base64("{}"), R"j([{"error":"Unable to parse JSON input string."}])j" },
        { "bad root", "backtrace:" + base64(R"j(["frames","text"])j"),
            R"j([{"error":"Unexpected item in root of JSON object."}])j" },
        { "frames without text backtrace", "backtrace:" + base64(R"j([[{"location":{"lineNumber":4}}]])j"),
            R"j([{"name":"(anonymous)","file":"","line":5,"current":true,"frame_number":0}])j" },
    };
    expectEachCase(cases, where);
}

TEST(NodeVariables, RealPropertiesGiveNestedRecordsAndTheFileIsDeleted)
{
    NodeRun run;
    // Works on a copy, because variables deletes the file it has read.
    std::filesystem::copy_file(std::string(QV_TEST_DATA_DIR) + "/node-variables.json", run.file);
    const Json records = run.variables();
    EXPECT_FALSE(std::filesystem::exists(run.file));
    std::string summary;
    for (const auto& r : records.toArray()) {
        const Json& value = *r.find("value");
        // Lists are shown by their length only, so the summary stays one line per variable; the
        // contents of obj are checked further down.
        summary += r.find("name")->toString() + "="
            + (value.isArray() ? "[" + std::to_string(value.toArray().size()) + "]" : compact(value)) + ":"
            + r.find("type")->toString() + ":" + r.find("kind")->toString() + "\n";
    }
    EXPECT_EQ(summary,
        "who=\"\\\"World\\\"\":string:variable\n"
        "n=2:number:variable\n"
        "obj=[3]:object:variable\n"
        "list=[2]:array:variable\n"
        "when=\"Thu Jan 01 1970 00:00:00 GMT+0000 (Coordinated Universal Time)\":date:variable\n"
        "re=\"/a+b/g\":regexp:variable\n"
        "nothing=\"undefined\"::variable\n"
        "empty=\"null\":null:variable\n"
        "flag=\"false\":boolean:variable\n"
        "fn=\"function helper() {}\":function:function\n");
    // Expanded arrays keep their index members only ("length" goes); the string keeps its slash unescaped.
    const Json& obj = *records.toArray()[2].find("value");
    EXPECT_EQ(compact(obj.toArray()[1]), R"j({"name":"path","value":"\"x/y\"","type":"string","kind":"variable"})j");
    EXPECT_EQ(compact(obj.toArray()[2]),
        R"j({"name":"list","value":[{"name":"0","value":1,"type":"number","kind":"variable"},)j"
        R"j({"name":"1","value":"\"two\"","type":"string","kind":"variable"}],"type":"array","kind":"variable"})j");

    // The file is gone: a second call waits and answers nothing.
    EXPECT_EQ(compact(run.variables({}, std::chrono::milliseconds(30))), "[]");
}

TEST(NodeVariables, ItemRules)
{
    // One character more than the longest value that stays whole, see s999 and s1000 below.
    const std::string long1000(1000, 'a');
    // Ten items, each for one rule. hidden has a negative priority and gone has neither value nor
    // description, and both are left out by default. The nested list at the end has one true
    // index, "0"; "01", "+1" and "length" are there to be dropped.
    const std::string items = "[" + item("hidden", R"j({"type":"number","value":1})j", R"j(,"priority":-1)j") + ","
        + item("obj", R"j({"type":"object","className":"Object","description":"Object"})j") + ","
        + item("f", R"j({"type":"function","className":"f()","description":"f()"})j") + ","
        + item("t", R"j({"type":"boolean","value":"0"})j") + "," + item("u", R"j({"type":"boolean","value":3})j") + ","
        + item("gone", R"j({"type":"object"})j") + ","
        + item("flat", R"j({"type":"object","subtype":"array","value":[{"name":"length"}]})j") + ","
        + item("s999", R"j({"type":"number","value":")j" + std::string(999, 'b') + R"j("})j") + ","
        + item("s1000", R"j({"type":"number","value":")j" + long1000 + R"j("})j") + ","
        + R"j({"name":7,"kind":"parameter","value":{"type":"object","subtype":"array","shouldRecurse":true,"value":[)j"
        + item("0", R"j({"type":"number","value":1})j") + "," + item("01", R"j({"type":"number","value":2})j") + ","
        + item("length", R"j({"type":"number","value":1})j") + "," + item("+1", R"j({"type":"number","value":1})j")
        + "]}}]";
    NodeRun run;
    run.write(items);
    const Json records = run.variables();
    std::string summary;
    for (const auto& r : records.toArray())
        summary += r.find("name")->toString() + " ";
    EXPECT_EQ(summary, "obj f t u flat s999 s1000 7 ");
    // i is the position in the answer, not in items: after hidden and gone are left out, index 4
    // is flat.
    const auto value = [&](std::size_t i) { return compact(*records.toArray()[i].find("value")); };
    EXPECT_EQ(value(0), "\"[Object]\"");
    EXPECT_EQ(value(1), "\"f()\"");
    // Booleans are normalised to words: the text "0" gives false, the number 3 gives true.
    EXPECT_EQ(value(2), "\"false\"");
    EXPECT_EQ(value(3), "\"true\"");
    EXPECT_EQ(value(4), R"j([{"name":"length"}])j"); // not expanded without shouldRecurse
    EXPECT_EQ(records.toArray()[5].find("value")->toString(), std::string(999, 'b'));
    // 999 characters and one ellipsis, so a cut value is again 1,000 characters long.
    EXPECT_EQ(records.toArray()[6].find("value")->toString(), std::string(999, 'a') + "\u2026");
    EXPECT_EQ(value(7), R"j([{"name":"0","value":1,"type":"number","kind":"variable"}])j");
    EXPECT_EQ(records.toArray()[7].find("kind")->toString(), "parameter");

    // The first call deleted the file. Show-all then lets one more item through, nine instead of
    // eight, so one of the ten is still dropped.
    run.write(items);
    EXPECT_EQ(run.variables({ { "QV_DEBUGGER_VARIABLES_SHOW_ALL", "1" } }).toArray().size(), 9u);
}

TEST(NodeVariables, AFileStillBeingWrittenIsReadAgainAndKeptUntilItParses)
{
    NodeRun run;
    // The text breaks off inside a key, as a reader might see it halfway through a write.
    run.write(R"j([{"name":"a","value":{"type":"number","val)j");
    // Never completed: the wait ends with nothing, and the file stays for the script to finish.
    EXPECT_EQ(compact(run.variables({}, std::chrono::milliseconds(50))), "[]");
    EXPECT_TRUE(std::filesystem::exists(run.file));

    // Completes the file while variables is already waiting. The atomic write means that the
    // reader sees either the broken text or the whole list, not a mixture.
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_TRUE(
            qv::tools::writeFileAtomically(run.file, R"j([{"name":"a","value":{"type":"number","value":1}}])j"));
    });
    // Ten seconds is an upper bound for slow machines; the call returns once the file parses.
    const Json records = run.variables({}, std::chrono::seconds(10));
    // The thread uses run by reference, so it has to end before run goes out of scope.
    writer.join();
    EXPECT_EQ(compact(records), R"j([{"name":"a","value":1,"type":"number","kind":"variable"}])j");
    EXPECT_FALSE(std::filesystem::exists(run.file));
}

TEST(NodeVariables, OnlyDigitRunIdsAndPrivateFoldersAreUsed)
{
    NodeRun run;
    std::ofstream(run.tmp.path() + "/node_debug_vars_..json") << "[]";
    const std::string victim = run.tmp.path() + "/victim.json";
    // The file holds an empty list, so the answer "[]" alone would not show whether it had been
    // read. Its survival does, since a file that was read is deleted.
    std::ofstream(victim) << "[]";
    for (const char* runId : { "../victim", "", "4 2" }) {
        SCOPED_TRACE(runId);
        EXPECT_EQ(compact(run.variables({ { "QV_RUNID", runId } }, std::chrono::milliseconds(0))), "[]");
    }
    EXPECT_TRUE(std::filesystem::exists(victim));

    run.write(R"j([{"name":"a","value":{"type":"number","value":1}}])j");
    // The file is valid and its run id correct, so the folder's group-write permission is the only
    // reason left for the empty answer below.
    std::filesystem::permissions(
        run.tmp.path(), std::filesystem::perms::group_write, std::filesystem::perm_options::add);
    EXPECT_EQ(compact(run.variables({}, std::chrono::milliseconds(0))), "[]");
    EXPECT_TRUE(std::filesystem::exists(run.file));
}

TEST(NodeBase64, DecodesStandardAlphabetWithOptionalPadding)
{
    EXPECT_EQ(node::decodeBase64("aGVsbG8="), "hello");
    EXPECT_EQ(node::decodeBase64("aGVsbG8"), "hello");
    EXPECT_EQ(node::decodeBase64(""), "");
    // A blank inside the text is refused, not skipped.
    EXPECT_FALSE(node::decodeBase64("aGVs bG8="));
    // Five characters leave one over after the first group of four, and its six bits cannot make a
    // byte.
    EXPECT_FALSE(node::decodeBase64("aGVsb"));
    // The "-" belongs to the URL variant of the alphabet, which is not accepted.
    EXPECT_FALSE(node::decodeBase64("aG-s"));
}

// The command-line tools over inputs of realistic shape: a large lldb variables listing, a long backtrace,
// C and Java sources with many comments and literals, JSON objects and arrays of many members.
#include "tools/common/json.h"
#include "tools/common/text_encoding.h"
#include "tools/framlex/stack_parser.h"
#include "tools/framlex/variables_parser.h"
#include "tools/hedrix/comment_stripper.h"
#include "tools/sorbel/class_locator.h"
#include "tools/sorbel/java_source_stripper.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// lldb "frame variable -s" output: scalars, strings, arrays with 256 children and nested structs.
std::u16string variablesListing(int count)
{
    std::string text;
    // Each pass adds nine lines, and every tenth, starting with 0, adds 258 more for an array. A
    // count of 100 gives 900 + 10 * 258 = 3480 lines, so array children dominate the listing.
    for (int i = 0; i < count; ++i) {
        text += "LOCAL: (int) number" + std::to_string(i) + " = " + std::to_string(i * 7) + "\n";
        // 10 + i % 90 stays within 10 to 99, always two digits, so every address has the same
        // width; i = 95 gives 15.
        text += "LOCAL: (char *) text" + std::to_string(i) + " = 0x00005555555560" + std::to_string(10 + i % 90)
            + " \"some text\"\n";
        text += "LOCAL: (outer) nested" + std::to_string(i)
            + " = {\n  inner = {\n    x = 1\n    y = 2\n  }\n  z = 3\n}\n";
        if (i % 10 == 0) {
            text += "LOCAL: (int[256]) values" + std::to_string(i) + " = {\n";
            for (int k = 0; k < 256; ++k)
                text += "  [" + std::to_string(k) + "] = " + std::to_string(k) + "\n";
            text += "}\n";
        }
    }
    return qv::tools::toUtf16(text);
}

void BM_FramlexVariables(benchmark::State& state)
{
    // The listing is built and converted once, outside the loop, so only parsing and destroying
    // the result are timed.
    const std::u16string text = variablesListing(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::tools::framlex::parseVariables(text));
    // Two bytes for each UTF-16 unit. The casts keep the product in 64 bits.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_FramlexVariables)->Arg(100)->Arg(1000);

void BM_FramlexStack(benchmark::State& state)
{
    std::string text = "* thread #1, name = 'app', stop reason = breakpoint 1.1\n";
    for (int i = 0; i < state.range(0); ++i)
        text += "    frame #" + std::to_string(i) + ": 0x0000555555555144 app`recurse(depth=" + std::to_string(i)
            + ", node=0x00007fffffffe550) at recurse.c:" + std::to_string(10 + i % 50) + ":5\n";
    const std::u16string utf16 = qv::tools::toUtf16(text);
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::tools::framlex::parseStack(utf16));
    // Counts the narrow text, one byte per character, where the variables benchmark counts two per
    // UTF-16 unit; allow for that factor when comparing rates.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
BENCHMARK(BM_FramlexStack)->Arg(1000);

std::string commentedSource(int lines)
{
    std::string text;
    for (int i = 0; i < lines; ++i) {
        // The four cases alternate so that comment and literal states keep switching: quotes
        // inside a comment, a comment running over a line break with code after it, comment
        // openers inside a string, and a plain directive. Block comments take two lines, so 10000
        // passes give 12500 lines of text.
        switch (i % 4) {
        case 0:
            text += "// line comment with \"quotes\" and 'apostrophes'\n";
            break;
        case 1:
            text += "/* block comment\n   over two lines */ int value" + std::to_string(i) + " = 1;\n";
            break;
        case 2:
            text += "static const char *s" + std::to_string(i) + " = \"a // string /* with */ openers\";\n";
            break;
        default:
            text += "#include \"header" + std::to_string(i) + ".h\"\n";
            break;
        }
    }
    return text;
}

void BM_HedrixStripComments(benchmark::State& state)
{
    const std::u16string text = qv::tools::toUtf16(commentedSource(int(state.range(0))));
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::tools::hedrix::stripComments(text));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_HedrixStripComments)->Arg(10000);

void BM_SorbelStripAndFindMain(benchmark::State& state)
{
    // main comes after all the generated lines, so a search from the front has to pass the whole
    // body first.
    const std::u16string text = qv::tools::toUtf16("package a.b;\npublic class Big {\n"
        + commentedSource(int(state.range(0))) + "  public static void main(String[] args) {}\n}\n");
    for (auto _ : state) {
        // Both steps are timed as one, since the class search works on the stripped text; the rate
        // is still based on the size of the unstripped source.
        const std::u16string stripped = qv::tools::sorbel::stripJavaSource(text);
        benchmark::DoNotOptimize(qv::tools::sorbel::findMainClass(stripped));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size() * 2));
}
BENCHMARK(BM_SorbelStripAndFindMain)->Arg(10000);

// JSON of n members in one object against n elements in one array: both should grow linearly.
std::string jsonContainer(int count, bool object)
{
    std::string text = object ? "{" : "[";
    for (int i = 0; i < count; ++i) {
        // The separator goes before every element but the first, because JSON allows no trailing
        // comma; a count of 0 gives a bare {} or [].
        if (i > 0)
            text += ',';
        // Only the outer container differs: the inner objects are the same in both forms, and the
        // index keeps the member names unique. Comparing the two forms therefore shows what keyed
        // members cost.
        if (object)
            text += "\"member" + std::to_string(i) + "\":";
        text += "{\"name\":\"value " + std::to_string(i) + "\",\"line\":" + std::to_string(i) + "}";
    }
    text += object ? "}" : "]";
    return text;
}

// Arguments: the number of members or elements, then 1 for an object and 0 for an array.
void BM_JsonParse(benchmark::State& state)
{
    const std::string text = jsonContainer(int(state.range(0)), state.range(1) != 0);
    for (auto _ : state)
        benchmark::DoNotOptimize(qv::tools::parseJson(text));
    // The parser is given the narrow text itself, so its size is already in bytes and is not
    // doubled.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(text.size()));
}
// Each form runs at two sizes a factor of ten apart. Linear growth shows as about ten times the
// time, quadratic growth as about a hundred times.
BENCHMARK(BM_JsonParse)
    ->ArgNames({ "members", "object" })
    ->Args({ 8000, 1 })
    ->Args({ 80000, 1 })
    ->Args({ 8000, 0 })
    ->Args({ 80000, 0 })
    ->Unit(benchmark::kMillisecond);

} // namespace

/*
 * Turns an lldb backtrace into a JSON array with one object per frame. parseStack walks the text
 * line by line; a thread line sets the thread, its description and its stop reason, which are then
 * copied into the frames that follow. framePattern takes a frame line apart, functionName cuts the
 * function text down to its bare name, and rewriteStopReason makes the reason readable and sorts
 * it into a type.
 */
#include "tools/framlex/stack_parser.h"

#include "tools/common/icu_regex.h"
#include "tools/common/text_encoding.h"

#include <array>
#include <charconv>
#include <memory>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

namespace qv::tools::framlex {

namespace {

const IcuRegex& stopPattern()
{
    // Matches the "Process 12 stopped" notice or a source line marked with "->"; parseStack gives
    // up on either.
    static const IcuRegex pattern = IcuRegex::compileBuiltIn(u"^(Process \\d+ stopped$|\\s*->)");
    return pattern;
}

const IcuRegex& threadPattern()
{
    // Groups: 1 thread number, 2 queue or thread name, 3 stop reason. "* thread #1, queue =
    // 'main', stop reason = breakpoint 1.1" gives 1, main and breakpoint 1.1. The last two parts
    // are optional, so a bare "thread #2" matches as well.
    static const IcuRegex pattern = IcuRegex::compileBuiltIn(
        u"^\\s*\\*?\\s*thread #(\\d+)(?:,.* (?:queue|name) = '(.*?)')?(?:,.* stop reason = (.*?)$)?");
    return pattern;
}

// Groups: 1 current marker, 2 frame number, 3 module, 4 function, 5 file, 6 line. The location takes the
// shortest file name before ":<line>", with an optional ":<column>" after it, so that "main.c:26:5" gives
// main.c and 26.
const IcuRegex& framePattern()
{
    // The lazy function group may end early, at the first parenthesis that lets the rest match, so
    // parseStack uses only its start and works out the end itself.
    static const IcuRegex pattern
        = IcuRegex::compileBuiltIn(u"^\\s*(\\*)?\\s*frame #(\\d+): 0x[0-9a-f]+ ([^\\n\\r`]*)`(.*?)"
                                   u"(?:\\(.*?\\))?(?: \\+ \\d+|(?= at|$))"
                                   u"(?: at (.*?):(\\d+)(?::\\d+)?(?=$| ))?");
    return pattern;
}

bool isLineBreak(char16_t c)
{
    return c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029;
}

std::u16string lowerCase(std::u16string_view text)
{
    // Lower-casing can lengthen text, hence the spare room. The empty locale name selects ICU's
    // root rules, so the result does not depend on the user's language settings.
    std::u16string lower(text.size() * 2 + 1, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length
        = u_strToLower(lower.data(), int32_t(lower.size()), text.data(), int32_t(text.size()), "", &status);
    lower.resize(U_SUCCESS(status) ? std::size_t(length) : 0);
    return U_SUCCESS(status) ? lower : std::u16string(text);
}

bool isLowerCaseLetters(std::u16string_view word)
{
    for (std::size_t i = 0; i < word.size();) {
        UChar32 c;
        // Advances i by one or two units, so a character outside the basic plane is tested whole.
        U16_NEXT(word.data(), i, word.size(), c);
        if (!u_islower(c))
            return false;
    }
    return !word.empty();
}

std::u16string titleCasedWord(std::u16string_view word)
{
    static const std::array<std::u16string_view, 15> smallWords { u"a", u"an", u"the", u"and", u"but", u"for", u"at",
        u"by", u"from", u"is", u"of", u"on", u"in", u"with", u"to" };
    std::u16string result(word);
    // Words with a capital, digit or symbol, such as SIGABRT or 1.1, keep their form, so
    // identifiers and numbers survive.
    if (isLowerCaseLetters(word)) {
        std::size_t end = 0;
        UChar32 first;
        U16_NEXT(word.data(), end, word.size(), first);
        // One character can grow in upper case, as "ß" becomes "SS", so there is room for more
        // than one unit.
        std::u16string upper(8, u'\0');
        UErrorCode status = U_ZERO_ERROR;
        const int32_t length
            = u_strToUpper(upper.data(), int32_t(upper.size()), word.data(), int32_t(end), "", &status);
        if (U_SUCCESS(status))
            result = upper.substr(0, std::size_t(length)) + std::u16string(word.substr(end));
    }
    const std::u16string lower = lowerCase(word);
    // This check overrides the capital given above, and it holds at any position, even for the
    // first word: "The" becomes "the".
    for (std::u16string_view small : smallWords) {
        if (lower == small)
            return lower;
    }
    return result;
}

// True when text[i] starts an argument value list as lldb prints it: "name=" or "(null)=".
bool startsArgumentValues(std::u16string_view text, std::size_t i)
{
    static const IcuRegex pattern = IcuRegex::compileBuiltIn(u"^\\((?:[A-Za-z_$][\\w$]*|\\(null\\))=");
    // The cheap character test comes first, so the pattern runs only at an opening parenthesis.
    // "(argc=1" qualifies, "(int)" does not.
    return text[i] == u'(' && pattern.find(text.substr(i));
}

// The length of an "operator" token at i with its symbol ("operator<<", "operator()"), 0 when there is none.
std::size_t operatorTokenLength(std::u16string_view text, std::size_t i)
{
    static const IcuRegex pattern = IcuRegex::compileBuiltIn(u"^operator\\s*(?:\\(\\)|\\[\\]|[-+*/%^&|~!=<>,]+)?");
    // A letter, digit or underscore before it means the word is only the tail of a longer
    // identifier.
    if (i > 0 && (u_isalnum(text[i - 1]) || text[i - 1] == u'_'))
        return 0;
    const auto match = pattern.find(text.substr(i));
    return match ? std::size_t(match->end()) : 0;
}

// Walks the text and counts the angle brackets of template arguments; the symbols of operator names do not count.
// Calls stop(i, depth) at each other character; a true answer ends the walk there and gives its index.
template <typename Stop> std::size_t walkTemplates(std::u16string_view text, std::size_t from, int& depth, Stop stop)
{
    for (std::size_t i = from; i < text.size(); ++i) {
        if (const std::size_t length = operatorTokenLength(text, i)) {
            // The loop's own ++i adds the last step, so the walk resumes right after the token.
            i += length - 1;
            continue;
        }
        // Brackets change the depth without reaching stop. Since depth is the caller's variable, a
        // second walk can resume at the nesting where the first one ended.
        if (text[i] == u'<')
            ++depth;
        else if (text[i] == u'>' && depth > 0)
            --depth;
        else if (stop(i, depth))
            return i;
    }
    return text.size();
}

// The end of the parenthesised group that starts at open (after its ")"), or the text's end.
std::size_t groupEnd(std::u16string_view text, std::size_t open)
{
    // Counting the nesting lets a value such as "(p=(Foo *)0x10)" end at its outer parenthesis.
    int parens = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == u'(')
            ++parens;
        else if (text[i] == u')' && --parens == 0)
            return i + 1;
    }
    return text.size();
}

std::u16string trimmedRight(std::u16string text)
{
    while (!text.empty() && (text.back() == u' ' || text.back() == u'\t'))
        text.pop_back();
    return text;
}

} // namespace

std::u16string functionName(std::u16string_view function)
{
    // lldb writes the argument values over the first parenthesised group after the function's base name: the
    // parameter list, the "()" of "operator()", or a group inside template arguments.
    int depth = 0;
    const std::size_t values
        = walkTemplates(function, 0, depth, [&](std::size_t i, int) { return startsArgumentValues(function, i); });
    if (values < function.size()) {
        std::u16string name(function.substr(0, values));
        // The values took the place of the operator's own "()", so it is put back:
        // "Foo::operator(this=0x1)(int)" gives "Foo::operator()".
        if (name.ends_with(u"operator"))
            return name + u"()";
        // Depth 0 means that the values replaced the parameter list: "main(argc=1)" gives "main".
        if (depth == 0)
            return trimmedRight(std::move(name));
        // Inside template arguments: keep the rest of them, up to the bracket that closes them.
        const std::size_t rest = groupEnd(function, values);
        // For "f<int (a=1)>(int)" the first walk stops at depth 1, the group up to its ")" is
        // skipped, and this walk passes the ">" and stops at the next "(", giving "f<int >".
        const std::size_t close
            = walkTemplates(function, rest, depth, [&](std::size_t, int current) { return current == 0; });
        return trimmedRight(name + std::u16string(function.substr(rest, close - rest)));
    }
    // No values: the parameter list is the first group outside template arguments.
    depth = 0;
    // In "g<(E)1>(int)" the first "(" is at depth 1 and is passed over, so the name is "g<(E)1>".
    // Without any such group the whole text is the name.
    const std::size_t parameters = walkTemplates(
        function, 0, depth, [&](std::size_t i, int current) { return current == 0 && function[i] == u'('; });
    return trimmedRight(std::u16string(function.substr(0, parameters)));
}

std::u16string titleCase(std::u16string_view text)
{
    if (text.empty())
        return {};
    UErrorCode status = U_ZERO_ERROR;
    // The iterator keeps a pointer to text instead of a copy, so text must stay unchanged while
    // words is in use.
    std::unique_ptr<UBreakIterator, decltype(&ubrk_close)> words(
        ubrk_open(UBRK_WORD, "", text.data(), int32_t(text.size()), &status), &ubrk_close);
    if (U_FAILURE(status))
        return std::u16string(text);
    std::u16string result;
    int32_t start = ubrk_first(words.get());
    for (int32_t end = ubrk_next(words.get()); end != UBRK_DONE; start = end, end = ubrk_next(words.get())) {
        const std::u16string_view segment = text.substr(std::size_t(start), std::size_t(end - start));
        // The status belongs to the segment that ends at the current boundary. UBRK_WORD_NONE
        // marks spaces and punctuation, which are copied as they are.
        if (ubrk_getRuleStatus(words.get()) == UBRK_WORD_NONE)
            result += segment;
        else
            result += titleCasedWord(segment);
    }
    return result;
}

StopReason rewriteStopReason(std::u16string_view reason)
{
    // The prefixes are tried before the colon rule, so a known reason keeps its type even when it
    // contains a colon. "breakpoint 1.1" becomes "Stopped at Breakpoint 1.1".
    if (reason.starts_with(u"breakpoint "))
        return { u"Stopped at " + titleCase(reason), "breakpoint" };
    if (reason.starts_with(u"signal "))
        return { titleCase(reason), "signal" };
    // Kept word for word, as title case would alter lower-case words in the details.
    if (reason.starts_with(u"EXC_"))
        return { std::u16string(reason), "error" };
    if (reason.starts_with(u"step"))
        return { titleCase(reason), "step" };
    // Only the part before the first colon is title-cased, so an expression after it stays exact:
    // "hit program assert: x == 1" becomes "Hit Program Assert: x == 1".
    if (const std::size_t colon = reason.find(u':'); colon != reason.npos && colon > 0)
        return { titleCase(reason.substr(0, colon)) + std::u16string(reason.substr(colon)), std::nullopt };
    return { std::u16string(reason), std::nullopt };
}

std::optional<Json> parseStack(std::u16string_view text)
{
    std::optional<std::string> thread, threadDescription, stopReason, stopType;
    Json frames = Json::array();
    std::size_t lineStart = 0;
    while (lineStart < text.size()) {
        std::size_t lineEnd = lineStart;
        while (lineEnd < text.size() && !isLineBreak(text[lineEnd]))
            ++lineEnd;
        const std::u16string_view line = text.substr(lineStart, lineEnd - lineStart);
        // "\r\n" counts as one break. On a last line without a break this moves past the end of
        // the text, which ends the loop.
        lineStart = lineEnd + (text.substr(lineEnd, 2) == u"\r\n" ? 2 : 1);

        // One such line anywhere discards the frames gathered so far, and the caller gets nullopt
        // instead of a partial list.
        if (stopPattern().find(line))
            return std::nullopt;
        if (const auto match = threadPattern().find(line)) {
            thread = toUtf8(match->text(line, 1));
            const std::u16string_view description = match->text(line, 2);
            // Assigned for each thread line, so a thread without a queue or name does not inherit
            // the previous thread's description.
            threadDescription = description.empty() ? std::nullopt : std::optional(toUtf8(description));
            const std::u16string_view reason = match->text(line, 3);
            if (reason.empty()) {
                stopReason.reset();
            } else {
                StopReason rewritten = rewriteStopReason(reason);
                stopReason = toUtf8(rewritten.text);
                if (rewritten.type)
                    stopType = rewritten.type;
            }
            continue;
        }
        // Frames need a thread number, so those ahead of the first thread line are skipped.
        if (!thread)
            continue;
        const auto match = framePattern().find(line);
        if (!match)
            continue;
        const auto group = [&](int g) { return match->text(line, g); };
        const std::string number = toUtf8(group(2));
        std::int64_t frameNumber = 0;
        // ICU's \d also matches digits of other scripts; from_chars rejects those, and such a line
        // is skipped too.
        if (std::from_chars(number.data(), number.data() + number.size(), frameNumber).ec != std::errc())
            continue; // too large to be a frame number
        Json frame = Json::object();
        frame.set("thread", *thread);
        frame.set("frame_number", frameNumber);
        // The function text runs from the module's "`" to the location, or to the offset (" + 33").
        const std::size_t functionStart = std::size_t(match->start(4));
        // The 4 is the length of " at ". In "frame #0: 0x10 app`main(argc=1) at main.c:26:5" the
        // function starts at 19 and the file at 35, so the function text is the 12 units up to 31.
        std::size_t functionEnd = match->groups[5].matched() ? std::size_t(match->start(5)) - 4 : line.size();
        if (!match->groups[5].matched()) {
            static const IcuRegex offset = IcuRegex::compileBuiltIn(u" \\+ \\d+$");
            // Without a location the text runs to the end of the line, less an offset: "start +
            // 33" leaves "start".
            if (const auto found = offset.find(line, functionStart))
                functionEnd = std::size_t(found->start());
        }
        const std::u16string name = functionName(line.substr(functionStart, functionEnd - functionStart));
        if (!name.empty())
            frame.set("name", toUtf8(name));
        frame.set("current", match->groups[1].matched() ? 1 : 0);
        if (threadDescription)
            frame.set("thread_description", *threadDescription);
        // A frame without source information names its module as the file and has no "line"
        // member.
        if (!group(5).empty())
            frame.set("file", toUtf8(group(5)));
        else if (!group(3).empty())
            frame.set("file", toUtf8(group(3)));
        // The line is stored as a string, unlike frame_number and current, which are numbers.
        if (!group(6).empty())
            frame.set("line", toUtf8(group(6)));
        if (stopReason)
            frame.set("stop_reason", *stopReason);
        if (stopType)
            frame.set("stop_type", *stopType);
        frames.append(std::move(frame));
    }
    // Text without frames gives an empty array, which is distinct from the nullopt returned above.
    return frames;
}

} // namespace qv::tools::framlex

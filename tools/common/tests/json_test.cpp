/*
 * Pins down the exact text that writeJson produces and what parseJson accepts or refuses. Most
 * cases build or parse a small value and compare its compact form with a literal, so member order,
 * number format and escaping are all part of the contract. The last ones cover indentation and
 * nesting far deeper than a recursive walk could be expected to survive.
 */
#include "tools/common/json.h"

#include <gtest/gtest.h>

#include <string>

using namespace qv::tools;

TEST(Json, WritesCompactAndPrettyForms)
{
    Json record = Json::object();
    record.set("file", "/a/b.java");
    record.set("line", 5);
    record.set("current", true);
    record.set("kids", Json::array());
    Json answer = Json::array();
    answer.append(record);

    // Members appear in the order they were set, so reordering the set calls above would break
    // both comparisons.
    EXPECT_EQ(writeJson(answer), R"([{"file":"/a/b.java","line":5,"current":true,"kids":[]}])");
    EXPECT_EQ(writeJson(answer, { .pretty = true, .escapeSlash = true }),
        "[\n  {\n    \"file\" : \"\\/a\\/b.java\",\n    \"line\" : 5,\n    \"current\" : true,\n    \"kids\" : []\n  "
        "}\n]");
    EXPECT_EQ(writeJson(Json::array(), { .pretty = true }), "[]");
}

TEST(Json, EscapesControlCharactersAndKeepsUnicode)
{
    EXPECT_EQ(writeJson(Json("a\"b\\c\nd\te\x01 é")), "\"a\\\"b\\\\c\\nd\\te\\u0001 é\"");
    // The space after \xFF also ends the hex escape; a "b" directly after it would be read as
    // another hex digit.
    EXPECT_EQ(writeJson(Json(std::string("bad \xFF byte"))), "\"bad \xEF\xBF\xBD byte\"");
    EXPECT_EQ(writeJson(Json(0.5)), "0.5");
}

TEST(Json, SetReplacesInPlace)
{
    Json o = Json::object();
    o.set("a", 1);
    o.set("b", 2);
    // Setting an existing key changes its value but not its position, so "a" still comes before
    // "b".
    o.set("a", 3);
    EXPECT_EQ(writeJson(o), R"({"a":3,"b":2})");
    o.remove("a");
    EXPECT_EQ(writeJson(o), R"({"b":2})");
    EXPECT_EQ(o.find("a"), nullptr);
}

TEST(Json, ParsesValuesAndRoundTrips)
{
    // The text mixes an exponent, an escaped slash, a surrogate pair that must join into one
    // character, and a 21-digit number beyond the 64-bit integer range.
    const std::string text
        = R"( {"a":[1,-2,3.5,1e2,true,false,null],"s":"x\/y\u00e9\ud83d\ude00","big":123456789012345678901} )";
    auto value = parseJson(text);
    ASSERT_TRUE(value);
    const Json& a = *value->find("a");
    ASSERT_TRUE(a.isArray());
    EXPECT_TRUE(a.toArray()[0].isInteger());
    EXPECT_EQ(a.toArray()[1].toInteger(), -2);
    EXPECT_FALSE(a.toArray()[2].isInteger());
    EXPECT_DOUBLE_EQ(a.toArray()[3].toDouble(), 100);
    EXPECT_EQ(value->find("s")->toString(), "x/yé😀");
    EXPECT_TRUE(value->find("big")->isNumber());
    EXPECT_FALSE(value->find("big")->isInteger());
    // The first output may differ from the source text in spacing and escapes, so the comparison
    // is between two outputs.
    EXPECT_EQ(writeJson(*parseJson(writeJson(*value))), writeJson(*value));
}

TEST(Json, WholeNumberDoublesStayDoubles)
{
    // clang-format off
    const std::pair<double, const char*> cases[] = {
        { 3.0, "3.0" }, { -0.0, "-0.0" }, { 1e20, "1e+20" }, { 123456789.0, "123456789.0" }, { 2.5, "2.5" },
    };
    // clang-format on
    for (const auto& [number, text] : cases) {
        SCOPED_TRACE(text);
        // This text comparison is what checks the sign of -0.0, since -0.0 == 0.0 holds in the
        // numeric comparison below.
        EXPECT_EQ(writeJson(Json(number)), text);
        const auto back = parseJson(writeJson(Json(number)));
        ASSERT_TRUE(back);
        EXPECT_EQ(back->type(), Json::Type::Double);
        EXPECT_EQ(back->toDouble(), number);
    }
    // Without a fraction or exponent the same number is an integer, which is why the writer has to
    // add ".0" to 3.0.
    EXPECT_TRUE(parseJson("3")->isInteger());
}

TEST(Json, RepeatedKeysKeepTheirFirstPlaceAndLastValue)
{
    const auto value = parseJson(R"({"a":1,"b":2,"a":3,"c":{"x":1,"x":[2]},"b":4})");
    ASSERT_TRUE(value);
    // "a" keeps its place ahead of "b" but takes the later 3, and the nested "x" changes from a
    // number to an array.
    EXPECT_EQ(writeJson(*value), R"({"a":3,"b":4,"c":{"x":[2]}})");
}

TEST(Json, RefusesMalformedText)
{
    const char* bad[] = { "", "[", "[1,]", "{\"a\"}", "{\"a\":1,}", "01", "1.", "-", "\"abc", "\"a\nb\"", "tru",
        "[1] x", "{'a':1}", "\"\\x\"", "\"\\u12\"", "\"\xC3\x28\"" };
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        EXPECT_FALSE(parseJson(text));
    }
}

TEST(Json, DeepNestingIsRefusedNotACrash)
{
    // The parser's depth limit must lie somewhere from 100 to below 100,000 levels.
    EXPECT_TRUE(parseJson(std::string(100, '[') + std::string(100, ']')));
    EXPECT_FALSE(parseJson(std::string(100000, '[') + std::string(100000, ']')));
}

TEST(Json, PrettyFormIndentsEachLevel)
{
    Json list = Json::array();
    list.append(1);
    list.append(Json::array());
    Json inner = Json::object();
    inner.set("e", Json::object());
    inner.set("l", std::move(list));
    Json outer = Json::array();
    outer.append(std::move(inner));
    outer.append("x");
    EXPECT_EQ(writeJson(outer), R"([{"e":{},"l":[1,[]]},"x"])");
    // Each level adds two spaces, while empty containers stay on one line at whatever depth they
    // occur.
    EXPECT_EQ(writeJson(outer, { .pretty = true }),
        "[\n  {\n    \"e\" : {},\n    \"l\" : [\n      1,\n      []\n    ]\n  },\n  \"x\"\n]");
}

TEST(Json, VeryDeepValuesAreWrittenAndDestroyed)
{
    // Arrays and objects in turn, 100,000 levels deep, with a sibling at each level.
    constexpr int Depth = 100000;
    Json value = 0;
    // The value grows from the inside out: each round moves the previous value into a new
    // container, so no deep copy is made. Two rounds would give {"k":[0,true],"s":"t"}.
    for (int level = 0; level < Depth; ++level) {
        Json container;
        if (level % 2 == 0) {
            container = Json::array();
            container.append(std::move(value));
            container.append(true);
        } else {
            container = Json::object();
            container.set("k", std::move(value));
            container.set("s", "t");
        }
        value = std::move(container);
    }
    std::string expected;
    // The opening parts run from the outermost level down to 0, and the closing parts below run
    // back up, because level 0 is the innermost container.
    for (int level = Depth - 1; level >= 0; --level)
        expected += level % 2 == 0 ? "[" : "{\"k\":";
    expected += "0";
    for (int level = 0; level < Depth; ++level)
        expected += level % 2 == 0 ? ",true]" : ",\"s\":\"t\"}";
    EXPECT_EQ(writeJson(value), expected);
    // value is destroyed here, as deep as it is.
}

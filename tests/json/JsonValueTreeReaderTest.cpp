#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AnsiText.h"
#include "json/JsonTree.h"
#include "json/JsonValueCodec.h"

namespace linkhaul {
namespace {

using testing::ansi;

class JsonValueTreeReader : public ::testing::Test {
protected:
    JsonValueCodec codec;
};

TEST_F(JsonValueTreeReader, AcceptedTexts) {
    struct Case {
        std::string text;
        std::string compact;
    };
    // Expected texts come from toText, so keys appear sorted whatever their input order. Text
    // after the first complete value is ignored, as the "xyz" case shows.
    const std::vector<Case> cases = {
        {"{\"b\":[1,2.5,\"x\",true,null],\"a\":{\"c\":-3}}",
         "{\"a\":{\"c\":-3},\"b\":[1,2.5,\"x\",true,null]}"},
        {"7", "7"},
        {"1.5", "1.5"},
        {"\"a\\/b\\u4e2d\"", ansi("\"a\\/b中\"")},
        {"[1 2]", "[1,2]"},
        {"[]", "[]"},
        {"{}", "{}"},
        {"{\"a\":1,\"a\":2}", "{\"a\":1}"},  // the tree finds the first of repeated keys
        {"[9007199254740993,-9007199254740993]", "[9007199254740993,-9007199254740993]"},
        {"{\"k\":1}xyz", "{\"k\":1}"},
        {ansi("{\"原因\":\"中文\",\"state\":false}"), ansi("{\"state\":false,\"原因\":\"中文\"}")},
    };
    for (const auto& c : cases) {
        JsonParseResult result;
        const JsonBuilder returned = codec.parseWithTree(c.text, result);
        EXPECT_TRUE(result.ok) << c.text << ": " << result.error;
        EXPECT_EQ(result.error, "") << c.text;
        EXPECT_EQ(codec.toText(result.value, false), c.compact) << c.text;
        // Both outputs are compared against the same compact text, so the returned builder must
        // equal result.value.
        EXPECT_EQ(codec.toText(returned, false), c.compact) << c.text;
    }
}

TEST_F(JsonValueTreeReader, KindsBecomeBuilderTypes) {
    JsonParseResult result;
    // "1e+3" maps to a long equal to 1000, while "2.0" stays double. hasMember is checked before
    // member so that a missing key is not mistaken for a value of type null.
    codec.parseWithTree(
        "{\"a\":1,\"b\":1e+3,\"c\":2.0,\"d\":\"s\",\"e\":false,\"f\":null,\"g\":[],"
        "\"h\":{}}",
        result);
    ASSERT_TRUE(result.ok) << result.error;
    const std::vector<std::pair<std::string, std::string>> types = {
        {"a", "long"}, {"b", "long"}, {"c", "double"}, {"d", "string"},
        {"e", "bool"}, {"f", "null"}, {"g", "array"},  {"h", "object"}};
    for (const auto& [key, type] : types) {
        EXPECT_TRUE(result.value.hasMember(key)) << key;
        EXPECT_EQ(result.value.member(key).typeName(), type) << key;
    }
    EXPECT_EQ(result.value.member("b").getLong(), 1000);
}

// Disabled until the tree keeps every element of an array that holds arrays
// (it currently reads [[1],2] as one element).
TEST_F(JsonValueTreeReader, NestedArrays) {
    JsonParseResult result;
    // Empty arrays, nested arrays and an array inside an object's member are mixed, so each
    // element must survive the conversion in its own position.
    codec.parseWithTree("[[1],[],{\"a\":[2,[3]]},4]", result);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(codec.toText(result.value, false), "[[1],[],{\"a\":[2,[3]]},4]");
}

TEST_F(JsonValueTreeReader, ReportsTheTreesMessage) {
    const std::vector<std::string> texts = {"nul", "[1,]", "{\"a\" 1}", "", "{\n\"a\":@}"};
    for (const auto& text : texts) {
        std::string expected;
        // For each text, the expected message is taken from a fresh JsonTree parse, so the test
        // follows the tree's own wording. Only "nul" is then pinned to a literal message.
        JsonTree tree;
        ASSERT_FALSE(tree.parse(text, expected)) << text;
        ASSERT_FALSE(expected.empty());

        JsonParseResult result;
        // The member "old" shows that a failure replaces the earlier value with null.
        result.value.setMember("old", codec.makeInteger(1));
        const JsonBuilder returned = codec.parseWithTree(text, result);
        EXPECT_FALSE(result.ok) << text;
        EXPECT_EQ(result.error, expected) << text;
        EXPECT_TRUE(result.value.isNull()) << text;
        EXPECT_TRUE(returned.isNull()) << text;
    }
    JsonParseResult result;
    codec.parseWithTree("nul", result);
    EXPECT_EQ(result.error, ansi("解析空值出错(1:1)"));
}

TEST_F(JsonValueTreeReader, AReusedResultKeepsNothingOfItsOldValue) {
    JsonParseResult result;
    codec.parseWithTree("{\"x\":1}", result);
    ASSERT_TRUE(result.ok);
    // The second parse must replace the first value entirely; a merge would leave "x" in the
    // output.
    codec.parseWithTree("{\"a\":2}", result);
    ASSERT_TRUE(result.ok);
    EXPECT_EQ(codec.toText(result.value, false), "{\"a\":2}");
    // A document holding only a comment has no value at all.
    codec.parseWithTree("/*c*/", result);
    // A comment-only document parses as ok with a null value, so no part of {"a":2} survives.
    EXPECT_TRUE(result.ok) << result.error;
    EXPECT_TRUE(result.value.isNull());
}

TEST_F(JsonValueTreeReader, FromTreeAtANode) {
    JsonTree tree;
    std::string error;
    ASSERT_TRUE(tree.parse("{\"list\":[{\"id\":5},{\"id\":6}]}", error)) << error;
    JsonBuilder target;
    // Paths index arrays from 1, so "list[2]" picks {"id":6}. A node number past valueCount makes
    // fromTree return false without touching target.
    EXPECT_TRUE(codec.fromTree(tree, target, tree.locateFromRoot("list[2]")));
    EXPECT_EQ(codec.toText(target, false), "{\"id\":6}");
    EXPECT_FALSE(codec.fromTree(tree, target, tree.valueCount() + 1));
    EXPECT_EQ(codec.toText(target, false), "{\"id\":6}") << "an unread node leaves target alone";
}

TEST_F(JsonValueTreeReader, WrittenResultTextsReadBack) {
    // The written text adds a real backslash next to the double-byte character ending in 0x5C. The
    // round trip goes through the tree reader instead of the token reader.
    JsonBuilder o;
    o.setMember("state", codec.makeBool(false));
    o.setMember(ansi("原因"), codec.makeText(ansi("路径 a/b \"c\"\t\\ \x95\x5C")));
    JsonBuilder list;
    list.append(codec.makeInteger(-9007199254740993LL));
    list.append(codec.makeDouble(0.1));
    o.setMember("list", list);
    const std::string text = codec.toText(o);
    JsonParseResult r;
    codec.parseWithTree(text, r);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(codec.toText(r.value), text);
}

}  // namespace
}  // namespace linkhaul

/*
 * Tests JsonValueCodec's writer: toText with its switches for indentation, key sorting and
 * starting level, along with quoteText, the indent and newline helpers, and writeValue. Indented
 * output uses CRLF, four spaces per level by default, and " : " between key and value. Compact
 * output has no whitespace at all. Strings escape the slash as well as quotes, backslashes and
 * common control characters, and treat a lead byte with its trail byte as one character. Several
 * cases read the written text back through JsonTree or parseText to show both readers accept it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "AnsiText.h"
#include "json/JsonTree.h"
#include "json/JsonValueCodec.h"

namespace linkhaul {
namespace {

using testing::ansi;

class JsonValueWriter : public ::testing::Test {
protected:
    JsonValueCodec codec;
};

TEST_F(JsonValueWriter, ResultTextLayout) {
    JsonBuilder result;
    // Keys are sorted by unsigned byte, so "state" comes before both double-byte keys. An empty
    // text is written as "".
    result.setMember("state", codec.makeBool(true));
    result.setMember(ansi("文件数量"), codec.makeInteger(12));
    result.setMember(ansi("原因"), codec.makeText(""));
    EXPECT_EQ(codec.toText(result), ansi("{\r\n"
                                         "    \"state\" : true,\r\n"
                                         "    \"文件数量\" : 12,\r\n"
                                         "    \"原因\" : \"\"\r\n"
                                         "}"));
}

TEST_F(JsonValueWriter, ShareClientResultTexts) {
    JsonBuilder listed;
    listed.setMember("state", codec.makeBool(true));
    listed.setMember(ansi("文件数量"), codec.makeText("3"));
    // At level 0 the braces start the line and members sit one unit in. The text "3" stays quoted
    // because makeText always yields a string.
    EXPECT_EQ(codec.toText(listed, true, true, 0),
              ansi("{\r\n    \"state\" : true,\r\n    \"文件数量\" : \"3\"\r\n}"));

    JsonBuilder failed;
    // 原因 is set first, yet state is written first because ASCII bytes sort before lead bytes. The
    // slash inside the message is escaped.
    failed.setMember(ansi("原因"), codec.makeText(ansi("分享不存在/已过期")));
    failed.setMember("state", codec.makeBool(false));
    EXPECT_EQ(codec.toText(failed, true, true, 0),
              ansi("{\r\n    \"state\" : false,\r\n    \"原因\" : \"分享不存在\\/已过期\"\r\n}"));

    JsonBuilder links;
    links.setMember("state", codec.makeBool(true));
    // Every slash in the links becomes \/, while '|' passes through unchanged.
    links.setMember("dlink", codec.makeText("http://d/a|http://d/b"));
    EXPECT_EQ(codec.toText(links),
              "{\r\n    \"dlink\" : \"http:\\/\\/d\\/a|http:\\/\\/d\\/b\",\r\n"
              "    \"state\" : true\r\n}");
}

TEST_F(JsonValueWriter, ExtraObjectEscapesTheSlash) {
    JsonBuilder extra;
    extra.setMember("sekey", codec.makeText("abc/d%2F"));
    EXPECT_EQ(codec.toText(extra), "{\r\n    \"sekey\" : \"abc\\/d%2F\"\r\n}");

    JsonBuilder empty;
    empty.setMember("sekey", codec.makeText(""));
    EXPECT_EQ(codec.toText(empty), "{\r\n    \"sekey\" : \"\"\r\n}");
}

TEST_F(JsonValueWriter, CompactOutputHasNoWhitespace) {
    JsonBuilder list;
    list.append(codec.makeInteger(1));
    list.append(codec.makeDouble(2.5));
    JsonBuilder o;
    o.setMember("b", list);
    // The member set second, a, is written first because keys are sorted.
    o.setMember("a", codec.makeNull());
    EXPECT_EQ(codec.toText(o, false), "{\"a\":null,\"b\":[1,2.5]}");
    // Level does not indent compact output.
    EXPECT_EQ(codec.toText(o, false, true, 3), "{\"a\":null,\"b\":[1,2.5]}");
}

TEST_F(JsonValueWriter, NestedIndentation) {
    JsonBuilder list;
    list.append(codec.makeInteger(1));
    list.append(codec.makeText("x"));
    JsonBuilder inner;
    inner.setMember("k", codec.makeBool(false));
    list.append(inner);
    JsonBuilder o;
    o.setMember("list", list);
    JsonBuilder empty;
    // Calling typeName with an argument sets the type, so this builder is an empty array rather
    // than null. Its brackets go on separate lines with an empty line between them.
    empty.typeName("array");
    o.setMember("e", empty);
    // Each nesting level adds one unit: the list's items get eight spaces and the inner object's
    // member gets twelve.
    EXPECT_EQ(codec.toText(o),
              "{\r\n"
              "    \"e\" : [\r\n"
              "\r\n"
              "    ],\r\n"
              "    \"list\" : [\r\n"
              "        1,\r\n"
              "        \"x\",\r\n"
              "        {\r\n"
              "            \"k\" : false\r\n"
              "        }\r\n"
              "    ]\r\n"
              "}");
}

TEST_F(JsonValueWriter, LevelAndIndentUnit) {
    JsonBuilder o;
    o.setMember("a", codec.makeInteger(1));
    // Level 1 also indents the opening and closing brace, giving four spaces for the braces and
    // eight for the member.
    EXPECT_EQ(codec.toText(o, true, true, 1), "    {\r\n        \"a\" : 1\r\n    }");
    JsonBuilder emptyObject;
    emptyObject.typeName("object");
    EXPECT_EQ(codec.toText(emptyObject), "{\r\n\r\n}");
    EXPECT_EQ(codec.toText(emptyObject, true, true, 1), "    {\r\n\r\n    }");

    JsonValueCodec tabs;
    // setIndentUnit changes only this codec; the fixture codec still indents with four spaces.
    tabs.setIndentUnit("\t");
    EXPECT_EQ(tabs.toText(o), "{\r\n\t\"a\" : 1\r\n}");
    // indent repeats the unit level times. It gives nothing for a negative level or when indenting
    // is off, and newline likewise gives CRLF only when on.
    EXPECT_EQ(codec.indent(true, 2), "        ");
    EXPECT_EQ(codec.indent(true, -1), "");
    EXPECT_EQ(codec.indent(false, 2), "");
    EXPECT_EQ(codec.newline(true), "\r\n");
    EXPECT_EQ(codec.newline(false), "");
}

TEST_F(JsonValueWriter, Scalars) {
    struct Case {
        JsonBuilder value;
        std::string text;
    };
    JsonBuilder oddCase;
    oddCase.setLong(5);
    oddCase.typeName("LONG");
    JsonBuilder unknown;
    unknown.setString("x");
    unknown.typeName("unknow");
    // Doubles switch to exponent notation for 1e20 and -0.000012345. Longs, including the int64
    // minimum and a value beyond double precision, are written digit for digit.
    const std::vector<Case> cases = {
        {codec.makeDouble(0.1), "0.1"},
        {codec.makeDouble(1e20), "1e+20"},
        {codec.makeDouble(-0.000012345), "-1.2345e-05"},
        {codec.makeInteger(-7), "-7"},
        {codec.makeInteger(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
        {codec.makeInteger(9007199254740993LL), "9007199254740993"},
        {codec.makeBool(true), "true"},
        {codec.makeBool(false), "false"},
        {codec.makeNull(), "null"},
        {codec.makeText("a\"b\t"), "\"a\\\"b\\t\""},
        {oddCase, "5"},  // type names are compared ignoring case
        {unknown, ""},   // any other type writes nothing
    };
    // Scalars must come out identical with and without indentation.
    for (const auto& c : cases) {
        EXPECT_EQ(codec.toText(c.value), c.text) << c.text;
        EXPECT_EQ(codec.toText(c.value, false), c.text) << c.text;
    }
}

TEST_F(JsonValueWriter, QuotingTable) {
    struct Case {
        std::string in;
        std::string out;
    };
    // Only the quote, backslash, slash and \r\n\t\b\f are escaped. The bytes 01, 1F and 7F, and a
    // lone 0x80, pass through as they are. In the 0x95 0x5C case followed by a real backslash,
    // only the real backslash is doubled.
    const std::vector<Case> cases = {
        {"", "\"\""},
        {"\\", "\"\\\\\""},
        {"\"", "\"\\\"\""},
        {"/", "\"\\/\""},
        {"\r\n\t\b\f", "\"\\r\\n\\t\\b\\f\""},
        {"\\n", "\"\\\\n\""},  // a backslash and an n stay two characters
        {"\x01\x1f\x7f", "\"\x01\x1f\x7f\""},
        {"\x80", "\"\x80\""},
        {ansi("中文/"), ansi("\"中文\\/\"")},
        // The trail byte 0x5C of a double-byte character is not a backslash.
        {"\x95\x5C", "\"\x95\x5C\""},
        {"\x95\x5C\\", "\"\x95\x5C\\\\\""},
        {ansi("😀"), ansi("\"😀\"")},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(codec.quoteText(c.in), c.out) << c.in;
    }
}

// A byte that starts no character would take the closing quote, or the
// backslash of the escape after it, as its trail byte in every reader, which
// then reads past the end of the text: it is written as "?". Whole
// characters of two and four bytes stay as they are.
TEST_F(JsonValueWriter, BytesStartingNoCharacterAreWrittenAsQuestionMarks) {
    struct Case {
        std::string in;
        std::string out;
        std::string readBack;
    };
    // Each case gives the input, its quoted form, and the text both readers must return. A lone
    // \x81 followed by the digit 0 is written as "?" and then 0, while the two-pair sequence is
    // kept whole.
    const std::vector<Case> cases = {
        {"\x81", "\"?\"", "?"},
        {"a\x81", "\"a?\"", "a?"},
        {"\x81\"", "\"?\\\"\"", "?\""},
        {"\xFF\"", "\"?\\\"\"", "?\""},
        {"\xFF\\", "\"?\\\\\"", "?\\"},
        {"\xFE\t", "\"?\\t\"", "?\t"},
        {"\x81\n", "\"?\\n\"", "?\n"},
        {"\x81/", "\"?\\/\"", "?/"},
        {"\x81 x", "\"? x\"", "? x"},
        // Four-byte characters stay whole; a cut one is a stray byte and a digit.
        {"\x81\x30\x81\x30\"", "\"\x81\x30\x81\x30\\\"\"", "\x81\x30\x81\x30\""},
        {"\x81\x30\"", "\"?0\\\"\"", "?0\""},
        {"\x95\x5C\x95", "\"\x95\x5C?\"", "\x95\x5C?"},
        // UTF-8 read as ANSI: E4 B8 is one character, AD then stands alone.
        {"\xE4\xB8\xAD\"", "\"\xE4\xB8?\\\"\"", "\xE4\xB8?\""},
    };
    JsonTree tree;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(codec.quoteText(c.in), c.out);
        // Both readers take the written text back whole.
        ASSERT_TRUE(tree.parse("[" + c.out + "]"));
        EXPECT_EQ(tree.textAt("[1]"), c.readBack);
        JsonParseResult read;
        // parseText wraps a top-level string in an array, so element(1) is the string that was
        // read.
        EXPECT_EQ(codec.parseText(c.out, read).element(1).getString(), c.readBack);
    }
}

// What the token reader read from a hostile text, the writer writes so that
// it reads back to the same value.
TEST_F(JsonValueWriter, WrittenHostileTextReadsBack) {
    JsonParseResult first;
    // High bytes sit directly before backslashes, so how the reader pairs bytes decides the value.
    // Writing that value and reading it again must give the same compact text.
    const JsonBuilder value = codec.parseText("{\"\xC3\xFB\":\"\x95\x8C\\\xB1\\\xED\"}", first);
    ASSERT_TRUE(first.ok);
    const std::string written = codec.toText(value, false);
    JsonParseResult second;
    const JsonBuilder again = codec.parseText(written, second);
    ASSERT_TRUE(second.ok) << second.error;
    EXPECT_EQ(codec.toText(again, false), written);
}

TEST_F(JsonValueWriter, SortKeysOffKeepsTheMemberOrder) {
    JsonBuilder o;
    o.setMember("b", codec.makeInteger(1));
    o.setMember("ab", codec.makeInteger(2));
    o.setMember("a", codec.makeInteger(3));
    // With sorting off, the builder's own member order (a, b, ab) is used. That differs from both
    // the insertion order and the byte order a, ab, b used when sorting is on.
    EXPECT_EQ(codec.toText(o, false, false), "{\"a\":3,\"b\":1,\"ab\":2}");
    EXPECT_EQ(codec.toText(o, false, true), "{\"a\":3,\"ab\":2,\"b\":1}");
    // Sorting compares bytes as unsigned: ASCII before double-byte characters.
    JsonBuilder mixed;
    mixed.setMember(ansi("原因"), codec.makeInteger(1));
    mixed.setMember("z", codec.makeInteger(2));
    mixed.setMember(ansi("文"), codec.makeInteger(3));
    EXPECT_EQ(codec.toText(mixed, false), ansi("{\"z\":2,\"文\":3,\"原因\":1}"));
}

TEST_F(JsonValueWriter, WriteValueAppendsToTheCallersText) {
    std::string out = "prefix:";
    // Tracing the calls: the first leaves "prefix:    4" in out and returns it. The second adds
    // only "5", with no indent, and returns "", so out ends as "prefix:    45".
    EXPECT_EQ(codec.writeValue(codec.makeInteger(4), true, true, 1, out, false), "prefix:    4");
    EXPECT_EQ(codec.writeValue(codec.makeInteger(5), true, true, 1, out, true), "");
    EXPECT_EQ(out, "prefix:    45");
}

}  // namespace
}  // namespace linkhaul

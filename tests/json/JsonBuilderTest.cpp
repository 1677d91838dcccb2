/*
 * Tests JsonBuilder, a value that is null, a scalar, an object or an array, with children stored
 * in a binary form. The helpers build one-value builders, and binaryOf recovers a value's stored
 * form by appending it to an empty holder and reading the holder's first stored element. The tests
 * check several things: member key order, replacement and removal, that children are copied by
 * value, and that element positions count from 1. They also cover how setters change the type
 * name, how texts read as numbers, and the byte layout of the stored forms, including how cut-off
 * forms read back.
 */
#include "json/JsonBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "AnsiText.h"

namespace linkhaul {
namespace {

using testing::ansi;

// Builds a fresh long value, used as the child in most member and element tests.
JsonBuilder longValue(std::int64_t v) {
    JsonBuilder b;
    b.setLong(v);
    return b;
}

JsonBuilder textValue(const std::string& v) {
    JsonBuilder b;
    b.setString(v);
    return b;
}

// The binary form of a value, as its parent stores it.
std::string binaryOf(const JsonBuilder& value) {
    // The holder is an array with one element, so the stored forms from elements() hold exactly
    // one entry. That vector counts from 0, unlike element(), which counts from 1.
    JsonBuilder holder;
    holder.append(value);
    std::vector<std::string> list;
    holder.elements(list);
    return list.at(0);
}

// Each int is narrowed to char, so 0xFE becomes the byte with that bit pattern. This lets the
// tests spell little-endian lengths and two's-complement numbers directly.
std::string bytes(std::initializer_list<int> list) {
    std::string out;
    for (int b : list) {
        out.push_back(static_cast<char>(b));
    }
    return out;
}

std::vector<std::string> keysOf(const JsonBuilder& b) {
    std::vector<std::string> keys;
    b.memberKeys(keys);
    return keys;
}

// Keys sort by byte length first, then by unsigned bytes. For example, "b", "a", "ab" gives "a",
// "b", "ab", because both one-byte keys come before the two-byte key. The ANSI cases expect the
// order of the ANSI forms' byte lengths, not of their character counts.
TEST(JsonBuilderMembers, OrderIsShorterKeyFirstThenUnsignedBytes) {
    struct Case {
        std::vector<std::string> inserted;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {{"b", "a", "ab"}, {"a", "b", "ab"}},
        // 0x80 sorts after 'z' only when bytes compare as unsigned.
        {{"\x80", "z", "A"}, {"A", "z", "\x80"}},
        {{ansi("原因"), "state", ansi("文件数量")}, {ansi("原因"), "state", ansi("文件数量")}},
        {{ansi("文件数量"), ansi("原因"), "state"}, {ansi("原因"), "state", ansi("文件数量")}},
        {{"abc", "abd", "ab", "b"}, {"b", "ab", "abc", "abd"}},
    };
    for (const auto& c : cases) {
        JsonBuilder b;
        for (const auto& key : c.inserted) {
            // setMember returns true for any non-empty key, including a repeated one.
            EXPECT_TRUE(b.setMember(key, longValue(1)));
        }
        std::vector<std::string> keys;
        // memberKeys returns the number of keys as well as filling the list.
        EXPECT_EQ(b.memberKeys(keys), static_cast<std::int32_t>(c.expected.size()));
        EXPECT_EQ(keys, c.expected) << "first inserted: " << c.inserted.front();
    }
}

TEST(JsonBuilderMembers, SettingAnExistingKeyReplacesItInPlace) {
    JsonBuilder b;
    b.setMember("a", longValue(1));
    b.setMember("bb", longValue(2));
    // Replacing an existing key changes the stored type and value, but the key count stays at two.
    b.setMember("a", textValue("second"));
    EXPECT_EQ(keysOf(b), (std::vector<std::string>{"a", "bb"}));
    EXPECT_EQ(b.member("a").typeName(), "string");
    EXPECT_EQ(b.member("a").getString(), "second");
}

TEST(JsonBuilderMembers, EmptyKeyAbsentKeyAndRemoval) {
    JsonBuilder b;
    // An empty key is refused before anything changes, so the builder stays null rather than
    // becoming an empty object.
    EXPECT_FALSE(b.setMember("", longValue(1)));
    EXPECT_TRUE(b.isNull()) << "an empty key must not turn the value into an object";
    b.setMember("a", longValue(1));
    b.setMember("b", longValue(2));
    EXPECT_FALSE(b.hasMember(""));
    EXPECT_FALSE(b.hasMember("c"));
    // Reading an absent key gives a null value and empty bytes rather than failing.
    EXPECT_TRUE(b.member("c").isNull());
    EXPECT_EQ(b.memberBytes("c"), "");
    EXPECT_FALSE(b.removeMember("c"));
    EXPECT_TRUE(b.removeMember("a"));
    EXPECT_EQ(keysOf(b), (std::vector<std::string>{"b"}));
}

TEST(JsonBuilderMembers, MemberKeysOfANonObjectLeavesTheListAlone) {
    std::vector<std::string> keys = {"kept"};
    // On a non-object, memberKeys returns 0 and does not clear the list, so callers that reuse a
    // list must clear it themselves.
    EXPECT_EQ(longValue(3).memberKeys(keys), 0);
    EXPECT_EQ(keys, (std::vector<std::string>{"kept"}));
    EXPECT_TRUE(longValue(3).member("x").isNull());
}

TEST(JsonBuilderMembers, ChildrenAreCopiedInAndOut) {
    JsonBuilder child;
    child.setMember("x", longValue(1));
    JsonBuilder parent;
    // The child is stored by value: later changes to child, to a read-out copy, or to a copy of
    // the parent never reach the stored member.
    parent.setMember("c", child);
    child.setMember("y", longValue(2));  // after storing: the parent keeps the old copy
    EXPECT_EQ(keysOf(parent.member("c")), (std::vector<std::string>{"x"}));

    JsonBuilder readOut = parent.member("c");
    readOut.setMember("z", longValue(3));
    EXPECT_EQ(keysOf(parent.member("c")), (std::vector<std::string>{"x"}));

    JsonBuilder copy = parent;
    copy.setMember("d", longValue(4));
    EXPECT_FALSE(parent.hasMember("d"));
}

TEST(JsonBuilderMembers, AValueCanBeStoredIntoItself) {
    JsonBuilder b;
    b.setMember("a", longValue(1));
    // Storing a value into itself stores a snapshot taken before the call, so "self" holds only
    // "a". Likewise the list appended to itself has two elements, and element 2 has one.
    b.setMember("self", b);
    EXPECT_EQ(keysOf(b.member("self")), (std::vector<std::string>{"a"}));
    JsonBuilder list;
    list.append(longValue(1));
    list.append(list);
    EXPECT_EQ(list.count(), 2);
    EXPECT_EQ(list.element(2).count(), 1);
}

// Positions run from 1 to count(). Position 0 or count()+1 reads as null, and removing at those
// positions returns false. Removing position 2 shifts the third element (30) down into position 2.
TEST(JsonBuilderElements, PositionsCountFromOne) {
    JsonBuilder b;
    for (int i = 1; i <= 3; ++i) {
        b.append(longValue(i * 10));
    }
    EXPECT_EQ(b.count(), 3);
    EXPECT_TRUE(b.element(0).isNull());
    EXPECT_TRUE(b.element(4).isNull());
    EXPECT_EQ(b.element(1).getLong(), 10);
    EXPECT_FALSE(b.removeElement(0));
    EXPECT_FALSE(b.removeElement(4));
    EXPECT_TRUE(b.removeElement(2));
    ASSERT_EQ(b.count(), 2);
    EXPECT_EQ(b.element(2).getLong(), 30);
}

// Each case prepares a value, applies one action, then checks the type name, the text form, the
// element count and the member count. A setter of a different kind replaces the old content, while
// typeName(string) relabels the value and keeps its scalar text.
TEST(JsonBuilderTypes, SettersChangeTheType) {
    struct Case {
        const char* name;
        void (*prepare)(JsonBuilder&);
        void (*act)(JsonBuilder&);
        const char* type;
        const char* scalar;
        std::int32_t count;
        std::int32_t memberCount;
    };
    const Case cases[] = {
        {"setMember on a long resets it", [](JsonBuilder& b) { b.setLong(5); },
         [](JsonBuilder& b) { b.setMember("k", textValue("v")); }, "object", "", 0, 1},
        {"append on an object empties it first",
         [](JsonBuilder& b) { b.setMember("k", longValue(1)); },
         [](JsonBuilder& b) { b.append(longValue(2)); }, "array", "", 1, 0},
        {"setMember on an array drops the elements", [](JsonBuilder& b) { b.append(longValue(1)); },
         [](JsonBuilder& b) { b.setMember("k", longValue(1)); }, "object", "", 0, 1},
        {"setLong on an object", [](JsonBuilder& b) { b.setMember("k", longValue(1)); },
         [](JsonBuilder& b) { b.setLong(-7); }, "long", "-7", 0, 0},
        {"setString on a long", [](JsonBuilder& b) { b.setLong(9); },
         [](JsonBuilder& b) { b.setString("t"); }, "string", "t", 0, 0},
        {"setBool on an array", [](JsonBuilder& b) { b.append(longValue(1)); },
         [](JsonBuilder& b) { b.setBool(false); }, "bool", "false", 0, 0},
        {"setDouble on a bool", [](JsonBuilder& b) { b.setBool(true); },
         [](JsonBuilder& b) { b.setDouble(2.5); }, "double", "2.5", 0, 0},
        {"setNull on an object", [](JsonBuilder& b) { b.setMember("k", longValue(1)); },
         [](JsonBuilder& b) { b.setNull(); }, "null", "", 0, 0},
        {"typeName keeps the value", [](JsonBuilder& b) { b.setLong(12); },
         [](JsonBuilder& b) { b.typeName("string"); }, "string", "12", 0, 0},
        // setLong compares the type exactly, so "LONG" is replaced; setBool
        // ignores case, so "BOOL" stays.
        {"setLong on LONG", [](JsonBuilder& b) { b.typeName("LONG"); },
         [](JsonBuilder& b) { b.setLong(1); }, "long", "1", 0, 0},
        {"setBool on BOOL", [](JsonBuilder& b) { b.typeName("BOOL"); },
         [](JsonBuilder& b) { b.setBool(true); }, "BOOL", "true", 0, 0},
        {"appendBytes keeps the scalar", [](JsonBuilder& b) { b.setString("s"); },
         [](JsonBuilder& b) { b.appendBytes(std::string()); }, "array", "s", 1, 0},
        {"reset", [](JsonBuilder& b) { b.setString("s"); }, [](JsonBuilder& b) { b.reset(); },
         "null", "", 0, 0},
    };
    for (const auto& c : cases) {
        JsonBuilder b;
        c.prepare(b);
        c.act(b);
        EXPECT_EQ(b.typeName(), c.type) << c.name;
        EXPECT_EQ(b.getString(), c.scalar) << c.name;
        EXPECT_EQ(b.count(), c.count) << c.name;
        EXPECT_EQ(static_cast<std::int32_t>(keysOf(b).size()), c.memberCount) << c.name;
    }
}

// count() and element() need the exact name "array", so the appended form is stored but not
// counted. Member access still works when the type is named "Object".
TEST(JsonBuilderTypes, CountNeedsTheExactTypeName) {
    JsonBuilder b;
    b.typeName("ARRAY");
    b.appendBytes(binaryOf(longValue(1)));
    EXPECT_EQ(b.typeName(), "ARRAY");
    EXPECT_EQ(b.count(), 0);
    EXPECT_TRUE(b.element(1).isNull());

    JsonBuilder o;
    o.typeName("Object");
    o.setMemberBytes("k", binaryOf(longValue(4)));
    EXPECT_TRUE(o.hasMember("k"));
    EXPECT_EQ(o.member("k").getLong(), 4);
}

// Parsing skips leading spaces, including the full-width space, and reads up to the first
// character that cannot continue a number. Full-width digits and signs count as digits and signs.
// The long form truncates toward zero, so "  -2.9" gives -2, and it honours exponents, so "1e+5"
// gives 100000. A text starting with another character, such as "数7" or "+-5", gives 0.
TEST(JsonBuilderScalars, TextsReadAsNumbers) {
    struct Case {
        std::string scalar;
        std::int64_t asLong;
        double asDouble;
    };
    // Out-of-range texts saturate to these limits: "99999999999999999999" gives max and "-1e300"
    // gives min.
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const std::vector<Case> cases = {
        {"42", 42, 42.0},
        {"", 0, 0.0},
        {"abc", 0, 0.0},
        {"12abc", 12, 12.0},
        {"  -2.9", -2, -2.9},
        {"2.9", 2, 2.9},
        {"1e+5", 100000, 100000.0},
        {"1e", 1, 1.0},
        {"1-2", 1, 1.0},
        {"-", 0, 0.0},
        {".5", 0, 0.5},
        {"+8", 8, 8.0},
        {ansi("１２"), 12, 12.0},
        {ansi("－３．５"), -3, -3.5},
        {ansi("　7"), 7, 7.0},
        {ansi("数7"), 0, 0.0},
        // Plain integer texts are exact beyond 2^53.
        {"9007199254740993", 9007199254740993LL, 9007199254740992.0},
        {"+9007199254740993", 9007199254740993LL, 9007199254740992.0},
        {"+-5", 0, 0.0},
        {"-9223372036854775808", min, -9223372036854775808.0},
        {"9223372036854775807", max, 9223372036854775807.0},
        // Out of range: saturated instead of undefined.
        {"99999999999999999999", max, 1e20},
        {"-1e300", min, -1e300},
    };
    for (const auto& c : cases) {
        const JsonBuilder b = textValue(c.scalar);
        EXPECT_EQ(b.getLong(), c.asLong) << c.scalar;
        EXPECT_DOUBLE_EQ(b.getDouble(), c.asDouble) << c.scalar;
    }
}

// Doubles print with up to 13 significant digits and no trailing zeros. 1/3 gives thirteen threes,
// and 123456789012345 switches to "1.234567890123e+14". Very small or large values use a two-digit
// exponent, such as "1e-07".
TEST(JsonBuilderScalars, LongsAndDoublesAsText) {
    EXPECT_EQ(longValue(std::numeric_limits<std::int64_t>::min()).getString(),
              "-9223372036854775808");
    EXPECT_EQ(longValue(std::numeric_limits<std::int64_t>::max()).getLong(),
              std::numeric_limits<std::int64_t>::max());
    const std::vector<std::pair<double, std::string>> doubles = {
        {0.1, "0.1"},
        {1.0, "1"},
        {1e20, "1e+20"},
        {1.0 / 3, "0.3333333333333"},
        {-2.5, "-2.5"},
        {1e-7, "1e-07"},
        {123456789012345.0, "1.234567890123e+14"},
    };
    for (const auto& [value, text] : doubles) {
        JsonBuilder b;
        b.setDouble(value);
        EXPECT_EQ(b.getString(), text);
    }
}

// getBool on a text is true only for exactly "true", so "TRUE" and "1" read as false.
TEST(JsonBuilderScalars, BoolIsExactlyTrue) {
    EXPECT_TRUE(textValue("true").getBool());
    EXPECT_FALSE(textValue("TRUE").getBool());
    EXPECT_FALSE(textValue("1").getBool());
    EXPECT_EQ(JsonBuilder().emptyText(), "");
}

// Every form starts with a 4-byte little-endian length and the type name. bool and string then
// hold a 4-byte length and the text, long holds 8 little-endian two's-complement bytes, double
// holds its 8 IEEE bytes little-endian, and null holds nothing. For example, boolTrue is 4+4+4+4 =
// 16 bytes.
TEST(JsonBuilderBinary, FormsByteForByte) {
    JsonBuilder t;
    t.setBool(true);
    const std::string boolTrue = bytes({4, 0, 0, 0}) + "bool" + bytes({4, 0, 0, 0}) + "true";
    EXPECT_EQ(binaryOf(t), boolTrue);
    EXPECT_EQ(boolTrue.size(), 16u);

    const std::string long5 = bytes({4, 0, 0, 0}) + "long" + bytes({5, 0, 0, 0, 0, 0, 0, 0});
    EXPECT_EQ(binaryOf(longValue(5)), long5);

    JsonBuilder o;
    o.setMember("a", longValue(5));
    // In the object form, the two 1s are the member count and the key length, followed by the key,
    // the value's length (16) and its form. That makes 4+6+4+4+1+4+16 = 39 bytes.
    const std::string object = bytes({6, 0, 0, 0}) + "object" + bytes({1, 0, 0, 0, 1, 0, 0, 0}) +
                               "a" + bytes({16, 0, 0, 0}) + long5;
    EXPECT_EQ(binaryOf(o).size(), 39u);
    EXPECT_EQ(binaryOf(o), object);

    EXPECT_EQ(binaryOf(longValue(-2)), bytes({4, 0, 0, 0}) + "long" +
                                           bytes({0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
    JsonBuilder d;
    d.setDouble(1.0);  // 0x3FF0000000000000
    EXPECT_EQ(binaryOf(d), bytes({6, 0, 0, 0}) + "double" + bytes({0, 0, 0, 0, 0, 0, 0xF0, 0x3F}));
    EXPECT_EQ(binaryOf(textValue("hi")),
              bytes({6, 0, 0, 0}) + "string" + bytes({2, 0, 0, 0}) + "hi");
    EXPECT_EQ(binaryOf(JsonBuilder()), bytes({4, 0, 0, 0}) + "null");

    JsonBuilder list;
    list.append(t);
    // An array stores its element count, then each element's length and form.
    EXPECT_EQ(binaryOf(list),
              bytes({5, 0, 0, 0}) + "array" + bytes({1, 0, 0, 0, 16, 0, 0, 0}) + boolTrue);
}

// Children read back from their stored forms. A long above 2^53 survives exactly, and a nested
// null element stays null.
TEST(JsonBuilderBinary, ReadingBackRebuildsTheValue) {
    JsonBuilder inner;
    inner.append(textValue(ansi("中文")));
    inner.append(JsonBuilder());
    JsonBuilder root;
    root.setMember("list", inner);
    root.setMember("n", longValue(9007199254740993LL));
    JsonBuilder half;
    half.setDouble(0.5);
    root.setMember("d", half);

    const JsonBuilder list = root.member("list");
    EXPECT_EQ(list.typeName(), "array");
    ASSERT_EQ(list.count(), 2);
    EXPECT_EQ(list.element(1).getString(), ansi("中文"));
    EXPECT_TRUE(list.element(2).isNull());
    EXPECT_EQ(root.member("n").getLong(), 9007199254740993LL);
    EXPECT_EQ(root.member("d").getString(), "0.5");
}

TEST(JsonBuilderBinary, StoredFormsAreReadLeniently) {
    // Wraps a raw form as the single element of a holder and reads it back as a value, so
    // malformed forms can be fed in directly.
    const auto rebuilt = [](const std::string& form) {
        JsonBuilder holder;
        holder.appendBytes(form);
        return holder.element(1);
    };
    // A bool stored in capitals reads as true.
    EXPECT_TRUE(rebuilt(bytes({4, 0, 0, 0}) + "bool" + bytes({4, 0, 0, 0}) + "TRUE").getBool());
    // Unlike getBool on the text "TRUE", a stored bool form reads "TRUE" as true. An empty form
    // reads as null.
    EXPECT_TRUE(rebuilt("").isNull());
    // An unknown type name is kept without content.
    EXPECT_EQ(rebuilt(bytes({3, 0, 0, 0}) + "odd").typeName(), "odd");
    // Cut-off forms stop cleanly.
    EXPECT_TRUE(rebuilt(bytes({200, 0, 0, 0}) + "null").isNull());
    // The string length of 50 exceeds the 2 bytes present, so the type name is kept but the text
    // stays empty.
    const JsonBuilder cut = rebuilt(bytes({6, 0, 0, 0}) + "string" + bytes({50, 0, 0, 0}) + "ab");
    EXPECT_EQ(cut.typeName(), "string");
    EXPECT_EQ(cut.getString(), "");
    // An array form claiming 9 elements with no element bytes yields an empty array.
    EXPECT_EQ(rebuilt(bytes({5, 0, 0, 0}) + "array" + bytes({9, 0, 0, 0})).count(), 0);
}

}  // namespace
}  // namespace linkhaul

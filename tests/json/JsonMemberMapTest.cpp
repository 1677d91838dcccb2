#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "json/JsonMemberMap.h"
#include "json/JsonTree.h"

namespace linkhaul {
namespace {

TEST(JsonMemberMapTest, HashesAndBucketsMatchTheFixedTable) {
    struct Case {
        std::string key;
        std::int32_t hash;
        std::int32_t bucket;
    };
    const Case cases[] = {
        {"a", 97, 2},
        {"b", 98, 3},
        {"ab", 3105, 2},
        {"state", 109757585, 18},
        {"errno", 96784870, 7},
        {"list", 3322014, 31},
        {"fs_id", 97719757, 14},
        // Negative hash: |h| mod 32, not the low five bits (which give 4).
        {"server_filename", -1663774845, 30},
        // Bytes count as signed.
        {"\xB0", -80, 17},
        {"", 0, 1},
        // A zero byte ends the key.
        {std::string("a\0b", 3), 97, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(JsonMemberMap::hashKey(c.key), c.hash);
        EXPECT_EQ(JsonMemberMap::bucketOf(c.hash), c.bucket);
    }
    // |INT32_MIN| = 2^31 is a multiple of 32.
    EXPECT_EQ(JsonMemberMap::bucketOf(std::numeric_limits<std::int32_t>::min()), 1);
}

// How the tree files an object's members: lookups find the first occurrence
// of a key byte for byte, and keys list in bucket order.
TEST(JsonMemberMapTest, ObjectsFindAndListMembersByTheBucketRule) {
    struct Lookup {
        std::string key;
        std::int64_t value;  // 0: not found
    };
    struct Case {
        std::string text;
        std::vector<Lookup> lookups;
        std::vector<std::string> listed;
    };
    const Case cases[] = {
        {"{}", {{"a", 0}}, {}},
        // A repeated key is filed twice and found first.
        {"{\"a\":2,\"a\":5}", {{"a", 2}}, {"a", "a"}},
        // Letter case counts; a key in the same bucket is not a match.
        {"{\"State\":3,\"a\":4}",
         {{"state", 0}, {"State", 3}, {"ab", 0}, {"a", 4}},
         {"a", "State"}},
        {"{\"b\":1,\"a\":2}", {{"a", 2}, {"b", 1}}, {"a", "b"}},
        {"{\"state\":1,\"errno\":2,\"list\":3}", {{"list", 3}}, {"errno", "state", "list"}},
        // Same bucket keeps arrival order.
        {"{\"ab\":1,\"a\":2}", {{"ab", 1}, {"a", 2}}, {"ab", "a"}},
        // A negative hash files by |h| mod 32; the double-byte key's bytes
        // count as signed.
        {"{\"server_filename\":1,\"fs_id\":2,\"\xB0\xA1\":3}",
         {{"server_filename", 1}, {"\xB0\xA1", 3}},
         {"fs_id", "\xB0\xA1", "server_filename"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        JsonTree tree;
        ASSERT_TRUE(tree.parse(c.text));
        for (const Lookup& lookup : c.lookups) {
            SCOPED_TRACE(lookup.key);
            const std::int32_t index = tree.memberAt("", 0, lookup.key);
            EXPECT_EQ(index != 0, lookup.value != 0);
            EXPECT_EQ(tree.integerAt("", index == 0 ? -1 : index), lookup.value);
        }
        std::vector<std::string> keys{"stale"};
        EXPECT_EQ(tree.keysAt("", 0, keys), static_cast<std::int32_t>(c.listed.size()));
        EXPECT_EQ(keys, c.listed);
    }
}

// Lookups pass keys of another size without reading them; sizes from 63 on
// share one mark and must be compared whole.
TEST(JsonMemberMapTest, KeysOfAnySizeAreFoundExactly) {
    std::string text = "{";
    std::vector<std::string> keys;
    for (const std::size_t size : {1, 2, 62, 63, 64, 65, 100, 300}) {
        keys.push_back(std::string(size - 1, 'k') + "z");
        text += "\"" + keys.back() + "\":" + std::to_string(size) + ",";
    }
    text += "}";
    JsonTree tree;
    ASSERT_TRUE(tree.parse(text));
    for (const std::string& key : keys) {
        SCOPED_TRACE(key.size());
        EXPECT_EQ(tree.integerAt("['" + key + "']"), static_cast<std::int64_t>(key.size()));
        // One byte more or less, or another last byte, finds nothing.
        EXPECT_FALSE(tree.existsAt("['" + key + "z']"));
        EXPECT_FALSE(tree.existsAt("['" + key.substr(0, key.size() - 1) + "']"));
        EXPECT_FALSE(tree.existsAt("['" + key.substr(0, key.size() - 1) + "y']"));
    }
    // A double-byte character whose second byte is zero ends the key there.
    ASSERT_TRUE(tree.parseBytes(std::string("{\"\xB0\0x\":1}", 9)));
    EXPECT_EQ(tree.integerAt("['\xB0']"), 1);
}

TEST(JsonMemberMapTest, KeptKeyOrderListsArrivalOrderIncludingUnboundKeys) {
    std::string text = "{";
    std::vector<std::string> expected;
    for (int i = 0; i < 101; ++i) {
        const std::string key = "k" + std::to_string(100 - i);
        // A comment in place of a value begins the key without filing it.
        text += "\"" + key + "\":" + (i == 50 ? "/*none*/" : std::to_string(i + 2)) + ",";
        expected.push_back(key);
    }
    text += "}";
    JsonTree tree;
    std::string error;
    ASSERT_TRUE(tree.parse(text, error, true)) << error;
    std::vector<std::string> keys;
    EXPECT_EQ(tree.keysAt("", 0, keys), 101);
    EXPECT_EQ(keys, expected);
    // Begun but never bound: listed, not found.
    EXPECT_FALSE(tree.existsAt("k50"));
    EXPECT_EQ(tree.integerAt("k51"), 51);
}

TEST(JsonMemberMapTest, ElementsCountFromOneAndGiveZeroOutOfRange) {
    JsonTree tree;
    ASSERT_TRUE(tree.parse("[[],7,9]"));
    const std::int32_t empty = tree.elementAt("", 0, 1);
    EXPECT_EQ(tree.countAt("", empty), 0);
    EXPECT_EQ(tree.elementAt("", empty, 1), 0);
    EXPECT_EQ(tree.countAt(""), 3);
    for (const std::int32_t n : {0, -1, 4, std::numeric_limits<std::int32_t>::max()}) {
        EXPECT_EQ(tree.elementAt("", 0, n), 0) << n;
    }
    EXPECT_EQ(tree.textAt("", tree.elementAt("", 0, 2)), "7");
    EXPECT_EQ(tree.textAt("", tree.elementAt("", 0, 3)), "9");
}

}  // namespace
}  // namespace linkhaul

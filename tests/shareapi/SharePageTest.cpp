#include "shareapi/SharePage.h"

#include <gtest/gtest.h>

using linkhaul::readSharePage;
using linkhaul::ShareContext;
using linkhaul::ShareEntryList;
using linkhaul::SharePageRead;

namespace {

constexpr std::size_t ANY_NUMBER = 1'000'000;

const ShareContext BEFORE{1, "old-sign", 2, "old-token", 3, "captcha-token"};

ShareEntryList entriesBefore() {
    ShareEntryList entries(1);
    entries[0].server_filename = "kept";
    return entries;
}

}  // namespace

TEST(SharePage, ReadsIdentityAndListingFromTheDataBlock) {
    const char* page =
        "<script>yunData.setData({\"uk\":9007199254740993,\"sign\":\"s1\",\"shareid\":42,"
        "\"timestamp\":1700000000,\"bdstoken\":\"tok\",\"file_list\":{\"list\":["
        "{\"fs_id\":7,\"server_filename\":\"a.txt\",\"size\":5,\"isdir\":0,\"path\":\"/a.txt\"},"
        "{\"fs_id\":8,\"server_filename\":\"d\",\"isdir\":1,\"path\":\"/d\"}]}});</script>";
    ShareContext context = BEFORE;
    ShareEntryList entries = entriesBefore();
    ASSERT_EQ(readSharePage(page, ANY_NUMBER, context, entries), SharePageRead::Read);
    EXPECT_EQ(context,
              (ShareContext{9007199254740993, "s1", 42, "tok", 1700000000, "captcha-token"}));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].server_filename, "a.txt");
    EXPECT_EQ(entries[0].size, 5);
    EXPECT_EQ(entries[1].isdir, 1);
    EXPECT_EQ(entries[1].path, "/d");
}

TEST(SharePage, APageWithoutAReadableBlockChangesNothing) {
    const char* pages[] = {
        "",
        "<html>no block</html>",
        "yunData.setData({\"uk\":1}",       // never closed
        "yunData.setData();",               // empty
        "yunData.setData({\"uk\" 1});",     // does not parse
        "yunData.setData({\"uk\":1);x});",  // cut at the first ");"
    };
    for (const char* page : pages) {
        SCOPED_TRACE(page);
        ShareContext context = BEFORE;
        ShareEntryList entries = entriesBefore();
        EXPECT_EQ(readSharePage(page, ANY_NUMBER, context, entries), SharePageRead::NoBlock);
        EXPECT_EQ(context, BEFORE);
        EXPECT_EQ(entries, entriesBefore());
    }
}

TEST(SharePage, AListingPastTheLimitIsNotRead) {
    const char* page = "yunData.setData({\"uk\":5,\"file_list\":{\"list\":[{},{},{}]}});";
    ShareContext context = BEFORE;
    ShareEntryList entries = entriesBefore();
    EXPECT_EQ(readSharePage(page, 2, context, entries), SharePageRead::TooManyEntries);
    EXPECT_EQ(context, BEFORE);
    EXPECT_EQ(entries, entriesBefore());
    EXPECT_EQ(readSharePage(page, 3, context, entries), SharePageRead::Read);
    EXPECT_EQ(entries.size(), 3u);
}

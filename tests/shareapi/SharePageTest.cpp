/*
 * Checks readSharePage, which finds a data block in a share page's text and fills a ShareContext
 * and a ShareEntryList from it, and goneShareReason, which names why a page for a missing share
 * has no share in it. Each test starts from the same filled context and one-entry list, so an
 * equality check shows exactly which fields a read set, cleared or left alone. The reads cover the
 * block templates, the order in which they are tried, an entry limit, an errno that refuses the
 * page, and double-byte names read as whole characters. Every result other than Read is expected
 * to leave both outputs as they were.
 */
#include "shareapi/SharePage.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "platform/CodePage.h"

using linkhaul::readSharePage;
using linkhaul::ShareContext;
using linkhaul::ShareEntryList;
using linkhaul::SharePageRead;

namespace {

// A listing limit far above the entry count of any page here, so only the limit test reaches
// TooManyEntries.
constexpr std::size_t ANY_NUMBER = 1'000'000;

// Fields in the order uk, sign, shareid, bdstoken, timestamp, then two that these reads never
// write; every value differs from what the pages carry, so a comparison shows what a read
// overwrote.
const ShareContext BEFORE{1, "old-sign", 2, "old-token", 3, "captcha-token", "old-surl"};

ShareEntryList entriesBefore() {
    // One entry that no page contains: after a Read the list holds only the page's entries, so a
    // read replaces the list rather than adding to it.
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
    // The uk 9007199254740993 is 2^53 + 1, which a double cannot hold exactly, so the context
    // comparison passes only if the number is read as a 64-bit integer.
    ASSERT_EQ(readSharePage(page, ANY_NUMBER, context, entries), SharePageRead::Read);
    EXPECT_EQ(context, (ShareContext{9007199254740993, "s1", 42, "tok", 1700000000, "captcha-token",
                                     "old-surl"}));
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
        // Missing, unclosed, empty and unparsable blocks all give the same NoBlock, with nothing
        // written.
        EXPECT_EQ(readSharePage(page, ANY_NUMBER, context, entries), SharePageRead::NoBlock);
        EXPECT_EQ(context, BEFORE);
        EXPECT_EQ(entries, entriesBefore());
    }
}

TEST(SharePage, AListingPastTheLimitIsNotRead) {
    const char* page = "yunData.setData({\"uk\":5,\"file_list\":{\"list\":[{},{},{}]}});";
    ShareContext context = BEFORE;
    ShareEntryList entries = entriesBefore();
    // Three entries against a limit of two: the whole read is refused, context included, rather
    // than cut down to the first two entries.
    EXPECT_EQ(readSharePage(page, 2, context, entries), SharePageRead::TooManyEntries);
    EXPECT_EQ(context, BEFORE);
    EXPECT_EQ(entries, entriesBefore());
    // A limit equal to the entry count is accepted, so the limit is the largest count allowed.
    EXPECT_EQ(readSharePage(page, 3, context, entries), SharePageRead::Read);
    EXPECT_EQ(entries.size(), 3u);
}

namespace {

// The sharer 1234 with share 42 and one file, in each template the service
// has used; the newer ones name the visitor (0) in "uk".
struct TemplateCase {
    const char* name;
    const char* page;
};

// The third template is a script literal, not JSON, with unquoted keys, single quotes, a comment
// and trailing commas, so the reader must accept those; share_uk comes quoted in some templates
// and bare in others and reads as the same number.
const TemplateCase TEMPLATES[] = {
    {"locals.mset, file_list an array",
     "<script>locals.mset({\"uk\":\"0\",\"share_uk\":\"1234\",\"shareid\":42,\"bdstoken\":\"tok\","
     "\"errno\":0,\"file_list\":[{\"fs_id\":7,\"server_filename\":\"a.txt\",\"path\":\"/a.txt\","
     "\"size\":5,\"isdir\":0}]});</script>"},
    {"locals-data",
     "<script id=\"locals-data\" type=\"application/json\">\n{\"uk\":0,\"share_uk\":1234,"
     "\"shareid\":42,\"bdstoken\":\"tok\",\"file_list\":{\"list\":[{\"fs_id\":7,"
     "\"server_filename\":\"a.txt\",\"path\":\"/a.txt\",\"size\":5,\"isdir\":0}]}}\n</script>"},
    {"window.yunData, a script literal",
     "<script>window.yunData = window.yunData || {};\nwindow.yunData={uk:0, share_uk:'1234',"
     "shareid:42, bdstoken:'tok', /* the files */ file_list:[{fs_id:7, server_filename:'a.txt',"
     "path:'/a.txt', size:5, isdir:0,},],};</script>"},
    {"try block",
     "<script>try { {\"uk\":\"0\",\"share_uk\":\"1234\",\"shareid\":42,\"bdstoken\":\"tok\","
     "\"file_list\":[{\"fs_id\":7,\"server_filename\":\"a.txt\",\"path\":\"/a.txt\",\"size\":5,"
     "\"isdir\":0}]}; } catch(ex){ console.log(ex); }</script>"},
};

}  // namespace

TEST(SharePage, ReadsEveryTemplateWithTheSharerNotTheVisitor) {
    for (const TemplateCase& c : TEMPLATES) {
        SCOPED_TRACE(c.name);
        ShareContext context = BEFORE;
        ShareEntryList entries = entriesBefore();
        ASSERT_EQ(readSharePage(c.page, ANY_NUMBER, context, entries), SharePageRead::Read);
        // No sign or time stamp in the page: they stay empty for the caller
        // to fetch; the captcha token and the share's id stay as they were.
        EXPECT_EQ(context, (ShareContext{1234, "", 42, "tok", 0, "captcha-token", "old-surl"}));
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].fs_id, 7);
        EXPECT_EQ(entries[0].server_filename, "a.txt");
        EXPECT_EQ(entries[0].size, 5);
        EXPECT_EQ(entries[0].path, "/a.txt");
    }
}

TEST(SharePage, TheFirstTemplateThatParsesWins) {
    struct Case {
        const char* name;
        const char* page;
        std::int64_t uk;
        std::int64_t shareid;
    };
    // The cases fix the order: an mset block is taken over setData and window.yunData wherever it
    // stands, a block that fails to parse passes the turn to the next candidate (even another
    // mset), and setData alone takes uk rather than share_uk.
    const Case cases[] = {
        // The script literal beside locals.mset holds other values; mset's
        // are the real ones, wherever each stands in the page.
        {"mset over window.yunData",
         "window.yunData={share_uk:'999',shareid:9};locals.mset({\"share_uk\":\"1\","
         "\"shareid\":2});",
         1, 2},
        {"mset over setData",
         "yunData.setData({\"uk\":5,\"shareid\":6});locals.mset({\"share_uk\":1,\"shareid\":2});",
         1, 2},
        {"setData keeps reading uk, whatever share_uk says",
         "yunData.setData({\"uk\":5,\"share_uk\":\"77\",\"shareid\":6});", 5, 6},
        {"an mset that does not parse gives way to the next template",
         "locals.mset({uk:1});yunData.setData({\"uk\":5,\"shareid\":6});", 5, 6},
        {"a second mset when the first does not parse",
         "locals.mset(config);locals.mset({\"share_uk\":3,\"shareid\":4});", 3, 4},
        {"a try block that is no data block is passed over",
         "try{run()}catch(e){} try { {\"share_uk\":8,\"shareid\":9}; } catch (e) {}", 8, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShareContext context = BEFORE;
        ShareEntryList entries = entriesBefore();
        ASSERT_EQ(readSharePage(c.page, ANY_NUMBER, context, entries), SharePageRead::Read);
        EXPECT_EQ(context.uk, c.uk);
        EXPECT_EQ(context.shareid, c.shareid);
    }
}

TEST(SharePage, NamesWhoseTrailBytesLookLikeBracketsOrQuotesStayWhole) {
    // GB18030 characters whose second byte is "}", "\\" or "'": read as
    // ASCII they would close the block or the string early.
    const std::string name = "\x81\x7D\x81\x5C\x81\x27";
    const std::string pages[] = {
        "locals.mset({\"share_uk\":1,\"file_list\":[{\"server_filename\":\"" + name + "\"}]});",
        "window.yunData={share_uk:1,file_list:[{server_filename:'" + name + "'}]};",
    };
    for (const std::string& page : pages) {
        SCOPED_TRACE(page);
        ShareContext context = BEFORE;
        ShareEntryList entries = entriesBefore();
        // Passing needs the reader to step over each double-byte character as a unit, in
        // double-quoted and single-quoted strings alike.
        ASSERT_EQ(readSharePage(page, ANY_NUMBER, context, entries), SharePageRead::Read);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].server_filename, name);
    }
}

TEST(SharePage, ABlockWithAnErrorNumberSaysTheShareIsGone) {
    // The mset template above carries errno 0 and reads normally, while each of these numbers
    // refuses the page in both forms.
    for (const int number : {-7, 115, 117, 145}) {
        for (const std::string& page :
             {"locals.mset({\"errno\":" + std::to_string(number) + ",\"share_uk\":\"0\"});",
              "yunData.setData({\"errno\":" + std::to_string(number) + "});"}) {
            SCOPED_TRACE(page);
            ShareContext context = BEFORE;
            ShareEntryList entries = entriesBefore();
            std::int32_t pageErrno = 0;
            // The optional last argument receives the page's errno; context and entries stay as
            // they were.
            EXPECT_EQ(readSharePage(page, ANY_NUMBER, context, entries, &pageErrno),
                      SharePageRead::Refused);
            EXPECT_EQ(pageErrno, number);
            EXPECT_EQ(context, BEFORE);
            EXPECT_EQ(entries, entriesBefore());
        }
    }
}

TEST(SharePage, PagesOfGoneSharesNameTheirReason) {
    // The first page holds both the deletion text and an error-404 class, and the deletion reason
    // wins; the two other markers below give one shared reason.
    const std::pair<const char*, const char*> cases[] = {
        {"<div>啊哦，你来晚了，分享的文件已经被删除了，下次要早点哟。</div><div "
         "class=\"error-404\">",
         "分享的文件已经被删除."},
        {"<div>啊哦，来晚了，该分享文件已过期</div>", "该分享已经过期."},
        {"<title>百度网盘-链接不存在</title>", "链接不存在."},
        {"<div class=\"platform-non-found\"></div>", "该分享不存在或已失效."},
        {"<div id=\"error-404\"></div>", "该分享不存在或已失效."},
        {"<html>an ordinary page</html>", ""},
    };
    for (const auto& [page, reason] : cases) {
        // Both the page and the expected reason go through utf8ToAnsi, so goneShareReason works on
        // text in the platform code page; an ordinary page gives an empty string.
        EXPECT_EQ(linkhaul::goneShareReason(linkhaul::platform::utf8ToAnsi(page)),
                  linkhaul::platform::utf8ToAnsi(reason))
            << page;
    }
}

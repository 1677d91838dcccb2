// The aria2 hand-off's input file, and which addresses may be handed on.
#include <gtest/gtest.h>

#include "transfer/Aria2Handoff.h"

using namespace linkhaul::transfer;

TEST(Aria2InputFile, EachAddressWithItsPathAndUserAgent) {
    const std::vector<Aria2Download> downloads = {
        {"http://d.pcs.baidu.com/file/a?fid=1", "文档/报告.pdf"},
        {"http://d.pcs.baidu.com/packed/b.zip", std::nullopt},
    };
    EXPECT_EQ(aria2InputFile(downloads, "UA/1.0 (x)"),
              "http://d.pcs.baidu.com/file/a?fid=1\n"
              "  out=文档/报告.pdf\n"
              "  header=User-Agent: UA/1.0 (x)\n"
              "http://d.pcs.baidu.com/packed/b.zip\n"
              "  header=User-Agent: UA/1.0 (x)\n");
    EXPECT_TRUE(usableAddress("http://d.pcs.baidu.com/file/a?fid=1&x=%20"));
    EXPECT_FALSE(usableAddress("http://d.pcs.baidu.com/a b"));
    EXPECT_FALSE(usableAddress("http://d.pcs.baidu.com/a\n  out=../../x"));
    EXPECT_FALSE(usableAddress(""));
    EXPECT_FALSE(usableAddress("http://d.pcs.baidu.com/a\xE2\x80\xAE"));
    EXPECT_FALSE(usableAddress("http://d.pcs.baidu.com/a\xFF"));
}

TEST(Aria2InputFile, AFileWithoutALocalNameIsNotHandedOn) {
    LocalName named{{"文档"}, "报告.pdf", ""};
    LocalName refused{{}, "", "the name \"..\" would leave the download folder"};
    EXPECT_EQ(handoffProblem("http://d.pcs.baidu.com/file/a", &named), "");
    EXPECT_EQ(handoffProblem("http://d.pcs.baidu.com/file/a", nullptr), "");
    EXPECT_EQ(handoffProblem("http://d.pcs.baidu.com/file/a", &refused), refused.error);
    EXPECT_EQ(handoffProblem("http://d.pcs.baidu.com/a\n  out=../x", &named),
              "its address holds blanks or control characters");
}

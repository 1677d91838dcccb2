// The terminal's side of get and links: the progress line, and the aria2
// input file.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/Aria2Handoff.h"
#include "cli/ProgressLine.h"

using namespace linkhaul;
using namespace linkhaul::cli;

TEST(ProgressLineText, ShowsBytesSpeedAndTimeLeftFourTimesASecond) {
    using namespace std::chrono;
    ProgressLine::Clock::time_point now{};
    std::ostringstream out;
    ProgressLine line(out, true, 80, [&] { return now; });
    line.start("文档/报告.pdf", 100 << 20, 0);
    int draws = 0;
    for (int step = 1; step <= 40; ++step) {  // 1 MiB every 50 ms for 2 s
        now += milliseconds(50);
        line.update(static_cast<std::int64_t>(step) << 20);
    }
    for (char c : out.str()) {
        draws += c == '\r';
    }
    EXPECT_GE(draws, 8);
    EXPECT_LE(draws, 10);
    EXPECT_EQ(line.text(now), "文档/报告.pdf  40 MB / 100 MB  20 MB/s  0:03 left");
    line.clear();
    EXPECT_TRUE(out.str().ends_with("\r\x1b[K"));

    // A narrow terminal keeps the end of the name.
    ProgressLine narrow(out, true, 40, [&] { return now; });
    narrow.start("一个很长很长的文件夹名字/文件.bin", 1000, 0);
    const std::string text = narrow.text(now);
    EXPECT_TRUE(text.starts_with("…")) << text;
    EXPECT_NE(text.find("文件.bin  0 B / 1000 B  --  --:-- left"), std::string::npos) << text;

    // Not on a terminal: nothing at all.
    std::ostringstream quiet;
    ProgressLine hidden(quiet, false, 80, [&] { return now; });
    hidden.start("x", 10, 0);
    hidden.update(5);
    hidden.clear();
    EXPECT_EQ(quiet.str(), "");
    EXPECT_EQ(formatDuration(3725), "1:02:05");
    EXPECT_EQ(formatDuration(-1), "--:--");
}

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

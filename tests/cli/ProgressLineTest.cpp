// The progress line get draws on a terminal.
#include <gtest/gtest.h>

#include <sstream>

#include "cli/ProgressLine.h"
#include "transfer/SpeedMeter.h"

using namespace linkhaul;
using namespace linkhaul::cli;

TEST(ProgressLineText, ShowsBytesSpeedAndTimeLeftFourTimesASecond) {
    using namespace std::chrono;
    ProgressLine::Clock::time_point now{};
    std::ostringstream out;
    ProgressLine line(out, true, 80, [&] { return now; });
    // The figures as the transfer core measures them.
    transfer::SpeedMeter meter;
    const std::int64_t size = 100 << 20;
    meter.start(now, 0);
    line.start("文档/报告.pdf", size, 0);
    EXPECT_EQ(line.text(), "文档/报告.pdf  0 B / 100 MB  --  --:-- left");
    int draws = 0;
    for (int step = 1; step <= 40; ++step) {  // 1 MiB every 50 ms for 2 s
        now += milliseconds(50);
        const std::int64_t have = static_cast<std::int64_t>(step) << 20;
        meter.sample(now, have);
        line.update(have, meter.bytesPerSecond(now, have), meter.secondsLeft(now, have, size));
    }
    for (char c : out.str()) {
        draws += c == '\r';
    }
    EXPECT_GE(draws, 8);
    EXPECT_LE(draws, 10);
    EXPECT_EQ(line.text(), "文档/报告.pdf  40 MB / 100 MB  20 MB/s  0:03 left");
    line.clear();
    EXPECT_TRUE(out.str().ends_with("\r\x1b[K"));
    // Cleared for a prompt, it comes back with the next figures.
    line.update(41 << 20, -1, -1);
    EXPECT_TRUE(out.str().ends_with("41 MB / 100 MB  --  --:-- left\x1b[K")) << out.str();

    // A narrow terminal keeps the end of the name.
    ProgressLine narrow(out, true, 40, [&] { return now; });
    narrow.start("一个很长很长的文件夹名字/文件.bin", 1000, 0);
    const std::string text = narrow.text();
    EXPECT_TRUE(text.starts_with("…")) << text;
    EXPECT_NE(text.find("文件.bin  0 B / 1000 B  --  --:-- left"), std::string::npos) << text;

    // Not on a terminal: nothing at all.
    std::ostringstream quiet;
    ProgressLine hidden(quiet, false, 80, [&] { return now; });
    hidden.start("x", 10, 0);
    hidden.update(5, 1, 5);
    hidden.clear();
    EXPECT_EQ(quiet.str(), "");
    EXPECT_EQ(formatDuration(3725), "1:02:05");
    EXPECT_EQ(formatDuration(-1), "--:--");
}

// The speed and time left: over the last few seconds, so a stall shows.
#include <gtest/gtest.h>

#include "transfer/SpeedMeter.h"

using namespace linkhaul::transfer;
using namespace std::chrono_literals;

TEST(SpeedMeter, MeasuresTheRecentPastAndShowsAStall) {
    SpeedMeter meter;
    SpeedMeter::Clock::time_point now{};
    meter.start(now, 1000);
    EXPECT_EQ(meter.bytesPerSecond(now, 1000), -1);
    EXPECT_EQ(meter.bytesPerSecond(now + 100ms, 2000), -1);  // too soon to say
    // 1 MB a second for 4 s, a piece every 10 ms.
    std::int64_t bytes = 1000;
    for (int step = 0; step < 400; ++step) {
        now += 10ms;
        bytes += 10000;
        meter.sample(now, bytes);
    }
    EXPECT_NEAR(meter.bytesPerSecond(now, bytes), 1e6, 1e4);
    EXPECT_NEAR(meter.secondsLeft(now, bytes, bytes + 5'000'000), 5, 0.1);
    // Then nothing for 4 s: the speed falls to nothing, the time left is unknown.
    for (int step = 0; step < 40; ++step) {
        now += 100ms;
        meter.sample(now, bytes);
    }
    EXPECT_EQ(meter.bytesPerSecond(now, bytes), 0);
    EXPECT_EQ(meter.secondsLeft(now, bytes, bytes + 1), -1);
    // Starting over forgets it all.
    meter.start(now, 0);
    EXPECT_EQ(meter.bytesPerSecond(now + 50ms, 10), -1);
}

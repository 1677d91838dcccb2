#pragma once

// The speed of a transfer and the time it has left, measured over the last
// few seconds of samples (bytes on disk at a moment), so a stall shows at
// once and a burst does not promise too much.
#include <chrono>
#include <cstdint>
#include <deque>

namespace linkhaul::transfer {

class SpeedMeter {
public:
    using Clock = std::chrono::steady_clock;
    // The speed is measured over about this much of the recent past...
    static constexpr std::chrono::seconds WINDOW{3};
    // ...from samples at least this far apart (closer ones are not kept).
    static constexpr std::chrono::milliseconds SAMPLE_INTERVAL{100};

    // Starts over: bytes at now, nothing known of the speed.
    void start(Clock::time_point now, std::int64_t bytes);
    // Takes a sample, unless the last one is less than SAMPLE_INTERVAL old.
    void sample(Clock::time_point now, std::int64_t bytes);

    // Bytes a second at now with bytes done; -1 until a fifth of a second
    // has been seen.
    [[nodiscard]] double bytesPerSecond(Clock::time_point now, std::int64_t bytes) const;
    // Seconds until size at that speed; -1 while the speed is not known or 0.
    [[nodiscard]] double secondsLeft(Clock::time_point now, std::int64_t bytes,
                                     std::int64_t size) const;

private:
    struct Sample {
        Clock::time_point when;
        std::int64_t bytes;
    };
    std::deque<Sample> samples_;
};

}  // namespace linkhaul::transfer

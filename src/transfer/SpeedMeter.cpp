/*
 * Keeps (time, bytes) samples in a deque; the speed is the bytes gained since the front sample
 * over the seconds since it.
 */
#include "transfer/SpeedMeter.h"

namespace linkhaul::transfer {

void SpeedMeter::start(Clock::time_point now, std::int64_t bytes) {
    samples_.clear();
    samples_.push_back({now, bytes});
}

void SpeedMeter::sample(Clock::time_point now, std::int64_t bytes) {
    if (!samples_.empty() && now - samples_.back().when < SAMPLE_INTERVAL) {
        return;
    }
    samples_.push_back({now, bytes});
    // Pops the front only while the next sample is WINDOW old too, so the front is the newest
    // sample at least WINDOW old when there is one: samples at 0, 1 and 2 s, read at 4.1 s, drop
    // the 0 s one.
    while (samples_.size() > 2 && now - samples_[1].when >= WINDOW) {
        samples_.pop_front();
    }
}

double SpeedMeter::bytesPerSecond(Clock::time_point now, std::int64_t bytes) const {
    if (samples_.empty()) {
        return -1;
    }
    const Sample& oldest = samples_.front();
    const double seconds = std::chrono::duration<double>(now - oldest.when).count();
    return seconds < 0.2 ? -1 : static_cast<double>(bytes - oldest.bytes) / seconds;
}

double SpeedMeter::secondsLeft(Clock::time_point now, std::int64_t bytes, std::int64_t size) const {
    const double speed = bytesPerSecond(now, bytes);
    return speed > 0 ? static_cast<double>(size - bytes) / speed : -1;
}

}  // namespace linkhaul::transfer

#pragma once

// The line on a terminal that shows a download as it goes: the file, the
// bytes so far and in all, the speed and the time left (as the transfer
// core measures them), drawn again about four times a second in place
// ("\r", then erased to the end of the line), never wider than the
// terminal so it does not wrap.
#include <chrono>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>

namespace linkhaul::cli {

class ProgressLine {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::milliseconds INTERVAL{250};

    // shown: whether to draw at all (standard error is a terminal and the
    // user did not ask for quiet). columns: the terminal's width.
    ProgressLine(std::ostream& out, bool shown, int columns,
                 std::function<Clock::time_point()> now = Clock::now);

    // A new file (UTF-8 name) of size bytes, have of them on disk already;
    // drawn at once, its speed not known yet.
    void start(std::string name, std::int64_t size, std::int64_t have);
    // The bytes on disk now, bytes a second and seconds left (-1: not
    // known); the line is drawn again once INTERVAL has passed.
    void update(std::int64_t have, double bytesPerSecond, double secondsLeft);
    // Erases the line, so other output starts at the line's beginning.
    void clear();

    // The line's text for the current state, without the control bytes.
    [[nodiscard]] std::string text() const;

private:
    void draw();

    std::ostream& out_;
    bool shown_;
    std::size_t columns_;
    std::function<Clock::time_point()> now_;
    std::string name_;
    std::int64_t size_ = 0;
    std::int64_t have_ = 0;
    double speed_ = -1;
    double left_ = -1;
    Clock::time_point drawn_{};
    bool visible_ = false;
};

// "1:02:03", "2:03"; "--:--" for an unknown time.
[[nodiscard]] std::string formatDuration(double seconds);

// Columns of the terminal on a file descriptor; 80 when it does not say.
[[nodiscard]] int terminalColumns(int fd);

}  // namespace linkhaul::cli

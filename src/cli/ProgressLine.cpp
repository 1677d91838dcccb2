/*
 * Builds and draws the one-line progress display. start resets the speed and time left and draws
 * at once; update stores new figures and redraws only when INTERVAL has passed or the line was
 * cleared; draw writes "\r", the text and an erase to the end of the line; clear erases only when
 * something is visible. text keeps the figures whole and fits the file name into the columns left,
 * cut from its start so the end of the name stays. The clock is passed in through now_.
 */
#include "cli/ProgressLine.h"

#include <sys/ioctl.h>

#include <cmath>

#include "cli/EntryOutput.h"
#include "workflow/DisplayFormat.h"

namespace linkhaul::cli {
namespace {

// The end of a UTF-8 text that is at most width columns wide, after "…".
std::string fitFromTheEnd(const std::string& text, std::size_t width) {
    if (displayWidth(text) <= width) {
        return text;
    }
    // "…" takes one column, so a width of 1 would leave room for nothing else.
    if (width < 2) {
        return {};
    }
    std::size_t start = 0;
    // Drops leading characters until the rest fits in width - 1; "abcdef" at width 4 becomes
    // "…def".
    while (start < text.size() && displayWidth(std::string_view(text).substr(start)) > width - 1) {
        // Step over one whole UTF-8 character.
        ++start;
        // Continuation bytes have the form 10xxxxxx.
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            ++start;
        }
    }
    return "…" + text.substr(start);
}

}  // namespace

std::string formatDuration(double seconds) {
    // Covers the -1 of an unknown time, and anything beyond 100 hours.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 100 * 3600.0) {
        return "--:--";
    }
    // Rounded first, then split: 3723.4 s becomes 3723, which prints as "1:02:03"; 123 s prints as
    // "2:03".
    const auto total = static_cast<long>(std::lround(seconds));
    const long hours = total / 3600;
    const long minutes = total / 60 % 60;
    const long secs = total % 60;
    char text[32];
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", hours, minutes, secs);
    } else {
        std::snprintf(text, sizeof text, "%ld:%02ld", minutes, secs);
    }
    return text;
}

int terminalColumns(int fd) {
    winsize size{};
    // The ioctl fails when fd is not a terminal, and a width of 0 is treated as not given.
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

// The width is raised to at least 20 columns.
ProgressLine::ProgressLine(std::ostream& out, bool shown, int columns,
                           std::function<Clock::time_point()> now)
    : out_(out),
      shown_(shown),
      columns_(static_cast<std::size_t>(std::max(columns, 20))),
      now_(std::move(now)) {}

void ProgressLine::start(std::string name, std::int64_t size, std::int64_t have) {
    name_ = std::move(name);
    size_ = size;
    have_ = have;
    speed_ = -1;
    left_ = -1;
    draw();
}

std::string ProgressLine::text() const {
    const std::string figures = "  " + formatSize(static_cast<double>(have_)) + " / " +
                                formatSize(static_cast<double>(size_)) + "  " +
                                (speed_ >= 0 ? formatSize(speed_) + "/s" : "--") + "  " +
                                formatDuration(left_) + " left";
    // One column stays free: a line that fills the last one wraps on some
    // terminals.
    const std::size_t room = columns_ - 1;
    const std::size_t used = displayWidth(figures);
    // When the figures alone fill the room, the name is left out and so are their two leading
    // spaces.
    if (used >= room) {
        return figures.substr(2);
    }
    return fitFromTheEnd(name_, room - used) + figures;
}

void ProgressLine::update(std::int64_t have, double bytesPerSecond, double secondsLeft) {
    have_ = have;
    speed_ = bytesPerSecond;
    left_ = secondsLeft;
    // Drawn again when due, or at once after something else cleared it.
    if (shown_ && (!visible_ || now_() - drawn_ >= INTERVAL)) {
        draw();
    }
}

void ProgressLine::draw() {
    if (!shown_) {
        return;
    }
    // Sets the time that update measures INTERVAL from.
    drawn_ = now_();
    visible_ = true;
    out_ << '\r' << text() << "\x1b[K" << std::flush;
}

void ProgressLine::clear() {
    // Writes nothing when the line is not on screen, so other output is not disturbed.
    if (visible_) {
        out_ << "\r\x1b[K" << std::flush;
        visible_ = false;
    }
}

}  // namespace linkhaul::cli

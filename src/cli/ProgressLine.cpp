#include "cli/ProgressLine.h"

#include <sys/ioctl.h>

#include <cmath>

#include "cli/EntryOutput.h"
#include "workflow/DisplayFormat.h"

namespace linkhaul::cli {
namespace {

// The speed is measured over about this much of the recent past.
constexpr std::chrono::seconds SPEED_WINDOW{3};

// The end of a UTF-8 text that is at most width columns wide, after "…".
std::string fitFromTheEnd(const std::string& text, std::size_t width) {
    if (displayWidth(text) <= width) {
        return text;
    }
    if (width < 2) {
        return {};
    }
    std::size_t start = 0;
    while (start < text.size() && displayWidth(std::string_view(text).substr(start)) > width - 1) {
        // Step over one whole UTF-8 character.
        ++start;
        while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) {
            ++start;
        }
    }
    return "…" + text.substr(start);
}

}  // namespace

std::string formatDuration(double seconds) {
    if (!std::isfinite(seconds) || seconds < 0 || seconds > 100 * 3600.0) {
        return "--:--";
    }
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
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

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
    samples_.clear();
    samples_.push_back({now_(), have});
    drawn_ = {};
    update(have);
}

double ProgressLine::bytesPerSecond(Clock::time_point now) const {
    const Sample& oldest = samples_.front();
    const double seconds = std::chrono::duration<double>(now - oldest.when).count();
    return seconds < 0.2 ? -1 : static_cast<double>(have_ - oldest.have) / seconds;
}

std::string ProgressLine::text(Clock::time_point now) {
    const double speed = bytesPerSecond(now);
    const double left = speed > 0 ? static_cast<double>(size_ - have_) / speed : -1;
    const std::string figures = "  " + formatSize(static_cast<double>(have_)) + " / " +
                                formatSize(static_cast<double>(size_)) + "  " +
                                (speed >= 0 ? formatSize(speed) + "/s" : "--") + "  " +
                                formatDuration(left) + " left";
    // One column stays free: a line that fills the last one wraps on some
    // terminals.
    const std::size_t room = columns_ - 1;
    const std::size_t used = displayWidth(figures);
    if (used >= room) {
        return figures.substr(2);
    }
    return fitFromTheEnd(name_, room - used) + figures;
}

void ProgressLine::update(std::int64_t have) {
    have_ = have;
    if (!shown_) {
        return;
    }
    const Clock::time_point now = now_();
    if (visible_ && now - drawn_ < INTERVAL) {
        return;
    }
    samples_.push_back({now, have});
    while (samples_.size() > 2 && now - samples_[1].when >= SPEED_WINDOW) {
        samples_.pop_front();
    }
    drawn_ = now;
    visible_ = true;
    out_ << '\r' << text(now) << "\x1b[K" << std::flush;
}

void ProgressLine::clear() {
    if (visible_) {
        out_ << "\r\x1b[K" << std::flush;
        visible_ = false;
    }
}

}  // namespace linkhaul::cli

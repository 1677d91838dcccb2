/*
 * Turns one file's transfer progress into the texts of the downloads list: speed, time left, state
 * and percent. Each function returns an empty string (or 0) for input it cannot show honestly, so
 * a cell stays blank rather than showing a wrong figure.
 */
#include "workflow/DownloadTexts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "platform/AnsiText.h"
#include "workflow/DisplayFormat.h"

namespace linkhaul {

using platform::ansi;
using transfer::FileState;

std::string formatSpeed(double bytesPerSecond) {
    if (bytesPerSecond < 0) {
        return {};
    }
    return formatSize(bytesPerSecond) + "/s";
}

// Rounds up and shows hours only when needed: 75.2 s becomes 76 and "1:16"; 3725.2 s becomes 3726
// and "1:02:06".
std::string formatTimeLeft(double seconds) {
    // Beyond a hundred days an estimate says nothing.
    if (seconds < 0 || !std::isfinite(seconds) || seconds > 100.0 * 86400) {
        return {};
    }
    const auto total = static_cast<long long>(std::ceil(seconds));
    char text[32];
    if (total >= 3600) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60,
                      total % 60);
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    }
    return text;
}

std::string transferStateText(const transfer::FileProgress& progress) {
    // Only a failed file carries more than a fixed word: its reason, converted from UTF-8 to ANSI.
    switch (progress.state) {
        case FileState::Waiting:
            return ansi<"等待">();
        case FileState::Running:
            return ansi<"下载中">();
        case FileState::Paused:
            return ansi<"已暂停">();
        case FileState::Done:
            return ansi<"已完成">();
        case FileState::Failed:
            return ansi<"失败：">() + platform::utf8ToAnsi(progress.reason);
        case FileState::Cancelled:
            return ansi<"已取消">();
    }
    return {};
}

int transferPercent(const transfer::FileProgress& progress) {
    if (progress.state == FileState::Done) {
        return 100;
    }
    // Done was handled above, so an empty or unknown size that is not finished reads 0.
    if (progress.size <= 0) {
        return 0;
    }
    // Example: 999 of 1000 bytes gives 99.9, truncated to 99; a count above the size is held at 99
    // and a negative one at 0.
    const double share = static_cast<double>(progress.bytes) / static_cast<double>(progress.size);
    // Never 100 before it is done: the last bytes may still fail.
    return std::clamp(static_cast<int>(share * 100.0), 0, 99);
}

}  // namespace linkhaul

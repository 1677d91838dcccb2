#include "workflow/DisplayFormat.h"

#include <cmath>
#include <cstdio>
#include <string>

#include "platform/AnsiText.h"
#include "platform/Clock.h"

namespace linkhaul {
namespace {

using platform::ansi;

constexpr double EPS = 1e-7;
constexpr double KIB = 1024.0;
constexpr double MIB = 1048576.0;
constexpr double GIB = 1073741824.0;

// Halves away from zero; the tiny bias keeps values such as 1.005, stored as
// 1.00499999…, from rounding down.
double roundTwoPlaces(double v) {
    const double scaled = std::fabs(v) * 100.0 + 1e-12;
    double whole = 0;
    const double fraction = std::modf(scaled, &whole);
    if (fraction >= 0.5) {
        whole += 1;
    }
    const double magnitude = whole / 100.0;
    return v < 0 ? -magnitude : magnitude;
}

}  // namespace

std::string formatSize(double bytes) {
    double v = bytes;
    const char* unit = "";
    if (v - KIB < -EPS) {
        unit = "B";
    }
    // Each step tests the value the previous one left, so at most one
    // division happens. Exact powers of 1024 take the larger unit ("1 KB").
    if (v - KIB > -EPS && v - MIB < -EPS && v - GIB < -EPS) {
        v /= KIB;
        unit = "KB";
    }
    if (v - MIB > -EPS && v - GIB < -EPS) {
        v /= MIB;
        unit = "MB";
    }
    if (v - GIB > -EPS) {
        v /= GIB;
        unit = "GB";
    }
    char number[64];
    std::snprintf(number, sizeof number, "%.13g", roundTwoPlaces(v));
    return std::string(number) + " " + unit;
}

std::string formatMtime(std::int64_t seconds) {
    platform::ClockReading t;
    if (!platform::localTimeOf(seconds, t)) {
        return {};
    }
    std::string out = std::to_string(t.year) + ansi<"年">() + std::to_string(t.month) +
                      ansi<"月">() + std::to_string(t.day) + ansi<"日">();
    // The time part stops at the last field that is not zero.
    if (t.hour != 0 || t.minute != 0 || t.second != 0) {
        out += std::to_string(t.hour) + ansi<"时">();
    }
    if (t.minute != 0 || t.second != 0) {
        out += std::to_string(t.minute) + ansi<"分">();
    }
    if (t.second != 0) {
        out += std::to_string(t.second) + ansi<"秒">();
    }
    return out;
}

std::string formatCount(std::int64_t count) {
    std::string digits = std::to_string(count);
    const std::size_t first = count < 0 ? 1 : 0;
    for (std::size_t at = digits.size(); at > first + 3; at -= 3) {
        digits.insert(at - 3, 1, ',');
    }
    return digits;
}

std::string logTimestamp() {
    return logTimestamp(platform::readClock());
}

std::string logTimestamp(const platform::ClockReading& t) {
    char text[64];
    std::snprintf(text, sizeof text, "%d.%02d.%02d-%02d.%02d.%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    return text;
}

}  // namespace linkhaul

/*
 * Pins the text shapes the window shows: byte sizes, file times, log stamps and
 * thousands-separated counts. File times come out in the ANSI code page and are turned into UTF-8
 * to compare. ZoneGuard sets TZ for one test, so the expected local times do not depend on the
 * machine.
 */
#include "workflow/DisplayFormat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <regex>

#include "platform/CodePage.h"

using linkhaul::formatCount;
using linkhaul::formatMtime;
using linkhaul::formatSize;
using linkhaul::logTimestamp;
using linkhaul::platform::ansiToUtf8;

namespace {

// Changes TZ for its scope and puts it back on exit; tzset after each change makes the C time
// functions read the new zone.
class ZoneGuard {
public:
    explicit ZoneGuard(const char* zone) {
        if (const char* old = std::getenv("TZ"))
            saved_ = old;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ZoneGuard() {
        // An empty saved value stands for "was unset", so TZ is removed rather than set to empty.
        if (saved_.empty()) {
            unsetenv("TZ");
        } else {
            setenv("TZ", saved_.c_str(), 1);
        }
        tzset();
    }

private:
    std::string saved_;
};

}  // namespace

TEST(FormatSize, Table) {
    // Units step by 1024 and stop at GB, with at most two decimals and trailing zeros dropped.
    // 1536 gives 1.5 KB. 1048575 rounds up to 1024 yet stays in KB. 5000000000 / 1073741824 ≈
    // 4.657 gives 4.66 GB. 3 TiB gives 3072 GB, and a negative count stays in bytes.
    const std::pair<double, const char*> cases[] = {
        {0, "0 B"},
        {500, "500 B"},
        {1023, "1023 B"},
        {1024, "1 KB"},
        {1025, "1 KB"},
        {1536, "1.5 KB"},
        {1048575, "1024 KB"},
        {1048576, "1 MB"},
        {2621440, "2.5 MB"},
        {1073740775, "1024 MB"},
        {1073741824, "1 GB"},
        {1073741825, "1 GB"},
        {4288524845, "3.99 GB"},
        {4294967296, "4 GB"},
        {5000000000, "4.66 GB"},
        {1099511627776.0 * 3, "3072 GB"},
        {-5, "-5 B"},
    };
    for (const auto& [bytes, text] : cases) {
        EXPECT_EQ(formatSize(bytes), text) << bytes;
    }
}

TEST(FormatMtime, UtcGivesTheServiceTimesAsWritten) {
    ZoneGuard zone("UTC");
    // Trailing zero parts are dropped: 1520640000 is midnight and shows the date only, and
    // 1520643600 stops at the hour. 1520640005 keeps 0时0分 before its seconds.
    const std::pair<std::int64_t, const char*> cases[] = {
        {1520648405, "2018年3月10日2时20分5秒"},
        {1520641800, "2018年3月10日0时30分"},
        {1520643600, "2018年3月10日1时"},
        {1520640000, "2018年3月10日"},
        {0, "1970年1月1日"},
        {1520640005, "2018年3月10日0时0分5秒"},
        // Past 2038: all 64 bits of the seconds count.
        {4102444800, "2100年1月1日"},
        {-86400, "1969年12月31日"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(ansiToUtf8(formatMtime(seconds)), text) << seconds;
    }
}

TEST(FormatMtime, ShowsLocalTime) {
    ZoneGuard zone("Asia/Shanghai");
    EXPECT_EQ(ansiToUtf8(formatMtime(1520648405)), "2018年3月10日10时20分5秒");
    // 1520611200 is 1520640000 less eight hours, so it is midnight in UTC+8.
    EXPECT_EQ(ansiToUtf8(formatMtime(1520611200)), "2018年3月10日");  // local midnight
    EXPECT_EQ(ansiToUtf8(formatMtime(0)), "1970年1月1日8时");
}

TEST(LogTimestamp, PadsEveryFieldButTheYear) {
    struct Case {
        linkhaul::platform::ClockReading reading;
        const char* stamp;
    };
    // Only the last six fields show in the stamp: 999 in the second field leaves no trace, and a
    // three-digit year is not padded.
    const Case cases[] = {
        {{0, 0, 2018, 3, 10, 2, 20, 5}, "2018.03.10-02.20.05"},
        {{0, 999, 2026, 12, 31, 23, 59, 59}, "2026.12.31-23.59.59"},
        {{0, 0, 2027, 1, 1, 0, 0, 0}, "2027.01.01-00.00.00"},
        {{0, 0, 999, 1, 2, 3, 4, 5}, "999.01.02-03.04.05"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(logTimestamp(c.reading), c.stamp);
    }
    // Without a reading: now, in the same shape.
    const std::string now = logTimestamp();
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}\.\d\d\.\d\d-\d\d\.\d\d\.\d\d)"))) << now;
}

TEST(FormatCount, SetsThousandsApart) {
    const std::pair<std::int64_t, const char*> cases[] = {
        {0, "0"},          {999, "999"},        {1000, "1,000"},
        {12300, "12,300"}, {100000, "100,000"}, {1234567, "1,234,567"},
        {-1234, "-1,234"}, {-999, "-999"},
    };
    for (const auto& [count, text] : cases) {
        EXPECT_EQ(formatCount(count), text) << count;
    }
}

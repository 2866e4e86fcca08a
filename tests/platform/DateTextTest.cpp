#include "platform/DateText.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

using namespace std::chrono;

TEST(DateText, WritesUtcWholeSecondsAndReadsTheInternetForm) {
    const auto stamp = tl::WallClock::time_point(seconds(1797434087)) + milliseconds(900);
    EXPECT_EQ(tl::iso8601Text(stamp), "2026-12-16T15:14:47Z") << "the fraction is dropped, not rounded";
    EXPECT_EQ(tl::iso8601Text(tl::WallClock::time_point(seconds(0))), "1970-01-01T00:00:00Z");

    struct Case {
        const char* text;
        std::optional<long long> epochMillis;
    };
    const Case cases[] = {
        {"2026-12-16T15:14:47Z", 1797434087000LL},
        {"2026-12-16T15:14:47.250Z", 1797434087250LL},
        {"2026-12-16T16:14:47+01:00", 1797434087000LL},
        {"2026-12-16T14:14:47-01:00", 1797434087000LL},
        {"2026-12-16T15:14:47", std::nullopt},
        {"2026-12-16 15:14:47Z", std::nullopt},
        {"2026-13-16T15:14:47Z", std::nullopt},
        {"2026-12-16T15:14:47Zjunk", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const auto parsed = tl::parseIso8601(c.text);
        ASSERT_EQ(parsed.has_value(), c.epochMillis.has_value());
        if (parsed) {
            EXPECT_EQ(duration_cast<milliseconds>(parsed->time_since_epoch()).count(), *c.epochMillis);
        }
    }
}

TEST(DateText, LocalStampsFollowTheTimeZone) {
    tl::test::ScopedEnv zone("TZ", "Europe/Berlin");
    tzset();
    const auto stamp = tl::WallClock::time_point(seconds(1741352709));  // 2025-03-07T13:05:09Z
    EXPECT_EQ(tl::localDateText(stamp, "%Y-%m-%d %H.%M.%S"), "2025-03-07 14.05.09");
    EXPECT_EQ(tl::localDateText(stamp, "%Y-%m-%d %H:%M"), "2025-03-07 14:05");
}

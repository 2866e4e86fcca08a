// The time counter's readouts: each format's text for the positions that matter (zero, negative,
// truncation, the hour switch, drop-frame renumbering, bars at and without a tempo), the cycle
// order, the raw values the defaults hold, and positions too large to count.
#include "ui/widgets/TimeCounterText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace tl {
namespace {

using F = TimeCounterFormat;
using R = SMPTERate;

TEST(TimeCounterText, FormatsEachReadout) {
    struct Case { const char* name; F format; R rate; std::optional<double> bpm; double time; const char* text; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {"zero, min:sec", F::timecode, R::fps30, {}, 0, "00:00.000"},
        {"zero, smpte", F::smpte, R::fps30, {}, 0, "00:00:00:00"},
        {"zero, drop-frame", F::smpte, R::fps2997, {}, 0, "00:00:00;00"},
        {"zero, bars", F::bars, R::fps30, {}, 0, "1|1|000"},
        {"zero, frames", F::frames, R::fps30, {}, 0, "0"},
        {"zero, seconds", F::seconds, R::fps30, {}, 0, "0.000"},
        {"negative reads as zero", F::timecode, R::fps30, {}, -3.2, "00:00.000"},
        {"negative drop-frame", F::smpte, R::fps2997, {}, -1, "00:00:00;00"},
        {"not a number reads as zero", F::bars, R::fps30, 90, nan, "1|1|000"},
        {"min:sec", F::timecode, R::fps30, {}, 83.5, "01:23.500"},
        {"milliseconds truncate", F::timecode, R::fps30, {}, 1.4999999, "00:01.499"},
        {"last second before the hour", F::timecode, R::fps30, {}, 3599.9999, "59:59.999"},
        {"the hour switches form", F::timecode, R::fps30, {}, 3600, "1:00:00.000"},
        {"hours are not padded", F::timecode, R::fps30, {}, 3661.25, "1:01:01.250"},
        {"hours are not wrapped", F::timecode, R::fps30, {}, 100 * 3600.0, "100:00:00.000"},
        {"non-drop at 30", F::smpte, R::fps30, {}, 60.04, "00:01:00:01"},
        {"non-drop at 25 stops at 24", F::smpte, R::fps25, {}, 0.999, "00:00:00:24"},
        {"non-drop at 24", F::smpte, R::fps24, {}, 3725.5, "01:02:05:12"},
        {"smpte hours grow past 24", F::smpte, R::fps30, {}, 25 * 3600.0, "25:00:00:00"},
        {"drop-frame skips 00 and 01", F::smpte, R::fps2997, {}, 60.1, "00:01:00;03"},
        {"drop-frame tenth minute", F::smpte, R::fps2997, {}, 600.0, "00:10:00;00"},
        {"bars at 120", F::bars, R::fps30, 120, 2.25, "2|1|240"},
        {"bars last tick of a bar", F::bars, R::fps30, 120, 3.999, "2|4|479"},
        {"bars without a tempo count at 120", F::bars, R::fps30, {}, 10, "6|1|000"},
        {"a tempo below 1 counts as 1", F::bars, R::fps30, 0.5, 0.5, "1|1|004"},
        {"frames at 24", F::frames, R::fps24, {}, 10, "240"},
        {"frames at 25", F::frames, R::fps25, {}, 10, "250"},
        {"frames at 29.97", F::frames, R::fps2997, {}, 10, "299"},
        {"frames at 29.97, one second", F::frames, R::fps2997, {}, 1, "29"},
        {"frames at 29.97, 100 s", F::frames, R::fps2997, {}, 100, "2997"},
        {"frames at 30", F::frames, R::fps30, {}, 10, "300"},
        {"seconds round to three decimals", F::seconds, R::fps30, {}, 1.23456, "1.235"},
        {"seconds never use a decimal comma", F::seconds, R::fps30, {}, 12345.5, "12345.500"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(TimeCounterText::string(c.format, c.rate, c.bpm, c.time), c.text);
    }
}

TEST(TimeCounterText, DropFrameRenumbersByFrameCount) {
    // Times placed in the middle of each frame, so that the count is exactly the frame number.
    struct Case { long long frames; const char* text; };
    const Case cases[] = {
        {1799, "00:00:59;29"}, {1800, "00:01:00;02"}, {3597, "00:01:59;29"}, {3598, "00:02:00;02"},
        {17981, "00:09:59;29"}, {17982, "00:10:00;00"}, {107892, "01:00:00;00"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frames);
        EXPECT_EQ(TimeCounterText::smpte(R::fps2997, (static_cast<double>(c.frames) + 0.5) * 1001.0 / 30000.0), c.text);
    }
}

TEST(TimeCounterText, PositionsTooLargeToCountShowDashes) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case { F format; R rate; std::optional<double> bpm; double time; const char* text; };
    const Case cases[] = {
        {F::timecode, R::fps30, {}, inf, "--:--.---"},
        {F::smpte, R::fps25, {}, 1e19, "--:--:--:--"},
        {F::smpte, R::fps2997, {}, inf, "--:--:--;--"},
        {F::bars, R::fps30, 1e6, 1e15, "-|-|---"},
        {F::frames, R::fps30, {}, 2e17, "-"},
        {F::seconds, R::fps30, {}, inf, "-.---"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(rawValue(c.format));
        EXPECT_EQ(TimeCounterText::string(c.format, c.rate, c.bpm, c.time), c.text);
    }
    // Far from the limit, large positions still count.
    EXPECT_EQ(TimeCounterText::string(F::frames, R::fps30, {}, 1e9), "30000000000");
}

TEST(TimeCounterText, CyclesAndRawValues) {
    F format = F::timecode;
    const F expected[] = {F::smpte, F::bars, F::frames, F::seconds, F::timecode};
    for (F step : expected) EXPECT_EQ(format = next(format), step);

    for (F f : allTimeCounterFormats) EXPECT_EQ(timeCounterFormatFromRaw(rawValue(f)), f);
    for (R r : allSMPTERates) EXPECT_EQ(smpteRateFromRaw(rawValue(r)), r);
    EXPECT_STREQ(rawValue(R::fps2997), "29.97 DF");
    EXPECT_EQ(smpteRateFromRaw("29.97"), std::nullopt);
    EXPECT_EQ(timeCounterFormatFromRaw("Timecode"), std::nullopt);
    EXPECT_DOUBLE_EQ(framesPerSecond(R::fps2997), 30000.0 / 1001.0);
    EXPECT_EQ(timecodeBase(R::fps2997), 30);
}

}  // namespace
}  // namespace tl

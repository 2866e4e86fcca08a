#include "ui/widgets/TimeCounterText.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace tl {

namespace {

// Whole seconds, frames, beats and ticks are counted in 64-bit integers; a count at or above this
// cannot be shown. It sits well below the integer's limit so that the drop-frame renumbering
// (which adds about 0.1 %) cannot overflow either.
constexpr double largestCount = 4.0e18;

// Negative and not-a-number times read as 0.
double shownTime(double seconds) { return seconds > 0 ? seconds : 0; }

bool countFits(double count) { return count < largestCount; }

// Printing through snprintf with integer conversions only: no locale can change them.
template <typename... Args>
std::string formatted(const char* pattern, Args... args) {
    char text[96];
    const int n = std::snprintf(text, sizeof text, pattern, args...);
    return std::string(text, n > 0 ? std::min<size_t>(static_cast<size_t>(n), sizeof text - 1) : 0);
}

std::string withoutDigits(std::string text) {
    for (char& c : text)
        if (c >= '0' && c <= '9') c = '-';
    return text;
}

std::string timecode(double time) {
    if (!countFits(time)) return withoutDigits(timecode(0));
    const auto s = static_cast<long long>(time);
    const auto ms = static_cast<int>((time - static_cast<double>(s)) * 1000);
    if (s < 3600) return formatted("%02lld:%02lld.%03d", s / 60, s % 60, ms);
    return formatted("%lld:%02lld:%02lld.%03d", s / 3600, (s % 3600) / 60, s % 60, ms);
}

std::string frames(SMPTERate rate, double time) {
    const double count = time * framesPerSecond(rate);
    if (!countFits(count)) return withoutDigits("0");
    return formatted("%lld", static_cast<long long>(count));
}

std::string plainSeconds(double time) {
    if (!countFits(time)) return withoutDigits("0.000");
    // to_chars rounds like "%.3f" but never writes the locale's decimal comma.
    char text[48];
    const auto end = std::to_chars(text, text + sizeof text, time, std::chars_format::fixed, 3).ptr;
    return std::string(text, end);
}

}  // namespace

const char* rawValue(TimeCounterFormat format) {
    switch (format) {
        case TimeCounterFormat::timecode: return "timecode";
        case TimeCounterFormat::smpte: return "smpte";
        case TimeCounterFormat::bars: return "bars";
        case TimeCounterFormat::frames: return "frames";
        case TimeCounterFormat::seconds: return "seconds";
    }
    return "timecode";
}

std::optional<TimeCounterFormat> timeCounterFormatFromRaw(const std::string& raw) {
    for (TimeCounterFormat format : allTimeCounterFormats)
        if (raw == rawValue(format)) return format;
    return std::nullopt;
}

TimeCounterFormat next(TimeCounterFormat format) {
    switch (format) {
        case TimeCounterFormat::timecode: return TimeCounterFormat::smpte;
        case TimeCounterFormat::smpte: return TimeCounterFormat::bars;
        case TimeCounterFormat::bars: return TimeCounterFormat::frames;
        case TimeCounterFormat::frames: return TimeCounterFormat::seconds;
        case TimeCounterFormat::seconds: return TimeCounterFormat::timecode;
    }
    return TimeCounterFormat::timecode;
}

const char* rawValue(SMPTERate rate) {
    switch (rate) {
        case SMPTERate::fps24: return "24";
        case SMPTERate::fps25: return "25";
        case SMPTERate::fps2997: return "29.97 DF";
        case SMPTERate::fps30: return "30";
    }
    return "30";
}

std::optional<SMPTERate> smpteRateFromRaw(const std::string& raw) {
    for (SMPTERate rate : allSMPTERates)
        if (raw == rawValue(rate)) return rate;
    return std::nullopt;
}

double framesPerSecond(SMPTERate rate) {
    switch (rate) {
        case SMPTERate::fps24: return 24;
        case SMPTERate::fps25: return 25;
        case SMPTERate::fps2997: return 30000.0 / 1001.0;
        case SMPTERate::fps30: return 30;
    }
    return 30;
}

int timecodeBase(SMPTERate rate) {
    switch (rate) {
        case SMPTERate::fps24: return 24;
        case SMPTERate::fps25: return 25;
        case SMPTERate::fps2997: return 30;
        case SMPTERate::fps30: return 30;
    }
    return 30;
}

namespace TimeCounterText {

std::string string(TimeCounterFormat format, SMPTERate rate, std::optional<double> bpm, double seconds) {
    const double time = shownTime(seconds);
    switch (format) {
        case TimeCounterFormat::timecode: return timecode(time);
        case TimeCounterFormat::smpte: return smpte(rate, time);
        case TimeCounterFormat::bars: return bars(time, bpm.value_or(120));
        case TimeCounterFormat::frames: return frames(rate, time);
        case TimeCounterFormat::seconds: return plainSeconds(time);
    }
    return timecode(time);
}

std::string smpte(SMPTERate rate, double seconds) {
    const double time = shownTime(seconds);
    if (rate == SMPTERate::fps2997) {
        // Drop-frame: count the frames at the true rate, then renumber them so that frame numbers
        // 00 and 01 are skipped at the start of every minute except each tenth one.
        const double count = std::floor(time * 30000.0 / 1001.0);
        if (!countFits(count)) return withoutDigits(smpte(rate, 0));
        const auto frames = static_cast<long long>(count);
        const long long tenMinuteBlocks = frames / 17982, rest = frames % 17982;
        long long n = frames + 18 * tenMinuteBlocks;
        if (rest > 2) n += 2 * ((rest - 2) / 1798);
        return formatted("%02lld:%02lld:%02lld;%02lld", n / 108000, (n / 1800) % 60, (n / 30) % 60, n % 30);
    }
    if (!countFits(time)) return withoutDigits(smpte(rate, 0));
    const auto s = static_cast<long long>(time);
    const int base = timecodeBase(rate);
    const int frame = std::min(static_cast<int>((time - static_cast<double>(s)) * base), base - 1);
    return formatted("%02lld:%02lld:%02lld:%02d", s / 3600, (s % 3600) / 60, s % 60, frame);
}

std::string bars(double seconds, double bpm) {
    const double time = shownTime(seconds);
    if (std::isnan(bpm)) bpm = 120;
    if (bpm < 1) bpm = 1;
    // Counted in ticks (480 a beat, beats = bpm × time / 60), so that a position on a tick
    // boundary is not lost to the rounding of the beat's fraction.
    const double ticks = std::trunc(bpm * time * 8);
    if (!countFits(ticks)) return withoutDigits(bars(0, 120));
    const auto whole = static_cast<long long>(ticks);
    return formatted("%lld|%lld|%03lld", whole / 1920 + 1, (whole / 480) % 4 + 1, whole % 480);
}

}  // namespace TimeCounterText

}  // namespace tl

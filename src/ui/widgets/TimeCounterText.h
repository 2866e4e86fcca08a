#pragma once
// The time counter's readouts: the five formats it cycles through, the SMPTE frame rates, and the
// pure routines that turn a position in seconds (and a tempo, for bars) into the readout text.
// No state; any thread. A negative time and a time that is not a number read as 0. A time whose
// whole seconds, frames or beats would not fit a 64-bit integer (an infinite time among them) reads
// as the format's zero text with every digit replaced by "-", so a runaway position is shown as
// "no position" rather than as a wrapped or misleading number.
#include <optional>
#include <string>

namespace tl {

// Declaration order is the order of the counter's menu and of its click-to-cycle.
enum class TimeCounterFormat { timecode, smpte, bars, frames, seconds };

inline constexpr TimeCounterFormat allTimeCounterFormats[] = {
    TimeCounterFormat::timecode, TimeCounterFormat::smpte, TimeCounterFormat::bars,
    TimeCounterFormat::frames, TimeCounterFormat::seconds};

// "timecode", "smpte", "bars", "frames", "seconds".
const char* rawValue(TimeCounterFormat format);
// Exactly one of the raw values; none otherwise.
std::optional<TimeCounterFormat> timeCounterFormatFromRaw(const std::string& raw);
// The following case, wrapping from seconds back to timecode.
TimeCounterFormat next(TimeCounterFormat format);

// 29.97 is always drop-frame; there is no 29.97 non-drop rate.
enum class SMPTERate { fps24, fps25, fps2997, fps30 };

inline constexpr SMPTERate allSMPTERates[] = {SMPTERate::fps24, SMPTERate::fps25, SMPTERate::fps2997,
                                              SMPTERate::fps30};

// "24", "25", "29.97 DF", "30": also the rate's label wherever a rate is shown.
const char* rawValue(SMPTERate rate);
std::optional<SMPTERate> smpteRateFromRaw(const std::string& raw);
// The true rate in frames per second (30000/1001 for 29.97), used for frame counts.
double framesPerSecond(SMPTERate rate);
// Frame numbers per timecode second: 24, 25, 30, 30.
int timecodeBase(SMPTERate rate);

namespace TimeCounterText {

// The readout of `seconds` in `format`; the rate matters only for smpte and frames, the tempo (beats
// per minute, 120 when absent) only for bars.
std::string string(TimeCounterFormat format, SMPTERate rate, std::optional<double> bpm, double seconds);

// "hh:mm:ss:ff" at 24, 25 and 30; "hh:mm:ss;ff" with drop-frame numbering at 29.97. Hours grow
// past 24 and past two digits.
std::string smpte(SMPTERate rate, double seconds);

// "bar|beat|tick", four beats a bar and 480 ticks a beat, bar and beat counted from 1. A tempo
// below 1 counts as 1; a tempo that is not a number counts as 120.
std::string bars(double seconds, double bpm);

}  // namespace TimeCounterText

}  // namespace tl

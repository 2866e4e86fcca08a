#pragma once
// The request model of file-format conversion: the seven output formats and the names people and
// agents call them by, the options a caller may set, the rules that turn a request and a source
// file into the format actually written, its one-line summary, and the result and error of one
// converted file. Pure values and functions; any thread.
#include <array>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "audio/AudioFile.h"
#include "platform/Error.h"

namespace tl::AudioConversion {

// In this order: the first three are the PCM containers (the only ones that carry embedded
// metadata over and may be written as float), the first five the lossless targets.
enum class Target { wav, aiff, caf, flac, alac, aac, mp3 };
inline constexpr std::array<Target, 7> allTargets = {Target::wav, Target::aiff, Target::caf, Target::flac,
                                                     Target::alac, Target::aac, Target::mp3};

enum class BitRateMode { constant, variable, average };
inline constexpr std::array<BitRateMode, 3> allBitRateModes = {BitRateMode::constant, BitRateMode::variable,
                                                               BitRateMode::average};

// "wav", "aiff", "caf", "flac", "alac", "aac", "mp3".
std::string rawValue(Target target);
// "cbr", "vbr", "abr".
std::string rawValue(BitRateMode mode);
// Exact, case-sensitive match of the raw strings.
std::optional<Target> targetFromRawValue(std::string_view text);
std::optional<BitRateMode> bitRateModeFromRawValue(std::string_view text);
// The names people and agents use ("wave", "aif", "apple lossless", "m4a", ...), lower-cased and
// trimmed of spaces and tabs (not line breaks).
std::optional<Target> targetFromName(std::string_view name);
// "WAV", "AIFF", "CAF", "FLAC", "Apple Lossless", "AAC", "MP3".
std::string summaryName(Target target);

inline bool isPCMContainer(Target target) { return target == Target::wav || target == Target::aiff || target == Target::caf; }
inline bool isLossless(Target target) { return target != Target::aac && target != Target::mp3; }

// One request. It keeps exactly what the caller set; bit rate and quality are clamped only where
// they are used, so a stored request shows the caller's numbers.
struct Options {
    Target target = Target::wav;
    std::optional<double> sampleRate;  // Hz; absent keeps the source's rate
    std::optional<int> bitDepth;       // absent: derived from the source
    std::optional<int> channels;       // absent keeps the source's count
    BitRateMode bitRateMode = BitRateMode::variable;
    int bitRateKbps = 256;             // constant or average rate, clamped to 32...320 where used
    int vbrQuality = 2;                // 0 best ... 9 smallest, clamped where used
    bool dither = true;                // when samples are reduced to 16 bits or fewer

    bool operator==(const Options&) const = default;
};
// Keys are the field names; the three optional fields are written only when present. Reading
// throws tl::Error when a required key is missing or of the wrong type, or a raw value is unknown.
void to_json(nlohmann::json& json, const Options& options);
void from_json(const nlohmann::json& json, Options& options);

int clampedBitRateKbps(const Options& options);  // 32...320
int clampedVBRQuality(const Options& options);   // 0...9

// The format written for one source; computed per file, never stored.
struct ResolvedFormat {
    int bitDepth = 16;
    int channels = 2;  // at least 1
    bool isFloat = false;
    double sampleRate = 44100;
};

// The target's limits applied to the request and the source's on-disk format. Never fails.
ResolvedFormat resolvedFormat(const Options& options, const AudioFileFormat& file);
ResolvedFormat resolvedFormat(const Options& options, const AudioFile& file);

// "WAV 24-bit 48 kHz stereo", "MP3 VBR V2 44.1 kHz stereo", "AAC CBR 256 kbps 48 kHz stereo".
std::string formatSummary(int bitDepth, int channels, bool isFloat, const Options& options, double sampleRate);
std::string formatSummary(const ResolvedFormat& format, const Options& options);

// One converted file; frames are counted at the output rate.
struct Outcome {
    std::filesystem::path source;
    std::filesystem::path output;
    int64_t frames = 0;
    double seconds = 0;
    std::string format;
};

// What every conversion throws for its own reasons; the message is shown unchanged. "cancelled"
// is reserved for a caller's stop.
class Failure : public Error {
public:
    explicit Failure(const std::string& message) : Error(message) {}
};

inline const char* const kCancelledMessage = "cancelled";

}  // namespace tl::AudioConversion

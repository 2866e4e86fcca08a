#include "audio/conversion/AudioConversion.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "platform/NumberText.h"

namespace tl::AudioConversion {
using nlohmann::json;

namespace {

struct TargetRow {
    Target target;
    const char* raw;
    const char* summary;
    std::initializer_list<const char*> names;
};

const TargetRow kTargets[] = {
    {Target::wav, "wav", "WAV", {"wav", "wave"}},
    {Target::aiff, "aiff", "AIFF", {"aif", "aiff", "aifc"}},
    {Target::caf, "caf", "CAF", {"caf"}},
    {Target::flac, "flac", "FLAC", {"flac"}},
    {Target::alac, "alac", "Apple Lossless", {"alac", "apple lossless", "lossless", "m4a-alac"}},
    {Target::aac, "aac", "AAC", {"aac", "m4a", "mp4", "m4a-aac"}},
    {Target::mp3, "mp3", "MP3", {"mp3"}},
};

const TargetRow& row(Target target) { return kTargets[static_cast<int>(target)]; }

[[noreturn]] void invalid(const std::string& reason) { throw Error("conversion options: " + reason); }

// Whole numbers only (an integral double such as 256.0 counts).
std::optional<int> integerValue(const json& value) {
    if (value.is_number_integer()) {
        const auto wide = value.get<int64_t>();
        if (wide < INT32_MIN || wide > INT32_MAX) return std::nullopt;
        return static_cast<int>(wide);
    }
    if (value.is_number_float()) {
        const double number = value.get<double>();
        if (std::isfinite(number) && number == std::trunc(number) && std::fabs(number) <= INT32_MAX) return static_cast<int>(number);
    }
    return std::nullopt;
}

const json& required(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end()) invalid(std::string("missing ") + key);
    return *found;
}

int requiredInteger(const json& object, const char* key) {
    const auto value = integerValue(required(object, key));
    if (!value) invalid(std::string(key) + " is not a whole number");
    return *value;
}

// Absent when the key is missing or null; a value of another type is refused.
const json* optionalValue(const json& object, const char* key) {
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return nullptr;
    return &*found;
}

std::optional<int> optionalInteger(const json& object, const char* key) {
    const json* value = optionalValue(object, key);
    if (!value) return std::nullopt;
    const auto number = integerValue(*value);
    if (!number) invalid(std::string(key) + " is not a whole number");
    return number;
}

std::string rateText(double rate) {
    if (std::fmod(rate, 1000.0) == 0) return shortestNumberText(rate / 1000) + " kHz";
    return fixedNumberText(rate / 1000, 1) + " kHz";
}

std::string channelText(int channels) {
    if (channels == 1) return "mono";
    if (channels == 2) return "stereo";
    return std::to_string(channels) + " channels";
}

}  // namespace

std::string rawValue(Target target) { return row(target).raw; }

std::string rawValue(BitRateMode mode) {
    switch (mode) {
    case BitRateMode::constant: return "cbr";
    case BitRateMode::variable: return "vbr";
    case BitRateMode::average: return "abr";
    }
    return "vbr";
}

std::optional<Target> targetFromRawValue(std::string_view text) {
    for (const TargetRow& r : kTargets)
        if (text == r.raw) return r.target;
    return std::nullopt;
}

std::optional<BitRateMode> bitRateModeFromRawValue(std::string_view text) {
    for (BitRateMode mode : allBitRateModes)
        if (text == rawValue(mode)) return mode;
    return std::nullopt;
}

std::optional<Target> targetFromName(std::string_view name) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!name.empty() && blank(name.front())) name.remove_prefix(1);
    while (!name.empty() && blank(name.back())) name.remove_suffix(1);
    std::string lower(name);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const TargetRow& r : kTargets)
        for (const char* accepted : r.names)
            if (lower == accepted) return r.target;
    return std::nullopt;
}

std::string summaryName(Target target) { return row(target).summary; }

void to_json(json& out, const Options& options) {
    out = json::object();
    out["target"] = rawValue(options.target);
    if (options.sampleRate) out["sampleRate"] = *options.sampleRate;
    if (options.bitDepth) out["bitDepth"] = *options.bitDepth;
    if (options.channels) out["channels"] = *options.channels;
    out["bitRateMode"] = rawValue(options.bitRateMode);
    out["bitRateKbps"] = options.bitRateKbps;
    out["vbrQuality"] = options.vbrQuality;
    out["dither"] = options.dither;
}

void from_json(const json& in, Options& options) {
    if (!in.is_object()) invalid("not an object");
    Options read;
    const json& target = required(in, "target");
    const auto parsedTarget = target.is_string() ? targetFromRawValue(target.get<std::string>()) : std::nullopt;
    if (!parsedTarget) invalid("unknown target");
    read.target = *parsedTarget;
    if (const json* rate = optionalValue(in, "sampleRate")) {
        if (!rate->is_number()) invalid("sampleRate is not a number");
        read.sampleRate = rate->get<double>();
    }
    read.bitDepth = optionalInteger(in, "bitDepth");
    read.channels = optionalInteger(in, "channels");
    const json& mode = required(in, "bitRateMode");
    const auto parsedMode = mode.is_string() ? bitRateModeFromRawValue(mode.get<std::string>()) : std::nullopt;
    if (!parsedMode) invalid("unknown bitRateMode");
    read.bitRateMode = *parsedMode;
    read.bitRateKbps = requiredInteger(in, "bitRateKbps");
    read.vbrQuality = requiredInteger(in, "vbrQuality");
    const json& dither = required(in, "dither");
    if (!dither.is_boolean()) invalid("dither is not true or false");
    read.dither = dither.get<bool>();
    options = read;
}

int clampedBitRateKbps(const Options& options) { return std::clamp(options.bitRateKbps, 32, 320); }
int clampedVBRQuality(const Options& options) { return std::clamp(options.vbrQuality, 0, 9); }

ResolvedFormat resolvedFormat(const Options& options, const AudioFileFormat& file) {
    const bool sourceIsFloat = file.isPCM() && file.isFloat && (file.bitsPerChannel == 32 || file.bitsPerChannel == 64);
    int storedDepth = 0;
    const json settings = file.settings();
    if (const auto found = settings.find("AVLinearPCMBitDepthKey"); found != settings.end() && found->is_number_integer())
        storedDepth = found->get<int>();

    const double rate = options.sampleRate.value_or(file.sampleRate);
    const int channels = options.channels.value_or(static_cast<int>(file.channelCount));
    const int depth = options.bitDepth.value_or(sourceIsFloat ? 32 : storedDepth >= 1 ? storedDepth : 24);
    const auto pcmDepth = [](int requested) { return requested == 8 || requested == 16 || requested == 32 ? requested : 24; };

    ResolvedFormat out;
    out.sampleRate = rate;
    out.channels = channels;
    switch (options.target) {
    case Target::wav:
    case Target::caf:
        out.bitDepth = pcmDepth(depth);
        out.isFloat = out.bitDepth == 32;
        break;
    case Target::aiff:
        out.bitDepth = pcmDepth(std::min(depth, 24));
        break;
    case Target::flac:
        out.bitDepth = depth < 24 ? 16 : 24;
        out.sampleRate = std::min(rate, 192000.0);
        break;
    case Target::alac:
        out.bitDepth = depth < 24 ? 16 : 24;
        break;
    case Target::aac:
        out.bitDepth = 16;
        out.channels = channels < 2 ? 1 : 2;
        out.sampleRate = std::min(std::max(rate, 8000.0), 48000.0);
        break;
    case Target::mp3:
        out.bitDepth = 16;
        out.channels = channels < 2 ? 1 : 2;
        out.sampleRate = std::min(rate, 48000.0);
        break;
    }
    out.channels = std::max(out.channels, 1);
    return out;
}

ResolvedFormat resolvedFormat(const Options& options, const AudioFile& file) { return resolvedFormat(options, file.fileFormat()); }

std::string formatSummary(int bitDepth, int channels, bool isFloat, const Options& options, double sampleRate) {
    std::string quality;
    const auto rateMode = [&] {
        const char* mode = options.bitRateMode == BitRateMode::constant ? "CBR" : "ABR";
        return std::string(mode) + " " + std::to_string(clampedBitRateKbps(options)) + " kbps";
    };
    switch (options.target) {
    case Target::aac:
        quality = "AAC " + (options.bitRateMode == BitRateMode::variable ? std::string("VBR") : rateMode());
        break;
    case Target::mp3:
        quality = "MP3 " + (options.bitRateMode == BitRateMode::variable ? "VBR V" + std::to_string(clampedVBRQuality(options))
                                                                         : rateMode());
        break;
    default:
        quality = summaryName(options.target) + " " + (isFloat ? std::string("32-bit float") : std::to_string(bitDepth) + "-bit");
        break;
    }
    return quality + " " + rateText(sampleRate) + " " + channelText(channels);
}

std::string formatSummary(const ResolvedFormat& format, const Options& options) {
    return formatSummary(format.bitDepth, format.channels, format.isFloat, options, format.sampleRate);
}

}  // namespace tl::AudioConversion

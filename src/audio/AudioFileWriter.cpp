#include "audio/AudioFileWriter.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <optional>
#include <system_error>

#include "audio/AudioFileSupport.h"
#include "audio/AudioFileWriterBackends.h"
#include "platform/Error.h"
#include "platform/NumberText.h"

namespace tl {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Sample rates the AAC encoder takes.
constexpr int kAACRates[] = {7350, 8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 64000, 88200, 96000};
constexpr uint32_t kMaxEncodedChannels = 8;  // AAC, ALAC and FLAC channel layouts

std::string lowerExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension;
}

WriterContainer containerFor(const fs::path& target) {
    const std::string extension = lowerExtension(target);
    if (extension == ".wav" || extension == ".wave") return WriterContainer::wav;
    if (extension == ".aif" || extension == ".aiff" || extension == ".aifc") return WriterContainer::aiff;
    if (extension == ".caf") return WriterContainer::caf;
    if (extension == ".flac") return WriterContainer::flac;
    if (extension == ".m4a" || extension == ".mp4") return WriterContainer::m4a;
    throwCannotSave(target, "Tonalith writes WAV, AIFF, CAF, FLAC and M4A files, not \u201C" + target.extension().string() + "\u201D files");
}

const char* containerCode(WriterContainer container) {
    switch (container) {
    case WriterContainer::wav: return "WAVE";
    case WriterContainer::aiff: return "AIFF";
    case WriterContainer::caf: return "caff";
    case WriterContainer::flac: return "FLAC";
    case WriterContainer::m4a: return "m4af";
    }
    return "";
}

std::optional<double> number(const json& settings, const char* key) {
    const auto found = settings.find(key);
    if (found == settings.end() || !found->is_number()) return std::nullopt;
    return found->get<double>();
}

bool flag(const json& settings, const char* key, bool otherwise) {
    const auto found = settings.find(key);
    if (found == settings.end()) return otherwise;
    if (found->is_boolean()) return found->get<bool>();
    if (found->is_number()) return found->get<double>() != 0;
    return otherwise;
}

// The format id as text; a number is read as a four-character code, first character most significant.
std::string formatIDOf(const json& settings, WriterContainer container) {
    const auto found = settings.find("AVFormatIDKey");
    if (found == settings.end()) {
        if (container == WriterContainer::flac) return "flac";
        if (container == WriterContainer::m4a) return "aac ";
        return "lpcm";
    }
    if (found->is_string()) {
        std::string id = found->get<std::string>();
        if (id == "aac") id = "aac ";
        return id;
    }
    if (found->is_number_unsigned() || found->is_number_integer()) {
        const auto code = found->get<uint32_t>();
        return {char(code >> 24), char(code >> 16), char(code >> 8), char(code)};
    }
    return "";
}

WriterSpec parseSettings(const fs::path& target, const json& settings) {
    if (!settings.is_object()) throwCannotSave(target, "its settings are not a dictionary");
    WriterSpec spec;
    spec.container = containerFor(target);
    AudioFileFormat& format = spec.format;
    format.container = containerCode(spec.container);
    format.formatID = formatIDOf(settings, spec.container);

    const auto rate = number(settings, "AVSampleRateKey");
    if (!rate || !std::isfinite(*rate) || *rate <= 0 || *rate > kMaxFileSampleRate)
        throwCannotSave(target, "its sample rate is missing or outside 1 to 768000 Hz");
    if (*rate != std::round(*rate)) throwCannotSave(target, "its sample rate " + shortestNumberText(*rate) + " Hz is not a whole number");
    format.sampleRate = *rate;
    const auto channels = number(settings, "AVNumberOfChannelsKey");
    if (!channels || *channels < 1 || *channels > kMaxFileChannels || *channels != std::round(*channels))
        throwCannotSave(target, "its channel count is missing or outside 1 to " + std::to_string(kMaxFileChannels));
    format.channelCount = static_cast<uint32_t>(*channels);

    const std::string rateText = shortestNumberText(format.sampleRate) + " Hz";
    const auto bitDepth = number(settings, "AVLinearPCMBitDepthKey");
    const auto depthHint = number(settings, "AVEncoderBitDepthHintKey");
    const bool m4a = spec.container == WriterContainer::m4a;
    const bool flacFile = spec.container == WriterContainer::flac;

    if (format.formatID == "lpcm" && !m4a && !flacFile) {
        format.isFloat = flag(settings, "AVLinearPCMIsFloatKey", false);
        format.bitsPerChannel = static_cast<uint32_t>(bitDepth.value_or(format.isFloat ? 32 : 16));
        const bool validDepth = format.isFloat ? (format.bitsPerChannel == 32 || format.bitsPerChannel == 64)
                                               : (format.bitsPerChannel == 8 || format.bitsPerChannel == 16 ||
                                                  format.bitsPerChannel == 24 || format.bitsPerChannel == 32);
        if (!validDepth || bitDepth.value_or(0) != std::round(bitDepth.value_or(0)))
            throwCannotSave(target, std::string("PCM is written as 8, 16, 24 or 32-bit integers or 32 or 64-bit floating point, not ") +
                                        shortestNumberText(bitDepth.value_or(0)) + (format.isFloat ? "-bit floating point" : "-bit integers"));
        const bool wav = spec.container == WriterContainer::wav;
        // WAV is little-endian by definition; AIFF and CAF are big-endian unless asked otherwise.
        format.isBigEndian = !wav && flag(settings, "AVLinearPCMIsBigEndianKey", true);
        if (spec.container == WriterContainer::aiff && format.isFloat) format.isBigEndian = true;  // AIFC floats are big-endian
        format.isSigned = !(wav && format.bitsPerChannel == 8);
        // Little-endian and floating-point AIFF need the AIFC form, as does a ".aifc" name.
        if (spec.container == WriterContainer::aiff && (!format.isBigEndian || format.isFloat || lowerExtension(target) == ".aifc"))
            format.container = "AIFC";
    } else if (format.formatID == "flac" && flacFile) {
        format.bitsPerChannel = static_cast<uint32_t>(depthHint.value_or(bitDepth.value_or(16)));
        if (format.bitsPerChannel != 8 && format.bitsPerChannel != 16 && format.bitsPerChannel != 24)
            throwCannotSave(target, "FLAC is written with 8, 16 or 24 bits, not " + std::to_string(format.bitsPerChannel));
        if (format.sampleRate > 655350) throwCannotSave(target, "FLAC cannot hold " + rateText);
        if (format.channelCount > kMaxEncodedChannels) throwCannotSave(target, "FLAC holds at most 8 channels");
    } else if (format.formatID == "alac" && m4a) {
        format.bitsPerChannel = static_cast<uint32_t>(depthHint.value_or(bitDepth.value_or(16)));
        if (format.bitsPerChannel != 16 && format.bitsPerChannel != 24)
            throwCannotSave(target, "Apple Lossless is written with 16 or 24 bits, not " + std::to_string(format.bitsPerChannel));
        if (format.channelCount > kMaxEncodedChannels) throwCannotSave(target, "Apple Lossless holds at most 8 channels");
    } else if (format.formatID == "aac " && m4a) {
        if (std::find(std::begin(kAACRates), std::end(kAACRates), int(format.sampleRate)) == std::end(kAACRates))
            throwCannotSave(target, "AAC cannot be written at " + rateText);
        if (format.channelCount > kMaxEncodedChannels) throwCannotSave(target, "AAC holds at most 8 channels");
        const auto strategy = settings.value("AVEncoderBitRateStrategyKey", json()).is_string()
                                  ? settings["AVEncoderBitRateStrategyKey"].get<std::string>()
                                  : std::string();
        const auto quality = number(settings, "AVEncoderAudioQualityForVBRKey");
        const auto bitRate = number(settings, "AVEncoderBitRateKey");
        if (strategy == "AVAudioBitRateStrategy_Variable" && quality) {
            // The encoder's own quality mode is not dependable, so the quality (0...127) chooses
            // an average rate of 32 to 128 kbit/s per channel instead.
            const double q = std::clamp(*quality, 0.0, 127.0) / 127.0;
            spec.aacBitRate = std::llround((32000 + q * 96000) * format.channelCount);
        } else if (bitRate && *bitRate >= 8000 && *bitRate <= 320000.0 * format.channelCount) {
            spec.aacBitRate = std::llround(*bitRate);
        } else if (bitRate) {
            throwCannotSave(target, "AAC cannot be written at " + shortestNumberText(*bitRate) + " bits per second");
        } else {
            spec.aacBitRate = 64000LL * format.channelCount;
        }
        format.bitRate = static_cast<uint32_t>(spec.aacBitRate);
    } else if (format.formatID == "lpcm" || format.formatID == "flac" || format.formatID == "alac" || format.formatID == "aac ") {
        const char* holds = flacFile ? "FLAC audio" : m4a ? "AAC or Apple Lossless audio" : "PCM audio";
        throwCannotSave(target, std::string("a \u201C") + target.extension().string() + "\u201D file holds " + holds + " here, not \u201C" +
                                    format.formatID + "\u201D");
    } else {
        throwCannotSave(target, "Tonalith cannot encode \u201C" + format.formatID + "\u201D audio");
    }
    return spec;
}

}  // namespace

void WritebackHint::wrote(int fd, uint64_t bytes) {
    constexpr uint64_t kWritebackBytes = 4u << 20;
    unsynced_ += bytes;
    if (unsynced_ < kWritebackBytes) return;
    unsynced_ = 0;
    ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void syncAndClose(int& fd, const fs::path& target) {
    const int closing = fd;
    fd = -1;
    const int synced = ::fsync(closing);
    const int err = errno;
    if (::close(closing) != 0 || synced != 0) throw FileError::fromErrno(synced != 0 ? err : errno, target.string(), "saved");
}

void throwCannotSave(const fs::path& target, const std::string& reason) {
    throw Error("The file " + audiofile::quotedName(target) + " couldn\u2019t be saved because " + reason + ".");
}

AudioFileWriter::AudioFileWriter(const fs::path& path, const json& settings, ExistingFilePolicy policy)
    : path_(path), policy_(policy) {
    const WriterSpec spec = parseSettings(path, settings);
    format_ = spec.format;
    checkWritable(path, policy);
    std::error_code ec;
    if (policy == ExistingFilePolicy::refuse && fs::exists(fs::symlink_status(path, ec)))
        throw FileError::fromErrno(EEXIST, path.string(), "saved");
    held_ = HeldTemporary::create(savingTemporaryURL(path), HeldTemporary::Kind::file);
    temporary_ = held_.path();
    try {
        switch (spec.container) {
        case WriterContainer::m4a: backend_ = makeFfmpegBackend(temporary_, path, spec); break;
        case WriterContainer::flac: backend_ = makeFlacBackend(temporary_, path, spec); break;
        default: backend_ = makeSndfileBackend(temporary_, path, spec); break;
        }
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary_, ignored);
        throw;
    }
}

std::unique_ptr<AudioFileWriter> AudioFileWriter::withFormatOf(const fs::path& path, const AudioFileFormat& format,
                                                               ExistingFilePolicy policy) {
    json settings = {
        {"AVFormatIDKey", format.formatID},
        {"AVSampleRateKey", format.sampleRate},
        {"AVNumberOfChannelsKey", format.channelCount},
    };
    if (format.isPCM()) {
        settings["AVLinearPCMBitDepthKey"] = format.bitsPerChannel;
        settings["AVLinearPCMIsFloatKey"] = format.isFloat;
        settings["AVLinearPCMIsBigEndianKey"] = format.isBigEndian;
    } else if (format.formatID == "flac" || format.formatID == "alac") {
        settings["AVEncoderBitDepthHintKey"] = format.bitsPerChannel;
    } else if (format.formatID == "aac " && format.bitRate > 0) {
        settings["AVEncoderBitRateKey"] = format.bitRate;
    }
    return std::make_unique<AudioFileWriter>(path, settings, policy);
}

AudioFileWriter::~AudioFileWriter() {
    if (finished_) return;
    backend_.reset();  // closes the temporary file without completing it
    std::error_code ignored;
    if (!temporary_.empty()) fs::remove(temporary_, ignored);
}

void AudioFileWriter::write(const AudioBuffer& buffer) {
    if (finished_) throwCannotSave(path_, "it was already finished");
    if (!backend_) throwCannotSave(path_, "an earlier attempt to finish it failed");
    if (buffer.format() != processingFormat())
        throw Error("The file " + audiofile::quotedName(path_) + " takes " + describe(processingFormat()) +
                    " buffers; a buffer of " + describe(buffer.format()) + " cannot be written to it.");
    if (buffer.frameLength() == 0) return;
    backend_->write(buffer.channels(), buffer.frameLength());
    format_.frames += buffer.frameLength();
}

void AudioFileWriter::finish() {
    if (finished_) return;
    if (!backend_) throwCannotSave(path_, "an earlier attempt to finish it failed");
    backend_->finish();
    backend_.reset();
    moveIntoPlace(temporary_, path_, policy_);  // on failure the destructor removes the temporary file
    held_ = HeldTemporary();
    finished_ = true;
}

}  // namespace tl

#include "px/PXSoundInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <limits>

#include "audio/AudioFileWriter.h"
#include "platform/Error.h"
#include "platform/RegularFile.h"
#include "px/PXExtensions.h"
#include "px/TLUtilities.h"

namespace px {

namespace fs = std::filesystem;
using namespace soundformat;

namespace {

constexpr uint32_t kWAVE = fourCC("WAVE");
constexpr uint32_t kAIFF = fourCC("AIFF");
constexpr uint32_t kAIFC = fourCC("AIFC");
constexpr uint32_t kCAFF = fourCC("caff");
constexpr uint32_t kLPCM = fourCC("lpcm");

// Status of a create over an existing file: the platform's duplicate-name error.
constexpr OSStatus kDuplicateFileName = -48;

std::string lowered(const std::string& text)
{
    std::string out = text;
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

bool endsWith(const std::string& text, std::string_view ending)
{
    return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

bool endsWithAny(const std::string& text, std::initializer_list<std::string_view> endings)
{
    return std::any_of(endings.begin(), endings.end(), [&](std::string_view e) { return endsWith(text, e); });
}

// The framework's own codes, decided by the lower-cased path's ending alone.
uint32_t codeForEnding(const std::string& lower)
{
    if (endsWithAny(lower, {".rex", ".rx2", ".rcy"}))
        return kREX;
    if (endsWith(lower, ".flac"))
        return kFLAC;
    if (endsWithAny(lower, {".oga", ".ogg"}))
        return kOGG;
    if (endsWith(lower, ".mp2"))
        return kMP2;
    if (endsWith(lower, ".mp3"))
        return kMP3;
    if (endsWith(lower, ".m4a"))
        return kAAC;
    if (endsWith(lower, ".mid"))
        return kMIDI;
    if (endsWithAny(lower, {".syx", ".sysex"}))
        return kSYSX;
    return 0;
}

std::optional<tl::WallClock::time_point> timeOf(const struct statx_timestamp& stamp)
{
    using namespace std::chrono;
    return tl::WallClock::time_point(
        duration_cast<tl::WallClock::duration>(seconds(stamp.tv_sec) + nanoseconds(stamp.tv_nsec)));
}

struct SMPTERate {
    double framesPerSecond;
    uint8_t labelsPerSecond;
    bool dropFrame;
};
constexpr SMPTERate kSMPTERates[] = {
    {24, 24, false}, {25, 25, false}, {29.97, 30, false}, {29.97, 30, true}, {30, 30, false}, {30, 30, true},
};

std::string twoDigitFields(const char* pattern, auto... values)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

}  // namespace

OSStatus PXAudioFileOpen(const std::string& path, std::unique_ptr<AudioFileService>& file, bool writable)
{
    file.reset();
    if (path.empty())
        return audiofile::kNoErr;
    return AudioFileService::open(path, writable ? AudioFilePermission::readWrite : AudioFilePermission::read, file);
}

OSStatus PXAudioFileCreate(const std::string& path, uint32_t fileType, const AudioStreamBasicDescription& description,
                           std::unique_ptr<tl::AudioFileWriter>& file)
{
    file.reset();
    if (path.empty())
        return audiofile::kNoErr;
    const std::string lower = lowered(path);
    bool named = false;
    switch (fileType) {
    case kWAVE: named = endsWithAny(lower, {".wav", ".wave"}); break;
    case kAIFF:
    case kAIFC: named = endsWithAny(lower, {".aif", ".aiff", ".aifc"}); break;
    case kCAFF: named = endsWith(lower, ".caf"); break;
    case fourCC("flac"): named = endsWith(lower, ".flac"); break;
    case fourCC("m4af"):
    case fourCC("mp4f"): named = endsWithAny(lower, {".m4a", ".mp4"}); break;
    default: return audiofile::kUnsupportedFileType;
    }
    if (!named)
        return audiofile::kParamErr;

    nlohmann::json settings = {
        {"AVFormatIDKey", fourCCText(description.formatID)},
        {"AVSampleRateKey", description.sampleRate},
        {"AVNumberOfChannelsKey", description.channelsPerFrame},
    };
    if (description.formatID == kLPCM) {
        settings["AVLinearPCMBitDepthKey"] = description.bitsPerChannel;
        settings["AVLinearPCMIsFloatKey"] = (description.formatFlags & audiofile::kFormatFlagIsFloat) != 0;
        settings["AVLinearPCMIsBigEndianKey"] = (description.formatFlags & audiofile::kFormatFlagIsBigEndian) != 0;
    } else if (description.bitsPerChannel != 0) {
        settings["AVEncoderBitDepthHintKey"] = description.bitsPerChannel;
    }
    try {
        file = std::make_unique<tl::AudioFileWriter>(path, settings, tl::ExistingFilePolicy::refuse);
    } catch (const tl::FileError& error) {
        if (error.code() == tl::FileError::writeFileExists)
            return kDuplicateFileName;
        return audiofile::kPermissions;
    } catch (const tl::Error&) {
        return audiofile::kUnsupportedDataFormat;
    }
    return audiofile::kNoErr;
}

bool PXSoundInfo::audioFileAudioStreamBasicDescription(const std::string& path, AudioStreamBasicDescription* description,
                                                       uint32_t* fileFormat, int64_t* dataSize, uint64_t* packetCount)
{
    if (fileFormat)
        *fileFormat = 0;
    if (dataSize)
        *dataSize = 0;
    if (description)
        *description = {};

    uint32_t code = codeForEnding(lowered(path));
    if (code == 0)
        checkFileFormatHeaderMarker(path, &code);
    if (code != 0) {
        if (fileFormat)
            *fileFormat = code;
        return true;
    }

    // One open answers both the type and the stream facts: each open walks the whole file again.
    std::unique_ptr<AudioFileService> file;
    const bool opened = PXAudioFileOpen(path, file, false) == audiofile::kNoErr && file;
    code = opened ? file->fileFormat() : (path.empty() ? 0 : AudioFileService::unreadableFileType(path));
    if (description || dataSize) {
        if (path.empty()) {
            if (fileFormat)
                *fileFormat = code;
            return false;
        }
        if (opened) {
            const AudioStreamBasicDescription format = file->dataFormat().value_or(AudioStreamBasicDescription{});
            const uint64_t bytes = file->audioDataByteCount().value_or(0);
            const uint64_t packets = file->audioDataPacketCount().value_or(0);
            file.reset();
            if (description)
                *description = format;
            if (dataSize)
                *dataSize = static_cast<int64_t>(std::min<uint64_t>(bytes, std::numeric_limits<int64_t>::max()));
            if (packetCount)
                *packetCount = packets;
            const bool incomplete = format.sampleRate == 0 || format.channelsPerFrame == 0 ||
                                    format.bitsPerChannel == 0 || bytes == 0 || packets == 0;
            const bool pcmContainer = code == kAIFC || code == kAIFF || code == kWAVE || code == kCAFF;
            if (incomplete && !pcmContainer)
                code = kUnsupported;
        }
    }
    if (fileFormat)
        *fileFormat = code;
    return code != 0 && code != kUnsupported;
}

bool PXSoundInfo::checkFileFormatHeaderMarker(const std::string& path, uint32_t* format)
{
    const tl::FileDescriptor file = tl::openRegularFile(path);
    if (!file)
        return false;
    uint8_t head[16];
    size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(file.get(), head + got, sizeof head - got);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    if (got < sizeof head)
        return false;

    uint32_t code = 0;
    if (std::memcmp(head + 8, "M4A ", 4) == 0 || std::memcmp(head + 8, "mp42", 4) == 0) {
        code = kAAC;
    } else if (std::memcmp(head + 8, "REX2", 4) == 0) {
        if (std::memcmp(head + 12, "HEAD", 4) != 0)
            return false;
        code = kREX;
    } else if (std::memcmp(head, "ID", 2) == 0 || std::memcmp(head, "TAG", 3) == 0) {
        code = kMP3;
    } else {
        return false;
    }
    if (format)
        *format = code;
    return true;
}

uint32_t PXSoundInfo::fileFormatForFilename(const std::string& path)
{
    std::unique_ptr<AudioFileService> file;
    if (PXAudioFileOpen(path, file, false) == audiofile::kNoErr && file)
        return file->fileFormat();
    // Sound Designer II (and REX) files are recognised here but cannot be opened on this system;
    // the type is still named so the format family is known.
    return path.empty() ? 0 : AudioFileService::unreadableFileType(path);
}

void PXSoundInfo::audioFileInfo(const std::string& path, double* sampleRate, uint32_t* channels, uint32_t* bits,
                                uint32_t* fileFormat, int64_t* dataSize, uint32_t* formatID)
{
    AudioStreamBasicDescription description;
    uint32_t format = 0;
    int64_t size = 0;
    audioFileAudioStreamBasicDescription(path, &description, &format, &size, nullptr);
    if (sampleRate)
        *sampleRate = description.sampleRate;
    if (channels)
        *channels = description.channelsPerFrame;
    if (bits)
        *bits = description.bitsPerChannel;
    if (fileFormat)
        *fileFormat = format;
    if (dataSize)
        *dataSize = size;
    if (formatID)
        *formatID = description.formatID;
}

bool PXSoundInfo::canProcessFile(const std::string& path)
{
    if (path.empty() || fileNameIsNetworkURL(path))
        return false;
    AudioStreamBasicDescription description;
    uint32_t format = 0;
    int64_t size = 0;
    audioFileAudioStreamBasicDescription(path, &description, &format, &size, nullptr);
    if (description.channelsPerFrame >= 3)
        return false;
    const std::string lower = lowered(path);
    if (endsWithAny(lower, {".caf", ".wav", ".sd2"}))
        return true;
    if (endsWithAny(lower, {".ogg", ".oga", ".flac", ".mid", ".syx", ".sysex", ".rex", ".rx2", ".rcy"}))
        return false;
    if (endsWithAny(lower, {".mp2", ".mp3", ".m4a"}))
        return true;
    return checkFileFormatHeaderMarker(path, nullptr) ||
           (size != 0 && description.bitsPerChannel != 0 && description.channelsPerFrame != 0 &&
            description.sampleRate != 0);
}

bool PXSoundInfo::canPlayFile(const std::string& path)
{
    return canPlayFile(path, false, nullptr);
}

bool PXSoundInfo::canPlayFile(const std::string& path, bool checkOnlyExt, uint32_t* fileFormat)
{
    if (path.empty())
        return false;
    const std::string lower = lowered(path);
    if (endsWithAny(lower, {".caf", ".aif", ".aiff", ".aifc", ".wav", ".sd2", ".mp2", ".mp3", ".m4a", ".mid", ".syx",
                            ".sysex", ".rex", ".flac", ".rx2", ".rcy"}))
        return true;
    if (endsWith(lower, ".mov"))
        return false;
    if (endsWithAny(lower, {".ogg", ".oga"}))
        return true;
    if (checkOnlyExt)
        return false;
    return canPlayFile(path, fileFormat);
}

bool PXSoundInfo::canPlayFile(const std::string& path, uint32_t* fileFormat)
{
    uint32_t format = 0;
    const bool playable = audioFileAudioStreamBasicDescription(path, nullptr, &format, nullptr, nullptr);
    if (fileFormat)
        *fileFormat = format;
    return playable;
}

void PXSoundInfo::filterPlayableFiles(const std::vector<std::string>& paths, std::vector<std::string>& toArray)
{
    for (const auto& path : paths) {
        std::error_code error;
        // Regular files only (links to them included): a pipe or device named like a sound is not one.
        if (fs::is_regular_file(path, error) && canPlayFile(path))
            toArray.push_back(path);
    }
}

std::optional<std::string> PXSoundInfo::extensionForFile(const std::string& path)
{
    uint32_t format = 0;
    audioFileAudioStreamBasicDescription(path, nullptr, &format, nullptr, nullptr);
    switch (format) {
    case kMP2: return "mp2";
    case kMP3: return "mp3";
    case kAIFC:
    case kAIFF: return "aif";
    case kFLAC: return "flac";
    case kOGG: return "ogg";
    case kREX: return "rx2";
    case fourCC("Sd2f"): return "sd2";
    case kWAVE: return "wav";
    case kAAC: return "m4a";
    case kCAFF: return "caf";
    default: return std::nullopt;
    }
}

std::string PXSoundInfo::convertSamplesToSMPTEString(uint64_t samples, uint32_t smpteRate, double sampleRate)
{
    if (smpteRate >= std::size(kSMPTERates) || !(sampleRate > 0) || !std::isfinite(sampleRate))
        return {};
    const SMPTERate& rate = kSMPTERates[smpteRate];
    if (rate.dropFrame) {
        // One and ten minutes at 48 kHz, whatever the sample rate: the dropped frame labels.
        const uint64_t dropped = 2 * (samples / 2880000 - samples / 28800000);
        samples += static_cast<uint64_t>(static_cast<double>(dropped) * sampleRate / rate.framesPerSecond);
    }
    // Hundredths of frames, rounded half up.
    const uint64_t h =
        static_cast<uint64_t>(std::floor(rate.framesPerSecond * static_cast<double>(samples) * 100.0 / sampleRate + 0.5));
    const uint64_t labels = rate.labelsPerSecond;
    const uint64_t frames = (h / 100) % labels;
    const uint64_t seconds = (h / (labels * 100)) % 60;
    const uint64_t minutes = (h / (labels * 6000)) % 60;
    const uint64_t hours = (h / (labels * 360000)) % 60;
    return twoDigitFields("%02llu:%02llu:%02llu:%02llu", static_cast<unsigned long long>(hours),
                          static_cast<unsigned long long>(minutes), static_cast<unsigned long long>(seconds),
                          static_cast<unsigned long long>(frames));
}

std::string PXSoundInfo::convertSecondsToString(double seconds)
{
    // Not a length at all, or one beyond any clock: shown as zero.
    if (seconds == 0 || !std::isfinite(seconds) || std::fabs(seconds) >= 9.0e18)
        return "00:00:00.000";
    const auto whole = static_cast<long long>(seconds);
    const long long r = whole % 86400;
    const long long hours = r / 3600;
    const long long minutes = (r % 3600) / 60;
    const long long secs = r % 60;
    const long long milliseconds =
        std::min(999LL, static_cast<long long>(std::ceil((seconds - static_cast<double>(whole)) * 1000.0)));
    return twoDigitFields("%02lld:%02lld:%02lld.%03lld", hours, minutes, secs, milliseconds);
}

int64_t PXSoundInfo::numberOfSamples(const std::string& path)
{
    AudioStreamBasicDescription description;
    int64_t size = 0;
    audioFileAudioStreamBasicDescription(path, &description, nullptr, &size, nullptr);
    const uint32_t bytes = description.bitsPerChannel / 8;
    return bytes == 0 ? 0 : size / bytes;
}

int64_t PXSoundInfo::fileSizeWhenConvertedTo32BitFloats(const std::string& path)
{
    return numberOfSamples(path) * 32;
}

double PXSoundInfo::totalSecondsFromFile(const std::string& path)
{
    return PXSoundInfo(path).totalSeconds();
}

std::unique_ptr<PXSoundInfo> PXSoundInfo::soundInfo(const std::string& path)
{
    if (path.empty())
        return nullptr;
    return std::make_unique<PXSoundInfo>(path);
}

bool PXSoundInfo::isAccessibleFromSandbox(const std::string& path)
{
    return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

PXSoundInfo::PXSoundInfo(const std::string& filename)
{
    if (!filename.empty())
        readPropertiesForFilename(filename);
}

PXSoundInfo PXSoundInfo::lazySoundInfo()
{
    PXSoundInfo info;
    info.exists_ = true;
    return info;
}

void PXSoundInfo::readFileAttributes()
{
    struct statx attributes {};
    if (::statx(AT_FDCWD, filename_.c_str(), 0, STATX_BASIC_STATS | STATX_BTIME, &attributes) != 0)
        return;
    exists_ = true;
    isFolderOrBundle_ = S_ISDIR(attributes.stx_mode);
    fileSize_ = static_cast<double>(attributes.stx_size);
    if (attributes.stx_mask & STATX_MTIME)
        modDate_ = timeOf(attributes.stx_mtime);
    if (attributes.stx_mask & STATX_BTIME)
        creationDate_ = timeOf(attributes.stx_btime);
    const auto codes = TLUtilities::fileTypeAndCreator(filename_);
    typeCode_ = codes.type;
    creatorCode_ = codes.creator;
    hasTypeCreatorCode_ = typeCode_ != 0 && creatorCode_ != 0;
}

void PXSoundInfo::computeDuration()
{
    if (audioStreamBasicDescription_.sampleRate != 0)
        totalSeconds_ = static_cast<double>(audioStreamBasicDescription_.framesPerPacket) *
                        static_cast<double>(packetCount_) / audioStreamBasicDescription_.sampleRate;
}

void PXSoundInfo::readPropertiesForFilename(const std::string& filename)
{
    filename_ = filename;
    if (fileNameIsNetworkURL(filename)) {
        url_ = filename;
        isNetworkURL_ = true;
        isEncoded_ = true;
        didReadProperties_ = true;
        return;
    }
    readFileAttributes();
    if (exists_ && !isFolderOrBundle_) {
        audioFileAudioStreamBasicDescription(filename, &audioStreamBasicDescription_, &fileFormat_, &dataSize_,
                                             &packetCount_);
        const std::string lower = lowered(filename);
        if (endsWith(lower, ".mid")) {
            isMidi_ = true;
        } else if (endsWithAny(lower, {".mp2", ".mp3", ".m4a"}) || fileFormat_ == kMP2 || fileFormat_ == kMP3 ||
                   fileFormat_ == kAAC) {
            isEncoded_ = true;
            computeDuration();
        } else if (endsWithAny(lower, {".syx", ".sysex"})) {
            fileFormat_ = kSYSX;
            isSysex_ = true;
        } else if (fileFormat_ == kOGG) {
            isOGG_ = true;
        } else if (fileFormat_ == kFLAC) {
            isFLAC_ = true;
        } else if (endsWithAny(lower, {".rx2", ".rex", ".rcy"})) {
            isREX_ = true;
        } else if (fileFormat_ == kUnsupported) {
            isUnsupportedFormat_ = true;
        } else if (dataSize_ != 0 && audioStreamBasicDescription_.formatID == kLPCM &&
                   audioStreamBasicDescription_.bytesPerFrame != 0 && fileFormat_ != kCAFF && fileFormat_ != kAIFC) {
            isPXNative_ = true;
            computeDuration();
        } else {
            isEncoded_ = true;
            isPXNative_ = true;
            isCAF_ = fileFormat_ == kCAFF;
            computeDuration();
        }
    }
    didReadProperties_ = true;
}

int64_t PXSoundInfo::numberOfSamples() const
{
    const uint32_t bytes = audioStreamBasicDescription_.bitsPerChannel / 8;
    const uint32_t channels = audioStreamBasicDescription_.channelsPerFrame;
    if (dataSize_ <= 0 || bytes == 0 || channels == 0)
        return 0;
    return dataSize_ / bytes / channels;
}

}  // namespace px

#include "px/PXNativeAudioFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

#include "audio/AudioFile.h"
#include "audio/AudioFileWriter.h"
#include "audio/FullBufferReader.h"
#include "audio/SamplePacking.h"
#include "platform/Defaults.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Notifications.h"
#include "px/LinearPCM.h"
#include "px/PXAudioConverter.h"
#include "px/PXSettings.h"
#include "px/PXSoundInfo.h"
#include "px/TLUtilities.h"

namespace px {

namespace fs = std::filesystem;
using namespace nativefile;

namespace {

constexpr uint32_t kWAVE = fourCC("WAVE");
constexpr uint32_t kAIFF = fourCC("AIFF");
constexpr uint32_t kAIFC = fourCC("AIFC");
constexpr uint32_t kCAFF = fourCC("caff");
constexpr uint32_t kSd2f = fourCC("Sd2f");

constexpr uint32_t kFloatFlags = audiofile::kFormatFlagIsFloat | audiofile::kFormatFlagIsPacked;                    // 9
constexpr uint32_t kWAVFlags = audiofile::kFormatFlagIsSignedInteger | audiofile::kFormatFlagIsPacked;              // 12
constexpr uint32_t kBigEndianFlags = kWAVFlags | audiofile::kFormatFlagIsBigEndian;                                 // 14

AudioStreamBasicDescription floatDescription(double rate, uint32_t channels) {
    AudioStreamBasicDescription d;
    d.sampleRate = rate;
    d.formatID = pcm::kLinearPCM;
    d.formatFlags = kFloatFlags;
    d.bytesPerPacket = d.bytesPerFrame = channels * 4;
    d.framesPerPacket = 1;
    d.channelsPerFrame = channels;
    d.bitsPerChannel = 32;
    return d;
}

// The four bytes of a status in memory order, as the platform's logs print them.
std::string statusCharacters(OSStatus status) {
    char bytes[4];
    std::memcpy(bytes, &status, 4);
    std::string text;
    for (char c : bytes) {
        if (c == 0) break;
        text += (c >= 32 && c < 127) ? c : '.';
    }
    return text;
}

OSStatus statusOfOpenFailure(const tl::Error& error, OSStatus serviceStatus) {
    if (const auto* file = dynamic_cast<const tl::FileError*>(&error)) {
        if (file->code() == tl::FileError::noSuchFile) return audiofile::kFileNotFound;
        // A pipe, socket or device under a sound's name: not a file of any audio type.
        if (file->code() == tl::FileError::readUnknown) return audiofile::kUnsupportedFileType;
        return audiofile::kPermissions;
    }
    return serviceStatus != audiofile::kNoErr ? serviceStatus : audiofile::kInvalidFile;
}

// The facts of a file the header service cannot describe (Ogg and the other formats only the
// reader opens), in the service's terms.
AudioStreamBasicDescription describe(const tl::AudioFileFormat& format) {
    AudioStreamBasicDescription d;
    d.sampleRate = format.sampleRate;
    d.formatID = fourCC(format.formatID);
    d.channelsPerFrame = format.channelCount;
    d.bitsPerChannel = format.bitsPerChannel;
    if (format.isPCM()) {
        d.formatFlags = audiofile::kFormatFlagIsPacked | (format.isFloat ? audiofile::kFormatFlagIsFloat : 0) |
                        (format.isBigEndian ? audiofile::kFormatFlagIsBigEndian : 0) |
                        (format.isSigned && !format.isFloat ? audiofile::kFormatFlagIsSignedInteger : 0);
        d.bytesPerFrame = d.bytesPerPacket = format.bitsPerChannel / 8 * format.channelCount;
        d.framesPerPacket = 1;
    }
    return d;
}

// What the decoding callback reads from: the source and where it stands.
struct DecodeUserData {
    tl::AudioFile* file = nullptr;
    uint64_t packetNumber = 0;        // next frame to read
    std::unique_ptr<tl::AudioBuffer> planes;
    std::vector<float> packetBuffer;  // the frames handed to the converter, interleaved
    uint32_t channels = 0;
    uint32_t packetsPerRead = 0;
};

// Hands the converter the next decoded frames of the source as interleaved floats; 0 frames at
// the end. A read error is logged and returned to the converter.
OSStatus PXNativePlayerComplexInputProc(PXAudioConverter*, uint32_t* ioNumberDataPackets, AudioBufferList* ioData,
                                        AudioStreamPacketDescription** outDataPacketDescription, void* inUserData) {
    auto* data = static_cast<DecodeUserData*>(inUserData);
    if (outDataPacketDescription) *outDataPacketDescription = nullptr;
    const uint32_t wanted = std::min(*ioNumberDataPackets, data->packetsPerRead);
    uint32_t got = 0;
    try {
        got = data->file->read(*data->planes, wanted);
    } catch (const tl::Error& error) {
        const OSStatus status = audiofile::kInvalidFile;
        tl::log("PXNativeAudioFile", error.what());
        tl::logLine("AudioFile Input Read error: " + std::to_string(status) + " (" + statusCharacters(status) + ")");
        *ioNumberDataPackets = 0;
        return status;
    }
    tl::interleave(data->planes->channels(), data->channels, got, data->packetBuffer.data());
    data->packetNumber += got;
    ioData->buffers[0].data = data->packetBuffer.data();
    ioData->buffers[0].dataByteSize = got * data->channels * 4;
    ioData->buffers[0].numberChannels = data->channels;
    *ioNumberDataPackets = got;
    return audiofile::kNoErr;
}

// The decoder of a whole read: the open source through an identity float converter at the
// highest quality, as the framework decodes every file.
struct Decoder {
    DecodeUserData userData;
    std::unique_ptr<PXAudioConverter> converter;

    Decoder(tl::AudioFile& file, const AudioStreamBasicDescription& floatSide) {
        const uint32_t channels = floatSide.channelsPerFrame;
        userData.file = &file;
        userData.channels = channels;
        // An input chunk of channels × 32768 bytes: 8192 float frames.
        userData.packetsPerRead = channels * 32768 / (channels * 4);
        userData.planes = std::make_unique<tl::AudioBuffer>(file.processingFormat(), userData.packetsPerRead);
        userData.packetBuffer.resize(size_t(userData.packetsPerRead) * channels);
        converter = PXAudioConverter::convertFrom(floatSide, floatSide);
        const uint32_t quality = converter::kQualityMax, complexity = converter::kComplexityMastering;
        converter->setProperty(converter::kCodecQuality, sizeof quality, &quality);
        converter->setProperty(converter::kSampleRateConverterQuality, sizeof quality, &quality);
        converter->setProperty(converter::kSampleRateConverterComplexity, sizeof complexity, &complexity);
    }

    // Up to `frames` frames into `out`; answers the status and sets `frames` to what was made.
    OSStatus decode(float* out, uint32_t& frames) {
        AudioBufferList list{{{userData.channels, frames * userData.channels * 4, out}}};
        return converter->fillComplexBuffer(PXNativePlayerComplexInputProc, &userData, &frames, &list, nullptr);
    }
};

// Writes file-side bytes through the audio layer's writer, which takes float planes.
OSStatus writeBytes(tl::AudioFileWriter& writer, const AudioStreamBasicDescription& fileSide, const uint8_t* bytes,
                    uint64_t byteCount) {
    const uint32_t frames = static_cast<uint32_t>(byteCount / fileSide.bytesPerFrame);
    if (frames == 0) return audiofile::kNoErr;
    try {
        tl::AudioBuffer buffer(writer.processingFormat(), frames);
        if (buffer.channelCount() != fileSide.channelsPerFrame) return audiofile::kParamErr;
        pcm::decode(fileSide, bytes, frames, buffer.channels());
        buffer.setFrameLength(frames);
        writer.write(buffer);
    } catch (const tl::Error& error) {
        tl::log("PXNativeAudioFile", error.what());
        return kWriteFailed;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
    return audiofile::kNoErr;
}

// Completes a written file and moves it into place.
OSStatus finishWriter(tl::AudioFileWriter& writer) {
    try {
        writer.finish();
    } catch (const tl::FileError& error) {
        tl::log("PXNativeAudioFile", error.what());
        return error.code() == tl::FileError::writeFileExists ? kFileExists : kWriteFailed;
    } catch (const tl::Error& error) {
        tl::log("PXNativeAudioFile", error.what());
        return kWriteFailed;
    }
    return audiofile::kNoErr;
}

std::string folderOf(const std::string& path) { return fs::path(path).parent_path().string(); }

}  // namespace

// ------------------------------------------------------------------------------------------------

PXNativeAudioFile::PXNativeAudioFile() {
    const tl::Defaults& defaults = tl::Defaults::standard();
    doNotUseNameExtenders_ = defaults.boolValue("Dont Use Name Extenders", false);
    autoSerialize_ = defaults.boolValue("Auto Serialize Names", false);
    defaultFormatIsWav_ = defaults.boolValue("WAVDefaultOutputFormat", false);
}

PXNativeAudioFile::PXNativeAudioFile(std::string filename) : PXNativeAudioFile() { filename_ = std::move(filename); }

PXNativeAudioFile::~PXNativeAudioFile() {
    if (!doNotReleaseFloatBuffer_) std::free(bufferFloat_);
}

AudioStreamBasicDescription PXNativeAudioFile::preferedInternalFloatAudioStreamBasicDescription() {
    return floatDescription(44100, 2);
}

std::unique_ptr<PXNativeAudioFile> PXNativeAudioFile::initWAVWithFloats(float* floats, uint64_t count,
                                                                        const AudioStreamBasicDescription& format,
                                                                        uint32_t outputBitDepth, double outputSampleRate,
                                                                        const std::string& filename) {
    return wrapFloats(kWAVE, floats, count, format, outputBitDepth, outputSampleRate, filename);
}

std::unique_ptr<PXNativeAudioFile> PXNativeAudioFile::initAIFFWithFloats(float* floats, uint64_t count,
                                                                         const AudioStreamBasicDescription& format,
                                                                         uint32_t outputBitDepth, double outputSampleRate,
                                                                         const std::string& filename) {
    return wrapFloats(kAIFF, floats, count, format, outputBitDepth, outputSampleRate, filename);
}

std::unique_ptr<PXNativeAudioFile> PXNativeAudioFile::initCAFWithFloats(float* floats, uint64_t count,
                                                                        const AudioStreamBasicDescription& format,
                                                                        uint32_t outputBitDepth, double outputSampleRate,
                                                                        const std::string& filename) {
    return wrapFloats(kCAFF, floats, count, format, outputBitDepth, outputSampleRate, filename);
}

std::unique_ptr<PXNativeAudioFile> PXNativeAudioFile::wrapFloats(uint32_t fileType, float* floats, uint64_t count,
                                                                 const AudioStreamBasicDescription& format,
                                                                 uint32_t bitDepth, double sampleRate,
                                                                 const std::string& filename) {
    auto file = std::make_unique<PXNativeAudioFile>(filename);
    file->fileFormat_ = fileType;
    file->bufferFloat_ = floats;
    file->doNotReleaseFloatBuffer_ = true;
    file->size_ = count * 4;
    file->floatDescription_ = format;
    AudioStreamBasicDescription& side = file->inputDescription_;
    side.sampleRate = sampleRate != 0 ? sampleRate : format.sampleRate;
    side.formatID = pcm::kLinearPCM;
    side.formatFlags = fileType == kWAVE ? kWAVFlags : kBigEndianFlags;
    side.framesPerPacket = 1;
    side.bitsPerChannel = bitDepth != 0 ? bitDepth : format.bitsPerChannel;
    const uint32_t bytesPerSample = side.bitsPerChannel / 8;
    side.channelsPerFrame = format.channelsPerFrame;
    side.bytesPerPacket = side.bytesPerFrame = bytesPerSample * side.channelsPerFrame;
    file->orgSize_ = count * bytesPerSample;
    const uint32_t channels = std::max<uint32_t>(format.channelsPerFrame, 1);
    file->totalFrames_ = count / channels;
    file->totalTimeInSeconds_ = side.sampleRate > 0 ? double(count) / channels / side.sampleRate : 0;
    return file;
}

// ------------------------------------------------------------------------------------------------
// Reading

OSStatus PXNativeAudioFile::openFile(const std::string& path) {
    closeFile();
    if (path.empty()) return audiofile::kFileNotFound;
    std::unique_ptr<AudioFileService> service;
    const OSStatus serviceStatus = PXAudioFileOpen(path, service, false);
    // The header service describes fewer formats than the reader decodes; only its refusal of the
    // type is left for the reader to overrule.
    if (serviceStatus != audiofile::kNoErr && serviceStatus != audiofile::kUnsupportedFileType) return serviceStatus;
    try {
        audioFileID_ = tl::AudioFile::open(path);
    } catch (const tl::Error& error) {
        tl::log("PXNativeAudioFile", error.what());
        return statusOfOpenFailure(error, serviceStatus);
    }
    const tl::AudioFileFormat& format = audioFileID_->fileFormat();
    // The reader's count is exact for every format (the header's packet arithmetic is not for
    // compressed ones), and it is what the decode delivers.
    totalFrames_ = static_cast<uint64_t>(std::max<int64_t>(audioFileID_->length(), 0));
    uint64_t byteCount = 0;
    if (service) {
        inputDescription_ = service->dataFormat().value_or(describe(format));
        fileFormat_ = service->fileFormat();
        byteCount = service->audioDataByteCount().value_or(0);
        packetCount_ = service->audioDataPacketCount().value_or(totalFrames_);
    } else {
        inputDescription_ = describe(format);
        fileFormat_ = fourCC(format.container);
        packetCount_ = totalFrames_;
        byteCount = packetCount_ * inputDescription_.bytesPerFrame;
    }
    maxPacketSize_ = inputDescription_.bytesPerPacket;
    const double rate = audioFileID_->processingFormat().sampleRate;
    totalTimeInSeconds_ = rate > 0 ? double(totalFrames_) / rate : 0;
    orgSize_ = totalFrames_ * inputDescription_.bytesPerFrame;
    isEncoded_ = !(inputDescription_.formatID == pcm::kLinearPCM && byteCount != 0 &&
                   inputDescription_.bytesPerFrame != 0 && fileFormat_ != kAIFC && fileFormat_ != kCAFF);
    if (packetCount_ == 0 || totalFrames_ == 0) {
        closeFile();
        return kNoPackets;
    }
    const tl::AudioFormat processing = audioFileID_->processingFormat();
    floatDescription_ = floatDescription(processing.sampleRate, processing.channelCount);
    return audiofile::kNoErr;
}

void PXNativeAudioFile::closeFile() { audioFileID_.reset(); }

void PXNativeAudioFile::replaceBuffer(float* buffer, uint64_t bytes) {
    if (bufferFloat_ != buffer && !doNotReleaseFloatBuffer_) std::free(bufferFloat_);
    bufferFloat_ = buffer;
    size_ = bytes;
}

void PXNativeAudioFile::clearAfterFailure() {
    replaceBuffer(nullptr, 0);
    orgSize_ = 0;
    totalTimeInSeconds_ = 0;
    packetCount_ = totalFrames_ = 0;
}

// The file side after a read: an encoded source is written back as 16-bit AIFF unless told
// otherwise.
void PXNativeAudioFile::finishFileSide() {
    const uint64_t frames = floatDescription_.bytesPerFrame ? size_ / floatDescription_.bytesPerFrame : 0;
    if (isEncoded_) {
        if (inputDescription_.bytesPerFrame == 0) {
            inputDescription_.bitsPerChannel = 16;
            inputDescription_.bytesPerFrame = inputDescription_.bytesPerPacket = 2 * inputDescription_.channelsPerFrame;
        }
        setFormatDescriptionToAIFF();
    }
    totalFrames_ = frames;
    orgSize_ = uint64_t(inputDescription_.bytesPerFrame) * frames;
    totalTimeInSeconds_ = floatDescription_.sampleRate > 0 ? double(frames) / floatDescription_.sampleRate : 0;
}

OSStatus PXNativeAudioFile::readFile() { return readFile(filename_); }

OSStatus PXNativeAudioFile::readFile(const std::string& path) {
    if (const OSStatus status = openFile(path)) {
        clearAfterFailure();
        return status;
    }
    const uint32_t channels = floatDescription_.channelsPerFrame;
    const uint64_t bytesPerFrame = floatDescription_.bytesPerFrame;
    // The whole file plus one chunk's slack, within the framework's bound on whole-file buffers.
    if (totalFrames_ * bytesPerFrame > tl::kFullBufferByteLimit) {
        closeFile();
        clearAfterFailure();
        return kOutOfMemory;
    }
    const uint64_t capacity = totalFrames_ + kDecodeChunkFrames;
    auto* buffer = static_cast<float*>(std::malloc(capacity * bytesPerFrame));
    if (!buffer) {
        closeFile();
        clearAfterFailure();
        return kOutOfMemory;
    }
    Decoder decoder(*audioFileID_, floatDescription_);

    OSStatus status = kCancelled;
    uint64_t frames = 0;
    size_ = 0;
    while (true) {
        uint32_t made = static_cast<uint32_t>(std::min<uint64_t>(kDecodeChunkFrames, capacity - frames));
        if (made == 0) {
            status = audiofile::kNoErr;
            break;
        }
        const OSStatus result = decoder.decode(buffer + frames * channels, made);
        frames += made;
        size_ = frames * bytesPerFrame;
        // A read that fails part way is a failure: what came before it is not the file.
        if (result != audiofile::kNoErr) {
            status = result;
            break;
        }
        if (callbackDelegate_ && callbackDelegate_->shouldCancelFileReadForExpectedSize(size_)) {
            status = kCancelled;
            break;
        }
        if (made == 0) {
            status = audiofile::kNoErr;
            break;
        }
    }
    closeFile();

    if (status != audiofile::kNoErr) {
        std::free(buffer);
        clearAfterFailure();
        return status;
    }
    if (size_ == 0) {
        std::free(buffer);
        replaceBuffer(nullptr, 0);
    } else {
        auto* shrunk = static_cast<float*>(std::realloc(buffer, size_));
        if (!shrunk) {
            std::free(buffer);
            clearAfterFailure();
            return kOutOfMemory;
        }
        replaceBuffer(shrunk, size_);
    }
    finishFileSide();
    return audiofile::kNoErr;
}

OSStatus PXNativeAudioFile::readFileForPreview(const std::string& path, uint32_t* ioSize, float* peak,
                                               uint32_t* peakLocation) {
    if (peak) *peak = 0;
    if (peakLocation) *peakLocation = 0;
    if (!ioSize) return audiofile::kParamErr;
    const uint64_t requested = *ioSize;
    // No points asked (no screen to draw on): there is no stride to fold by.
    if (requested == 0) return audiofile::kParamErr;
    if (const OSStatus status = openFile(path)) {
        clearAfterFailure();
        *ioSize = 0;
        return status;
    }
    const uint32_t channels = floatDescription_.channelsPerFrame;
    const uint64_t frames = totalFrames_;
    const uint64_t stride = requested < frames ? frames / requested : 1;
    const uint64_t points = frames / stride;
    if (points * channels * 4 > tl::kFullBufferByteLimit || points > UINT32_MAX) {
        closeFile();
        clearAfterFailure();
        *ioSize = 0;
        return kOutOfMemory;
    }
    auto* overview = static_cast<float*>(std::calloc(points * channels, sizeof(float)));
    std::vector<float> chunk;
    try {
        chunk.resize(size_t(kDecodeChunkFrames) * channels);
    } catch (const std::bad_alloc&) {
        std::free(overview);
        overview = nullptr;
    }
    if (!overview) {
        closeFile();
        clearAfterFailure();
        *ioSize = 0;
        return kOutOfMemory;
    }
    Decoder decoder(*audioFileID_, floatDescription_);

    float runningPeak = 0;
    uint64_t runningLocation = 0;
    // Where each channel's current point stands, carried from chunk to chunk: the samples folded
    // into it and their extremes, so a point that straddles two chunks keeps both parts.
    uint64_t carriedCount = 0;
    uint64_t nextPoint = 0;
    std::vector<float> carriedMinimum(channels, 0.0f), carriedMaximum(channels, 0.0f);
    uint64_t decodedBytes = 0;
    bool cancelled = false;
    const uint64_t overviewFloats = points * channels;
    // Folds one chunk into the overview, channel by channel.
    const auto fold = [&](uint32_t chunkFrames) {
        uint64_t count = carriedCount, point = nextPoint;
        for (uint32_t c = 0; c < channels; ++c) {
            if (callbackDelegate_ && callbackDelegate_->shouldCancelFileReadForExpectedSize(decodedBytes)) {
                cancelled = true;
                return;
            }
            count = carriedCount;
            point = nextPoint;
            float& minimum = carriedMinimum[c];
            float& maximum = carriedMaximum[c];
            for (uint32_t i = 0; i < chunkFrames; ++i) {
                const float sample = chunk[size_t(i) * channels + c];
                minimum = std::min(minimum, sample);
                maximum = std::max(maximum, sample);
                if (stride == 1 || count == stride) {
                    const float value = std::max(std::fabs(minimum), maximum);
                    const uint64_t index = point * channels + c;
                    if (index < overviewFloats) {
                        overview[index] = value;
                        if (value > runningPeak) {
                            runningPeak = value;
                            runningLocation = point;
                        }
                    }
                    ++point;
                    count = 1;
                    minimum = maximum = 0;
                } else {
                    ++count;
                }
            }
        }
        carriedCount = count;
        nextPoint = point;
    };

    OSStatus status = kCancelled;
    while (true) {
        uint32_t made = kDecodeChunkFrames;
        const OSStatus result = decoder.decode(chunk.data(), made);
        if (result != audiofile::kNoErr) {
            status = result;
            break;
        }
        if (made == 0) {
            status = audiofile::kNoErr;
            break;
        }
        decodedBytes += uint64_t(made) * floatDescription_.bytesPerFrame;
        fold(made);
        if (cancelled || (callbackDelegate_ && callbackDelegate_->shouldCancelFileReadForExpectedSize(decodedBytes))) {
            status = kCancelled;
            break;
        }
    }
    closeFile();

    if (status != audiofile::kNoErr) {
        std::free(overview);
        clearAfterFailure();
        *ioSize = 0;
        return status;
    }
    // The file side is finished from the decoded length; the buffer then holds the overview.
    size_ = decodedBytes;
    finishFileSide();
    replaceBuffer(overview, overviewFloats * sizeof(float));
    *ioSize = static_cast<uint32_t>(points);
    if (peak) *peak = runningPeak;
    if (peakLocation) *peakLocation = static_cast<uint32_t>(runningLocation);
    return audiofile::kNoErr;
}

OSStatus PXNativeAudioFile::createAudioFilePreview(float** buffer, uint32_t* ioSize, float* peak, uint32_t* peakLocation,
                                                   PXFileReadProgress* callback) {
    callbackDelegate_ = callback;
    const OSStatus status = readFileForPreview(filename_, ioSize, peak, peakLocation);
    if (buffer) *buffer = status == audiofile::kNoErr ? bufferFloat_ : nullptr;
    return status;
}

OSStatus PXNativeAudioFile::getFloatsBuffer(float** buffer, uint64_t* floatCount, uint64_t* dataLength, double* seconds,
                                            uint32_t* channels, bool mono, PXFileReadProgress* callback) {
    callbackDelegate_ = callback;
    OSStatus status = readFile();
    if (status == audiofile::kNoErr && mono) status = makeMono();
    const bool ok = status == audiofile::kNoErr;
    if (buffer) *buffer = ok ? bufferFloat_ : nullptr;
    if (floatCount) *floatCount = ok ? floatsLength() : 0;
    if (dataLength) *dataLength = orgSize_;
    if (channels) *channels = inputDescription_.channelsPerFrame;
    if (seconds) *seconds = totalTimeInSeconds_;
    return status;
}

OSStatus PXNativeAudioFile::getFloatsBuffer(float** buffer, uint64_t* floatCount, uint64_t* dataLength, double* seconds,
                                            bool mono, uint32_t* channels) {
    return getFloatsBuffer(buffer, floatCount, dataLength, seconds, channels, mono, nullptr);
}

OSStatus PXNativeAudioFile::makeMono() {
    const uint32_t channels = floatDescription_.channelsPerFrame;
    if (channels <= 1) return audiofile::kNoErr;
    const uint64_t frames = size_ / (uint64_t(channels) * 4);
    auto* mono = static_cast<float*>(std::malloc(std::max<uint64_t>(frames, 1) * sizeof(float)));
    if (!mono) return kOutOfMemory;
    for (uint64_t i = 0; i < frames; ++i) {
        float sum = 0;
        for (uint32_t c = 0; c < channels; ++c) sum += bufferFloat_[i * channels + c] / float(channels);
        mono[i] = sum;
    }
    replaceBuffer(mono, size_ / channels);
    orgSize_ /= channels;
    for (AudioStreamBasicDescription* side : {&inputDescription_, &floatDescription_}) {
        side->bytesPerPacket /= side->channelsPerFrame ? side->channelsPerFrame : 1;
        side->bytesPerFrame /= side->channelsPerFrame ? side->channelsPerFrame : 1;
        side->channelsPerFrame = 1;
    }
    return audiofile::kNoErr;
}

void PXNativeAudioFile::copyFloatsBufferDescription(AudioStreamBasicDescription* description) const {
    if (description) *description = floatDescription_;
}

void PXNativeAudioFile::copyInputBufferDescription(AudioStreamBasicDescription* description) const {
    if (description) *description = inputDescription_;
}

int64_t PXNativeAudioFile::dataSizeOf(const std::string& path) {
    int64_t dataSize = 0;
    AudioStreamBasicDescription description;
    uint32_t format = 0;
    PXSoundInfo::audioFileAudioStreamBasicDescription(path, &description, &format, &dataSize, nullptr);
    return dataSize;
}

// ------------------------------------------------------------------------------------------------
// Formats and names

void PXNativeAudioFile::setFormatDescription(uint32_t fileType, uint32_t flags) {
    if (fileFormat_ == fileType) return;
    fileFormat_ = fileType;
    inputDescription_.formatID = pcm::kLinearPCM;
    inputDescription_.formatFlags = flags;
    inputDescription_.framesPerPacket = 1;
}

void PXNativeAudioFile::setFormatDescriptionToWAV() { setFormatDescription(kWAVE, kWAVFlags); }
void PXNativeAudioFile::setFormatDescriptionToAIFF() { setFormatDescription(kAIFF, kBigEndianFlags); }
void PXNativeAudioFile::setFormatDescriptionToCAF() { setFormatDescription(kCAFF, kBigEndianFlags); }

void PXNativeAudioFile::switchFormatTo(uint32_t fileType) {
    if (fileType == kWAVE) setFormatDescriptionToWAV();
    else if (fileType == kAIFF) setFormatDescriptionToAIFF();
    else if (fileType == kCAFF) setFormatDescriptionToCAF();
}

std::string PXNativeAudioFile::fileExtension(const std::string& path) const {
    if (fileFormat_ == kCAFF) return "caf";
    if (fileFormat_ == kWAVE) return "wav";
    if (fileFormat_ == kSd2f) return "sd2";
    std::string lower = path;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return lower.size() >= 4 && lower.compare(lower.size() - 4, 4, "aiff") == 0 ? "aiff" : "aif";
}

std::string PXNativeAudioFile::createFilenameRepresentation(const std::string& path, const std::string& nameAddition,
                                                            const std::optional<std::string>& folder,
                                                            bool forceAutoSerialize) const {
    const std::string base = fs::path(path).stem().string();
    const std::string extension = fileExtension(path);
    std::string name = (nameAddition.empty() || doNotUseNameExtenders_) ? base + "." + extension
                                                                         : base + "." + nameAddition + "." + extension;
    if (forceAutoSerialize || autoSerialize_) {
        const std::string inFolder = folder && !folder->empty() ? *folder : folderOf(path);
        name = fs::path(TLUtilities::autoSerializeName((fs::path(inFolder) / name).string(), false)).filename().string();
    }
    return name;
}

// ------------------------------------------------------------------------------------------------
// Writing

OSStatus PXNativeAudioFile::writeFile(const std::string& nameAddition, const std::optional<std::string>& folder,
                                      bool forceAutoSerialize) {
    return writeInto(folder && !folder->empty() ? *folder : folderOf(filename_), nameAddition, forceAutoSerialize);
}

OSStatus PXNativeAudioFile::writeFile(const std::string& nameAddition) {
    std::optional<std::string> folder;
    if (!doNotUseProcessOutputFolder_) folder = PXSettings::processOutputFolder();
    return writeFile(nameAddition, folder, false);
}

OSStatus PXNativeAudioFile::writeFile() { return writeFile(std::string(), std::nullopt, false); }

OSStatus PXNativeAudioFile::writeFileWithNewName(const std::string& newSourcePath) {
    filename_ = newSourcePath;
    return writeFile();
}

OSStatus PXNativeAudioFile::writeInto(const std::string& folder, const std::string& nameAddition, bool forceAutoSerialize) {
    if (defaultFormatIsWav_) setFormatDescriptionToWAV();
    AudioStreamBasicDescription& fileSide = inputDescription_;
    const uint64_t outBytesPerFrame = fileSide.bytesPerFrame;
    const uint32_t channels = fileSide.channelsPerFrame;
    if (outBytesPerFrame == 0 || channels == 0) return audiofile::kParamErr;

    const uint64_t chunkSize = std::min<uint64_t>(orgSize_, kWriteChunkBytes / outBytesPerFrame * outBytesPerFrame);
    std::unique_ptr<uint8_t, decltype(&std::free)> chunk(static_cast<uint8_t*>(std::malloc(std::max<uint64_t>(chunkSize, 1))),
                                                         &std::free);
    if (!chunk) {
        tl::logLine("Pelisound PXNativeAudioFile writeFile could not alloc: " + std::to_string(chunkSize));
        return kNoWriteBuffer;
    }
    if (fileFormat_ == kWAVE) {
        if (fileSide.bitsPerChannel == 8) fileSide.formatFlags &= ~audiofile::kFormatFlagIsSignedInteger;
        else if (fileSide.bitsPerChannel != 32) fileSide.formatFlags |= audiofile::kFormatFlagIsSignedInteger;
    }

    const std::string name = createFilenameRepresentation(filename_, nameAddition, folder, forceAutoSerialize);
    outputFilename_ = (fs::path(folder) / name).string();
    std::unique_ptr<tl::AudioFileWriter> writer;
    if (const OSStatus status = PXAudioFileCreate(outputFilename_, fileFormat_, fileSide, writer)) {
        tl::logLine("PXNativeAudioFile, error writing file (" + std::to_string(status) + ")");
        return status;
    }

    PXAudioConverter converter(floatDescription_, fileSide);
    const uint64_t floatBytesPerFrame = floatDescription_.bytesPerFrame;
    const bool rateChanges = floatDescription_.sampleRate != fileSide.sampleRate;
    // The file holds as many frames as the floats last at the file's rate.
    uint64_t outputBytes = orgSize_;
    if (rateChanges && floatBytesPerFrame != 0 && floatDescription_.sampleRate > 0) {
        const double frames = double(size_ / floatBytesPerFrame) * fileSide.sampleRate / floatDescription_.sampleRate;
        outputBytes = static_cast<uint64_t>(std::llround(frames)) * outBytesPerFrame;
    }
    const uint64_t outBytesPerSample = outBytesPerFrame / channels;
    const auto* input = reinterpret_cast<const uint8_t*>(bufferFloat_);

    OSStatus status = audiofile::kNoErr;
    uint64_t inputOffset = 0, written = 0;
    while (written < outputBytes) {
        const uint64_t wanted = std::min(outputBytes - written, chunkSize);
        uint64_t inBytes = 4 * (wanted / outBytesPerSample);
        if (rateChanges) {
            inBytes = static_cast<uint64_t>(std::ceil(double(inBytes) * floatDescription_.sampleRate / fileSide.sampleRate));
            const uint64_t step = std::max<uint64_t>(floatBytesPerFrame * channels, 1);
            inBytes = (inBytes + step - 1) / step * step;
        }
        // Never past the end of the floats; once they are all in, a call without input gives out
        // what the converter still holds.
        inBytes = std::min(inBytes, size_ - inputOffset);
        if (floatBytesPerFrame != 0)
            inBytes = std::min<uint64_t>(inBytes, uint64_t(UINT32_MAX) / floatBytesPerFrame * floatBytesPerFrame);
        uint32_t outSize = static_cast<uint32_t>(wanted);
        status = converter.convertInterleavedPCMBuffer(input ? input + inputOffset / 4 * 4 : nullptr,
                                                       static_cast<uint32_t>(inBytes), chunk.get(), &outSize);
        if (status != audiofile::kNoErr) {
            tl::logLine("Converter returned: " + std::to_string(status));
            break;
        }
        const uint64_t take = std::min<uint64_t>(outSize, outputBytes - written);
        status = writeBytes(*writer, fileSide, chunk.get(), take);
        if (status != audiofile::kNoErr) {
            tl::logLine("AudioFile write returned: " + std::to_string(status));
            break;
        }
        written += take;
        inputOffset += inBytes;
        if (inBytes == 0 && outSize == 0) break;
    }
    // A file that could not be written whole is not left behind (the writer removes it).
    if (status != audiofile::kNoErr) return status;
    if ((status = finishWriter(*writer))) {
        tl::logLine("PXNativeAudioFile, error writing file (" + std::to_string(status) + ")");
        return status;
    }
    TLUtilities::setTypeCreatorToFormat(outputFilename_, fileFormat_);
    if (notify_) tl::NotificationCenter::shared().post(tl::Notification{kNewFileCreatedNotification, &outputFilename_, {}});
    return audiofile::kNoErr;
}

OSStatus PXNativeAudioFile::createAndOpenFile(const std::string& filename, const std::string& nameAddition,
                                              bool forceAutoSerialize) {
    std::optional<std::string> folder;
    if (!doNotUseProcessOutputFolder_) folder = PXSettings::processOutputFolder();
    if (!folder || folder->empty()) folder = folderOf(filename);
    const std::string name = createFilenameRepresentation(filename, nameAddition, folder, forceAutoSerialize);
    outputFilename_ = (fs::path(*folder) / name).string();
    return PXAudioFileCreate(outputFilename_, fileFormat_, inputDescription_, newlyCreatedAudioFileID_);
}

void PXNativeAudioFile::closeOutputFile() {
    if (!newlyCreatedAudioFileID_) return;
    finishWriter(*newlyCreatedAudioFileID_);
    newlyCreatedAudioFileID_.reset();
}

}  // namespace px

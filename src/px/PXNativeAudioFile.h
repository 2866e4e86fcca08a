#pragma once
// A sound file as one interleaved buffer of 32-bit floats, or as a compact peak overview for
// display, and float buffers written back as WAV, AIFF or CAF files at a chosen bit depth and
// rate under a name made by the framework's naming rules. Files are decoded by the audio layer's
// reader (every format it opens) and encoded through PXAudioConverter into the audio layer's
// writer, whose file appears only when it is complete and never replaces one. The quick preview
// uses the overview read, the spectrogram the whole-file read with mono mixing. Results are
// status codes, never exceptions. An object is used by one thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "px/AudioFileService.h"

namespace tl {
class AudioFile;
class AudioFileWriter;
}  // namespace tl

namespace px {

// Posted on the default notification centre, on the writing thread, after each file written (while
// notifications are on); the sender points at the written file's full path (a std::string, valid
// while the notification is delivered).
inline constexpr const char* kNewFileCreatedNotification = "PXNewFileCreatedNotification";

namespace nativefile {
constexpr OSStatus kCancelled = -128;
constexpr OSStatus kOutOfMemory = -108;
constexpr OSStatus kNoWriteBuffer = -41;
constexpr OSStatus kNoPackets = -19;
constexpr OSStatus kWriteFailed = -36;   // the platform's I/O error: the disk or the encoder failed
constexpr OSStatus kFileExists = -48;    // the platform's duplicate-name error

constexpr uint32_t kDecodeChunkFrames = 8192;
constexpr uint32_t kWriteChunkBytes = 1048576;
}  // namespace nativefile

// Told the bytes decoded so far during a long read; answering true stops it (-128). Called on the
// reading thread.
class PXFileReadProgress {
public:
    virtual ~PXFileReadProgress() = default;
    virtual bool shouldCancelFileReadForExpectedSize(uint64_t bytes) = 0;
};

class PXNativeAudioFile {
public:
    // No path yet; notifications on; the naming switches from the user defaults ("Dont Use Name
    // Extenders", "Auto Serialize Names", "WAVDefaultOutputFormat").
    PXNativeAudioFile();
    // The same with the source path; nothing is opened yet.
    explicit PXNativeAudioFile(std::string filename);
    // A caller's buffer of `count` interleaved floats in `format`, wrapped (not copied, never freed)
    // for writing as WAV, AIFF or CAF next to or named after `filename`. A bit depth or rate of 0
    // takes the float side's.
    static std::unique_ptr<PXNativeAudioFile> initWAVWithFloats(float* floats, uint64_t count,
                                                                const AudioStreamBasicDescription& format,
                                                                uint32_t outputBitDepth, double outputSampleRate,
                                                                const std::string& filename);
    static std::unique_ptr<PXNativeAudioFile> initAIFFWithFloats(float* floats, uint64_t count,
                                                                 const AudioStreamBasicDescription& format,
                                                                 uint32_t outputBitDepth, double outputSampleRate,
                                                                 const std::string& filename);
    static std::unique_ptr<PXNativeAudioFile> initCAFWithFloats(float* floats, uint64_t count,
                                                                const AudioStreamBasicDescription& format,
                                                                uint32_t outputBitDepth, double outputSampleRate,
                                                                const std::string& filename);
    ~PXNativeAudioFile();
    PXNativeAudioFile(const PXNativeAudioFile&) = delete;
    PXNativeAudioFile& operator=(const PXNativeAudioFile&) = delete;

    // 44100 Hz, "lpcm", float + packed, 8 bytes per frame, 2 channels, 32 bits.
    static AudioStreamBasicDescription preferedInternalFloatAudioStreamBasicDescription();

    // Decodes the whole file into the float buffer. 0, -128 (cancelled), -108 (no memory, or more
    // than 512 MiB of floats), -19 (no audio), or the reader's status (-43 missing, "typ?" not
    // audio, "dta?" damaged).
    OSStatus readFile(const std::string& path);
    OSStatus readFile();
    // Builds the peak overview of `*ioSize` points per channel (the count made is handed back);
    // -50 for a request of 0 points.
    OSStatus readFileForPreview(const std::string& path, uint32_t* ioSize, float* peak, uint32_t* peakLocation);
    OSStatus createAudioFilePreview(float** buffer, uint32_t* ioSize, float* peak, uint32_t* peakLocation,
                                    PXFileReadProgress* callback);
    // Reads the file (mixed to mono when asked) and hands out the buffer, its float count and,
    // where the pointers are given, the file-side byte size, the channel count and the duration;
    // a null buffer and 0 floats on error.
    OSStatus getFloatsBuffer(float** buffer, uint64_t* floatsLength, uint64_t* dataLength, double* seconds,
                             uint32_t* channels, bool makeMono, PXFileReadProgress* callback);
    OSStatus getFloatsBuffer(float** buffer, uint64_t* floatsLength, uint64_t* dataLength, double* seconds,
                             bool makeMono, uint32_t* channels);
    // Mixes the buffer down to the mean of its channels; -108 without memory.
    OSStatus makeMono();

    // The output file type ("WAVE", "AIFF", "caff") with a linear PCM file side in its byte order.
    void switchFormatTo(uint32_t fileType);
    void setFormatDescriptionToWAV();
    void setFormatDescriptionToAIFF();
    void setFormatDescriptionToCAF();

    // Writes the buffer into `folder` (else the source's folder). 0, -41, -50 (no file-side frame
    // size), -48 (the name is taken), or the status of the step that failed; on a failure no file
    // is left behind.
    OSStatus writeFile(const std::string& nameAddition, const std::optional<std::string>& folder, bool forceAutoSerialize);
    // Into the process output folder, or next to the source when told not to use it.
    OSStatus writeFile(const std::string& nameAddition);
    OSStatus writeFile();
    OSStatus writeFileWithNewName(const std::string& newSourcePath);
    // The output file name (last component) for the source path.
    std::string createFilenameRepresentation(const std::string& path, const std::string& nameAddition,
                                             const std::optional<std::string>& folder, bool forceAutoSerialize) const;
    // "caf", "wav", "sd2", else "aiff" when the path ends in "aiff" (any case), else "aif".
    std::string fileExtension(const std::string& path) const;
    // Creates the (empty) output file for the source path; it appears on closeOutputFile().
    OSStatus createAndOpenFile(const std::string& filename, const std::string& nameAddition, bool forceAutoSerialize);
    void closeOutputFile();
    void closeFile();

    // The audio data byte count of a file, from the sound information reader.
    static int64_t dataSizeOf(const std::string& path);

    void disableNotifications() { notify_ = false; }
    // From now on the buffers this object holds are not freed by it: whoever takes one frees it
    // with std::free.
    void doNotReleaseFloatBuffer() { doNotReleaseFloatBuffer_ = true; }
    void doNotUseProcessOutputFolder() { doNotUseProcessOutputFolder_ = true; }
    void setAutoSerialize(bool on) { autoSerialize_ = on; }
    void setDoNotUseNameExtenders(bool on) { doNotUseNameExtenders_ = on; }
    void sampleToolNamePreferneces() { autoSerialize_ = doNotUseNameExtenders_ = false; }

    float* floats() const { return bufferFloat_; }
    uint64_t floatsLength() const { return size_ / 4; }
    uint64_t dataSize() const { return orgSize_; }
    double sampleRate() const { return inputDescription_.sampleRate; }
    uint32_t bits() const { return inputDescription_.bitsPerChannel; }
    uint32_t numberOfChannels() const { return inputDescription_.channelsPerFrame; }
    uint32_t fileFormat() const { return fileFormat_; }
    double seconds() const { return totalTimeInSeconds_; }
    uint64_t packetCount() const { return packetCount_; }
    uint64_t totalFrames() const { return totalFrames_; }
    bool isEncoded() const { return isEncoded_; }
    const std::string& filename() const { return filename_; }
    void setFilename(std::string filename) { filename_ = std::move(filename); }
    const std::string& outputFilename() const { return outputFilename_; }
    bool defaultFormatIsWav() const { return defaultFormatIsWav_; }
    void setDefaultFormatIsWav(bool on) { defaultFormatIsWav_ = on; }
    void copyFloatsBufferDescription(AudioStreamBasicDescription* description) const;
    void copyInputBufferDescription(AudioStreamBasicDescription* description) const;

private:
    static std::unique_ptr<PXNativeAudioFile> wrapFloats(uint32_t fileType, float* floats, uint64_t count,
                                                         const AudioStreamBasicDescription& format, uint32_t bitDepth,
                                                         double sampleRate, const std::string& filename);
    OSStatus openFile(const std::string& path);
    void setFormatDescription(uint32_t fileType, uint32_t flags);
    void replaceBuffer(float* buffer, uint64_t bytes);
    void clearAfterFailure();
    void finishFileSide();
    OSStatus writeInto(const std::string& folder, const std::string& nameAddition, bool forceAutoSerialize);

    std::unique_ptr<tl::AudioFile> audioFileID_;                  // the source while reading
    std::unique_ptr<tl::AudioFileWriter> newlyCreatedAudioFileID_; // made by createAndOpenFile
    float* bufferFloat_ = nullptr;
    bool isEncoded_ = false;
    uint64_t size_ = 0;     // bytes in bufferFloat_
    uint64_t orgSize_ = 0;  // bytes of the audio in the file-side format
    uint64_t packetCount_ = 0;
    uint64_t totalFrames_ = 0;
    uint32_t maxPacketSize_ = 0;
    uint32_t fileFormat_ = 0;
    AudioStreamBasicDescription inputDescription_;  // file side
    AudioStreamBasicDescription floatDescription_;  // float side
    std::string outputFilename_;
    double totalTimeInSeconds_ = 0;
    PXFileReadProgress* callbackDelegate_ = nullptr;
    bool notify_ = true;
    bool doNotReleaseFloatBuffer_ = false;
    bool doNotUseProcessOutputFolder_ = false;
    bool doNotUseNameExtenders_ = false;
    bool autoSerialize_ = false;
    bool defaultFormatIsWav_ = false;
    std::string filename_;
};

}  // namespace px

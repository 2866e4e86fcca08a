#pragma once
// What a sound file is: its format family (by extension first, then by sniffing its first 16
// bytes, then by asking the audio-file service), stream description, data size, packet count,
// length, file size and dates, classic type and creator codes, and the flags that tell the rest of
// the framework how to handle it (native PCM, encoded, MIDI, system exclusive, REX, FLAC, Ogg,
// CAF, unsupported). Class members work on a path and open the file anew on every call; an
// instance holds the facts for one file, filled once on construction (the setters serve callers
// that build one by hand). An instance belongs to one thread at a time.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/HostClock.h"
#include "px/AudioFileService.h"
#include "px/FourCharCode.h"

namespace tl {
class AudioFileWriter;
}

namespace px {

// Format codes the framework assigns itself, besides the service's file types ("WAVE", "AIFF",
// "AIFC", "caff", "Sd2f", "MPG3" ...).
namespace soundformat {
constexpr uint32_t kREX = fourCC("REX ");
constexpr uint32_t kFLAC = fourCC("FLAC");
constexpr uint32_t kOGG = fourCC("OGG ");
constexpr uint32_t kMP2 = fourCC(".mp2");
constexpr uint32_t kMP3 = fourCC(".mp3");
constexpr uint32_t kAAC = fourCC("aac ");
constexpr uint32_t kMIDI = fourCC("MIDI");
constexpr uint32_t kSYSX = fourCC("SYSX");
constexpr uint32_t kUnsupported = fourCC("USPT");  // the service opens it, its data is of no use here
}  // namespace soundformat

// Opens the file for reading (read-write when writable) through the audio-file service. 0 and the
// open file, or the service's status; 0 with nothing opened for an empty path.
OSStatus PXAudioFileOpen(const std::string& path, std::unique_ptr<AudioFileService>& file, bool writable);

// Creates a new audio file of the type ("WAVE", "AIFF", "AIFC", "caff", "flac", "m4af") with the
// stream description's format; the path's extension must name that container. Never replaces a
// file: -48 when one exists there. 0 and the writer (whose finish() puts the file in place), -50
// for a type the path's extension does not name, -54 without permission, "fmt?" for a format the
// container cannot hold.
OSStatus PXAudioFileCreate(const std::string& path, uint32_t fileType, const AudioStreamBasicDescription& description,
                           std::unique_ptr<tl::AudioFileWriter>& file);

class PXSoundInfo {
public:
    // Format detection; fills whichever out-parameters are given (the packet count is left alone
    // when the format is known without opening the file). True when the code is neither 0 nor
    // "USPT".
    static bool audioFileAudioStreamBasicDescription(const std::string& path, AudioStreamBasicDescription* description,
                                                     uint32_t* fileFormat, int64_t* dataSize, uint64_t* packetCount);
    // Recognises MPEG-4 audio, REX2 and MP3 by the first 16 bytes.
    static bool checkFileFormatHeaderMarker(const std::string& path, uint32_t* format);
    // The service's file type code, 0 when it cannot open the file (types this system recognises
    // but cannot read, "Sd2f" and "REX ", are still named).
    static uint32_t fileFormatForFilename(const std::string& path);
    static void audioFileInfo(const std::string& path, double* sampleRate, uint32_t* channels, uint32_t* bits,
                              uint32_t* fileFormat, int64_t* dataSize, uint32_t* formatID);
    // Whether the framework's processing can read the file (at most two channels).
    static bool canProcessFile(const std::string& path);
    static bool canPlayFile(const std::string& path);
    static bool canPlayFile(const std::string& path, bool checkOnlyExt, uint32_t* fileFormat);
    static bool canPlayFile(const std::string& path, uint32_t* fileFormat);
    // Appends every path that is a regular file (or a link to one) and can be played.
    static void filterPlayableFiles(const std::vector<std::string>& paths, std::vector<std::string>& toArray);
    // "wav", "aif", "caf", "flac", "ogg", "mp3", "mp2", "m4a", "rx2", "sd2" for the detected
    // format; nothing for any other.
    static std::optional<std::string> extensionForFile(const std::string& path);
    // "hh:mm:ss:ff" at the frame rate of the index (0: 24, 1: 25, 2: 29.97, 3: 29.97 drop,
    // 4: 30, 5: 30 drop); empty for an index outside the table or a sample rate that is not
    // positive.
    static std::string convertSamplesToSMPTEString(uint64_t samples, uint32_t smpteRate, double sampleRate);
    // "hh:mm:ss.mmm", whole days dropped, milliseconds rounded up.
    static std::string convertSecondsToString(double seconds);
    // Samples of all channels together; 0 when the bit depth is below 8.
    static int64_t numberOfSamples(const std::string& path);
    static int64_t fileSizeWhenConvertedTo32BitFloats(const std::string& path);
    static double totalSecondsFromFile(const std::string& path);
    // Nothing for an empty path.
    static std::unique_ptr<PXSoundInfo> soundInfo(const std::string& path);
    static bool isAccessibleFromSandbox(const std::string& path);

    // Reads the facts of the file (an empty path reads nothing).
    explicit PXSoundInfo(const std::string& filename);
    virtual ~PXSoundInfo() = default;
    PXSoundInfo(const PXSoundInfo&) = default;
    PXSoundInfo& operator=(const PXSoundInfo&) = default;
    PXSoundInfo(PXSoundInfo&&) = default;
    PXSoundInfo& operator=(PXSoundInfo&&) = default;
    // An instance that has read nothing: it exists, everything else is zero.
    static PXSoundInfo lazySoundInfo();

    void readPropertiesForFilename(const std::string& filename);

    // Frames: data size ÷ (bits ÷ 8) ÷ channels; 0 when any of them is 0.
    int64_t numberOfSamples() const;
    bool isGreaterThanOneTenthSecond() const { return totalSeconds_ > 0.1; }
    std::string totalSecondsString() const { return convertSecondsToString(totalSeconds_); }

    const std::string& filename() const { return filename_; }
    void setFilename(std::string filename) { filename_ = std::move(filename); }
    const std::string& url() const { return url_; }
    void setURL(std::string url) { url_ = std::move(url); }
    bool dataFromLibrary() const { return dataFromLibrary_; }
    void setDataFromLibrary(bool value) { dataFromLibrary_ = value; }
    bool isNetworkURL() const { return isNetworkURL_; }
    void setIsNetworkURL(bool value) { isNetworkURL_ = value; }
    bool isEncoded() const { return isEncoded_; }
    void setIsEncoded(bool value) { isEncoded_ = value; }
    bool isMidi() const { return isMidi_; }
    void setIsMidi(bool value) { isMidi_ = value; }
    bool isSysex() const { return isSysex_; }
    void setIsSysex(bool value) { isSysex_ = value; }
    bool isREX() const { return isREX_; }
    void setIsREX(bool value) { isREX_ = value; }
    bool isFLAC() const { return isFLAC_; }
    void setIsFLAC(bool value) { isFLAC_ = value; }
    bool isOGG() const { return isOGG_; }
    void setIsOGG(bool value) { isOGG_ = value; }
    bool isPXNative() const { return isPXNative_; }
    void setIsPXNative(bool value) { isPXNative_ = value; }
    bool isCAF() const { return isCAF_; }
    void setIsCAF(bool value) { isCAF_ = value; }
    bool isUnsupportedFormat() const { return isUnsupportedFormat_; }
    void setIsUnsupportedFormat(bool value) { isUnsupportedFormat_ = value; }
    bool isFolderOrBundle() const { return isFolderOrBundle_; }
    void setIsFolderOrBundle(bool value) { isFolderOrBundle_ = value; }
    bool exists() const { return exists_; }
    void setExists(bool value) { exists_ = value; }

    const AudioStreamBasicDescription& audioStreamBasicDescription() const { return audioStreamBasicDescription_; }
    void setAudioStreamBasicDescription(const AudioStreamBasicDescription& d) { audioStreamBasicDescription_ = d; }
    double sampleRate() const { return audioStreamBasicDescription_.sampleRate; }
    void setSampleRate(double rate) { audioStreamBasicDescription_.sampleRate = rate; }
    uint32_t channels() const { return audioStreamBasicDescription_.channelsPerFrame; }
    void setChannels(uint32_t channels) { audioStreamBasicDescription_.channelsPerFrame = channels; }
    uint32_t bits() const { return audioStreamBasicDescription_.bitsPerChannel; }
    void setBits(uint32_t bits) { audioStreamBasicDescription_.bitsPerChannel = bits; }

    uint32_t fileFormat() const { return fileFormat_; }
    void setFileFormat(uint32_t format) { fileFormat_ = format; }
    int64_t dataSize() const { return dataSize_; }
    void setDataSize(int64_t size) { dataSize_ = size; }
    uint64_t packetCount() const { return packetCount_; }
    void setPacketCount(uint64_t count) { packetCount_ = count; }
    double fileSize() const { return fileSize_; }
    void setFileSize(double size) { fileSize_ = size; }
    double totalSeconds() const { return totalSeconds_; }
    void setTotalSeconds(double seconds) { totalSeconds_ = seconds; }
    uint32_t typeCode() const { return typeCode_; }
    void setTypeCode(uint32_t code) { typeCode_ = code; }
    uint32_t creatorCode() const { return creatorCode_; }
    void setCreatorCode(uint32_t code) { creatorCode_ = code; }
    bool hasTypeCreatorCode() const { return hasTypeCreatorCode_; }
    void setHasTypeCreatorCode(bool value) { hasTypeCreatorCode_ = value; }
    // Nothing when the file system does not report the date.
    std::optional<tl::WallClock::time_point> modDate() const { return modDate_; }
    void setModDate(std::optional<tl::WallClock::time_point> date) { modDate_ = date; }
    std::optional<tl::WallClock::time_point> creationDate() const { return creationDate_; }
    void setCreationDate(std::optional<tl::WallClock::time_point> date) { creationDate_ = date; }
    // Filled by callers; this class never writes it.
    nlohmann::json& metadataDatabaseProperties() { return metadataDatabaseDictionary_; }
    bool didReadProperties() const { return didReadProperties_; }
    void setDidReadProperties(bool value) { didReadProperties_ = value; }

protected:
    PXSoundInfo() = default;

private:
    void readFileAttributes();
    void computeDuration();

    std::string filename_;
    std::string url_;
    bool dataFromLibrary_ = false;
    bool isNetworkURL_ = false;
    bool isEncoded_ = false;
    bool isMidi_ = false;
    bool isSysex_ = false;
    bool isREX_ = false;
    bool isFLAC_ = false;
    bool isOGG_ = false;
    bool isPXNative_ = false;
    bool isCAF_ = false;
    bool isUnsupportedFormat_ = false;
    bool isFolderOrBundle_ = false;
    bool exists_ = false;
    AudioStreamBasicDescription audioStreamBasicDescription_;
    uint32_t fileFormat_ = 0;
    int64_t dataSize_ = 0;
    uint64_t packetCount_ = 0;
    double fileSize_ = 0;
    double totalSeconds_ = 0;
    uint32_t typeCode_ = 0;
    uint32_t creatorCode_ = 0;
    bool hasTypeCreatorCode_ = false;
    std::optional<tl::WallClock::time_point> modDate_;
    std::optional<tl::WallClock::time_point> creationDate_;
    nlohmann::json metadataDatabaseDictionary_ = nlohmann::json::object();
    bool didReadProperties_ = false;
};

}  // namespace px

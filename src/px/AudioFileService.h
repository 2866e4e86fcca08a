#pragma once
// The audio-file service the header family and the sound information ask for a file's format
// facts, its user-data items and its info dictionary. It opens a file, recognises its type and
// reads the container headers with positioned reads (RIFF/WAV, AIFF/AIFC and CAF natively; MP3,
// MPEG-4, ADTS and FLAC through FFmpeg's demuxer, headers only); it never decodes or loads the
// audio data. Sound Designer II and REX files are recognised but cannot be read on this system:
// opening them answers kAudioFileUnsupportedFileType. One open file belongs to one thread.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "px/ByteSource.h"
#include "px/FourCharCode.h"

namespace px {

using OSStatus = int32_t;

// Status codes of the service (the platform's values, so callers can compare and log them).
namespace audiofile {
constexpr OSStatus kNoErr = 0;
constexpr OSStatus kParamErr = -50;
constexpr OSStatus kFileNotFound = -43;
constexpr OSStatus kPermissions = -54;
constexpr OSStatus kNotOpen = -38;
constexpr OSStatus kUnspecified = static_cast<OSStatus>(fourCC("wht?"));
constexpr OSStatus kUnsupportedFileType = static_cast<OSStatus>(fourCC("typ?"));
constexpr OSStatus kUnsupportedDataFormat = static_cast<OSStatus>(fourCC("fmt?"));
constexpr OSStatus kUnsupportedProperty = static_cast<OSStatus>(fourCC("pty?"));
constexpr OSStatus kInvalidChunk = static_cast<OSStatus>(fourCC("chk?"));
constexpr OSStatus kInvalidFile = static_cast<OSStatus>(fourCC("dta?"));

// Format flags of linear PCM stream descriptions.
constexpr uint32_t kFormatFlagIsFloat = 1u << 0;
constexpr uint32_t kFormatFlagIsBigEndian = 1u << 1;
constexpr uint32_t kFormatFlagIsSignedInteger = 1u << 2;
constexpr uint32_t kFormatFlagIsPacked = 1u << 3;
}  // namespace audiofile

enum class AudioFilePermission : int32_t { read = 1, readWrite = 3 };

// The stream description record: the format currency of the framework (40 bytes).
struct AudioStreamBasicDescription {
    double sampleRate = 0;
    uint32_t formatID = 0;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t framesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;
    uint32_t reserved = 0;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

struct AudioFilePacketTableInfo {
    int64_t numberValidFrames = 0;
    int32_t primingFrames = 0;
    int32_t remainderFrames = 0;
};
static_assert(sizeof(AudioFilePacketTableInfo) == 16);

class AudioFileService {
public:
    // Opens the file at a POSIX path. Read permission opens it read-only. 0 and the open file, or
    // the status: kFileNotFound, kPermissions, kUnsupportedFileType (not audio, or a type this
    // system cannot read), kInvalidFile (a recognised container too damaged to describe).
    static OSStatus open(const std::string& path, AudioFilePermission permission,
                         std::unique_ptr<AudioFileService>& file);
    ~AudioFileService();
    AudioFileService(const AudioFileService&) = delete;
    AudioFileService& operator=(const AudioFileService&) = delete;

    // The file type code: "WAVE", "AIFF", "AIFC", "caff", "MPG3", "MPG2", "MPG1", "m4af", "mp4f",
    // "adts", "flac".
    uint32_t fileFormat() const { return fileFormat_; }
    std::optional<AudioStreamBasicDescription> dataFormat() const { return dataFormat_; }
    std::optional<uint64_t> audioDataByteCount() const { return dataByteCount_; }
    std::optional<uint64_t> audioDataPacketCount() const { return packetCount_; }
    std::optional<AudioFilePacketTableInfo> packetTableInfo() const { return packetTable_; }

    // User-data items are the top-level chunks of a WAV, AIFF or CAF file, counted per type in
    // file order (CAF "uuid" items, "iXML", "SNDM", ...). A body larger than kMaxChunkCopyBytes is
    // refused.
    uint32_t userDataCount(uint32_t type) const;
    std::optional<uint64_t> userDataSize(uint32_t type, uint32_t index) const;
    std::optional<std::vector<uint8_t>> userData(uint32_t type, uint32_t index) const;

    // Text tags and facts: "title", "artist", "album", "year", "genre", "comments", "composer",
    // "copyright", "track number", "tempo", "encoding application" when the file carries them, and
    // "approximate duration in seconds" when the length is known.
    const std::map<std::string, std::string>& infoDictionary() const { return info_; }

    // The file type codes this system recognises but cannot read ("Sd2f", "REX "), by the path's
    // extension or the file's signature; 0 for every other file.
    static uint32_t unreadableFileType(const std::string& path);

private:
    struct Item {
        uint32_t type = 0;
        uint64_t offset = 0;  // body
        uint64_t size = 0;    // body bytes present
    };
    AudioFileService() = default;
    OSStatus readRiff();
    OSStatus readAiff();
    OSStatus readCaf();
    OSStatus readWithDemuxer(const std::string& path);
    void addDuration(double frames, double sampleRate);
    std::vector<uint8_t> readItem(const Item& item) const;

    std::unique_ptr<FileByteSource> source_;
    uint32_t fileFormat_ = 0;
    std::optional<AudioStreamBasicDescription> dataFormat_;
    std::optional<uint64_t> dataByteCount_;
    std::optional<uint64_t> packetCount_;
    std::optional<AudioFilePacketTableInfo> packetTable_;
    std::vector<Item> items_;
    std::map<std::string, std::string> info_;
};

}  // namespace px

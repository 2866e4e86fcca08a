#pragma once
// The base of the header family: a small reader object for one sound file that looks into the
// file's metadata chunks and collects what it finds into a property dictionary and a slice-marker
// set. It opens the file two ways for its subclasses: through the audio-file service (format
// facts, user-data items, the info dictionary) and as raw bytes for a walk over the top-level
// chunks of a RIFF or IFF file. Raw opening is read-only; only the in-place header writers open
// the file for writing. A header is used by one thread at a time and holds no open file between
// calls unless a reader asks it to hold one open for reading (holdOpenForReading).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "px/AudioFileService.h"
#include "px/ChunkScanner.h"
#include "px/PXSliceMarkers.h"

namespace px {

// Everything a header has read, under string keys; values are texts, numbers, arrays, nested
// dictionaries and byte data (JSON binary).
using PropertyDictionary = nlohmann::json;

class PXAudioFileHeader {
public:
    explicit PXAudioFileHeader(std::string filename);
    virtual ~PXAudioFileHeader();
    PXAudioFileHeader(const PXAudioFileHeader&) = delete;
    PXAudioFileHeader& operator=(const PXAudioFileHeader&) = delete;

    // While held, read-only opens of either kind reuse the file a first open described and the
    // closes keep it, so a reader that asks several questions of one file opens and walks it once
    // (every open walks all the chunks again, or runs the demuxer's probe). Opens for writing are
    // never held. Releasing closes what was kept.
    void holdOpenForReading(bool hold);

    // Service side. Opens `filename` with that access into the service handle.
    OSStatus coreAudioOpenAudioFile(AudioFilePermission access);
    // Reads the format facts into the fields and the technical keys, then closes again. Answers
    // the status of the open (0 when the file could be described).
    OSStatus getStreamDescriptionAndFormat();
    // The facts, then the file opened for reading until closeAudioFile.
    OSStatus openAudioFile();
    OSStatus openAudioFileReadWrite();
    void closeAudioFile();
    // The open service file, or nothing.
    AudioFileService* audioFile() const { return audioFileID_.get(); }

    // Raw side. The facts, then the file opened read-only with its length taken.
    bool openFile();
    // The same for the in-place writers: the file opened read-write.
    bool openFileForWriting();
    // True when the file closed cleanly (for a writer: its bytes reached the disk).
    bool closeFile();
    bool isFileOpen() const { return fileHandle_ != nullptr; }
    // origin: 0 start, 1 current, 2 end. False for a closed file or a position before 0.
    bool seek(int64_t offset, int32_t origin);
    void resetFilePosition() { seek(0, 0); }
    uint64_t read(int32_t length, void* buffer);
    // Writes within the file as it stands (never extends it); 0 unless opened for writing.
    uint64_t write(int32_t length, const void* buffer);

    // Offset of the chunk's 8-byte header, 0 when absent; after a hit the position stands at the
    // size field. The walk starts behind the 12-byte RIFF/FORM header unless told otherwise.
    uint64_t scanForChunkID(uint32_t id) { return scanForChunkID(id, kFirstChunkOffset); }
    uint64_t scanForChunkID(uint32_t id, uint64_t startingOffset);
    // The chunk's body as far as the file holds it (capped at kMaxChunkCopyBytes), two zero bytes
    // behind it; nothing when absent, refused or the file is not open.
    std::optional<ChunkBytes> copyDataForChunkID(uint32_t id) { return copyDataForChunkID(id, kFirstChunkOffset); }
    std::optional<ChunkBytes> copyDataForChunkID(uint32_t id, uint64_t startingOffset);
    // Logs "Chunk: <id>, <padded size>" for every top-level chunk and answers the same lines.
    std::vector<std::string> debugDumpChunkIDs();

    // Whether the file begins as a RIFF/WAVE, FORM/AIFF or AIFC, or CAF file. The audio-file
    // service names a file "WAVE", "AIFF", "AIFC" or "caff", and lists user-data items, only from
    // these first bytes, so a file without them is none of those and has no items: callers learn
    // so without having the service describe it (for MP3 or MPEG-4 that is FFmpeg's whole probe,
    // decoder included).
    bool beginsAsChunkedContainer() const;

    const std::string& filename() const { return filename_; }
    void setFilename(std::string filename) { filename_ = std::move(filename); }
    PropertyDictionary& propertyDictionary() { return propertyDictionary_; }
    const PropertyDictionary& propertyDictionary() const { return propertyDictionary_; }
    PXSliceMarkers& sliceMarkers() { return sliceMarkers_; }
    const PXSliceMarkers& sliceMarkers() const { return sliceMarkers_; }
    void setSliceMarkers(PXSliceMarkers markers) { sliceMarkers_ = std::move(markers); }

    const AudioStreamBasicDescription& audioStreamBasicDescription() const { return audioStreamBasicDescription_; }
    uint32_t format() const { return format_; }
    uint64_t dataSize() const { return dataSize_; }
    uint64_t packetCount() const { return packetCount_; }
    uint64_t posixLength() const { return posixLength_; }
    bool isLittleEndianFormatOnDisk() const { return isLittleEndianFormatOnDisk_; }
    void setLittleEndianFormatOnDisk(bool little) { isLittleEndianFormatOnDisk_ = little; }

    // Overridden by the AIFF and WAV sampler headers; the base reads and writes nothing.
    virtual int32_t readHeader() { return 0; }
    virtual int32_t writeHeader() { return 0; }

protected:
    // A walk over the open raw file in the byte order of the little-endian flag.
    std::optional<ChunkScanner> scanner() const;
    const ByteSource* fileSource() const { return fileHandle_.get(); }

    std::unique_ptr<AudioFileService> audioFileID_;
    std::string filename_;
    AudioStreamBasicDescription audioStreamBasicDescription_;
    uint32_t format_ = 0;
    uint64_t dataSize_ = 0;
    uint64_t packetCount_ = 0;
    bool isLittleEndianFormatOnDisk_ = false;
    PropertyDictionary propertyDictionary_ = PropertyDictionary::object();
    PXSliceMarkers sliceMarkers_;
    std::unique_ptr<FileByteSource> fileHandle_;
    uint64_t posixLength_ = 0;

private:
    bool openRaw(bool writable);
    // The first chunk with that ID at or after `start`, as ChunkScanner::find answers it.
    std::optional<ChunkInfo> findChunk(const ChunkScanner& walk, uint32_t id, uint64_t start);
    // Copies the open file's format facts into the fields and the technical keys.
    void takeStreamDescriptionAndFormat(const AudioFileService& file);
    uint64_t position_ = 0;
    bool holdOpen_ = false;
    bool audioFileWritable_ = false;
    // The chunks of the open read-only file as a walk from the first chunk finds them, taken on
    // the first look-up (at most kMaxIndexedChunks; a look-up past them walks on from there).
    // Emptied whenever the raw file is really closed or reopened.
    struct ChunkIndex {
        bool littleEndian = false;
        std::vector<ChunkInfo> chunks;
        uint64_t resume = 0;
    };
    std::optional<ChunkIndex> chunkIndex_;
    static constexpr size_t kMaxIndexedChunks = 65536;
};

// Copies the bytes and answers the byte behind them; the chunk builders chain it.
uint8_t* copyMemoryAndIncrementPointer(uint8_t* destination, const void* source, size_t length);

}  // namespace px

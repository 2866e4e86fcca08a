#include "px/PXAudioFileHeader.h"

#include <cstring>

#include "platform/Log.h"

namespace px {

PXAudioFileHeader::PXAudioFileHeader(std::string filename) : filename_(std::move(filename)) {}

PXAudioFileHeader::~PXAudioFileHeader() {
    holdOpenForReading(false);
    closeFile();
}

void PXAudioFileHeader::holdOpenForReading(bool hold) {
    if (holdOpen_ == hold) return;
    holdOpen_ = hold;
    if (hold) return;
    if (!audioFileWritable_) closeAudioFile();
    if (fileHandle_ && !fileHandle_->isWritable()) closeFile();
}

OSStatus PXAudioFileHeader::coreAudioOpenAudioFile(AudioFilePermission access) {
    const bool writable = access == AudioFilePermission::readWrite;
    if (holdOpen_ && !writable && audioFileID_ && !audioFileWritable_) return audiofile::kNoErr;
    audioFileWritable_ = writable;
    return AudioFileService::open(filename_, access, audioFileID_);
}

OSStatus PXAudioFileHeader::getStreamDescriptionAndFormat() {
    const OSStatus status = openAudioFile();
    closeAudioFile();
    return status;
}

void PXAudioFileHeader::takeStreamDescriptionAndFormat(const AudioFileService& file) {
    if (const auto description = file.dataFormat()) {
        audioStreamBasicDescription_ = *description;
        std::vector<uint8_t> bytes(sizeof(AudioStreamBasicDescription));
        std::memcpy(bytes.data(), &audioStreamBasicDescription_, bytes.size());
        propertyDictionary_["Audio Stream Basic Description"] = PropertyDictionary::binary(std::move(bytes));
    }
    if (const auto bytes = file.audioDataByteCount()) {
        dataSize_ = *bytes;
        propertyDictionary_["Audio Data Size"] = dataSize_;
    }
    format_ = file.fileFormat();
    propertyDictionary_["Audio File Format"] = format_;
    if (const auto table = file.packetTableInfo(); table && table->numberValidFrames >= 0)
        propertyDictionary_["Audio Total Frames"] = static_cast<uint64_t>(table->numberValidFrames);
    if (const auto packets = file.audioDataPacketCount()) {
        packetCount_ = *packets;
        propertyDictionary_["Audio Packet Size"] = packetCount_;  // the key says size; it holds the count
    }
}

OSStatus PXAudioFileHeader::openAudioFile() {
    // One open both describes the file and serves the caller: every open walks all the chunks
    // again (or, for MP3 and MPEG-4, runs the demuxer's probe), so opening twice doubled the cost.
    const OSStatus status = coreAudioOpenAudioFile(AudioFilePermission::read);
    if (status != audiofile::kNoErr) return status;
    takeStreamDescriptionAndFormat(*audioFileID_);
    return audiofile::kNoErr;
}

OSStatus PXAudioFileHeader::openAudioFileReadWrite() { return coreAudioOpenAudioFile(AudioFilePermission::readWrite); }

void PXAudioFileHeader::closeAudioFile() {
    if (holdOpen_ && !audioFileWritable_) return;
    audioFileID_.reset();
}

bool PXAudioFileHeader::openRaw(bool writable) {
    if (holdOpen_ && !writable && fileHandle_ && !fileHandle_->isWritable()) {
        // Described when it was opened; only the position starts over, as after a fresh open.
        position_ = 0;
        return true;
    }
    if (getStreamDescriptionAndFormat() != audiofile::kNoErr) return false;
    closeFile();
    chunkIndex_.reset();
    fileHandle_ = FileByteSource::open(filename_, writable);
    if (!fileHandle_) return false;
    posixLength_ = fileHandle_->size();
    return true;
}

bool PXAudioFileHeader::openFile() { return openRaw(false); }

bool PXAudioFileHeader::openFileForWriting() { return openRaw(true); }

bool PXAudioFileHeader::closeFile() {
    if (!fileHandle_) return true;
    if (holdOpen_ && !fileHandle_->isWritable()) {
        position_ = 0;
        return true;
    }
    chunkIndex_.reset();
    const bool ok = fileHandle_->close();
    fileHandle_.reset();
    position_ = 0;
    return ok;
}

bool PXAudioFileHeader::seek(int64_t offset, int32_t origin) {
    if (!fileHandle_) return false;
    int64_t base = 0;
    if (origin == 1) base = static_cast<int64_t>(position_);
    else if (origin == 2) base = static_cast<int64_t>(fileHandle_->size());
    else if (origin != 0) return false;
    if ((offset < 0 && base < -offset) || (offset > 0 && base > INT64_MAX - offset)) return false;
    position_ = static_cast<uint64_t>(base + offset);
    return true;
}

uint64_t PXAudioFileHeader::read(int32_t length, void* buffer) {
    if (!fileHandle_ || length <= 0) return 0;
    const size_t got = fileHandle_->readAt(position_, buffer, static_cast<size_t>(length));
    position_ += got;
    return got;
}

uint64_t PXAudioFileHeader::write(int32_t length, const void* buffer) {
    if (!fileHandle_ || length <= 0) return 0;
    const size_t put = fileHandle_->writeAt(position_, buffer, static_cast<size_t>(length));
    position_ += put;
    return put;
}

bool PXAudioFileHeader::beginsAsChunkedContainer() const {
    const auto source = FileByteSource::open(filename_, false);
    uint8_t head[12] = {};
    const size_t got = source ? source->readAt(0, head, sizeof head) : 0;
    if (got >= 12 && std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "WAVE", 4) == 0) return true;
    if (got >= 12 && std::memcmp(head, "FORM", 4) == 0 &&
        (std::memcmp(head + 8, "AIFF", 4) == 0 || std::memcmp(head + 8, "AIFC", 4) == 0))
        return true;
    return got >= 8 && std::memcmp(head, "caff", 4) == 0;
}

std::optional<ChunkScanner> PXAudioFileHeader::scanner() const {
    if (!fileHandle_) return std::nullopt;
    return ChunkScanner(*fileHandle_, isLittleEndianFormatOnDisk_);
}

std::optional<ChunkInfo> PXAudioFileHeader::findChunk(const ChunkScanner& walk, uint32_t id, uint64_t start) {
    // A file being written may change under the walk, and a walk from another offset may see other
    // chunk boundaries: those are walked afresh.
    if (start != kFirstChunkOffset || fileHandle_->isWritable()) return walk.find(id, start);
    if (!chunkIndex_ || chunkIndex_->littleEndian != isLittleEndianFormatOnDisk_) {
        ChunkIndex index;
        index.littleEndian = isLittleEndianFormatOnDisk_;
        index.chunks = walk.findWalk(kFirstChunkOffset, kMaxIndexedChunks, index.resume);
        chunkIndex_ = std::move(index);
    }
    for (const auto& chunk : chunkIndex_->chunks)
        if (chunk.id == id) return chunk;
    if (chunkIndex_->resume) return walk.find(id, chunkIndex_->resume);
    return std::nullopt;
}

uint64_t PXAudioFileHeader::scanForChunkID(uint32_t id, uint64_t startingOffset) {
    const auto walk = scanner();
    if (!walk) return 0;
    const auto chunk = findChunk(*walk, id, startingOffset);
    if (!chunk) return 0;
    position_ = chunk->offset + 4;
    return chunk->offset;
}

std::optional<ChunkBytes> PXAudioFileHeader::copyDataForChunkID(uint32_t id, uint64_t startingOffset) {
    const auto walk = scanner();
    if (!walk) return std::nullopt;
    const auto chunk = findChunk(*walk, id, startingOffset);
    if (!chunk) return std::nullopt;
    auto bytes = walk->copyBody(*chunk);
    if (bytes) position_ = chunk->bodyOffset() + bytes->size;
    return bytes;
}

std::vector<std::string> PXAudioFileHeader::debugDumpChunkIDs() {
    std::vector<std::string> lines;
    const auto walk = scanner();
    if (!walk) return lines;
    for (const auto& chunk : walk->list()) {
        const uint64_t padded = uint64_t(chunk.declaredSize) + (chunk.declaredSize & 1u);
        lines.push_back("Chunk: " + fourCCText(chunk.id) + ", " + std::to_string(padded));
        tl::log("PXAudioFileHeader", lines.back());
    }
    return lines;
}

uint8_t* copyMemoryAndIncrementPointer(uint8_t* destination, const void* source, size_t length) {
    if (length) std::memcpy(destination, source, length);
    return destination + length;
}

}  // namespace px

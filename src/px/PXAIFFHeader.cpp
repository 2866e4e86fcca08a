#include "px/PXAIFFHeader.h"

#include <algorithm>
#include <cstring>

#include "platform/Log.h"
#include "px/HeaderText.h"

namespace px {

namespace {

InstrumentRecord defaultInstrument() {
    InstrumentRecord record{};
    record[instrument::kBaseNote] = 60;
    record[instrument::kHighNote] = 127;
    record[instrument::kHighVelocity] = 127;
    return record;
}

constexpr size_t kInstChunkBytes = 28;  // "INST", size, 20-byte record

}  // namespace

PXAIFFHeader::PXAIFFHeader(std::string filename) : PXAudioFileHeader(std::move(filename)) {}

bool PXAIFFHeader::isValidAIFFFile() {
    if (!beginsAsChunkedContainer() || !openFile()) return false;
    closeFile();
    return format_ == fourCC("AIFF") || format_ == fourCC("AIFC") || format_ == fourCC("caff");
}

int32_t PXAIFFHeader::readHeader() {
    // CAF files pass as AIFF family, but their 12-byte chunk headers are not what the walk reads.
    if (isValidAIFFFile() && !isCAF() && openFile()) {
        readINSTChunk();
        readMARKChunk();
        closeFile();
    } else {
        makeINSTChunk();
    }
    return 0;
}

void PXAIFFHeader::makeINSTChunk() { instrumentChunk_ = defaultInstrument(); }

void PXAIFFHeader::readINSTChunk() {
    makeINSTChunk();
    const auto body = copyDataForChunkID(fourCC("INST"));
    if (!body) return;
    // A body shorter than the record keeps the defaults for the fields it lacks.
    std::memcpy(instrumentChunk_->data(), body->data(), std::min(body->size, instrumentChunk_->size()));
}

void PXAIFFHeader::readMARKChunk() {
    const auto body = copyDataForChunkID(fourCC("MARK"));
    if (!body || body->size < 2) return;
    const uint8_t* bytes = body->data();
    const size_t size = body->size;
    const uint32_t count = readBE16(bytes);
    size_t at = 2;
    for (uint32_t i = 0; i < count; ++i) {
        // A marker cut off by the end of the chunk is dropped and ends the list.
        if (at + 7 > size) break;
        const uint16_t id = readBE16(bytes + at);
        const uint32_t position = readBE32(bytes + at + 2);
        const size_t nameLength = bytes[at + 6];
        if (at + 7 + nameLength > size) break;
        const uint8_t* name = bytes + at + 7;
        at += 7 + nameLength + ((nameLength & 1u) ? 0 : 1);

        auto marker = PXSliceMarker::marker();
        marker->setMarkerPosition(position);
        if (instrumentChunk_) {
            // Marker IDs are positive; an ID of 0 in the record names no marker.
            const uint16_t begin = readBE16(instrumentChunk_->data() + instrument::kSustainBegin);
            const uint16_t end = readBE16(instrumentChunk_->data() + instrument::kSustainEnd);
            if (id != 0 && id == begin) marker->setIsLoopStart(true);
            if (id != 0 && id == end) marker->setIsLoopEnd(true);
        }
        if (nameLength) {
            const std::string label(reinterpret_cast<const char*>(name), nameLength);
            if (isValidUTF8(label)) marker->setLabel(label);
        }
        sliceMarkers_.addSlice(marker);
        sliceMarkers_.sort();
    }
}

std::optional<std::vector<uint8_t>> PXAIFFHeader::createMarkerBuffer(uint32_t limit) const {
    const auto& markers = sliceMarkers_.array();
    if (markers.empty() || limit <= 10) return std::nullopt;
    std::vector<uint8_t> buffer(limit, 0);
    std::memcpy(buffer.data(), "MARK", 4);
    size_t at = 10;
    uint16_t written = 0;
    for (size_t i = 0; i < markers.size() && i < 0xFFFF; ++i) {
        std::string label = markers[i]->label();
        // The length byte holds at most 255; cut between whole UTF-8 characters.
        if (label.size() > 255) {
            size_t cut = 255;
            while (cut > 0 && (static_cast<uint8_t>(label[cut]) & 0xC0) == 0x80) --cut;
            label.resize(cut);
        }
        const size_t nameBytes = 1 + label.size();
        const size_t markerBytes = 6 + nameBytes + ((nameBytes & 1u) ? 1 : 0);
        if (at + markerBytes >= limit) break;
        writeBE16(buffer.data() + at, static_cast<uint16_t>(i + 1));
        writeBE32(buffer.data() + at + 2, markers[i]->markerPosition());
        buffer[at + 6] = static_cast<uint8_t>(label.size());
        std::memcpy(buffer.data() + at + 7, label.data(), label.size());
        at += markerBytes;  // the pad byte is already zero
        ++written;
    }
    writeBE16(buffer.data() + 8, written);
    writeBE32(buffer.data() + 4, static_cast<uint32_t>(at - 8));
    buffer.resize(at);
    return buffer;
}

std::optional<ChunkInfo> PXAIFFHeader::findFiller() {
    const auto walk = scanner();
    if (!walk) return std::nullopt;
    const auto filler = walk->find(fourCC("FLLR"));
    if (!filler || filler->declaredSize == 0) return std::nullopt;
    // Only bytes the filler really owns may be taken over.
    if (filler->available < filler->declaredSize) {
        tl::log("PXAIFFHeader", "the filler chunk of " + filename_ + " runs past the end of the file; not written");
        return std::nullopt;
    }
    return filler;
}

bool PXAIFFHeader::writeHeaderChunks() {
    const auto filler = findFiller();
    if (!filler) return false;
    const uint32_t size = filler->declaredSize;
    // The INST chunk and the new filler header must fit in the filler's body.
    if (size < kInstChunkBytes + 2) {
        tl::log("PXAIFFHeader", "the filler chunk of " + filename_ + " is too small for the instrument chunk; not written");
        return false;
    }
    const auto marks = createMarkerBuffer(size - static_cast<uint32_t>(kInstChunkBytes));
    const size_t markBytes = marks ? marks->size() : 0;

    if (!instrumentChunk_) makeINSTChunk();
    InstrumentRecord& record = *instrumentChunk_;
    if (sliceMarkers_.hasLoopRegion()) {
        writeBE16(record.data() + instrument::kSustainBegin, static_cast<uint16_t>(sliceMarkers_.loopStartIndex() + 1));
        writeBE16(record.data() + instrument::kSustainEnd, static_cast<uint16_t>(sliceMarkers_.loopEndIndex() + 1));
    } else {
        writeBE16(record.data() + instrument::kSustainBegin, 0);
        writeBE16(record.data() + instrument::kSustainEnd, 0);
    }

    std::vector<uint8_t> out(markBytes + kInstChunkBytes + 8);
    uint8_t* p = out.data();
    if (marks) p = copyMemoryAndIncrementPointer(p, marks->data(), markBytes);
    p = copyMemoryAndIncrementPointer(p, "INST", 4);
    writeBE32(p, static_cast<uint32_t>(record.size()));
    p = copyMemoryAndIncrementPointer(p + 4, record.data(), record.size());
    p = copyMemoryAndIncrementPointer(p, "FLLR", 4);
    writeBE32(p, static_cast<uint32_t>(size - markBytes - kInstChunkBytes));
    // What is written ends inside the old filler: 8 + size bytes from its header.
    if (out.size() > 8 + uint64_t(size)) return false;
    seek(static_cast<int64_t>(filler->offset), 0);
    return write(static_cast<int32_t>(out.size()), out.data()) == out.size();
}

int32_t PXAIFFHeader::writeHeader() {
    // A file read through the demuxer (MP3, MPEG-4, FLAC) has no chunks: a walk from offset 12
    // would read its tag or its audio as chunks and write into them.
    if (!beginsAsChunkedContainer() || !openFileForWriting()) return kHeaderWriteError;
    if (isCAF()) {
        closeFile();
        return kHeaderWriteError;
    }
    bool written = writeHeaderChunks();
    written = closeFile() && written;
    return written ? 0 : kHeaderWriteError;
}

}  // namespace px

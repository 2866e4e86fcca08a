#include "px/PXWAVToNativeHeader.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/Log.h"
#include "px/HeaderText.h"

namespace px {

namespace {

constexpr size_t kSmplHeaderBytes = 36;
constexpr size_t kSmplChunkBytes = 8 + kSmplHeaderBytes + 24;
constexpr size_t kInstBodyBytes = 7;
constexpr size_t kInstChunkBytes = 8 + kInstBodyBytes + 1;  // with its pad byte
constexpr size_t kMaxInfoText = 2048;

const char* infoLineFormat(uint32_t tag) {
    switch (tag) {
    case fourCC("INAM"): return "Name: ";
    case fourCC("IART"): return "Artist: ";
    case fourCC("ICOP"): return "Copyright: ";
    case fourCC("ICRD"): return "Creation Date: ";
    case fourCC("IGNR"): return "Genre: ";
    case fourCC("ISRC"):
    case fourCC("ISFT"): return "Source: ";
    case fourCC("IKEY"): return "Keywords: ";
    case fourCC("ICMT"): return "Comments: ";
    case fourCC("ISBJ"): return "Subject: ";
    case fourCC("IENG"): return "Engineer: ";
    case fourCC("IPRD"): return "Product: ";
    case fourCC("ISRF"): return "Digital Source: ";
    case fourCC("IMED"): return "Medium: ";
    case fourCC("ITCH"): return "Digitizer: ";
    default: return nullptr;
    }
}

std::vector<uint8_t> bodyOf(const std::optional<ChunkBytes>& chunk) {
    if (!chunk) return {};
    return std::vector<uint8_t>(chunk->data(), chunk->data() + chunk->size);
}

}  // namespace

PXWAVToNativeHeader::PXWAVToNativeHeader(std::string filename) : PXAIFFHeader(std::move(filename)) {}

bool PXWAVToNativeHeader::isValidWAVFile() {
    if (!beginsAsChunkedContainer() || !openFile()) return false;
    closeFile();
    return format_ == fourCC("WAVE");
}

int32_t PXWAVToNativeHeader::readHeader() {
    if (isValidWAVFile()) {
        setLittleEndianFormatOnDisk(true);
        if (openFile()) {
            readAndConvertSMPLChunk();
            closeFile();
        }
        setLittleEndianFormatOnDisk(false);
    } else {
        makeINSTChunk();
    }
    return 0;
}

void PXWAVToNativeHeader::readAndConvertSMPLChunk() {
    makeINSTChunk();
    sampleChunk_ = bodyOf(copyDataForChunkID(fourCC("smpl")));
    instChunk_ = bodyOf(copyDataForChunkID(fourCC("inst")));
    InstrumentRecord& record = *instrumentChunk_;

    // Fields a short body lacks keep the defaults.
    const std::vector<uint8_t>& smpl = sampleChunk_;
    if (smpl.size() > 12) record[instrument::kBaseNote] = smpl[12];  // low byte of the MIDI unity note
    if (smpl.size() > 16) record[instrument::kDetune] = smpl[16];    // low byte of the pitch fraction
    if (smpl.size() >= 52 && readLE32(smpl.data() + 28) != 0) {
        auto start = PXSliceMarker::marker();
        start->setMarkerPosition(readLE32(smpl.data() + 44));
        start->setLabel("Loop Start");
        start->setIsLoopStart(true);
        sliceMarkers_.addSlice(start);
        auto end = PXSliceMarker::marker();
        end->setMarkerPosition(readLE32(smpl.data() + 48));
        end->setLabel("Loop End");
        end->setIsLoopEnd(true);
        sliceMarkers_.addSlice(end);
        sliceMarkers_.sort();
    }

    const std::vector<uint8_t>& inst = instChunk_;
    if (inst.size() > 0) record[instrument::kBaseNote] = inst[0];
    if (inst.size() > 1) record[instrument::kDetune] = inst[1];
    if (inst.size() > 2) writeBE16(record.data() + instrument::kGain, static_cast<uint16_t>(int16_t(int8_t(inst[2]))));
    if (inst.size() > 3) record[instrument::kLowNote] = inst[3];
    if (inst.size() > 4) record[instrument::kHighNote] = inst[4];
    if (inst.size() > 5) record[instrument::kLowVelocity] = inst[5];
    if (inst.size() > 6) record[instrument::kHighVelocity] = inst[6];
}

void PXWAVToNativeHeader::readAndConvertListChunk() {
    const auto list = copyDataForChunkID(fourCC("LIST"));
    if (!list) return;
    const uint8_t* bytes = list->data();
    const uint64_t size = list->size;
    std::string summary;
    uint64_t at = 0;
    while (at < size) {
        if (at + 4 <= size) {
            const uint32_t type = readBE32(bytes + at);
            if (type == fourCC("INFO") || type == fourCC("adtl")) {
                at += 4;
                continue;
            }
        }
        if (at + 8 > size) break;  // an entry header cut off by the end of the list
        const uint32_t tag = readBE32(bytes + at);
        if (tag == fourCC("data")) return;  // audio inside a LIST: not a tag list
        const uint32_t declared = readLE32(bytes + at + 4);
        const uint64_t padded = uint64_t(declared) + (declared & 1u);
        const uint64_t body = at + 8;
        if (const char* line = infoLineFormat(tag); line && padded >= 1 && padded <= kMaxInfoText) {
            const uint64_t present = std::min(padded, size - body);
            // The copy's last byte becomes the terminator, so the text can never run on.
            std::vector<uint8_t> text(bytes + body, bytes + body + present);
            if (present == padded && !text.empty()) text.back() = 0;
            summary += line + cStringText(text.data(), text.size()) + "\n";
        }
        at = body + padded;
    }
    if (!summary.empty()) propertyDictionary_["Description"] = summary;
}

std::optional<std::vector<uint8_t>> PXWAVToNativeHeader::createSamplerBuffer(uint32_t limit) const {
    if (sliceMarkers_.count() < 2) return std::nullopt;
    const bool withInst = instChunk_.size() >= kInstBodyBytes;
    const size_t total = kSmplChunkBytes + (withInst ? kInstChunkBytes : 0);
    if (total > limit) return std::nullopt;
    std::vector<uint8_t> out(total, 0);
    uint8_t* p = out.data();
    std::memcpy(p, "smpl", 4);
    writeLE32(p + 4, static_cast<uint32_t>(kSmplChunkBytes - 8));
    uint8_t* header = p + 8;
    if (sampleChunk_.size() >= kSmplHeaderBytes) {
        std::memcpy(header, sampleChunk_.data(), kSmplHeaderBytes);
    } else {
        // No smpl was read: the sample period from the rate, the unity note from the instrument.
        const double rate = audioStreamBasicDescription_.sampleRate;
        writeLE32(header + 8, rate > 0 ? static_cast<uint32_t>(std::lround(1e9 / rate)) : 0);
        writeLE32(header + 12, instrumentChunk_ ? (*instrumentChunk_)[instrument::kBaseNote] : 60);
    }
    writeLE32(header + 28, 1);
    uint8_t* loop = header + kSmplHeaderBytes;  // cue ID 0, forward loop, no fraction, endless
    writeLE32(loop + 8, sliceMarkers_.loopStart());
    writeLE32(loop + 12, sliceMarkers_.loopEnd());
    if (withInst) {
        // The instrument data travels in a chunk of its own so the chunks behind it stay aligned.
        uint8_t* inst = out.data() + kSmplChunkBytes;
        std::memcpy(inst, "inst", 4);
        writeLE32(inst + 4, static_cast<uint32_t>(kInstBodyBytes));
        std::memcpy(inst + 8, instChunk_.data(), kInstBodyBytes);
    }
    return out;
}

bool PXWAVToNativeHeader::writeWavHeaderChunks() {
    const auto filler = findFiller();
    if (!filler) return false;
    const uint32_t size = filler->declaredSize;
    // The sampler chunks and the new filler header must fit in the filler's body, and the filler
    // left behind must not be empty (a chunk of size 0 ends every walk).
    if (size < 2) return false;
    const auto sampler = createSamplerBuffer(size - 1);
    const size_t samplerBytes = sampler ? sampler->size() : 0;
    if (sliceMarkers_.count() >= 2 && !sampler) {
        tl::log("PXWAVToNativeHeader", "the filler chunk of " + filename_ + " is too small for the sampler chunk; not written");
        return false;
    }
    std::vector<uint8_t> out(samplerBytes + 8);
    uint8_t* p = out.data();
    if (sampler) p = copyMemoryAndIncrementPointer(p, sampler->data(), samplerBytes);
    std::memcpy(p, "FLLR", 4);
    writeLE32(p + 4, static_cast<uint32_t>(size - samplerBytes));
    if (out.size() > 8 + uint64_t(size)) return false;
    seek(static_cast<int64_t>(filler->offset), 0);
    return write(static_cast<int32_t>(out.size()), out.data()) == out.size();
}

int32_t PXWAVToNativeHeader::writeHeaderAsWav() {
    setLittleEndianFormatOnDisk(true);
    int32_t status = kHeaderWriteError;
    if (beginsAsChunkedContainer() && openFileForWriting()) {
        if (format_ == fourCC("WAVE")) {
            bool written = writeWavHeaderChunks();
            written = closeFile() && written;
            status = written ? 0 : kHeaderWriteError;
        }
        closeFile();
    }
    setLittleEndianFormatOnDisk(false);
    return status;
}

}  // namespace px

#pragma once
// The AIFF sampler information of a sound: the MARK chunk as slice markers and the INST chunk as
// an instrument record, and the writer that puts both back into the space of the file's FLLR
// filler chunk without moving any audio. Used through the WAV headers that derive from it; one
// thread at a time.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "px/PXAudioFileHeader.h"

namespace px {

// The 20-byte body of an AIFF INST chunk, 16-bit values big-endian: base note, detune, low and
// high note, low and high velocity (u8 each), gain (s16), sustain loop play mode (s16), begin and
// end marker IDs (u16), release loop play mode (s16), begin and end marker IDs (u16).
using InstrumentRecord = std::array<uint8_t, 20>;

namespace instrument {
constexpr size_t kBaseNote = 0, kDetune = 1, kLowNote = 2, kHighNote = 3, kLowVelocity = 4, kHighVelocity = 5,
                 kGain = 6, kSustainPlayMode = 8, kSustainBegin = 10, kSustainEnd = 12, kReleasePlayMode = 14,
                 kReleaseBegin = 16, kReleaseEnd = 18;
}

// Status of a header write that found no room: no filler chunk, or one too small.
constexpr int32_t kHeaderWriteError = -20;

class PXAIFFHeader : public PXAudioFileHeader {
public:
    explicit PXAIFFHeader(std::string filename);

    // The file opens and is AIFF, AIFC or CAF.
    bool isValidAIFFFile();
    // Reads INST and MARK of a valid AIFF; otherwise installs the default instrument. Always 0.
    int32_t readHeader() override;
    void readINSTChunk();
    void readMARKChunk();
    // Base note 60, high note and high velocity 127, everything else 0.
    void makeINSTChunk();

    // A MARK chunk of the slice markers that fit before `limit` bytes (one reaching the limit
    // exactly does not), header included; nothing when there are no markers.
    std::optional<std::vector<uint8_t>> createMarkerBuffer(uint32_t limit) const;
    // Writes MARK, INST and a shorter FLLR into the filler's bytes (the stream open for writing,
    // big-endian). False when there is no filler or it cannot hold the INST chunk.
    bool writeHeaderChunks();
    // 0 when the chunks went into the file's filler; kHeaderWriteError when it has none, too small
    // a one, cannot be written, or is not a RIFF, IFF or CAF file at all.
    int32_t writeHeader() override;

    const std::optional<InstrumentRecord>& instrumentChunk() const { return instrumentChunk_; }
    void setInstrumentChunk(std::optional<InstrumentRecord> record) { instrumentChunk_ = record; }

protected:
    // The filler chunk of the open file when it lies wholly inside the file: offset and size.
    std::optional<ChunkInfo> findFiller();
    bool isCAF() const { return format_ == fourCC("caff"); }

    std::optional<InstrumentRecord> instrumentChunk_;
};

}  // namespace px

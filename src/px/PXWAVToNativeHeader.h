#pragma once
// The WAV way of carrying sampler information, converted to the AIFF way: the smpl and inst
// chunks become the instrument record and loop markers, the LIST/INFO text tags one multi-line
// summary, and a smpl chunk is written back into the file's FLLR filler. One thread at a time.
#include <cstdint>
#include <optional>
#include <vector>

#include "px/PXAIFFHeader.h"

namespace px {

class PXWAVToNativeHeader : public PXAIFFHeader {
public:
    explicit PXWAVToNativeHeader(std::string filename);

    // The file opens and is a WAV file.
    bool isValidWAVFile();
    // Reads smpl and inst of a valid WAV; otherwise installs the default instrument. Always 0.
    int32_t readHeader() override;
    // The WAV form of the write: a WAV takes a smpl chunk, never AIFF chunks.
    int32_t writeHeader() override { return writeHeaderAsWav(); }
    // Stream open, little-endian.
    void readAndConvertSMPLChunk();
    // Stream open, little-endian: the INFO tags of the first LIST chunk as "Description".
    void readAndConvertListChunk();
    // The smpl chunk (68 bytes) with one loop from the loop-start to the loop-end marker, followed
    // by an inst chunk (16 bytes with its pad) when one was read; nothing with fewer than two
    // markers or when it would not fit in `limit` bytes.
    std::optional<std::vector<uint8_t>> createSamplerBuffer(uint32_t limit) const;
    bool writeWavHeaderChunks();
    // 0 when the chunks went into the filler; kHeaderWriteError when there is none or too small a one.
    int32_t writeHeaderAsWav();

    const std::vector<uint8_t>& sampleChunk() const { return sampleChunk_; }
    const std::vector<uint8_t>& instChunk() const { return instChunk_; }

protected:
    std::vector<uint8_t> sampleChunk_;  // body of the file's smpl chunk, empty when none
    std::vector<uint8_t> instChunk_;    // body of the file's WAV inst chunk, empty when none
};

}  // namespace px

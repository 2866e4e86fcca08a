#pragma once
// The ACID loop chunk of a WAV file: beats, meter, root note, tempo and the one-shot flag, stored
// under the display keys the Apple Loop reader uses; the tempo comes from the file's length when
// the chunk gives none. Used by the embedded metadata reader; one thread at a time.
#include <array>
#include <cstdint>
#include <optional>

#include "px/PXWAVToNativeHeader.h"

namespace px {

struct AcidChunk {
    uint32_t flags = 0;           // bit 0 one-shot, bit 1 root note valid
    int16_t meterNumerator = 4;
    int16_t meterDenominator = 4;
    int32_t looping = 0;          // 1 loop, 0 one shot
    int32_t numberOfBeats = 4;
    float tempo = 0;              // beats per minute
    int32_t rootNote = 60;        // MIDI, -1 = none
    std::array<int32_t, 6> reserved{};
};

// Four little-endian bytes as an IEEE-754 single; infinities and NaNs give 0.
float Float32Endian_LtoN(const uint8_t* bytes);

class PXAcidWav : public PXWAVToNativeHeader {
public:
    explicit PXAcidWav(std::string filename);

    // A WAV file with an acid chunk.
    bool isAcidWav();
    void makeACIDChunk();
    // Stream open, little-endian.
    void readACIDChunk();
    // The acid chunk and the INFO summary. Always 0; a file that cannot be opened changes nothing.
    int32_t readAcidLoopAttributes();

    const std::optional<AcidChunk>& acidChunk() const { return acidChunk_; }

protected:
    std::optional<AcidChunk> acidChunk_;
};

}  // namespace px

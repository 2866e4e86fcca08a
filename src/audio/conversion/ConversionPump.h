#pragma once
// Internal to the two conversion roads: the source stream brought to the output rate block by
// block, with the end-of-stream rule both roads share, and the dither applied where samples are
// reduced to 16 bits or fewer. One conversion, one thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "audio/AudioBuffer.h"
#include "audio/AudioConverter.h"
#include "audio/conversion/FileConversion.h"

namespace tl::AudioConversion {

// Output frames a road holds per converter call: the rate ratio (at least 1) times the stream's
// block, plus slack. Nothing when it does not fit in 32 bits.
std::optional<uint32_t> roadCapacity(double streamRate, double outputRate);

class ConversionPump {
public:
    // `capacity` output frames per call; without a rate change the stream's own blocks pass
    // through unchanged and no converter is made.
    ConversionPump(SourceStream& stream, double outputRate, uint32_t capacity);

    // False when no converter can be made between the stream's format and the output's.
    bool isValid() const { return passThrough_ || converter_ != nullptr; }
    AudioFormat outputFormat() const { return {outputRate_, stream_.format().channelCount}; }

    // The next block at the output rate (possibly empty). Sets `finished` once the stream has
    // ended and every frame has been given. Throws the stream's read error, or Failure with the
    // converter's reason.
    AudioBuffer& next(bool& finished);

private:
    SourceStream& stream_;
    double outputRate_;
    bool passThrough_;
    std::unique_ptr<AudioConverter> converter_;
    std::unique_ptr<AudioBuffer> output_;
    AudioBuffer empty_;
};

// Triangular dither of one step (peak) at the given depth, added in place; a small fast generator
// of its own per conversion.
class Dither {
public:
    void apply(AudioBuffer& buffer, int bits);
    // Interleaved 16-bit samples at the scale of 2^15, rounded to nearest and clipped; with
    // `dither` the noise is added first.
    void toInt16(const AudioBuffer& buffer, int16_t* out, bool dither);

private:
    float next();
    uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

}  // namespace tl::AudioConversion

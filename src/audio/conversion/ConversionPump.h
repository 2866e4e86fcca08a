#pragma once
// Internal to the two conversion roads: the source stream brought to the output rate block by
// block, with the end-of-stream rule both roads share, and the dither applied where samples are
// reduced to 16 bits or fewer. One conversion, one thread.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio/AudioBuffer.h"
#include "audio/AudioConverter.h"
#include "audio/conversion/FileConversion.h"

namespace tl::AudioConversion {

// Output frames a road holds per converter call: the rate ratio (at least 1) times the stream's
// block, plus slack. Nothing when it does not fit in 32 bits.
std::optional<uint32_t> roadCapacity(double streamRate, double outputRate);

// The stream is read, mapped and resampled on a thread of the pump's own, a few blocks ahead of
// the road, which encodes and writes on the caller's thread: decoding and encoding overlap. The
// road still checks for a stop before every block; a pump dropped early stops its thread.
class ConversionPump {
public:
    // `capacity` output frames per block; without a rate change the stream's blocks pass through
    // unchanged and no converter is made. `prepare` runs on the pump's thread on every block
    // before it is handed over (dither).
    ConversionPump(SourceStream& stream, double outputRate, uint32_t capacity,
                   std::function<void(AudioBuffer&)> prepare = {});
    ~ConversionPump();
    ConversionPump(const ConversionPump&) = delete;
    ConversionPump& operator=(const ConversionPump&) = delete;

    // False when no converter can be made between the stream's format and the output's.
    bool isValid() const { return passThrough_ || converter_ != nullptr; }
    AudioFormat outputFormat() const { return {outputRate_, stream_.format().channelCount}; }

    // The next block at the output rate (possibly empty), valid until the next call. Sets
    // `finished` once the stream has ended and every frame has been given. Throws the stream's
    // read error, or Failure with the converter's reason.
    AudioBuffer& next(bool& finished);
    // The source's read position over its length when the last block was made.
    double fractionRead() const { return fraction_; }

private:
    struct Slot {
        std::unique_ptr<AudioBuffer> buffer;
        bool finished = false;
        double fraction = 0;
        std::exception_ptr error;
    };
    void produce();
    void fill(Slot& slot);

    SourceStream& stream_;
    double outputRate_;
    bool passThrough_;
    std::function<void(AudioBuffer&)> prepare_;
    std::unique_ptr<AudioConverter> converter_;
    std::vector<Slot> slots_;
    std::mutex lock_;
    std::condition_variable changed_;
    size_t head_ = 0;        // the slot the road holds or takes next
    size_t filled_ = 0;      // slots made and not yet released by the road
    bool holding_ = false;   // the road holds slots_[head_]
    bool stopping_ = false;
    bool started_ = false;
    double fraction_ = 0;
    std::thread thread_;
};

// True when writing the source at `bits` integer bits loses precision: a float or lossy source,
// a deeper one, a rate change or a mix-down to mono. A 16-bit file copied to 16 bits is not
// reduced, and dither would only add noise to what a lossless copy should keep exactly.
bool samplesReduced(const AudioFileFormat& source, const ResolvedFormat& format, int bits);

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

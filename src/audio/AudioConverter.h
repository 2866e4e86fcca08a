#pragma once
// Sample-rate and channel-count conversion between float planar formats; libsoxr changes the rate,
// the engine's channel rule (ChannelMapping.h) joins channel counts: mono feeds every output
// channel, many channels into mono give their mean, more than two into stereo keep the first two,
// otherwise channel by channel with extra outputs silent.
//
// AudioConverter converts whole files and streams on a worker thread, pulling its input through a
// block, at libsoxr's very high quality (28-bit, linear phase). StreamingConverter converts a live
// input of the engine on the render thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "audio/AudioBuffer.h"
#include "audio/RateProcessor.h"

struct soxr;

namespace tl {

enum class ConverterInputStatus { haveData, noDataNow, endOfStream };
enum class ConverterOutputStatus { haveData, inputRanDry, endOfStream, error };

// Called inside convert() on the calling thread with the number of input frames the converter
// would like next. Answers a buffer in the converter's input format (any length) and sets
// `status`; the converter copies the frames before it calls the block again, so the caller may
// reuse one buffer. With `noDataNow` or `endOfStream` the buffer may be null.
using ConverterInputBlock = std::function<const AudioBuffer*(uint32_t frames, ConverterInputStatus& status)>;

class AudioFile;

// An input block that reads up to `frames` frames of `file` from its current position, a chunk of
// at most `chunk`'s capacity at a time, and then ends the stream. A read error ends the stream
// where the audio ends when `endAtReadError` is set (a damaged tail), and passes through otherwise.
// The file and the chunk must outlive the block.
ConverterInputBlock fileInputBlock(AudioFile& file, AudioBuffer& chunk, int64_t frames, bool endAtReadError);

class AudioConverter {
public:
    // Null when either format cannot be converted (a rate that is not positive, no channels or
    // more than AudioFormat::kMaxChannels).
    static std::unique_ptr<AudioConverter> make(const AudioFormat& input, const AudioFormat& output);
    ~AudioConverter();
    AudioConverter(const AudioConverter&) = delete;
    AudioConverter& operator=(const AudioConverter&) = delete;

    const AudioFormat& inputFormat() const { return input_; }
    const AudioFormat& outputFormat() const { return output_; }

    // Fills `output` (in the output format) from frame 0 up to its capacity, calling `input` as
    // often as needed, and sets its frameLength. Answers
    //  - haveData: the output is full and more may follow;
    //  - inputRanDry: the block answered noDataNow (or an empty buffer); the output holds what
    //    could be made so far;
    //  - endOfStream: the block answered endOfStream and every converted frame has been given
    //    (the output holds the last of them, possibly none); later calls answer endOfStream with
    //    no frames until reset();
    //  - error: `error` says why (a buffer in another format, a resampler failure).
    // Resampled output is aligned with the input: frame n of the output is input time n × in/out.
    ConverterOutputStatus convert(AudioBuffer& output, std::string& error, const ConverterInputBlock& input);

    // Forgets buffered input and the end of the stream, ready for a new stream.
    void reset();

private:
    AudioConverter(const AudioFormat& input, const AudioFormat& output);
    void stage(const AudioBuffer& buffer);
    void createResampler();

    AudioFormat input_;
    AudioFormat output_;
    uint32_t workChannels_;  // the smaller channel count: fewer channels are resampled
    soxr* resampler_ = nullptr;
    std::vector<std::vector<float>> staged_;  // input frames mapped to workChannels_, not yet converted
    size_t stagedOffset_ = 0;
    bool inputEnded_ = false;
    bool finished_ = false;
};

// A live input converted on the render thread (a mixer input at another rate than the mixer).
// prepare() and reset() allocate and belong off the render thread; process() is render-safe: no
// allocation, no locks, no files. prepare() runs the resampler through a long block of silence so
// that its buffers are larger than the render thread will ever need; the signal therefore comes
// out latencyFrames() frames after the frames pulled for it.
class StreamingConverter {
public:
    StreamingConverter();
    ~StreamingConverter();
    StreamingConverter(const StreamingConverter&) = delete;
    StreamingConverter& operator=(const StreamingConverter&) = delete;

    // Off the render thread. `maxFrames` is the largest block process() will be asked for.
    // Throws tl::Error for formats it cannot convert.
    void prepare(const AudioFormat& input, const AudioFormat& output, uint32_t maxFrames);
    // Off the render thread: clears what the filter holds (a new start, a seek).
    void reset();

    // Render thread: writes exactly `frames` (at most maxFrames) frames to each of the output
    // format's channels, pulling input at the input format through `input`.
    void process(float* const* output, uint32_t frames, AudioInputPull& input);

    // Output frames by which the conversion delays the signal (0 when the rates are equal).
    double latencyFrames() const { return latency_; }
    const AudioFormat& inputFormat() const { return input_; }
    const AudioFormat& outputFormat() const { return output_; }

private:
    void warmUp();
    void pullInput(AudioInputPull& input);
    // Makes exactly maxFrames_ more frames at the end of the output queue. libsoxr is only ever
    // called this way, whatever block sizes the render thread asks for, so its calls keep one
    // regular pattern.
    bool makeQuantum(AudioInputPull& input);

    AudioFormat input_;
    AudioFormat output_;
    uint32_t maxFrames_ = 0;
    uint32_t workChannels_ = 0;
    uint32_t pullFrames_ = 0;   // input frames pulled at a time
    soxr* resampler_ = nullptr;
    std::vector<std::vector<float>> pulled_;    // input channels, pullFrames_ each
    std::vector<float*> pulledPlanes_;
    std::vector<std::vector<float>> fifo_;      // work channels: input waiting for the resampler
    std::vector<float*> fifoPlanes_;
    std::vector<const float*> fifoReadPlanes_;
    size_t fifoStart_ = 0;
    size_t fifoEnd_ = 0;
    std::vector<std::vector<float>> made_;      // work channels: output waiting to be handed out
    std::vector<float*> madePlanes_;
    size_t madeStart_ = 0;
    size_t madeEnd_ = 0;
    double latency_ = 0;
};

}  // namespace tl

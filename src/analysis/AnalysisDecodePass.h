#pragma once
// One streaming decode of a sound file shared by every analysis that asked for it: the file is
// opened once and read once from its start, and each block goes to every consumer still taking
// blocks, so a file that wants its waveform pyramid, its beats and its levels is decoded once.
//
// Blocks are in the file's processing format (float planes at its own rate and channel count).
// A consumer that needs no more says so, and the pass ends when none is left or the audio ends.
// A read error or a stop ends the pass for all of them; each consumer is told how it ended and
// decides what that means for its own result, so one consumer's failure never throws out of run().
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <stop_token>
#include <vector>

namespace tl {

class AudioBuffer;
class AudioFile;

class DecodeConsumer {
public:
    // How a pass ended for its consumers.
    struct End {
        std::exception_ptr readError;  // the reader's error that cut the pass short, if any
        bool stopped = false;          // the stop token was triggered before a read
    };

    virtual ~DecodeConsumer() = default;
    // Once, before the first block, with the open reader positioned at frame 0. May throw: the
    // consumer then takes no blocks and its error is handed to finish() as `failure`.
    virtual void begin(const AudioFile& file) = 0;
    // One block, `block.frameLength()` frames from the file's current position. Answers false
    // once it needs no more blocks.
    virtual bool consume(const AudioBuffer& block) = 0;
    // Once, at the end. `failure` is the error begin() or consume() threw, if any.
    virtual void finish(const End& end, std::exception_ptr failure) = 0;
};

class AnalysisDecodePass {
public:
    static constexpr uint32_t kBlockFrames = 16384;

    // Opens the file with the one audio reader; its opening error passes through.
    explicit AnalysisDecodePass(const std::filesystem::path& file);
    explicit AnalysisDecodePass(std::unique_ptr<AudioFile> reader);
    ~AnalysisDecodePass();
    AnalysisDecodePass(const AnalysisDecodePass&) = delete;
    AnalysisDecodePass& operator=(const AnalysisDecodePass&) = delete;

    const AudioFile& file() const { return *reader_; }

    // The consumer must outlive run(). Consumers are served in the order they were added.
    void add(DecodeConsumer& consumer);

    // Reads the file once and hands its blocks out; `stop` is checked before every read.
    void run(std::stop_token stop = {});

private:
    std::unique_ptr<AudioFile> reader_;
    std::vector<DecodeConsumer*> consumers_;
};

}  // namespace tl

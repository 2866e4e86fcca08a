#pragma once
// A scheduled file segment on its way to a player: a reader thread shared by every player reads
// the file ahead into a small pool of chunks, converted to the player's rate and channel count
// (by the file converter, at its full quality and with no delay),
// and the render thread takes the filled chunks in order and gives them back empty. Neither side
// waits for the other; the render thread never touches the file.
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "audio/AudioBuffer.h"
#include "audio/LockFreeQueue.h"

namespace tl {

class AudioConverter;
class AudioFile;

class PlayerFileStream {
public:
    // frames [startFrame, startFrame + fileFrames) of the file, delivered as `outputFrames` frames
    // in `outputFormat`. Made off the render thread; reading starts when the reader takes it.
    PlayerFileStream(std::shared_ptr<AudioFile> file, int64_t startFrame, int64_t fileFrames,
                     const AudioFormat& outputFormat, int64_t outputFrames);
    ~PlayerFileStream();

    int64_t outputFrames() const { return outputFrames_; }
    int64_t producedFrames() const { return produced_.load(std::memory_order_acquire); }

    // Render thread: the next filled chunk, or nullptr when none is ready (or none is left).
    AudioBuffer* takeChunk();
    // Render thread: hands a used chunk back to be filled again.
    void giveBack(AudioBuffer* chunk);
    // True once every frame has been produced (the rest of the data is in filled chunks).
    bool readerDone() const { return done_.load(std::memory_order_acquire); }

    // The player no longer needs the stream; the reader lets it go.
    void abandon() { abandoned_.store(true, std::memory_order_release); }
    bool abandoned() const { return abandoned_.load(std::memory_order_acquire); }

    // Reader thread: fills the chunks that are empty; false when there was nothing to do.
    bool fill();

private:
    void produce(AudioBuffer& chunk);
    const AudioBuffer* readFile(uint32_t frames);

    std::shared_ptr<AudioFile> file_;
    int64_t nextFileFrame_;
    int64_t fileEnd_;
    AudioFormat outputFormat_;
    int64_t outputFrames_;
    std::vector<std::unique_ptr<AudioBuffer>> pool_;
    SpscQueue<AudioBuffer*> filled_;
    SpscQueue<AudioBuffer*> empty_;
    std::unique_ptr<AudioBuffer> readBuffer_;     // the file's format
    std::unique_ptr<AudioBuffer> convertBuffer_;  // the output format, a chunk long
    std::unique_ptr<AudioConverter> converter_;
    std::atomic<int64_t> produced_{0};
    std::atomic<bool> done_{false};
    std::atomic<bool> abandoned_{false};
    bool failed_ = false;
    bool converterEnded_ = false;
};

// The one reader thread behind every player.
class PlayerFileReader {
public:
    static PlayerFileReader& shared();
    void add(std::shared_ptr<PlayerFileStream> stream);
    // Any thread, the render thread included.
    void wake() { wake_.notify(); }

private:
    PlayerFileReader();
    void run();

    std::mutex lock_;
    std::vector<std::shared_ptr<PlayerFileStream>> incoming_;
    WakeSignal wake_;
};

}  // namespace tl

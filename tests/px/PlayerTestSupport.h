#pragma once
// What the player tests share: constant-valued sound files, a delegate that records what both
// players tell it (with the thread), and an output mixer whose engine renders offline on the
// test's thread.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "audio/AudioEngine.h"
#include "audio/AudioFileWriter.h"
#include "px/PXAudioPlayer.h"
#include "px/PXAudioPlayer1.h"
#include "px/PXOutputMixer.h"

namespace px::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A 44.1 kHz float WAV whose channel c holds values[c] in every frame.
inline void writeConstantWav(const fs::path& path, const std::vector<float>& values, uint32_t frames) {
    const auto channels = static_cast<uint32_t>(values.size());
    tl::AudioBuffer buffer({44100, channels}, frames);
    for (uint32_t c = 0; c < channels; ++c) std::fill(buffer.channel(c), buffer.channel(c) + frames, values[c]);
    buffer.setFrameLength(frames);
    tl::AudioFileWriter writer(path, {{"AVFormatIDKey", "lpcm"}, {"AVSampleRateKey", 44100},
                                      {"AVNumberOfChannelsKey", channels}, {"AVLinearPCMBitDepthKey", 32},
                                      {"AVLinearPCMIsFloatKey", true}});
    writer.write(buffer);
    writer.finish();
}

// What the delegate heard, with the thread each call came on.
class Recorder : public PXAudioPlayerDelegate, public PXAudioPlayer1Delegate {
public:
    struct Event {
        std::string what;
        int64_t count = 0;
        std::thread::id thread;
    };
    void audioUnitAudioPlayerDidLoop(PXAudioPlayer&, int64_t count) override { add({"loop", count, std::this_thread::get_id()}); }
    void audioUnitAudioPlayerDidPlay(PXAudioPlayer&) override { add({"play", 0, std::this_thread::get_id()}); }
    void audioUnitAudioPlayerDidStop(PXAudioPlayer&) override { add({"stop", 0, std::this_thread::get_id()}); }
    void audioUnitAudioPlayerDidLoop(PXAudioPlayer1&, int64_t count) override { add({"loop", count, std::this_thread::get_id()}); }
    void audioUnitAudioPlayerDidPlay(PXAudioPlayer1&) override { add({"play", 0, std::this_thread::get_id()}); }
    void audioUnitAudioPlayerDidStop(PXAudioPlayer1&) override { add({"stop", 0, std::this_thread::get_id()}); }

    std::vector<Event> events() {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }
    std::vector<int64_t> loops() {
        std::vector<int64_t> counts;
        for (const auto& e : events()) if (e.what == "loop") counts.push_back(e.count);
        return counts;
    }
    bool waitFor(const std::string& what, std::chrono::milliseconds timeout = 5000ms) {
        std::unique_lock<std::mutex> guard(lock_);
        return changed_.wait_for(guard, timeout, [&] {
            return std::any_of(events_.begin(), events_.end(), [&](const Event& e) { return e.what == what; });
        });
    }

private:
    void add(Event e) {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back(std::move(e));
        changed_.notify_all();
    }
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

// A mixer whose engine renders offline at 44.1 kHz stereo, on the test's thread.
struct OfflineMixer {
    OfflineMixer() {
        engine = std::make_shared<tl::AudioEngine>();
        engine->enableManualRenderingMode(PXOutputMixer::standardFormat(), 1024);
        engine->mainMixerNode();
        mixer.setEngine(engine);
    }
    // Renders `frames` frames and answers them.
    std::vector<std::vector<float>> render(uint32_t frames) {
        std::vector<std::vector<float>> out(2);
        tl::AudioBuffer block(PXOutputMixer::standardFormat(), 1024);
        while (frames > 0) {
            const uint32_t n = std::min<uint32_t>(frames, 1024);
            EXPECT_EQ(engine->renderOffline(n, block), tl::ManualRenderingStatus::success);
            for (uint32_t c = 0; c < 2; ++c) out[c].insert(out[c].end(), block.channel(c), block.channel(c) + n);
            frames -= n;
        }
        return out;
    }
    std::shared_ptr<tl::AudioEngine> engine;
    PXOutputMixer mixer;
};

// Frames from `from` on whose left sample is not `value`.
inline size_t framesOff(const std::vector<float>& channel, float value, size_t from) {
    size_t off = 0;
    for (size_t i = from; i < channel.size(); ++i) off += std::abs(channel[i] - value) > 0.02f;
    return off;
}

inline size_t soundingFrames(const std::vector<float>& channel) {
    return static_cast<size_t>(std::count_if(channel.begin(), channel.end(), [](float v) { return std::abs(v) > 0.01f; }));
}

}  // namespace px::test

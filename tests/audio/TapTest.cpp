#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "EngineTestSupport.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioSourceNode.h"
#include "platform/Error.h"

namespace tl::test {
namespace {

// Plays its own frame count: sample n of the node's timeline is n.
std::shared_ptr<AudioSourceNode> countingSource(AudioFormat format) {
    return std::make_shared<AudioSourceNode>(
        [](bool&, const AudioTime& when, uint32_t frames, float* const* planes, uint32_t count) {
            for (uint32_t c = 0; c < count; ++c)
                for (uint32_t i = 0; i < frames; ++i) planes[c][i] = static_cast<float>(*when.sampleTime + i);
            return 0;
        },
        format);
}

TEST(Tap, DeliversEveryFrameInOrderOnAWorkerThread) {
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, AudioFormat::stereo(48000), 512);
    auto source = countingSource(AudioFormat::stereo(48000));
    engine->attach(source);
    engine->connect(source, engine->mainMixerNode(), std::nullopt);

    std::mutex lock;
    std::condition_variable arrived;
    std::vector<float> heard;
    std::vector<int64_t> times;
    std::set<std::thread::id> threads;
    // Mono from stereo: the mean of two equal channels keeps the count.
    engine->mainMixerNode()->installTap(0, 1000, AudioFormat::mono(48000), [&](AudioBufferRef buffer, const AudioTime& when) {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_EQ(buffer->channelCount(), 1u);
        heard.insert(heard.end(), buffer->channel(0), buffer->channel(0) + buffer->frameLength());
        times.push_back(when.sampleTime.value_or(-1));
        threads.insert(std::this_thread::get_id());
        arrived.notify_all();
    });
    engine->start();
    renderAll(*engine, 10240);
    std::unique_lock<std::mutex> guard(lock);
    ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(5), [&] { return heard.size() >= 10000; }));
    for (size_t i = 0; i < heard.size(); ++i) ASSERT_EQ(heard[i], static_cast<float>(i)) << "frame " << i;
    EXPECT_EQ(times, (std::vector<int64_t>{0, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000}));
    EXPECT_EQ(threads.size(), 1u);
    EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

TEST(Tap, RemoveTapWaitsForTheRunningBlockAndReleasesIt) {
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, AudioFormat::mono(48000), 256);
    auto source = countingSource(AudioFormat::mono(48000));
    engine->attach(source);
    engine->connect(source, engine->mainMixerNode(), std::nullopt);

    auto held = std::make_shared<int>(7);  // what the block captures
    std::atomic<bool> started{false};
    std::atomic<bool> finished{false};
    source->installTap(0, 256, std::nullopt, [held, &started, &finished](AudioBufferRef, const AudioTime&) {
        if (started.exchange(true)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        finished = true;
    });
    engine->start();
    renderAll(*engine, 1024);
    while (!started) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    source->removeTap(0);
    EXPECT_TRUE(finished.load()) << "removeTap returned while the block was still running";
    EXPECT_EQ(held.use_count(), 1) << "the block was not released";
    renderAll(*engine, 1024);  // nothing left to deliver to
}

TEST(Tap, RefusesWhatItCannotDeliver) {
    FakeOutputHub hub;
    auto engine = makeOfflineEngine(hub, AudioFormat::stereo(48000), 256);
    auto mixer = engine->mainMixerNode();
    auto loose = AudioMixerNode::make();
    auto noop = [](AudioBufferRef, const AudioTime&) {};
    EXPECT_THROW(loose->installTap(0, 512, std::nullopt, noop), Error) << "a node on no engine";
    EXPECT_THROW(mixer->installTap(0, 512, AudioFormat::stereo(44100), noop), Error) << "another rate";
    EXPECT_THROW(mixer->installTap(1, 512, std::nullopt, noop), Error) << "no such bus";
    mixer->installTap(0, 512, std::nullopt, noop);
    EXPECT_THROW(mixer->installTap(0, 512, std::nullopt, noop), Error) << "one tap per bus";
    mixer->removeTap(0);
    mixer->installTap(0, 512, std::nullopt, noop);
}

}  // namespace
}  // namespace tl::test

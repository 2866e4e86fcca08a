#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>
#include <stdexcept>

#include "EngineTestSupport.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioOutputNode.h"
#include "audio/AudioPlayerNode.h"
#include "audio/AudioRateNode.h"
#include "audio/AudioUnitNode.h"
#include "audio/units/BuiltInUnits.h"

namespace tl {
namespace {

// Passes the signal on and counts the blocks it was given.
class BlockCounter : public test::PlainTestUnit {
public:
    void process(float* const*, uint32_t, uint32_t) override { blocks.fetch_add(1); }
    std::atomic<int> blocks{0};
};

// Renders in two parts that must stay in step: the first notes the first sample of its block,
// the second finds the same one in the block it is given.
class PartsInStep : public test::PlainTestUnit {
public:
    void process(float* const* channels, uint32_t count, uint32_t frames) override {
        processPart(0, channels, count, frames);
        processPart(1, channels, count, frames);
    }
    uint32_t partCount() const override { return 2; }
    void processPart(uint32_t part, float* const* channels, uint32_t, uint32_t frames) override {
        if (frames == 0) return;
        if (part == 0) noted_[front_++ & 1] = channels[0][0];
        else if (noted_[back_++ & 1] != channels[0][0]) mismatches.fetch_add(1);
        else matches.fetch_add(1);
    }
    std::atomic<int> mismatches{0};
    std::atomic<int> matches{0};

private:
    float noted_[2] = {};
    uint64_t front_ = 0, back_ = 0;
};

enum class Shape {
    effectsAfterMix,   // resampled lanes with effects, then EQ, compressor, reverb and limiter
    mixStraightOut,    // lanes at the output's rate, the main mixer straight into the output
    laneThroughRate,   // as the first, plus a lane through varispeed: rendered serially
};

struct Graph {
    test::FakeOutputHub hub;
    std::shared_ptr<AudioEngine> engine;
    std::vector<std::shared_ptr<AudioPlayerNode>> players;
    std::shared_ptr<BlockCounter> laneCounter = std::make_shared<BlockCounter>();
    std::shared_ptr<AudioNode> reverb;  // the reverb after the main mixer, when there is one
};

std::unique_ptr<Graph> makeGraph(Shape shape, uint32_t block, uint32_t threads) {
    auto graph = std::make_unique<Graph>();
    graph->engine = test::makeOfflineEngine(graph->hub, AudioFormat::stereo(48000), block);
    AudioEngine& engine = *graph->engine;
    engine.setManualRenderingThreadLimit(threads);
    auto main = engine.mainMixerNode();
    auto unit = [&](std::shared_ptr<EffectUnit> effect) {
        auto node = std::make_shared<AudioUnitNode>(std::move(effect));
        engine.attach(node);
        return node;
    };
    auto player = [&](double rate, unsigned seed) {
        auto node = AudioPlayerNode::make();
        engine.attach(node);
        node->scheduleBuffer(test::noiseBuffer(rate, 30000, seed), std::nullopt, AudioPlayerNode::loops);
        graph->players.push_back(node);
        return node;
    };

    const double laneRate = shape == Shape::mixStraightOut ? 48000 : 44100;
    const char* laneEffects[] = {"eq", "delay", "distortion", "lowpass", "reverb"};
    for (unsigned lane = 0; lane < 5; ++lane) {
        std::shared_ptr<AudioNode> last = player(laneRate, lane);
        auto effect = unit(makeBuiltInEffect(laneEffects[lane]));
        engine.connect(last, effect, AudioFormat::stereo(laneRate));
        last = effect;
        if (lane == 0) {
            auto counter = unit(graph->laneCounter);
            engine.connect(last, counter, AudioFormat::stereo(laneRate));
            last = counter;
        }
        auto laneMixer = AudioMixerNode::make();
        engine.attach(laneMixer);
        engine.connect(last, laneMixer, AudioFormat::stereo(laneRate));
        engine.connect(laneMixer, main, AudioFormat::stereo(laneRate));
        laneMixer->setVolume(0.3f + 0.1f * static_cast<float>(lane));
        laneMixer->setPan(-0.5f + 0.25f * static_cast<float>(lane));
    }
    if (shape == Shape::laneThroughRate) {
        auto varispeed = std::make_shared<AudioRateNode>(makeBuiltInRateProcessor("varispeed"));
        engine.attach(varispeed);
        varispeed->processor()->setParameter("rate", 1.3f);
        engine.connect(player(48000, 9), varispeed, AudioFormat::stereo(48000));
        engine.connect(varispeed, main, AudioFormat::stereo(48000));
    }
    if (shape != Shape::mixStraightOut) {
        engine.disconnectNodeOutput(main);
        std::shared_ptr<AudioNode> last = main;
        for (const char* kind : {"eq", "compressor", "reverb", "limiter"}) {
            auto next = unit(makeBuiltInEffect(kind));
            engine.connect(last, next, AudioFormat::stereo(48000));
            if (std::string(kind) == "reverb") graph->reverb = next;
            last = next;
        }
        engine.connect(last, engine.outputNode(), AudioFormat::stereo(48000));
    }
    engine.start();
    for (auto& node : graph->players) node->play();
    return graph;
}

// Block after block through the one-block call, on the calling thread alone.
std::unique_ptr<AudioBuffer> renderSerially(Shape shape, uint32_t block, uint32_t frames) {
    auto graph = makeGraph(shape, block, 1);
    return test::renderAll(*graph->engine, frames);
}

TEST(PipelinedRender, EqualsTheSerialRenderBitForBit) {
    constexpr uint32_t kFrames = 48000 + 321;  // the last block is a short one
    for (Shape shape : {Shape::effectsAfterMix, Shape::mixStraightOut, Shape::laneThroughRate}) {
        for (uint32_t block : {256u, 1024u, 4096u}) {
            SCOPED_TRACE("shape " + std::to_string(static_cast<int>(shape)) + ", block " + std::to_string(block));
            const auto expected = renderSerially(shape, block, kFrames);
            ASSERT_GT(expected->peak(), 0.05f);
            for (uint32_t threads : {0u, 1u, 3u}) {
                SCOPED_TRACE("threads " + std::to_string(threads));
                auto graph = makeGraph(shape, block, threads);
                AudioEngine& engine = *graph->engine;
                const int blocks = static_cast<int>((kFrames + block - 1) / block);
                const bool overlaps = threads != 1 && shape != Shape::laneThroughRate;
                // The main mixer and every step after it are a stage of their own, a block behind
                // the one before; the reverb is two (its front and its back).
                const int depth = shape == Shape::effectsAfterMix ? 7 : 2;
                AudioBuffer output(AudioFormat::stereo(48000), kFrames);
                int delivered = 0;
                uint32_t done = 0;
                const auto status = engine.renderOffline(uint64_t(kFrames), [&](const AudioBuffer& slice) {
                    ASSERT_EQ(slice.frameLength(), std::min(block, kFrames - done));
                    // The output is on this block. When the render overlaps, the main mixer is
                    // as many blocks ahead as there are stages after it, and the lanes one more,
                    // never beyond the last block.
                    EXPECT_EQ(engine.outputNode()->lastRenderTime()->sampleTime, int64_t(done));
                    const int mixed = overlaps ? std::min(delivered + depth - 1, blocks - 1) : delivered;
                    EXPECT_EQ(engine.mainMixerNode()->lastRenderTime()->sampleTime, int64_t(mixed) * block);
                    const int lanes = overlaps ? std::min(delivered + depth, blocks - 1) : delivered;
                    EXPECT_EQ(graph->laneCounter->blocks.load(), lanes + 1);
                    output.copyFrom(slice, 0, done, slice.frameLength());
                    done += slice.frameLength();
                    ++delivered;
                });
                ASSERT_EQ(status, ManualRenderingStatus::success);
                ASSERT_EQ(done, kFrames);
                EXPECT_EQ(graph->laneCounter->blocks.load(), blocks);
                for (uint32_t c = 0; c < 2; ++c) {
                    const float* a = expected->channel(c);
                    const float* b = output.channel(c);
                    EXPECT_TRUE(std::equal(a, a + kFrames, b)) << "channel " << c << " differs from the serial render";
                }

                // The engine goes on from where the long render stopped, as after the same blocks.
                const auto more = test::renderAll(engine, block);
                auto reference = makeGraph(shape, block, 1);
                test::renderAll(*reference->engine, kFrames);
                const auto expectedMore = test::renderAll(*reference->engine, block);
                EXPECT_TRUE(std::equal(more->channel(0), more->channel(0) + block, expectedMore->channel(0)));
            }
        }
    }
}

// The reverb renders in two stages of the pipeline; its tap must hear what it finished, in order.
TEST(PipelinedRender, ATapOnAUnitRenderedInPartsHearsItsFinishedBlocks) {
    constexpr uint32_t kBlock = 1024;
    constexpr size_t kFrames = 12 * kBlock;
    auto tapped = [&](uint32_t threads) {
        auto graph = makeGraph(Shape::effectsAfterMix, kBlock, threads);
        std::mutex lock;
        std::condition_variable arrived;
        std::vector<float> heard;
        std::vector<int64_t> times;
        graph->reverb->installTap(0, 1000, AudioFormat::mono(48000), [&](AudioBufferRef buffer, const AudioTime& when) {
            std::lock_guard<std::mutex> guard(lock);
            heard.insert(heard.end(), buffer->channel(0), buffer->channel(0) + buffer->frameLength());
            times.push_back(when.sampleTime.value_or(-1));
            arrived.notify_all();
        });
        EXPECT_EQ(graph->engine->renderOffline(uint64_t(kFrames), [](const AudioBuffer&) {}),
                  ManualRenderingStatus::success);
        std::unique_lock<std::mutex> guard(lock);
        EXPECT_TRUE(arrived.wait_for(guard, std::chrono::seconds(5), [&] { return heard.size() >= 12000; }));
        graph->reverb->removeTap(0);
        heard.resize(12000);
        return std::make_pair(heard, times);
    };
    const auto serial = tapped(1);
    const auto pipelined = tapped(0);
    EXPECT_GT(*std::max_element(serial.first.begin(), serial.first.end()), 0.01f);
    EXPECT_TRUE(serial.first == pipelined.first);
    EXPECT_EQ(serial.second, pipelined.second);
}

// A sink that throws leaves no unit between two parts of a block: the renders after it, long or
// short, find every unit's parts in step.
TEST(PipelinedRender, AGivenUpRenderLeavesThePartsOfAUnitInStep) {
    test::FakeOutputHub hub;
    auto engine = test::makeOfflineEngine(hub, AudioFormat::stereo(48000), 256);
    std::vector<std::shared_ptr<AudioPlayerNode>> players;
    for (unsigned seed : {1u, 2u}) {
        auto player = AudioPlayerNode::make();
        engine->attach(player);
        engine->connect(player, engine->mainMixerNode(), AudioFormat::stereo(48000));
        player->scheduleBuffer(test::noiseBuffer(48000, 30000, seed), std::nullopt, AudioPlayerNode::loops);
        players.push_back(player);
    }
    auto unit = std::make_shared<PartsInStep>();
    auto node = std::make_shared<AudioUnitNode>(unit);
    engine->attach(node);
    engine->disconnectNodeOutput(engine->mainMixerNode());
    engine->connect(engine->mainMixerNode(), node, AudioFormat::stereo(48000));
    engine->connect(node, engine->outputNode(), AudioFormat::stereo(48000));
    engine->start();
    for (auto& player : players) player->play();

    int delivered = 0;
    EXPECT_THROW(engine->renderOffline(uint64_t(4096), [&](const AudioBuffer&) {
        if (++delivered == 3) throw std::runtime_error("disk full");
    }), std::runtime_error);
    EXPECT_EQ(engine->renderOffline(uint64_t(4096), [](const AudioBuffer&) {}), ManualRenderingStatus::success);
    AudioBuffer slice(AudioFormat::stereo(48000), 256);
    EXPECT_EQ(engine->renderOffline(256, slice), ManualRenderingStatus::success);
    EXPECT_EQ(unit->mismatches.load(), 0);
    EXPECT_GT(unit->matches.load(), 16);
}

TEST(PipelinedRender, RefusesWhatTheOneBlockCallRefuses) {
    test::FakeOutputHub hub;
    auto engine = test::makeOfflineEngine(hub, AudioFormat::stereo(48000), 512);
    int calls = 0;
    const auto sink = [&](const AudioBuffer&) { ++calls; };
    engine->stop();
    EXPECT_EQ(engine->renderOffline(uint64_t(2000), sink), ManualRenderingStatus::error);
    engine->start();
    EXPECT_EQ(engine->renderOffline(uint64_t(2000), AudioEngine::OfflineSink()), ManualRenderingStatus::error);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(engine->renderOffline(uint64_t(0), sink), ManualRenderingStatus::success);
    EXPECT_EQ(calls, 0);
    // A render started from inside a render is refused; the one under way goes on.
    ManualRenderingStatus inner = ManualRenderingStatus::success;
    EXPECT_EQ(engine->renderOffline(uint64_t(2000), [&](const AudioBuffer&) {
        ++calls;
        inner = engine->renderOffline(uint64_t(512), sink);
    }), ManualRenderingStatus::success);
    EXPECT_EQ(inner, ManualRenderingStatus::cannotDoInCurrentContext);
    EXPECT_EQ(calls, 4);
}

TEST(PipelinedRender, WhatTheSinkThrowsEndsTheRenderAndLeavesTheEngineUsable) {
    auto graph = makeGraph(Shape::effectsAfterMix, 512, 0);
    AudioEngine& engine = *graph->engine;
    int delivered = 0;
    const auto failing = [&](const AudioBuffer&) {
        if (++delivered == 3) throw std::runtime_error("disk full");
    };
    EXPECT_THROW(engine.renderOffline(uint64_t(48000), failing), std::runtime_error);
    EXPECT_EQ(delivered, 3);
    AudioBuffer slice(AudioFormat::stereo(48000), 512);
    EXPECT_EQ(engine.renderOffline(512, slice), ManualRenderingStatus::success);
    // The graph can still change: the engine let go of the plan it rendered with.
    engine.disconnectNodeOutput(engine.mainMixerNode());
    EXPECT_EQ(engine.renderOffline(uint64_t(1024), [](const AudioBuffer&) {}), ManualRenderingStatus::success);
}

}  // namespace
}  // namespace tl

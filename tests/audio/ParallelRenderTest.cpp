#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "EngineTestSupport.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioOutputNode.h"
#include "audio/AudioPlayerNode.h"
#include "audio/AudioRateNode.h"
#include "audio/AudioSourceNode.h"
#include "audio/AudioUnitNode.h"
#include "audio/units/BuiltInUnits.h"

namespace tl {
namespace {

// Passes the signal on and notes whether it ever ran on another thread than the one rendering.
class ThreadProbe : public test::PlainTestUnit {
public:
    explicit ThreadProbe(std::thread::id renderer) : renderer_(renderer) {}
    void process(float* const*, uint32_t, uint32_t) override {
        if (std::this_thread::get_id() != renderer_) elsewhere.store(true);
    }
    std::atomic<bool> elsewhere{false};

private:
    std::thread::id renderer_;
};

struct Render {
    std::unique_ptr<AudioBuffer> output;
    bool branchesElsewhere = false;
    bool renderBlockElsewhere = false;  // the owner's render block is only ever called on the render's thread
};

// A song-like graph: resampled lanes with their own effects, a lane through varispeed, a group
// (a mixer inside a lane), a lane fed by a render block, a player sent to two places, and a
// compressor on the main mix.
Render renderSong(uint32_t threads) {
    test::FakeOutputHub hub;
    auto engine = test::makeOfflineEngine(hub, AudioFormat::stereo(48000), 512);
    engine->setManualRenderingThreadLimit(threads);
    auto main = engine->mainMixerNode();
    std::vector<std::shared_ptr<AudioPlayerNode>> players;
    std::vector<std::shared_ptr<ThreadProbe>> probes;
    auto player = [&](double rate, unsigned seed) {
        auto node = AudioPlayerNode::make();
        engine->attach(node);
        node->scheduleBuffer(test::noiseBuffer(rate, 20000, seed), std::nullopt, AudioPlayerNode::loops);
        players.push_back(node);
        return node;
    };
    auto unit = [&](std::shared_ptr<EffectUnit> effect) {
        auto node = std::make_shared<AudioUnitNode>(std::move(effect));
        engine->attach(node);
        return node;
    };

    const char* laneEffects[] = {"reverb", "delay", "eq", "distortion", "lowpass"};
    for (unsigned lane = 0; lane < 5; ++lane) {
        auto source = player(44100, lane);
        auto effect = unit(makeBuiltInEffect(laneEffects[lane]));
        auto probe = std::make_shared<ThreadProbe>(std::this_thread::get_id());
        probes.push_back(probe);
        auto probeNode = unit(probe);
        auto laneMixer = AudioMixerNode::make();
        engine->attach(laneMixer);
        engine->connect(source, effect, AudioFormat::stereo(44100));
        engine->connect(effect, probeNode, AudioFormat::stereo(44100));
        engine->connect(probeNode, laneMixer, AudioFormat::stereo(44100));
        engine->connect(laneMixer, main, AudioFormat::stereo(44100));
        laneMixer->setVolume(0.3f + 0.1f * static_cast<float>(lane));
        laneMixer->setPan(-0.5f + 0.25f * static_cast<float>(lane));
    }

    auto varispeed = std::make_shared<AudioRateNode>(makeBuiltInRateProcessor("varispeed"));
    engine->attach(varispeed);
    varispeed->processor()->setParameter("rate", 1.3f);
    engine->connect(player(48000, 10), varispeed, AudioFormat::stereo(48000));
    engine->connect(varispeed, main, AudioFormat::stereo(48000));

    auto group = AudioMixerNode::make();
    engine->attach(group);
    engine->connect(player(48000, 11), group, AudioFormat::stereo(48000));
    engine->connect(player(48000, 12), group, AudioFormat::stereo(48000));
    engine->connect(group, main, AudioFormat::stereo(48000));

    uint32_t phase = 0;
    std::atomic<bool> blockElsewhere{false};
    const auto renderer = std::this_thread::get_id();
    auto block = std::make_shared<AudioSourceNode>(
        [&](bool& silence, const AudioTime&, uint32_t frames, float* const* channels, uint32_t count) {
            if (std::this_thread::get_id() != renderer) blockElsewhere.store(true);
            silence = false;
            for (uint32_t i = 0; i < frames; ++i, ++phase)
                for (uint32_t c = 0; c < count; ++c) channels[c][i] = 0.2f * std::sin(0.01f * static_cast<float>(phase));
            return 0;
        },
        AudioFormat::stereo(48000));
    engine->attach(block);
    engine->connect(block, main, AudioFormat::stereo(48000));

    auto sent = player(48000, 13);
    auto send = unit(makeBuiltInEffect("reverb"));
    engine->connect(sent, {{main, main->nextAvailableInputBus()}, {send, 0}}, 0, AudioFormat::stereo(48000));
    engine->connect(send, main, AudioFormat::stereo(48000));

    auto compressor = unit(makeBuiltInEffect("compressor"));
    engine->disconnectNodeOutput(main);
    engine->connect(main, compressor, AudioFormat::stereo(48000));
    engine->connect(compressor, engine->outputNode(), AudioFormat::stereo(48000));

    engine->start();
    for (auto& node : players) node->play();
    Render render;
    render.output = test::renderAll(*engine, 48000 * 2);
    for (const auto& probe : probes) render.branchesElsewhere = render.branchesElsewhere || probe->elsewhere.load();
    render.renderBlockElsewhere = blockElsewhere.load();
    engine->stop();
    return render;
}

TEST(ParallelRender, BranchesRenderOnSeveralThreadsAndSoundAsOnOne) {
    const Render serial = renderSong(1);
    const Render parallel = renderSong(4);
    EXPECT_FALSE(serial.branchesElsewhere);
    EXPECT_TRUE(parallel.branchesElsewhere);
    EXPECT_FALSE(parallel.renderBlockElsewhere);
    ASSERT_EQ(parallel.output->frameLength(), serial.output->frameLength());
    EXPECT_GT(serial.output->peak(), 0.1f);
    for (uint32_t c = 0; c < 2; ++c) {
        SCOPED_TRACE(c);
        const float* a = serial.output->channel(c);
        const float* b = parallel.output->channel(c);
        EXPECT_TRUE(std::equal(a, a + serial.output->frameLength(), b)) << "the parallel render differs from the serial one";
    }
}

TEST(ParallelRender, LanesAddUpInBusOrderAsWorkedOutByHand) {
    // Lanes at the mixer's rate with steady volumes and balances: each output sample is the sum,
    // bus after bus, of the lanes' samples times their gains, whatever threads the lanes ran on.
    constexpr uint32_t kLanes = 6, kFrames = 4000;
    test::FakeOutputHub hub;
    auto engine = test::makeOfflineEngine(hub, AudioFormat::stereo(48000), 256);
    engine->setManualRenderingThreadLimit(0);
    auto main = engine->mainMixerNode();
    std::vector<AudioBufferRef> sounds;
    std::vector<std::shared_ptr<AudioPlayerNode>> players;
    float gains[kLanes][2];
    for (uint32_t lane = 0; lane < kLanes; ++lane) {
        sounds.push_back(test::noiseBuffer(48000, kFrames, 100 + lane));
        auto node = AudioPlayerNode::make();
        engine->attach(node);
        engine->connect(node, main, AudioFormat::stereo(48000));
        const float volume = 0.2f + 0.15f * static_cast<float>(lane), pan = -0.6f + 0.3f * static_cast<float>(lane);
        node->setVolume(volume);
        node->setPan(pan);
        gains[lane][0] = volume * std::min(1.0f, 1.0f - pan);
        gains[lane][1] = volume * std::min(1.0f, 1.0f + pan);
        node->scheduleBuffer(sounds.back());
        players.push_back(node);
    }
    engine->start();
    for (auto& node : players) node->play();
    const auto output = test::renderAll(*engine, kFrames);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < kFrames; ++i) {
            float expected = 0;
            for (uint32_t lane = 0; lane < kLanes; ++lane) expected += sounds[lane]->channel(c)[i] * gains[lane][c];
            ASSERT_EQ(output->channel(c)[i], expected) << "channel " << c << ", frame " << i;
        }
}

}  // namespace
}  // namespace tl

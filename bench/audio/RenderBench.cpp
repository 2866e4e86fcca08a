// Offline render speed of a Tracks-sized graph, in multiples of real time: 16 players at
// 44.1 kHz, each through its own lane mixer into a 48 kHz main mixer (so every lane is resampled),
// then four effect units in a row before the output. One iteration renders one second of audio;
// the "realtime" counter is seconds of audio rendered per second of wall time. Offline renders
// share the lanes out to the render workers; the OneThread cases keep them on the calling thread.
// The Pipelined cases render the second in one call, whose main mixer and effects run as stages
// of a pipeline next to the lanes of later blocks.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

#include "audio/AudioEngine.h"
#include "audio/AudioMixerNode.h"
#include "audio/AudioOutputNode.h"
#include "audio/AudioPlayerNode.h"
#include "audio/AudioUnitNode.h"
#include "audio/OutputHub.h"
#include "audio/units/BuiltInUnits.h"

namespace {

using namespace tl;

constexpr double kGraphRate = 48000;
constexpr double kLaneRate = 44100;
constexpr int kPlayers = 16;

// An offline engine needs no output stream; this one is never asked to play.
class NoOutput : public OutputHub {
public:
    void addClient(OutputClient*) override {}
    void removeClient(OutputClient*) override {}
    AudioFormat format() const override { return AudioFormat::stereo(kGraphRate); }
    uint32_t bufferFrames() const override { return 512; }
    uint32_t setBufferFrames(uint32_t frames) override { return frames; }
    double presentationLatency() const override { return 0; }
    std::vector<AudioDeviceInfo> outputDevices() const override { return {}; }
    std::vector<AudioDeviceInfo> inputDevices() const override { return {}; }
    std::optional<AudioDeviceInfo> defaultOutputDevice() const override { return std::nullopt; }
    std::optional<AudioDeviceInfo> defaultInputDevice() const override { return std::nullopt; }
    std::optional<AudioDeviceInfo> currentOutputDevice() const override { return std::nullopt; }
    bool setOutputDevice(uint32_t) override { return false; }
    bool isFollowingDefaultOutput() const override { return true; }
};

// Multiplies by a constant: the engine's own cost, with almost nothing spent in the units.
class Gain : public EffectUnit {
public:
    std::string name() const override { return "gain"; }
    std::vector<EffectParameterInfo> parameters() const override { return {}; }
    bool setParameter(const std::string&, float) override { return false; }
    float parameter(const std::string&) const override { return 0; }
    void prepare(double, uint32_t, uint32_t) override {}
    void process(float* const* channels, uint32_t count, uint32_t frames) override {
        for (uint32_t c = 0; c < count; ++c)
            for (uint32_t i = 0; i < frames; ++i) channels[c][i] *= 0.9f;
    }
    void reset() override {}
};

AudioBufferRef laneSound(int lane) {
    // Ten seconds of a tone with a little noise, different on every lane.
    const auto frames = static_cast<uint32_t>(kLaneRate * 10);
    auto buffer = std::make_shared<AudioBuffer>(AudioFormat::stereo(kLaneRate), frames);
    std::mt19937 random(static_cast<unsigned>(lane));
    std::uniform_real_distribution<float> noise(-0.01f, 0.01f);
    const double hz = 110.0 * (1 + lane % 8);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto value = 0.05f * static_cast<float>(std::sin(2 * std::numbers::pi * hz * i / kLaneRate));
        buffer->channel(0)[i] = value + noise(random);
        buffer->channel(1)[i] = value + noise(random);
    }
    buffer->setFrameLength(frames);
    return buffer;
}

struct Graph {
    NoOutput hub;
    std::shared_ptr<AudioEngine> engine;
    std::vector<std::shared_ptr<AudioPlayerNode>> players;
};

std::unique_ptr<Graph> makeGraph(uint32_t block, bool builtInUnits, uint32_t threads) {
    auto graph = std::make_unique<Graph>();
    graph->engine = std::make_shared<AudioEngine>(graph->hub);
    AudioEngine& engine = *graph->engine;
    engine.enableManualRenderingMode(AudioFormat::stereo(kGraphRate), block);
    engine.setManualRenderingThreadLimit(threads);
    auto main = engine.mainMixerNode();

    std::vector<std::shared_ptr<AudioNode>> chain;
    for (const char* kind : {"eq", "compressor", "reverb", "limiter"}) {
        std::shared_ptr<EffectUnit> unit;
        if (builtInUnits) unit = makeBuiltInEffect(kind);
        if (!unit) unit = std::make_shared<Gain>();
        chain.push_back(std::make_shared<AudioUnitNode>(unit));
    }
    engine.disconnectNodeOutput(main);
    std::shared_ptr<AudioNode> last = main;
    for (auto& unit : chain) {
        engine.attach(unit);
        engine.connect(last, unit, AudioFormat::stereo(kGraphRate));
        last = unit;
    }
    engine.connect(last, engine.outputNode(), AudioFormat::stereo(kGraphRate));

    for (int lane = 0; lane < kPlayers; ++lane) {
        auto player = AudioPlayerNode::make();
        auto laneMixer = AudioMixerNode::make();
        engine.attach(player);
        engine.attach(laneMixer);
        engine.connect(player, laneMixer, AudioFormat::stereo(kLaneRate));
        engine.connect(laneMixer, main, AudioFormat::stereo(kLaneRate));
        player->scheduleBuffer(laneSound(lane), std::nullopt, AudioPlayerNode::loops);
        graph->players.push_back(player);
    }
    engine.start();
    for (auto& player : graph->players) player->play();
    return graph;
}

void renderSecond(benchmark::State& state, bool builtInUnits, uint32_t threads = 0) {
    const auto block = static_cast<uint32_t>(state.range(0));
    auto graph = makeGraph(block, builtInUnits, threads);
    AudioBuffer slice(AudioFormat::stereo(kGraphRate), block);
    const auto framesPerIteration = static_cast<uint32_t>(kGraphRate);
    for (auto _ : state) {
        for (uint32_t done = 0; done < framesPerIteration; done += block) {
            if (graph->engine->renderOffline(block, slice) != ManualRenderingStatus::success) {
                state.SkipWithError("the offline render failed");
                return;
            }
        }
        benchmark::DoNotOptimize(slice.channel(0)[0]);
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The same second in one call of the many-block render.
void renderSecondPipelined(benchmark::State& state, bool builtInUnits) {
    const auto block = static_cast<uint32_t>(state.range(0));
    auto graph = makeGraph(block, builtInUnits, 0);
    float first = 0;
    for (auto _ : state) {
        const auto status = graph->engine->renderOffline(static_cast<uint64_t>(kGraphRate),
                                                         [&](const AudioBuffer& slice) { first = slice.channel(0)[0]; });
        if (status != ManualRenderingStatus::success) {
            state.SkipWithError("the offline render failed");
            return;
        }
        benchmark::DoNotOptimize(first);
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_SixteenPlayersFourBuiltInUnits(benchmark::State& state) { renderSecond(state, true); }
void BM_SixteenPlayersFourGainUnits(benchmark::State& state) { renderSecond(state, false); }
// The same renders on the calling thread alone.
void BM_SixteenPlayersFourBuiltInUnitsOneThread(benchmark::State& state) { renderSecond(state, true, 1); }
void BM_SixteenPlayersFourGainUnitsOneThread(benchmark::State& state) { renderSecond(state, false, 1); }
void BM_SixteenPlayersFourBuiltInUnitsPipelined(benchmark::State& state) { renderSecondPipelined(state, true); }
void BM_SixteenPlayersFourGainUnitsPipelined(benchmark::State& state) { renderSecondPipelined(state, false); }

// Wall-clock time: the lanes render on several threads, which the caller's CPU time leaves out.
BENCHMARK(BM_SixteenPlayersFourBuiltInUnits)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SixteenPlayersFourGainUnits)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SixteenPlayersFourBuiltInUnitsOneThread)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SixteenPlayersFourGainUnitsOneThread)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SixteenPlayersFourBuiltInUnitsPipelined)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SixteenPlayersFourGainUnitsPipelined)->Arg(512)->Arg(4096)->Unit(benchmark::kMillisecond)->UseRealTime();

// One built-in unit of the chain alone, on one second of a stereo mix in blocks of 512 frames:
// what each unit adds to the serial end of the graph above.
void BM_OneBuiltInUnit(benchmark::State& state, const char* kind) {
    constexpr uint32_t kBlock = 512;
    const auto frames = static_cast<uint32_t>(kGraphRate);
    auto unit = makeBuiltInEffect(kind);
    unit->prepare(kGraphRate, 2, kBlock);
    AudioBuffer signal(AudioFormat::stereo(kGraphRate), frames);
    const AudioBufferRef lane = laneSound(3);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < frames; ++i) signal.channel(c)[i] = 8 * lane->channel(c)[i];
    AudioBuffer work(AudioFormat::stereo(kGraphRate), frames);
    for (auto _ : state) {
        work.copyFrom(signal, 0, 0, frames);
        for (uint32_t done = 0; done < frames; done += kBlock) {
            float* planes[2] = {work.channel(0) + done, work.channel(1) + done};
            unit->process(planes, 2, std::min(kBlock, frames - done));
        }
        benchmark::DoNotOptimize(work.channel(0)[0]);
    }
    state.counters["realtime"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK_CAPTURE(BM_OneBuiltInUnit, eq, "eq")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OneBuiltInUnit, compressor, "compressor")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OneBuiltInUnit, reverb, "reverb")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OneBuiltInUnit, limiter, "limiter")->Unit(benchmark::kMillisecond);

}  // namespace

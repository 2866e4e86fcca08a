#include "foundation/OutputBufferFrames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/Defaults.h"

namespace tl {
namespace {

// A device or output unit that runs at `frames`, accepts sizes up to `largestAccepted` and answers
// a refused size with `refusal`.
class FakeOutput final : public OutputBufferTarget {
public:
    explicit FakeOutput(std::optional<uint32_t> frames) : frames(frames) {}
    std::optional<uint32_t> bufferFrames() override { return readable ? frames : std::nullopt; }
    int32_t setBufferFrames(uint32_t asked) override {
        sets.push_back(asked);
        if (asked > largestAccepted) return refusal;
        frames = asked;
        return 0;
    }

    std::optional<uint32_t> frames;
    bool readable = true;
    uint32_t largestAccepted = 4096;
    int32_t refusal = -10851;
    std::vector<uint32_t> sets;
};

class FakeEngine final : public OutputBufferEngine {
public:
    explicit FakeEngine(OutputBufferTarget* unit) : unit(unit) {}
    OutputBufferTarget* outputUnit() override { return unit; }
    OutputBufferTarget* unit;
};

template <typename Work>
std::string loggedBy(Work work) {
    testing::internal::CaptureStderr();
    work();
    return testing::internal::GetCapturedStderr();
}

TEST(OutputBufferFrames, PreferredSizeIsOneOfTheValidSizes) {
    EXPECT_EQ(preferredOutputBufferFrames(), 512u);  // nothing stored
    struct Case {
        nlohmann::json stored;
        uint32_t frames;
    };
    const Case cases[] = {
        {0, 512}, {64, 512}, {512, 512}, {4096, 512}, {1000, 512}, {-256, 512}, {"1024", 512},
        {128, 128}, {256, 256}, {1024, 1024}, {2048, 2048},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        Defaults::standard().set("audioBufferFrames", c.stored);
        EXPECT_EQ(preferredOutputBufferFrames(), c.frames);
    }
}

TEST(OutputBufferFrames, LaunchWithoutDeviceLayerRecordsTheSizeForTheOutputStream) {
    Defaults::standard().setInteger("audioBufferFrames", 256);
    EXPECT_FALSE(launchOutputBufferFrames().has_value());
    EXPECT_EQ(loggedBy(applyAudioBufferFramesAtLaunch),
              "[AudioBuffer] launch: device 0 \u2192 256 frames (status 0)\n");
    EXPECT_EQ(launchOutputBufferFrames(), 256u);
    EXPECT_EQ(loggedBy(applyAudioBufferFramesAtLaunch), "[AudioBuffer] device already at 256 frames at launch\n");
}

TEST(OutputBufferFrames, LaunchAppliesTheSizeToTheDefaultOutputDevice) {
    FakeOutput device(512);
    DefaultOutputDeviceLookup lookup{0, &device};
    setDefaultOutputDeviceSource([&] { return lookup; });

    EXPECT_EQ(loggedBy(applyAudioBufferFramesAtLaunch), "[AudioBuffer] device already at 512 frames at launch\n");
    EXPECT_TRUE(device.sets.empty());

    Defaults::standard().setInteger("audioBufferFrames", 2048);
    device.largestAccepted = 1024;
    EXPECT_EQ(loggedBy(applyAudioBufferFramesAtLaunch),
              "[AudioBuffer] launch: device 512 \u2192 2048 frames (status -10851)\n");
    EXPECT_EQ(device.sets, std::vector<uint32_t>{2048});

    device.readable = false;
    Defaults::standard().setInteger("audioBufferFrames", 128);
    EXPECT_EQ(loggedBy(applyAudioBufferFramesAtLaunch),
              "[AudioBuffer] launch: device 0 \u2192 128 frames (status 0)\n");
    EXPECT_EQ(device.frames, 128u);

    const DefaultOutputDeviceLookup missing[] = {{-1, nullptr}, {0, nullptr}, {-1, &device}};
    for (const auto& m : missing) {
        lookup = m;
        EXPECT_EQ(loggedBy(applyAudioBufferFramesAtLaunch),
                  "[AudioBuffer] launch: no default output device (status " + std::to_string(m.status) + ")\n");
    }
    EXPECT_EQ(device.sets.size(), 2u);
}

TEST(OutputBufferFrames, EngineOutputGetsThePreferredSize) {
    Defaults::standard().setInteger("audioBufferFrames", 1024);
    FakeOutput unit(512);
    FakeEngine engine(&unit);

    EXPECT_EQ(loggedBy([&] { applyAudioBufferFrames(engine, "drums"); }),
              "[AudioBuffer] drums: requested 1024 frames, device using 1024 (status 0)\n");
    EXPECT_EQ(loggedBy([&] { applyAudioBufferFrames(engine, "drums"); }),
              "[AudioBuffer] drums: device already at 1024 frames\n");
    EXPECT_EQ(unit.sets, std::vector<uint32_t>{1024});

    // A refused size: the line shows the size still in use and the status.
    Defaults::standard().setInteger("audioBufferFrames", 2048);
    unit.largestAccepted = 1024;
    EXPECT_EQ(loggedBy([&] { applyAudioBufferFrames(engine, "synth"); }),
              "[AudioBuffer] synth: requested 2048 frames, device using 1024 (status -10851)\n");

    unit.readable = false;
    EXPECT_EQ(loggedBy([&] { applyAudioBufferFrames(engine, "editor-playback"); }),
              "[AudioBuffer] editor-playback: requested 2048 frames, device using 0 (status -10851)\n");
}

TEST(OutputBufferFrames, EngineWithoutOutputUnitIsSkippedSilently) {
    FakeEngine engine(nullptr);
    EXPECT_EQ(loggedBy([&] { applyAudioBufferFrames(engine, "nodes-preview"); }), "");
}

}  // namespace
}  // namespace tl

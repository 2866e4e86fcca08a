#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>

#include "Lv2TestSupport.h"
#include "audio/hosting/AudioUnitHost.h"
#include "audio/hosting/Lv2Instance.h"
#include "audio/hosting/Lv2IsolatedInstance.h"
#include "platform/Defaults.h"
#include "platform/Error.h"

namespace tl::test {
namespace {

namespace AUV = AudioUnitValidation;
namespace fs = std::filesystem;

std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.message();
    }
    return "";
}

bool loadingFolderIsEmpty() {
    return fs::is_empty(AUV::loadingFolder());
}

TEST(Lv2Host, RealPluginRunsWithItsDefaultsAndDelaysAnImpulse) {
    auto delay = Lv2Instance::instantiate(kDelayUri, 48000, 512);
    ASSERT_EQ(delay->audioInputCount(), 2u);
    ASSERT_EQ(delay->audioOutputCount(), 2u);
    EXPECT_EQ(delay->controlInputCount(), 6u);

    std::vector<float> left(512, 0.0f), right(512, 0.0f), outLeft(512), outRight(512);
    left[0] = right[0] = 1.0f;
    const float* inputs[] = {left.data(), right.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    double energy = 0;
    size_t firstEcho = 0;
    // Default left delay is half of its range: the echo arrives well after the first block.
    for (size_t block = 0; block < 200 && firstEcho == 0; ++block) {
        delay->run(inputs, 2, outputs, 2, 512);
        ASSERT_TRUE(delay->outputsFinite());
        for (size_t i = 0; i < 512; ++i) {
            if (block > 0 && std::fabs(outLeft[i]) > 1e-4 && firstEcho == 0) firstEcho = block * 512 + i;
            energy += outLeft[i] * outLeft[i];
        }
        left[0] = right[0] = 0.0f;
    }
    EXPECT_GT(firstEcho, 512u);
    EXPECT_GT(energy, 0);

    // An instrument with an atom input runs on empty event sequences.
    auto piano = Lv2Instance::instantiate("http://drobilla.net/plugins/mda/Piano", 48000, 256);
    EXPECT_EQ(piano->atomPortCount(), 1u);
    piano->run(nullptr, 0, outputs, 2, 256);
    EXPECT_TRUE(piano->outputsFinite());

    EXPECT_EQ(errorOf([] { Lv2Instance::instantiate("urn:tonalith-test:nothing", 48000, 512); }),
              "no LV2 plug-in urn:tonalith-test:nothing is installed");
}

TEST(Lv2Host, GuardedLoadValidatesFirstAndLeavesNoBreadcrumb) {
    auto delay = instantiateAudioUnit(kDelayKind, 44100, 256);
    ASSERT_TRUE(delay);
    EXPECT_EQ(delay->sampleRate(), 44100);
    const auto verdict = AUV::verdict(kDelayKind);
    ASSERT_TRUE(verdict);
    EXPECT_TRUE(verdict->passed);
    EXPECT_TRUE(loadingFolderIsEmpty());

    EXPECT_EQ(errorOf([] { instantiateAudioUnit("reverb", 48000, 256); }), "reverb does not name an LV2 plug-in");
    EXPECT_EQ(errorOf([] { instantiateAudioUnit("lv2:urn:not-installed", 48000, 256); }),
              "no LV2 plug-in urn:not-installed is installed");
}

TEST(Lv2Host, FailedOrTimedOutPluginIsRefusedUntilTheUserAllowsIt) {
    struct Case {
        const char* name;
        bool timedOut;
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {"failed", false, {"checking", "ERROR: output is not finite after block 3 (256 frames of noise)"}},
        {"timed out", true, {"VALIDATING", "auval did not finish within 180 seconds"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        AUV::store(currentVerdict(kDelayKind, false, c.timedOut, c.tail));
        const std::string refusal = errorOf([] { instantiateAudioUnit(kDelayKind, 48000, 256); });
        EXPECT_EQ(refusal, "MDA Delay failed Apple's AudioUnit validation (auval, 2 s): " + c.tail.back() +
                               " — it is kept out until it is updated; au_validation {name, allow:true} lets it in anyway");
        EXPECT_TRUE(loadingFolderIsEmpty());

        ASSERT_TRUE(AUV::setAllowed(kDelayKind, true));
        EXPECT_TRUE(instantiateAudioUnit(kDelayKind, 48000, 256));
    }
}

TEST(Lv2Host, IsolatedPluginRunsInItsOwnProcessAndFallsSilentWhenThatDies) {
    Defaults::standard().set("audioUnits.isolated", nlohmann::json{{kDelayKind, "MDA Delay"}});
    auto isolated = instantiateAudioUnit(kDelayKind, 48000, 256);
    ASSERT_TRUE(isolated->isIsolated());
    EXPECT_EQ(isolated->audioInputCount(), 2u);
    EXPECT_EQ(isolated->audioOutputCount(), 2u);
    EXPECT_TRUE(loadingFolderIsEmpty());   // nothing loads in this process, so nothing to guard

    // Out of process it sounds exactly as in process.
    auto local = Lv2Instance::instantiate(kDelayUri, 48000, 256);
    const auto expected = impulseResponse(*local, 120);
    ASSERT_GT(*std::max_element(expected.begin() + 256, expected.end()), 0.01f);
    EXPECT_EQ(impulseResponse(*isolated, 120), expected);

    // Its process dies (as a crashing plug-in would): the program carries on with silence.
    auto& remote = dynamic_cast<Lv2IsolatedInstance&>(*isolated);
    ASSERT_EQ(::kill(remote.processId(), SIGKILL), 0);
    const auto afterCrash = impulseResponse(*isolated, 4);
    EXPECT_FALSE(remote.isRunning());
    EXPECT_TRUE(std::all_of(afterCrash.begin(), afterCrash.end(), [](float s) { return s == 0.0f; }));
    isolated.reset();   // reaps the process without hanging
}

TEST(Lv2Host, IsolatedPluginThatCannotRunOutOfProcessIsRefusedNotLoadedHere) {
    Defaults::standard().set("audioUnits.isolated", nlohmann::json{{kDelayKind, "MDA Delay"}});
    AUV::setAllowed(kDelayKind, true);   // validation is not what stops it
    AUV::ValidatorSettings settings = AUV::validatorSettings();
    settings.program = "/nonexistent/tonalith-lv2-validate";
    AUV::setValidatorForTesting(settings);
    EXPECT_EQ(errorOf([] { instantiateAudioUnit(kDelayKind, 48000, 256); }),
              "MDA Delay closed the application while it was loading and runs only in a separate process, and that "
              "failed (the plug-in could not be started in a separate process) — it is not loaded");
    EXPECT_TRUE(loadingFolderIsEmpty());

    // A plug-in the separate process cannot instantiate is refused with its reason.
    EXPECT_EQ(errorOf([] { Lv2IsolatedInstance::start(AUV::validatorSettings().program, "urn:x", 48000, 256); }),
              "the plug-in could not be started in a separate process");
    AUV::setValidatorForTesting(std::nullopt);
    EXPECT_EQ(errorOf([] { Lv2IsolatedInstance::start(AUV::validatorSettings().program, "urn:x", 48000, 256); }),
              "the plug-in could not be started in a separate process: no LV2 plug-in urn:x is installed");
}

}  // namespace
}  // namespace tl::test

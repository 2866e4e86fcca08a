#include <gtest/gtest.h>

#include <map>

#include "AllocationProbe.h"
#include "audio/AllocationCounter.h"
#include "UnitTestSignals.h"
#include "audio/units/BuiltInUnits.h"
#include "audio/units/UnitParameters.h"

namespace tl {
namespace {

constexpr double kRate = 48000;

TEST(BuiltInUnits, FactoryMakesEveryKindWithTheAddressesStoredDocumentsUse) {
    struct Case { const char* kind; const char* name; std::map<std::string, uint64_t> addresses; };
    const Case cases[] = {
        {"reverb", "Reverb", {{"wetDryMix", 0}, {"gain", 1}, {"minDelayTime", 2}, {"maxDelayTime", 3},
                              {"decayTimeAt0Hz", 4}, {"decayTimeAtNyquist", 5}, {"randomizeReflections", 6}}},
        {"delay", "Delay", {{"wetDryMix", 0}, {"delayTime", 1}, {"feedback", 2}, {"lowPassCutoff", 3}}},
        {"distortion", "Distortion", {{"delay", 0}, {"decimation", 3}, {"cubicTerm", 8}, {"ringModMix", 13},
                                      {"preGain", 14}, {"wetDryMix", 15}}},
        {"compressor", "Dynamics Processor", {{"threshold", 0}, {"headRoom", 1}, {"expansionRatio", 2},
                                              {"expansionThreshold", 3}, {"attackTime", 4}, {"releaseTime", 5},
                                              {"masterGain", 6}}},
        {"dynamics", "Dynamics Processor", {{"threshold", 0}}},
        {"eq", "EQ", {{"globalGain", 0}, {"bypass0", 1000}, {"filterType1", 2001}, {"frequency2", 3002},
                      {"gain0", 4000}, {"bandwidth2", 5002}}},
        {"limiter", "Peak Limiter", {{"attackTime", 0}, {"decayTime", 1}, {"preGain", 2}}},
        {"lowpass", "Low-pass", {{"cutoffFrequency", 0}, {"resonance", 1}}},
        {"highpass", "High-pass", {{"cutoffFrequency", 0}, {"resonance", 1}}},
        {"bandpass", "Band-pass", {{"centerFrequency", 0}, {"bandwidth", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        auto unit = makeBuiltInEffect(c.kind);
        ASSERT_TRUE(unit);
        EXPECT_EQ(unit->name(), c.name);
        const auto parameters = unit->parameters();
        for (const auto& [identifier, address] : c.addresses) {
            const auto it = std::find_if(parameters.begin(), parameters.end(),
                                         [&](const auto& p) { return p.identifier == identifier; });
            ASSERT_NE(it, parameters.end()) << identifier;
            EXPECT_EQ(it->address, address) << identifier;
            EXPECT_FLOAT_EQ(unit->parameter(identifier), it->defaultValue);
        }
    }
    for (const char* kind : {"EQ", "Reverb", "au:aufx:dcmp:appl", "", "varispeed"}) EXPECT_FALSE(makeBuiltInEffect(kind)) << kind;
    EXPECT_TRUE(makeBuiltInRateProcessor("varispeed"));
    EXPECT_TRUE(makeBuiltInRateProcessor("timepitch"));
    EXPECT_FALSE(makeBuiltInRateProcessor("reverb"));
}

TEST(BuiltInUnits, ParametersAreClampedAndBadValuesRefused) {
    auto delay = makeBuiltInEffect("delay");
    EXPECT_TRUE(delay->setParameter("feedback", 250));
    EXPECT_FLOAT_EQ(delay->parameter("feedback"), 100);
    EXPECT_TRUE(delay->setParameter("delayTime", -1));
    EXPECT_FLOAT_EQ(delay->parameter("delayTime"), 0);
    EXPECT_FALSE(delay->setParameter("feedback", std::nanf("")));
    EXPECT_FALSE(delay->setParameter("feedback", INFINITY));
    EXPECT_FLOAT_EQ(delay->parameter("feedback"), 100);
    EXPECT_FALSE(delay->setParameter("Feedback", 10));  // identifiers are exact
    EXPECT_FLOAT_EQ(delay->parameter("nothing"), 0);
}

TEST(BuiltInUnits, LooseNamesFindTheParametersInsertsSetByName) {
    struct Case { const char* kind; const char* name; std::vector<uint64_t> addresses; };
    const Case cases[] = {
        {"lowpass", "cutoff", {0}},
        {"highpass", "cutoff", {0}},
        {"bandpass", "center", {0}},
        {"bandpass", "bandwidth", {1}},
        {"bandpass", "CENTER FREQ", {0}},
        {"delay", "mix", {0}},
        {"reverb", "decay", {4, 5}},
        {"lowpass", "nothing", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.name);
        const auto matches = findParametersByName(makeBuiltInEffect(c.kind)->parameters(), c.name);
        std::vector<uint64_t> addresses;
        for (const auto& m : matches) addresses.push_back(m.address);
        EXPECT_EQ(addresses, c.addresses);
    }
    EXPECT_EQ(parameterMatchText(makeBuiltInEffect("lowpass")->parameters()[0]), "cutoff frequency cutofffrequency");
}

TEST(BuiltInUnits, EffectProcessingAllocatesNothing) {
    const std::map<std::string, std::map<std::string, float>> settings = {
        {"reverb", {{"wetDryMix", 40}, {"maxDelayTime", 0.2f}}},
        {"delay", {{"delayTime", 0.3f}, {"feedback", 60}, {"lowPassCutoff", 3000}}},
        {"distortion", {{"decimation", 70}, {"ringModMix", 50}, {"polynomialMix", 80}}},
        {"compressor", {{"threshold", -30}, {"expansionThreshold", -50}}},
        {"eq", {{"gain0", 6}, {"filterType1", 9}, {"gain2", -3}}},
        {"limiter", {{"preGain", 20}, {"attackTime", 0.005f}}},
        {"lowpass", {{"cutoffFrequency", 500}}},
        {"highpass", {{"resonance", 10}}},
        {"bandpass", {{"bandwidth", 300}}},
    };
    // Renders in 512-frame blocks through pointers made beforehand, so only the unit can allocate;
    // counts both operator new and the C allocation functions.
    const auto allocationsWhileRendering = [](EffectUnit& unit, test::Planes& planes) {
        test::AllocationProbe probe;
        probe.start();
        test::AllocationCounter counter;
        for (size_t start = 0; start + 512 <= planes[0].size(); start += 512) {
            float* pointers[] = {planes[0].data() + start, planes[1].data() + start};
            unit.process(pointers, 2, 512);
        }
        counter.stop();
        return counter.count() + probe.stop();
    };
    for (const auto& [kind, values] : settings) {
        SCOPED_TRACE(kind);
        auto unit = makeBuiltInEffect(kind);
        unit->prepare(kRate, 2, 512);
        if (kind == "reverb" || kind == "distortion") unit->loadFactoryPreset(3);
        test::Planes planes{test::noise(48000, 0.8f, 1), test::noise(48000, 0.8f, 2)};
        EXPECT_EQ(allocationsWhileRendering(*unit, planes), 0u) << "first second";
        for (const auto& [identifier, value] : values) unit->setParameter(identifier, value);
        // The unit recomputes its settings on the render thread.
        EXPECT_EQ(allocationsWhileRendering(*unit, planes), 0u) << "after parameter changes";
    }
}

TEST(BuiltInUnits, RateProcessingAllocatesNothing) {
    // Rubber Band allocates with posix_memalign, which operator-new counting does not see; the
    // probe watches the C allocation functions as well.
    test::AllocationProbe probe;
    for (const char* kind : {"varispeed", "timepitch"}) {
        SCOPED_TRACE(kind);
        auto unit = makeBuiltInRateProcessor(kind);
        unit->prepare(kRate, 2, 512);
        test::SignalPull input({test::noise(10 * 48000, 0.5f)});
        test::Planes out(2, std::vector<float>(512));
        float* pointers[] = {out[0].data(), out[1].data()};
        probe.start();
        for (int block = 0; block < 100; ++block) unit->render(pointers, 2, 512, input);
        EXPECT_EQ(probe.stop(), 0u);
        for (float rate : {0.3f, 3.0f, 1.2f}) {
            unit->setParameter("rate", rate);
            unit->setParameter(kind == std::string("varispeed") ? "cents" : "pitch", -500);
            probe.start();
            for (int block = 0; block < 40; ++block) unit->render(pointers, 2, 512, input);
            EXPECT_EQ(probe.stop(), 0u) << rate;
        }
    }
    // The probe itself sees allocations, C++ and C alike.
    // (The pointers escape through an empty asm so an optimising build cannot elide the pair.)
    probe.start();
    auto counted = std::make_unique<int>(3);
    void* raw = std::malloc(16);
    asm volatile("" : : "g"(counted.get()), "g"(raw) : "memory");
    EXPECT_EQ(probe.stop(), 2u);
    std::free(raw);
}

TEST(BuiltInUnits, BypassedUnitsPassTheirInputUnchanged) {
    for (const char* kind : {"reverb", "delay", "distortion", "compressor", "eq", "limiter", "lowpass", "highpass", "bandpass"}) {
        SCOPED_TRACE(kind);
        auto unit = makeBuiltInEffect(kind);
        unit->prepare(kRate, 2, 512);
        unit->setBypass(true);
        test::Planes planes{test::noise(4800, 3.0f, 1), test::noise(4800, 3.0f, 2)};
        const auto input = planes;
        test::render(*unit, planes);
        EXPECT_EQ(planes, input);
    }
}

}  // namespace
}  // namespace tl

#pragma once
// What the plug-in hosting tests share: the real mda plug-ins the tests host and validate, a
// verdict that is current for an installed plug-in, and fake bundles for plug-ins that cannot
// load or that belong to the program itself.
#include <filesystem>
#include <string>
#include <vector>

#include "audio/hosting/AudioUnitInstance.h"
#include "audio/hosting/AudioUnitKind.h"
#include "audio/hosting/AudioUnitValidation.h"
#include "support/TestSupport.h"

namespace tl::test {

inline const std::string kDelayUri = "http://drobilla.net/plugins/mda/Delay";
inline const std::string kDelayKind = "lv2:" + kDelayUri;

// A verdict made now for the installed plug-in, so only its outcome decides.
inline AudioUnitValidation::Verdict currentVerdict(const std::string& kind, bool passed, bool timedOut,
                                                   std::vector<std::string> tail) {
    const auto component = audioUnitComponent(kind);
    AudioUnitValidation::Verdict verdict;
    verdict.kind = kind;
    if (component) {
        verdict.name = component->name;
        verdict.manufacturer = component->manufacturer;
        verdict.version = component->version;
        verdict.bundleModified = AudioUnitValidation::bundleModified(*component);
    }
    verdict.passed = passed;
    verdict.timedOut = timedOut;
    verdict.seconds = 2.5;
    verdict.checked = "2026-12-17T10:00:00Z";
    verdict.tail = std::move(tail);
    verdict.appVersion = "2.0";
    return verdict;
}

// Writes an LV2 bundle `bundleName` under `root` describing the plug-in `uri` whose binary does not
// exist: lilv lists it, instantiating it fails. Put `root` on LV2_PATH before the first lookup.
inline void writeFakeBundle(const std::filesystem::path& root, const std::string& bundleName, const std::string& uri,
                            const std::string& name) {
    const auto bundle = root / bundleName;
    std::filesystem::create_directories(bundle);
    writeText(bundle / "manifest.ttl",
              "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
              "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
              "<" + uri + "> a lv2:Plugin ; lv2:binary <missing.so> ; rdfs:seeAlso <plugin.ttl> .\n");
    writeText(bundle / "plugin.ttl",
              "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
              "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
              "<" + uri + "> a lv2:Plugin ; doap:name \"" + name + "\" ; lv2:minorVersion 1 ; lv2:microVersion 3 .\n");
}

// The impulse response of the first `blocks` blocks of 256 frames of a stereo plug-in, left channel.
inline std::vector<float> impulseResponse(AudioUnitInstance& instance, size_t blocks) {
    std::vector<float> in(256, 0.0f), outLeft(256), outRight(256), response;
    in[0] = 1.0f;
    const float* inputs[] = {in.data(), in.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};
    for (size_t block = 0; block < blocks; ++block) {
        instance.run(inputs, 2, outputs, 2, 256);
        response.insert(response.end(), outLeft.begin(), outLeft.end());
        in[0] = 0.0f;
    }
    return response;
}

}  // namespace tl::test

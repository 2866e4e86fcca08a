#include "audio/hosting/AudioUnitHost.h"

#include "audio/hosting/AudioUnitKind.h"
#include "audio/hosting/AudioUnitValidation.h"
#include "platform/Error.h"

namespace tl {

std::unique_ptr<Lv2Instance> instantiateAudioUnit(const std::string& kind, double sampleRate, uint32_t maxFrames) {
    const auto uri = parseAudioUnitKind(kind);
    if (!uri) throw Error(kind + " does not name an LV2 plug-in");
    const auto component = audioUnitComponent(kind);
    if (!component) throw Error("no LV2 plug-in " + *uri + " is installed");

    // An isolated plug-in would need a separate process, which this host cannot give it; loading
    // it here instead would risk the very crash that isolated it.
    if (AudioUnitValidation::isIsolated(kind))
        throw Error(component->name + " closed the application while it was loading and may only run in a separate "
                                      "process, which this build cannot do — it is not loaded");

    const auto answer = AudioUnitValidation::ensureValidated(kind);
    if (!answer.ok) {
        const auto refusal = AudioUnitValidation::refusalText(kind);
        throw Error(refusal ? *refusal : component->name + " is kept out until it passes validation");
    }

    struct Breadcrumb {
        const std::string& kind;
        Breadcrumb(const std::string& k, const std::string& name) : kind(k) { AudioUnitValidation::markLoading(k, name); }
        ~Breadcrumb() { AudioUnitValidation::clearLoading(kind); }
    } breadcrumb(kind, component->name);
    return Lv2Instance::instantiate(*uri, sampleRate, maxFrames);
}

}  // namespace tl

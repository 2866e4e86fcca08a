#include "audio/hosting/AudioUnitHost.h"

#include "audio/hosting/AudioUnitKind.h"
#include "audio/hosting/AudioUnitValidation.h"
#include "audio/hosting/Lv2Instance.h"
#include "audio/hosting/Lv2IsolatedInstance.h"
#include "platform/Error.h"

namespace tl {

std::unique_ptr<AudioUnitInstance> instantiateAudioUnit(const std::string& kind, double sampleRate, uint32_t maxFrames) {
    const auto uri = parseAudioUnitKind(kind);
    if (!uri) throw Error(kind + " does not name an LV2 plug-in");
    const auto component = audioUnitComponent(kind);
    if (!component) throw Error("no LV2 plug-in " + *uri + " is installed");

    const auto answer = AudioUnitValidation::ensureValidated(kind);
    if (!answer.ok) {
        const auto refusal = AudioUnitValidation::refusalText(kind);
        throw Error(refusal ? *refusal : component->name + " is kept out until it passes validation");
    }

    if (AudioUnitValidation::isIsolated(kind)) {
        // Loading it here instead would risk the very crash that isolated it.
        try {
            return Lv2IsolatedInstance::start(AudioUnitValidation::validatorSettings().program, *uri, sampleRate,
                                              maxFrames);
        } catch (const Error& error) {
            throw Error(component->name + " closed the application while it was loading and runs only in a separate "
                                          "process, and that failed (" + error.message() + ") — it is not loaded");
        }
    }

    struct Breadcrumb {
        const std::string& kind;
        Breadcrumb(const std::string& k, const std::string& name) : kind(k) { AudioUnitValidation::markLoading(k, name); }
        ~Breadcrumb() { AudioUnitValidation::clearLoading(kind); }
    } breadcrumb(kind, component->name);
    return Lv2Instance::instantiate(*uri, sampleRate, maxFrames);
}

}  // namespace tl

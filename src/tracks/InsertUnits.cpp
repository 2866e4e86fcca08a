#include "tracks/InsertUnits.h"

#include <charconv>

#include "audio/hosting/AudioUnitHost.h"
#include "audio/hosting/AudioUnitInstance.h"
#include "audio/hosting/AudioUnitKind.h"
#include "audio/hosting/PluginUnit.h"
#include "platform/Error.h"
#include "platform/Log.h"
#include "platform/Queue.h"

namespace tl {
namespace {

// An own instance edits values and shows its window; it is not played, so the rate and block
// size only need to be ones every plug-in accepts.
constexpr double kInstanceSampleRate = 48000;
constexpr uint32_t kInstanceMaxFrames = 4096;

}  // namespace

std::string insertDisplayName(const std::string& kind) {
    if (const auto component = audioUnitComponent(kind)) return component->name;
    return kind;
}

void restoreInsertValues(PluginUnit& unit, const std::map<std::string, double>& params) {
    for (const auto& [key, value] : params) {
        uint32_t address = 0;
        const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), address);
        if (error != std::errc() || end != key.data() + key.size()) continue;
        unit.setValue(address, static_cast<float>(value));
    }
}

void instantiateInsert(const InsertSpec& spec, std::function<void(std::shared_ptr<PluginUnit>)> completion) {
    Queue::named("insert-instantiation").async([spec, completion = std::move(completion)] {
        std::shared_ptr<PluginUnit> unit;
        try {
            std::shared_ptr<AudioUnitInstance> instance =
                instantiateAudioUnit(spec.kind, kInstanceSampleRate, kInstanceMaxFrames);
            unit = std::make_shared<PluginUnit>(spec.kind, std::move(instance));
            restoreInsertValues(*unit, spec.params);
        } catch (const Error& error) {
            log("Inserts", spec.kind + ": " + error.message());
        }
        completion(std::move(unit));
    });
}

}  // namespace tl

#include "instruments/SynthVoiceEngine.h"

#include <map>
#include <mutex>

namespace tl {
namespace {

struct Registry {
    std::mutex lock;
    std::map<std::string, std::shared_ptr<SynthVoiceEngine>> engines;
};

Registry& registry() {
    static auto* shared = new Registry;  // lives as long as the process
    return *shared;
}

}  // namespace

std::shared_ptr<SynthVoiceEngine> SynthVoiceEngine::named(const std::string& voice) {
    const std::string name = voice == "shared" ? "default" : voice;
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    auto& engine = r.engines[name];
    if (!engine) engine = std::make_shared<SynthVoiceEngine>();
    return engine;
}

std::vector<std::pair<std::string, std::shared_ptr<SynthVoiceEngine>>> SynthVoiceEngine::allEngines() {
    named("default");  // the shared engine is always listed
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    return {r.engines.begin(), r.engines.end()};
}

}  // namespace tl

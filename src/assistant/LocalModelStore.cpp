#include "assistant/LocalModelStore.h"

#include <chrono>

#include "foundation/ProgramFolders.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/Queue.h"

namespace tl {

LocalModelStore& LocalModelStore::shared() {
    static auto* store = new LocalModelStore();  // lives as long as the process
    return *store;
}

void LocalModelStore::offerUpdate(std::function<void()> finished) {
    if (finished) waiting_.push_back(std::move(finished));
    if (checking_) return;
    checking_ = true;
    // Without a manifest feed the check finds no model; it still ends on a later turn of the main
    // loop, as a check over the network would.
    onMain([this] { finishCheck(); });
}

void LocalModelStore::finishCheck() {
    checking_ = false;
    if (state_.kind == State::Kind::checking) state_.kind = State::Kind::notInstalled;
    auto waiting = std::move(waiting_);
    waiting_.clear();
    for (auto& finished : waiting) finished();
}

void LocalModelStore::download(const LocalModelManifest& manifest) {
    state_ = State{};
    state_.kind = State::Kind::failed;
    state_.message = "Downloading a local model is not available in this build";
    log("LocalModel", "not downloading " + manifest.version + ": " + state_.message);
}

void LocalModelStore::autoCheckIfDue() {
    if (testHooksEnabled() || state_.kind != State::Kind::installed || offerShowing_) return;
    Defaults& defaults = Defaults::standard();
    const double now = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const double last = defaults.doubleValue(lastAutoCheckKey, 0);
    if (now - last <= autoCheckInterval) return;
    defaults.setDouble(lastAutoCheckKey, now);
    offerUpdate({});
}

}  // namespace tl

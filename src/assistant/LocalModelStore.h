#pragma once
// The downloadable local assistant model: what is installed, what the manifest check offers, and
// the download. This build has no manifest feed and no model to download, so the state is
// "not installed" with no available model; the checks run and say so, and nothing is fetched.
// Main thread only.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tl {

// One model the manifest offers.
struct LocalModelManifest {
    std::string version;
    std::string url;
    uint64_t bytes = 0;
    std::string sha256;
};

class LocalModelStore {
public:
    struct State {
        enum class Kind { notInstalled, downloading, installed, failed, checking };
        Kind kind = Kind::notInstalled;
        std::optional<LocalModelManifest> available;  // notInstalled: a model that can be fetched
        std::optional<LocalModelManifest> update;     // installed: a newer model
        std::string installedVersion;                 // installed
        double progress = 0;                          // downloading, 0 to 1
        std::string message;                          // failed
    };

    static constexpr const char* lastAutoCheckKey = "VessaLocalLastAutoCheck";
    static constexpr double autoCheckInterval = 72000;  // seconds between automatic checks

    static LocalModelStore& shared();

    const State& state() const { return state_; }
    bool isOfferShowing() const { return offerShowing_; }

    // Runs the manifest check, joining one already in flight, and calls `finished` on the main
    // thread when it has finished.
    void offerUpdate(std::function<void()> finished);
    // Downloads, checks and installs the manifest's model. No download source exists in this
    // build: the state becomes failed and says so.
    void download(const LocalModelManifest& manifest);
    // Does nothing under the automation switch, without an installed model, while an offer is
    // showing, or within 72,000 s of the last automatic check; otherwise records the time and runs
    // the manifest check.
    void autoCheckIfDue();

private:
    void finishCheck();

    State state_;
    bool offerShowing_ = false;
    bool checking_ = false;
    std::vector<std::function<void()>> waiting_;
};

}  // namespace tl

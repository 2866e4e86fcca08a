#include "mcp/AudioEngineBusy.h"

#include <mutex>
#include <vector>

namespace tl {
namespace {

// Both made on first use and kept for the life of the process.
std::mutex& libraryPreviewLock() {
    static auto* lock = new std::mutex;
    return *lock;
}
bool libraryPreviewFlag = false;  // guarded by libraryPreviewLock

struct Probes {
    std::mutex lock;
    std::vector<std::function<bool()>> list;
};
Probes& probes() {
    static auto* shared = new Probes;
    return *shared;
}

}  // namespace

void setLibraryPreviewPlaying(bool playing) {
    std::lock_guard<std::mutex> guard(libraryPreviewLock());
    libraryPreviewFlag = playing;
}

bool libraryPreviewPlaying() {
    std::lock_guard<std::mutex> guard(libraryPreviewLock());
    return libraryPreviewFlag;
}

void addAudioBusyProbe(std::function<bool()> probe) {
    std::lock_guard<std::mutex> guard(probes().lock);
    probes().list.push_back(std::move(probe));
}

bool audioEngineBusy() {
    if (libraryPreviewPlaying()) return true;
    std::vector<std::function<bool()>> list;
    {
        std::lock_guard<std::mutex> guard(probes().lock);
        list = probes().list;
    }
    // The probes run with no lock of ours held: each takes only its own player's lock.
    for (const auto& probe : list) {
        if (probe && probe()) return true;
    }
    return false;
}

}  // namespace tl

#include "foundation/FSTimeout.h"

#include <dirent.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <semaphore>
#include <thread>

#include "platform/Log.h"
#include "platform/NumberText.h"

namespace tl {

namespace FSTimeout {

namespace {

// The hand-over between the waiting caller and the worker. Both hold it, so whichever finishes
// last frees it: a worker stuck on a hung mount outlives the call without touching freed memory.
struct Box {
    std::mutex lock;
    std::optional<std::vector<std::string>> value = std::vector<std::string>();
    std::binary_semaphore done{0};
};

using OptionalLister = std::function<std::optional<std::vector<std::string>>(const std::string& path)>;
std::optional<std::vector<std::string>> timedListing(const std::string& path, double timeout, OptionalLister lister);

}  // namespace

std::vector<std::string> listFolder(const std::string& path) {
    return listReadableFolder(path).value_or(std::vector<std::string>());
}

std::optional<std::vector<std::string>> listReadableFolder(const std::string& path) {
    std::vector<std::string> names;
    DIR* folder = ::opendir(path.c_str());
    if (!folder) return std::nullopt;
    while (const dirent* entry = ::readdir(folder)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    ::closedir(folder);
    return names;
}

std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path, double timeout) {
    return contentsOfDirectory(path, timeout, listFolder);
}

std::optional<std::vector<std::string>> contentsOfDirectory(const std::string& path, double timeout, Lister lister) {
    return timedListing(path, timeout, [lister = std::move(lister)](const std::string& folder) {
        return std::optional<std::vector<std::string>>(lister(folder));
    });
}

std::optional<std::vector<std::string>> readableContentsOfDirectory(const std::string& path, double timeout) {
    return timedListing(path, timeout, listReadableFolder);
}

namespace {

std::optional<std::vector<std::string>> timedListing(const std::string& path, double timeout, OptionalLister lister) {
    auto box = std::make_shared<Box>();
    // A thread of its own rather than a pool worker: a listing stuck on a dead network mount may
    // never return, and it must not hold up anyone else's work.
    std::thread([box, path, lister = std::move(lister)] {
        std::optional<std::vector<std::string>> names;
        try {
            names = lister(path);
        } catch (...) {
            names = std::vector<std::string>();   // a listing error reads as an empty folder
        }
        {
            std::lock_guard<std::mutex> guard(box->lock);
            box->value = std::move(names);
        }
        box->done.release();
    }).detach();

    // A week stands for "forever"; larger values would overflow the clock's tick count.
    const double seconds = timeout > 0 ? std::min(timeout, 7 * 24 * 3600.0) : 0.0;
    const auto limit = std::chrono::duration<double>(seconds);
    if (box->done.try_acquire_for(std::chrono::duration_cast<std::chrono::steady_clock::duration>(limit))) {
        std::lock_guard<std::mutex> guard(box->lock);
        return box->value;
    }
    log("FSTimeout", "listing timed out after " + fixedNumberText(timeout, 1) + "s: " + path);
    return std::nullopt;
}

}  // namespace

}  // namespace FSTimeout

bool FSManager::isLiveListeningEnabled() { return false; }

}  // namespace tl

#include "analysis/WaveformPyramidCache.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <future>
#include <system_error>
#include <thread>

#include "analysis/WaveformThumbFile.h"
#include "platform/FileIO.h"
#include "platform/FileURL.h"
#include "platform/Folders.h"
#include "platform/ModificationTime.h"
#include "platform/NumberText.h"

namespace tl {

struct WaveformPyramidCache::Build {
    std::shared_future<std::shared_ptr<const WaveformPyramid>> result;
    std::stop_source stop;
};

namespace {

// Up to `limit` bytes from the start of a regular file; nothing when it cannot be read.
std::optional<std::string> readPrefix(const std::filesystem::path& path, uint64_t limit) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    const uint64_t size = std::filesystem::file_size(path, error);
    if (error) return std::nullopt;
    std::string bytes(static_cast<size_t>(std::min(size, limit)), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<size_t>(in.gcount()));
    return bytes;
}

// Builds run at the background's priority, below the interface and playback threads.
void lowerThreadPriority() { setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 10); }

}  // namespace

std::string waveformKeyHash(std::string_view text) {
    uint64_t hash = 5381;
    for (unsigned char byte : text) hash = (hash & 0x00FFFFFFFFFFFFFFull) * 127 + byte;
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
    return hex;
}

WaveformPyramidCache& WaveformPyramidCache::shared() {
    static auto* cache = new WaveformPyramidCache(folders::userCaches() / "Tonalith" / "Waveforms");
    return *cache;
}

WaveformPyramidCache::WaveformPyramidCache(std::filesystem::path folder, size_t memoryLimit)
    : folder_(std::move(folder)), memoryLimit_(memoryLimit) {}

WaveformPyramidCache::~WaveformPyramidCache() {
    std::lock_guard guard(lock_);
    for (auto& [key, build] : inFlight_) build->stop.request_stop();
}

std::string WaveformPyramidCache::cacheKey(const std::filesystem::path& file) {
    std::string text = absoluteFileURLText(file);
    struct stat info {};
    if (::stat(file.c_str(), &info) == 0) {
        text += "|" + std::to_string(static_cast<long long>(info.st_size));
        if (auto seconds = modificationSeconds(file)) text += "|" + pointedNumberText(*seconds);
    }
    return waveformKeyHash(text);
}

std::filesystem::path WaveformPyramidCache::fileURL(const std::string& key) const { return folder_ / (key + ".thumb"); }

std::optional<WaveformPyramid> WaveformPyramidCache::readFromDisk(const std::string& key) const {
    const auto path = fileURL(key);
    // The header says how much the file must hold; read only that, so a file with a huge tail
    // or a header claiming more than exists costs no more than a valid one.
    const auto header = readPrefix(path, 36);
    if (!header) return std::nullopt;
    const auto needed = waveformThumbSize(*header);
    if (!needed) return decodeWaveformThumb(*header);  // rejects it: too short or foreign
    const auto bytes = readPrefix(path, *needed);
    if (!bytes) return std::nullopt;
    return decodeWaveformThumb(*bytes);
}

void WaveformPyramidCache::writeToDisk(const WaveformPyramid& pyramid, const std::string& key) const {
    if (!makeFolders(folder_)) return;
    const auto bytes = encodeWaveformThumb(pyramid);
    if (!bytes) return;
    try {
        writeFileAtomically(fileURL(key), *bytes);
    } catch (const std::exception&) {
        // A cache file that cannot be written only costs a rebuild next time.
    }
}

std::shared_ptr<const WaveformPyramid> WaveformPyramidCache::cached(const std::string& key) {
    const auto found = ram_.find(key);
    if (found == ram_.end()) return nullptr;
    recentUse_.splice(recentUse_.begin(), recentUse_, found->second.use);
    return found->second.pyramid;
}

void WaveformPyramidCache::keep(const std::string& key, std::shared_ptr<const WaveformPyramid> pyramid) {
    if (const auto old = ram_.find(key); old != ram_.end()) {
        ramBytes_ -= old->second.bytes;
        recentUse_.erase(old->second.use);
        ram_.erase(old);
    }
    recentUse_.push_front(key);
    const size_t bytes = pyramid->byteSize();
    ram_[key] = Entry{std::move(pyramid), bytes, recentUse_.begin()};
    ramBytes_ += bytes;
    while (ramBytes_ > memoryLimit_ && recentUse_.size() > 1) {
        const auto oldest = ram_.find(recentUse_.back());
        ramBytes_ -= oldest->second.bytes;
        ram_.erase(oldest);
        recentUse_.pop_back();
    }
}

std::shared_ptr<const WaveformPyramid> WaveformPyramidCache::pyramid(const std::filesystem::path& file) {
    std::unique_lock guard(lock_);
    const std::string key = cacheKey(file);
    if (auto pyramid = cached(key)) return pyramid;
    if (auto stored = readFromDisk(key)) {
        auto pyramid = std::make_shared<const WaveformPyramid>(std::move(*stored));
        keep(key, pyramid);
        return pyramid;
    }
    if (const auto running = inFlight_.find(key); running != inFlight_.end()) {
        const auto result = running->second->result;
        guard.unlock();
        return result.get();  // a joining caller keeps and writes nothing
    }

    auto build = std::make_shared<Build>();
    std::promise<std::shared_ptr<const WaveformPyramid>> promise;
    build->result = promise.get_future().share();
    inFlight_[key] = build;
    std::thread([promise = std::move(promise), file, stop = build->stop.get_token()]() mutable {
        lowerThreadPriority();
        try {
            promise.set_value(
                std::make_shared<const WaveformPyramid>(buildPyramid(file, kRequestedFramesPerPeak, stop)));
        } catch (...) {
            promise.set_exception(std::current_exception());
        }
    }).detach();
    guard.unlock();

    std::shared_ptr<const WaveformPyramid> pyramid;
    try {
        pyramid = build->result.get();
    } catch (...) {
        guard.lock();
        if (const auto mine = inFlight_.find(key); mine != inFlight_.end() && mine->second == build)
            inFlight_.erase(mine);
        throw;
    }
    guard.lock();
    if (const auto mine = inFlight_.find(key); mine != inFlight_.end() && mine->second == build) inFlight_.erase(mine);
    keep(key, pyramid);
    writeToDisk(*pyramid, key);
    return pyramid;
}

void WaveformPyramidCache::invalidate(const std::filesystem::path& file) {
    std::lock_guard guard(lock_);
    const std::string key = cacheKey(file);
    if (const auto found = ram_.find(key); found != ram_.end()) {
        ramBytes_ -= found->second.bytes;
        recentUse_.erase(found->second.use);
        ram_.erase(found);
    }
    if (const auto running = inFlight_.find(key); running != inFlight_.end()) {
        running->second->stop.request_stop();
        inFlight_.erase(running);
    }
    std::error_code ignored;
    std::filesystem::remove(fileURL(key), ignored);
}

size_t WaveformPyramidCache::memoryBytes() const {
    std::lock_guard guard(lock_);
    return ramBytes_;
}

size_t WaveformPyramidCache::memoryCount() const {
    std::lock_guard guard(lock_);
    return ram_.size();
}

}  // namespace tl

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>

#include "audio/devices/AudioDevices.h"

namespace tl {

uint32_t deviceIdForUid(const std::string& uid) {
    static std::mutex lock;
    static std::unordered_map<std::string, uint32_t> ids;
    static uint32_t nextId = 1;
    std::lock_guard<std::mutex> guard(lock);
    auto [entry, added] = ids.try_emplace(uid, nextId);
    if (added) ++nextId;
    return entry->second;
}

bool bluetoothOutputForcedForTesting() {
    const char* value = std::getenv("TONALITH_TEST_BLUETOOTH");
    return value && std::strcmp(value, "1") == 0;
}

}  // namespace tl

#include "platform/AppIdentity.h"

#include <mutex>

namespace tl {
namespace {
std::mutex identityLock;
std::optional<std::string> identifier = std::string(kTonalithIdentifier);
}  // namespace

std::optional<std::string> bundleIdentifier() {
    std::lock_guard<std::mutex> guard(identityLock);
    return identifier;
}

void setBundleIdentifierForTesting(std::optional<std::string> id) {
    std::lock_guard<std::mutex> guard(identityLock);
    identifier = std::move(id);
}

}  // namespace tl

#include "audio/hosting/AudioUnitKind.h"

#include <filesystem>

namespace tl {

std::optional<std::string> parseAudioUnitKind(const std::string& kind) {
    const std::string prefix = kLv2KindPrefix;
    if (kind.size() <= prefix.size() || kind.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    return kind.substr(prefix.size());
}

std::string audioUnitKind(const std::string& uri) {
    return kLv2KindPrefix + uri;
}

std::optional<Lv2PluginInfo> audioUnitComponent(const std::string& kind) {
    const auto uri = parseAudioUnitKind(kind);
    if (!uri) return std::nullopt;
    return lv2::installedPlugin(*uri);
}

bool isOwnAudioUnit(const Lv2PluginInfo& component) {
    return std::filesystem::path(component.bundlePath).filename() == "tonalith-nodes.lv2";
}

}  // namespace tl

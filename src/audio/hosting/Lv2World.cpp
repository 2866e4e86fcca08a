#include "audio/hosting/Lv2World.h"

#include <lilv/lilv.h>
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cctype>
#include <deque>
#include <unordered_map>

namespace tl::lv2 {
namespace {

std::string nodeText(LilvNode* node) {
    std::string text = node && lilv_node_as_string(node) ? lilv_node_as_string(node) : "";
    lilv_node_free(node);
    return text;
}

int64_t integerOf(const LilvNode* subject, const char* predicateUri) {
    LilvWorld* w = world();
    LilvNode* predicate = lilv_new_uri(w, predicateUri);
    LilvNode* value = lilv_world_get(w, subject, predicate, nullptr);
    const int64_t result = value && lilv_node_is_int(value) ? lilv_node_as_int(value) : 0;
    lilv_node_free(value);
    lilv_node_free(predicate);
    return result;
}

}  // namespace

std::string pathOfFileUri(const LilvNode* node) {
    if (!node || !lilv_node_is_uri(node)) return "";
    char* path = lilv_file_uri_parse(lilv_node_as_uri(node), nullptr);
    std::string text = path ? path : "";
    lilv_free(path);
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

std::recursive_mutex& worldLock() {
    static std::recursive_mutex lock;
    return lock;
}

LilvWorld* world() {
    // Kept for the life of the process: instances hold on to its plug-in libraries.
    static LilvWorld* loaded = [] {
        LilvWorld* w = lilv_world_new();
        lilv_world_load_all(w);
        return w;
    }();
    return loaded;
}

const LilvPlugin* findPlugin(const std::string& uri) {
    LilvWorld* w = world();
    LilvNode* node = lilv_new_uri(w, uri.c_str());
    if (!node) return nullptr;
    const LilvPlugin* plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w), node);
    lilv_node_free(node);
    return plugin;
}

namespace {

Lv2PluginInfo describe(const LilvPlugin* plugin, const std::string& uri) {
    Lv2PluginInfo info;
    info.uri = uri;
    info.name = nodeText(lilv_plugin_get_name(plugin));
    if (info.name.empty()) info.name = uri;
    info.manufacturer = nodeText(lilv_plugin_get_author_name(plugin));
    const LilvNode* subject = lilv_plugin_get_uri(plugin);
    info.version = integerOf(subject, LV2_CORE__minorVersion) * 65536 + integerOf(subject, LV2_CORE__microVersion);
    info.bundlePath = pathOfFileUri(lilv_plugin_get_bundle_uri(plugin));
    info.libraryPath = pathOfFileUri(lilv_plugin_get_library_uri(plugin));
    return info;
}

}  // namespace

std::optional<Lv2PluginInfo> installedPlugin(const std::string& uri) {
    std::lock_guard guard(worldLock());
    const LilvPlugin* plugin = findPlugin(uri);
    if (!plugin) return std::nullopt;
    return describe(plugin, uri);
}

std::vector<Lv2PluginInfo> installedPlugins() {
    std::lock_guard guard(worldLock());
    std::vector<Lv2PluginInfo> plugins;
    const LilvPlugins* all = lilv_world_get_all_plugins(world());
    LILV_FOREACH (plugins, i, all) {
        const LilvPlugin* plugin = lilv_plugins_get(all, i);
        plugins.push_back(describe(plugin, lilv_node_as_uri(lilv_plugin_get_uri(plugin))));
    }
    const auto lower = [](std::string text) {
        for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return text;
    };
    std::stable_sort(plugins.begin(), plugins.end(),
                     [&](const Lv2PluginInfo& a, const Lv2PluginInfo& b) { return lower(a.name) < lower(b.name); });
    return plugins;
}

namespace {

struct UridMap {
    std::mutex lock;
    std::unordered_map<std::string, uint32_t> ids;
    std::deque<std::string> uris;   // index = urid - 1; a deque keeps every text where it is
};

UridMap& uridMap() {
    static UridMap map;
    return map;
}

}  // namespace

uint32_t mapUri(const char* uri) {
    if (!uri) return 0;
    UridMap& map = uridMap();
    std::lock_guard guard(map.lock);
    const auto found = map.ids.find(uri);
    if (found != map.ids.end()) return found->second;
    map.uris.emplace_back(uri);
    const auto id = static_cast<uint32_t>(map.uris.size());
    map.ids.emplace(map.uris.back(), id);
    return id;
}

const char* unmapUri(uint32_t urid) {
    UridMap& map = uridMap();
    std::lock_guard guard(map.lock);
    if (urid == 0 || urid > map.uris.size()) return nullptr;
    return map.uris[urid - 1].c_str();
}

}  // namespace tl::lv2

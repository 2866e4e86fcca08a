#pragma once
// The installed LV2 plug-ins as lilv sees them: one world per process, loaded on first use from
// the standard LV2 folders (LV2_PATH when set), and the facts about a plug-in that validation and
// the loading guard keep (name, maker, version, bundle). lilv is not thread-safe, so every use of
// the world, instantiation and freeing of instances included, happens under worldLock(). Any thread.
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

typedef struct LilvWorldImpl LilvWorld;
typedef struct LilvPluginImpl LilvPlugin;
typedef struct LilvNodeImpl LilvNode;

namespace tl {

// One installed plug-in as listed by lilv.
struct Lv2PluginInfo {
    std::string uri;
    std::string name;           // doap:name, or the URI when it has none
    std::string manufacturer;   // the author's name, or ""
    int64_t version = 0;        // lv2:minorVersion * 65536 + lv2:microVersion
    std::string bundlePath;     // the bundle folder, without a trailing slash
    std::string libraryPath;    // the shared library, "" when unknown
};

namespace lv2 {

// Guards the world and everything reached through it.
std::recursive_mutex& worldLock();

// The process's world, loaded on first use. Call with worldLock() held.
LilvWorld* world();

// The installed plug-in with this URI; nullptr when none. Call with worldLock() held.
const LilvPlugin* findPlugin(const std::string& uri);

// The facts about an installed plug-in; nothing when no plug-in has that URI. Takes the lock.
std::optional<Lv2PluginInfo> installedPlugin(const std::string& uri);

// The local path of a file URI node, without a trailing slash; "" for anything else.
std::string pathOfFileUri(const LilvNode* node);

// Every installed plug-in, by name (case-insensitive). Takes the lock.
std::vector<Lv2PluginInfo> installedPlugins();

// The URID map shared by every instance (LV2 needs one map per host). Any thread.
uint32_t mapUri(const char* uri);
const char* unmapUri(uint32_t urid);

}  // namespace lv2
}  // namespace tl

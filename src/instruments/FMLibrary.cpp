#include "instruments/FMLibrary.h"

#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "foundation/ProgramFolders.h"
#include "platform/Error.h"
#include "platform/Log.h"

namespace tl {
namespace {

struct CachedLibrary {
    std::filesystem::path file;
    std::filesystem::file_time_type modified;
    std::vector<FMLibraryPreset> presets;
};

std::optional<std::string> optionalText(const nlohmann::json& json, const char* key) {
    const auto found = json.find(key);
    if (found == json.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
}

std::vector<FMLibraryPreset> readPresets(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const auto document = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions*/ false);
    if (document.is_discarded() || !document.is_array())
        throw Error("The FM library " + file.string() + " is not a list of presets");
    std::vector<FMLibraryPreset> presets;
    for (const auto& item : document) {
        // A preset without a name can never be asked for; the rest of the library still reads.
        if (!item.is_object() || !optionalText(item, "name")) continue;
        FMLibraryPreset preset;
        preset.name = *optionalText(item, "name");
        preset.category = optionalText(item, "category").value_or("");
        preset.sourceBankPath = optionalText(item, "sourceBankPath").value_or("");
        preset.fingerprint = optionalText(item, "fingerprint").value_or("");
        if (const auto params = item.find("params"); params != item.end() && params->is_object())
            for (const auto& [key, value] : params->items())
                if (value.is_number()) preset.params[key] = value.get<double>();
        preset.description = optionalText(item, "description");
        preset.rawName = optionalText(item, "rawName");
        presets.push_back(std::move(preset));
    }
    return presets;
}

}  // namespace

std::filesystem::path FMLibrary::libraryFile() { return documentsBase() / "Tonalith" / "FM Library" / "library.json"; }

std::optional<FMLibraryPreset> FMLibrary::load(const std::string& name) { return load(name, libraryFile()); }

std::optional<FMLibraryPreset> FMLibrary::load(const std::string& name, const std::filesystem::path& file) {
    static std::mutex lock;
    static std::optional<CachedLibrary> cache;
    std::error_code error;
    const auto modified = std::filesystem::last_write_time(file, error);
    if (error) return std::nullopt;
    std::lock_guard guard(lock);
    if (!cache || cache->file != file || cache->modified != modified) {
        try {
            cache = CachedLibrary{file, modified, readPresets(file)};
        } catch (const Error& failure) {
            log("FMLibrary", failure.message());
            cache.reset();
            return std::nullopt;
        }
    }
    for (const auto& preset : cache->presets)
        if (preset.name == name) return preset;
    return std::nullopt;
}

}  // namespace tl

#pragma once
// The user's FM preset library, "Tonalith/FM Library/library.json" under the documents base: one
// JSON array of presets, read only, re-read only when the file's modification time changes. Any
// thread; the cached file is guarded by a lock.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tl {

// One user FM preset as the library file holds it.
struct FMLibraryPreset {
    std::string name;
    std::string category;
    std::string sourceBankPath;
    std::string fingerprint;
    std::map<std::string, double> params;  // the operator and global parameters by name
    std::optional<std::string> description;
    std::optional<std::string> rawName;
};

class FMLibrary {
public:
    FMLibrary() = delete;
    // The preset with that name in the user's library; nothing when the file or the preset is
    // missing or the file cannot be read (logged).
    static std::optional<FMLibraryPreset> load(const std::string& name);
    // The same over a library file of the caller's (tests).
    static std::optional<FMLibraryPreset> load(const std::string& name, const std::filesystem::path& file);
    static std::filesystem::path libraryFile();
};

}  // namespace tl

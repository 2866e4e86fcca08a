#pragma once
// The Crate: the sounds the user set aside while working, in the order they were added, kept in
// the text file "Crate.txt" (one absolute path a line). One process-wide store, loaded on first
// use; it has no lock of its own, so every caller uses it on the main thread (tool handlers hop
// there with syncOnMain). Posts "sessionBinDidChange" after every save.
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/FileURL.h"

namespace tl {

class Defaults;

class SessionBinStore {
public:
    // The defaults key of the older storage, an array of file URL texts.
    static constexpr const char* legacyKey = "sessionBinURLs";
    static constexpr const char* didChangeNotification = "sessionBinDidChange";

    static SessionBinStore& shared();
    // Application Support + "Tonalith/Crate.txt"; under test hooks the QA folder's
    // "Tonalith/Crate.txt", whose folder is created on every call.
    static std::filesystem::path fileURL();

    // Loads at once from `file` (fileURL() on every save when none is given), falling back to
    // the older key of `defaults` when the file cannot be read.
    explicit SessionBinStore(Defaults& defaults, std::optional<std::filesystem::path> file = std::nullopt);

    // Standardised file paths in the Crate's order; `paths` holds the same paths for membership.
    const std::vector<std::filesystem::path>& urls() const { return urls_; }
    const std::set<std::string>& paths() const { return paths_; }

    // Appends the files not held yet, in the given order, then saves (also when nothing was new).
    void add(const std::vector<std::filesystem::path>& files);
    // Removes the entries whose path equals a given file's standardised path, then saves.
    void remove(const std::vector<std::filesystem::path>& files);
    // Empties the Crate and saves (the Clear Crate commands).
    void clear();
    // Writes the file; removes the older key after a successful write; always posts the change.
    void save();

    // The file's text for these paths. A path holding a line feed is written as a file URL
    // ("file://" and the path percent-encoded), which no plain absolute path can be mistaken for,
    // so it stays one entry.
    static std::string crateText(const std::vector<std::filesystem::path>& paths);
    static std::vector<std::filesystem::path> pathsFromCrateText(const std::string& text);

private:
    void setURLs(const std::vector<std::filesystem::path>& files);
    bool insert(const std::filesystem::path& file);

    Defaults& defaults_;
    std::optional<std::filesystem::path> file_;
    std::vector<std::filesystem::path> urls_;
    std::set<std::string> paths_;
};

}  // namespace tl

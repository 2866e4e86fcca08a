#pragma once
// Reads the descriptive metadata a sound file carries (tags of compressed files, loop and tempo
// facts, Broadcast Wave and ACID information) into a flat map of text fields and decides which
// kind of metadata the file carries. Made and used on the caller's thread (the Library item's
// background metadata load); keeps no shared state.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

namespace tl {

enum class AudioMetadataFormat : int32_t {
    plain = 0,
    appleLoop = 1,
    acidLoop = 2,
    broadcastWave = 3,
    sndm = 4,
    aacMPEG = 5,
};

class AudioMetadataReader {
public:
    // Nothing when no file exists at the path; otherwise a reader with format and attributes read.
    static std::unique_ptr<AudioMetadataReader> make(const std::string& path);

    std::filesystem::path url;
    AudioMetadataFormat format = AudioMetadataFormat::plain;
    // Field name → text (the "BPM" of a loop is the text of its number).
    nlohmann::json attributes = nlohmann::json::object();

private:
    explicit AudioMetadataReader(std::filesystem::path path) : url(std::move(path)) {}
    void read();
};

}  // namespace tl

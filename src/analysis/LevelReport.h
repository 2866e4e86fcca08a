#pragma once
// The level report that tools attach to the audio files they write: peak and RMS over the whole
// file in dBFS, its length, a silence verdict and one sentence for a person. Reads the file in
// blocks on the calling thread; any thread; never throws.
#include <filesystem>
#include <nlohmann/json_fwd.hpp>

namespace tl {

// {"peakDb", "rmsDb", "seconds", "silent", "level"} for a measured file (silent: peak below
// -60 dBFS). Otherwise only "level": "unreadable" (the file cannot be opened, or its audio cannot
// be read to its end), "not measured: …" (beyond the 512 MiB limit of whole-file tools), or
// "empty file" with "silent": true for a file that holds no frames.
nlohmann::json levelReport(const std::filesystem::path& file);

// Puts the file's report into a tool reply: "levels" (the report), "level" (its sentence) and
// "silent": true when the report says silent; an existing "silent" is otherwise left as it is.
void addLevelReport(nlohmann::json& reply, const std::filesystem::path& file);

}  // namespace tl

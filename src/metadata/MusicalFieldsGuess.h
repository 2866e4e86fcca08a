#pragma once
// The four musical fields of the program's own metadata chunk ("BPM", "Beats", "Time_Signature",
// "Key") measured from the sound itself, for the Metadata window's Guess button and the metadata
// tool's guess option. Synchronous on the caller's thread; keeps nothing between calls.
#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace tl::EmbeddedMetadata {

// The fields that could be measured; empty when none could. Never throws: a failed tempo
// detection leaves the tempo fields out, a sound without a key leaves "Key" out.
std::map<std::string, std::string> musicalFields(const std::filesystem::path& url);

// The fields for a detected tempo (beats per minute, over a sound of durationSeconds) and a key
// name as the key detector writes it ("F♯ minor"); musicalFields feeds its measurements here.
std::map<std::string, std::string> musicalFieldsFrom(std::optional<double> tempoBPM, double durationSeconds,
                                                     const std::optional<std::string>& keyName);

}  // namespace tl::EmbeddedMetadata

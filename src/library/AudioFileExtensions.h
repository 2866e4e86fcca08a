#pragma once
// Which files the Library treats as sounds: the set of audio file name extensions, and a test
// that falls back to the file's first bytes for names without one. Any thread.
#include <set>
#include <string>

namespace tl {

// Lower case, without the dot; built once on first use.
const std::set<std::string>& audioFileExtensions();

// True for a known audio extension (any case); otherwise true only for a regular file whose first
// bytes carry a known audio header and which the audio file reader opens.
bool isAudioFile(const std::string& path);

}  // namespace tl

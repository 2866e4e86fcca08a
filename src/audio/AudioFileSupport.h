#pragma once
// Shared pieces of the file readers and writer: the sentences their errors carry (each names the
// file) and the sanity limits on what a header may claim. Internal to src/audio.
#include <cstdint>
#include <filesystem>
#include <string>

namespace tl::audiofile {

// The file's last path component in curly quotes, as error sentences show it.
std::string quotedName(const std::filesystem::path& path);

[[noreturn]] void throwCannotOpen(const std::filesystem::path& path, const std::string& reason);
[[noreturn]] void throwCannotRead(const std::filesystem::path& path, const std::string& reason);
[[noreturn]] void throwEndsEarly(const std::filesystem::path& path, int64_t frame, int64_t length);

// Refuses a channel count of 0 or above kMaxFileChannels and a rate that is not positive or above
// kMaxFileSampleRate (damaged or hostile headers), before any buffer is sized from them.
void checkHeaderLimits(const std::filesystem::path& path, double sampleRate, int64_t channelCount);

// The buffer a read goes into must have the file's channel count.
void checkBufferChannels(const std::filesystem::path& path, uint32_t bufferChannels, uint32_t fileChannels);

}  // namespace tl::audiofile

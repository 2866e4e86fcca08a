#pragma once
// The whole of a sound file in one buffer, for tools that work on complete files (gain, reverse,
// normalise, fades, measurements). The buffer is bounded so that a long file cannot exhaust memory:
// at most 512 MiB of float samples. Reads on the calling thread; any thread.
#include <cstdint>
#include <filesystem>

#include "audio/AudioBuffer.h"

namespace tl {

// frames × channels × 4 bytes may not exceed this.
constexpr uint64_t kFullBufferByteLimit = 536870912;

// True when a file of `frames` frames (counted as at least 1) and `channels` channels, below 2^32
// frames and with at least one channel, fits the limit.
bool fitsFullBuffer(int64_t frames, uint32_t channels);

// Every frame of the file, at its own rate and channel count. Throws MCPToolError "audio is too
// large for a full-buffer tool (512 MiB limit); use a shorter file" beyond the limit, tl::Error
// "the file holds no audio" for a file of no frames and "could not allocate buffer for <name>"
// when memory runs out; the reader's errors (naming the file) pass through as they come.
AudioBufferRef readFullBuffer(const std::filesystem::path& path);

}  // namespace tl

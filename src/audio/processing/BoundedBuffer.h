#pragma once
// A sound file, or its first seconds, in one buffer for measuring: files above 48 kHz or with more
// than two channels come back at 44.1 kHz with at most two channels. Refuses what would take more
// than 512 MiB of float samples. Runs on the caller's thread; no shared state.
#include <filesystem>
#include <optional>
#include <string>

#include "audio/processing/AudioOperation.h"
#include "platform/Error.h"

namespace tl::BoundedBuffer {

class BufferError : public Error {
public:
    explicit BufferError(const std::string& message) : Error(message), message(message) {}
    std::string message;
};

struct Loaded {
    AudioBufferPtr buffer;
    bool truncated = false;  // the buffer holds fewer frames than the file (cut by maxSeconds)
};

// The reader's open and read errors pass through; every refusal of its own is a BufferError.
Loaded load(const std::filesystem::path& url, std::optional<double> maxSeconds = std::nullopt);

// BufferError "the file holds no audio" below one frame, "the file is too large to hold at once"
// beyond the limit.
void checkSize(int64_t frames, uint32_t channels);

}  // namespace tl::BoundedBuffer

#include "audio/FullBufferReader.h"

#include <algorithm>
#include <new>

#include "audio/AudioFile.h"
#include "mcp/MCPTool.h"
#include "platform/Error.h"

namespace tl {

namespace {
constexpr uint32_t kBlockFrames = 65536;
}

bool fitsFullBuffer(int64_t frames, uint32_t channels) {
    if (frames < 0 || frames >= (int64_t(1) << 32) || channels == 0) return false;
    return uint64_t(std::max<int64_t>(frames, 1)) * channels * sizeof(float) <= kFullBufferByteLimit;
}

AudioBufferRef readFullBuffer(const std::filesystem::path& path) {
    auto file = AudioFile::open(path);
    const int64_t length = file->length();
    const uint32_t channels = file->processingFormat().channelCount;
    if (!fitsFullBuffer(length, channels))
        throw MCPToolError("audio is too large for a full-buffer tool (512 MiB limit); use a shorter file");
    if (length < 1) throw Error("the file holds no audio");

    std::shared_ptr<AudioBuffer> whole;
    std::unique_ptr<AudioBuffer> block;
    try {
        whole = std::make_shared<AudioBuffer>(file->processingFormat(), static_cast<uint32_t>(length));
        block = std::make_unique<AudioBuffer>(file->processingFormat(), std::min<uint32_t>(kBlockFrames, uint32_t(length)));
    } catch (const std::bad_alloc&) {
        throw Error("could not allocate buffer for " + path.filename().string());
    }
    uint32_t done = 0;
    while (done < length) {
        const uint32_t got = file->read(*block);
        if (got == 0) break;
        whole->copyFrom(*block, 0, done, got);
        done += got;
    }
    whole->setFrameLength(done);
    return whole;
}

}  // namespace tl

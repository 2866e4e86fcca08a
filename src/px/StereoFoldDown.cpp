#include "px/StereoFoldDown.h"

#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <system_error>

#include "audio/AudioBuffer.h"
#include "audio/AudioFile.h"
#include "audio/AudioFileWriter.h"
#include "platform/Folders.h"
#include "platform/Sha256.h"

namespace px {
namespace {

// The whole source as one buffer folded to stereo, or nullptr.
std::unique_ptr<tl::AudioBuffer> foldToStereo(tl::AudioFile& file) {
    const int64_t frames = file.length();
    // One buffer holds the whole file, so its length must fit 32 bits.
    if (frames <= 0 || frames > std::numeric_limits<uint32_t>::max()) return nullptr;
    const auto length = static_cast<uint32_t>(frames);
    std::unique_ptr<tl::AudioBuffer> input;
    std::unique_ptr<tl::AudioBuffer> output;
    try {
        input = std::make_unique<tl::AudioBuffer>(file.processingFormat(), length);
        output = std::make_unique<tl::AudioBuffer>(tl::AudioFormat::stereo(file.processingFormat().sampleRate), length);
        file.setFramePosition(0);
        uint32_t filled = 0;
        tl::AudioBuffer block(file.processingFormat(), 65536);
        while (filled < length) {
            const uint32_t got = file.read(block, std::min<uint32_t>(65536, length - filled));
            if (got == 0) break;
            for (uint32_t c = 0; c < block.channelCount(); ++c)
                std::copy(block.channel(c), block.channel(c) + got, input->channel(c) + filled);
            filled += got;
        }
        input->setFrameLength(filled);
    } catch (const std::exception&) {
        return nullptr;  // unreadable or too large to hold: the source plays as it is
    }
    const uint32_t channels = input->channelCount();
    const uint32_t m = input->frameLength();
    const float gain = channels == 0 ? 1.0f : 1.0f / std::sqrt(static_cast<float>((channels + 1) / 2));
    output->clear();
    for (uint32_t c = 0; c < channels; ++c) {
        const float* from = input->channel(c);
        float* to = output->channel(c % 2);
        for (uint32_t i = 0; i < m; ++i) to[i] += gain * from[i];
    }
    output->setFrameLength(m);
    return output;
}

// Whole seconds of the file's modification time since 1970; 0 when it cannot be read.
int64_t modificationSeconds(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    return static_cast<int64_t>(info.st_mtim.tv_sec);
}

}  // namespace

std::filesystem::path StereoFoldDown::cacheFolder() {
    return tl::folders::userCaches() / "com.quorlaudio.tonalith" / "folddown";
}

std::string StereoFoldDown::cacheFileName(const std::string& key) { return tl::sha256Hex(key) + ".caf"; }

std::filesystem::path StereoFoldDown::playableURL(const std::filesystem::path& source) {
    std::unique_ptr<tl::AudioFile> file;
    try {
        file = tl::AudioFile::open(source);
    } catch (const std::exception&) {
        return source;
    }
    if (file->processingFormat().channelCount < 3) return source;

    const std::string key = source.string() + "|" + std::to_string(modificationSeconds(source));
    const std::filesystem::path folder = cacheFolder();
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    const std::filesystem::path candidate = folder / cacheFileName(key);
    // The writer moves a complete file into place in one step, so a file at this name is whole.
    if (std::filesystem::exists(candidate, ignored)) return candidate;

    auto folded = foldToStereo(*file);
    if (!folded) return source;
    try {
        const nlohmann::json settings = {{"AVFormatIDKey", "lpcm"},
                                         {"AVSampleRateKey", folded->sampleRate()},
                                         {"AVNumberOfChannelsKey", 2},
                                         {"AVLinearPCMBitDepthKey", 32},
                                         {"AVLinearPCMIsFloatKey", true}};
        // Another player may have folded the same source meanwhile; its file is the same.
        tl::AudioFileWriter writer(candidate, settings, tl::ExistingFilePolicy::replace);
        writer.write(*folded);
        writer.finish();
    } catch (const std::exception&) {
        return source;
    }
    return candidate;
}

}  // namespace px

#include "audio/AudioFileSupport.h"

#include <system_error>

#include "audio/AudioFile.h"
#include "platform/Error.h"

namespace tl::audiofile {
namespace fs = std::filesystem;

std::string quotedName(const fs::path& path) { return "\u201C" + path.filename().string() + "\u201D"; }

void throwCannotOpen(const fs::path& path, const std::string& reason) {
    throw Error("The file " + quotedName(path) + " couldn\u2019t be opened because " + reason + ".");
}

void throwCannotRead(const fs::path& path, const std::string& reason) {
    throw Error("The file " + quotedName(path) + " couldn\u2019t be read: " + reason + ".");
}

void throwEndsEarly(const fs::path& path, int64_t frame, int64_t length) {
    throw Error("The file " + quotedName(path) + " couldn\u2019t be read because its audio ends at frame " +
                std::to_string(frame) + " of " + std::to_string(length) + " (the file is damaged or cut short).");
}

void checkHeaderLimits(const fs::path& path, double sampleRate, int64_t channelCount) {
    const bool rateOK = sampleRate > 0 && sampleRate <= kMaxFileSampleRate;
    const bool channelsOK = channelCount > 0 && channelCount <= kMaxFileChannels;
    if (rateOK && channelsOK) return;
    // In words, not numbers: a damaged header's numbers mean nothing, and libraries report some
    // of them clamped (an infinite AIFF rate comes back as 67108864).
    std::string claims;
    if (!rateOK) claims = sampleRate == 0 ? "no sample rate" : "an impossible sample rate";
    if (!channelsOK) {
        if (!claims.empty()) claims += " and ";
        claims += channelCount == 0 ? "no channels" : "an impossible channel count";
    }
    throwCannotOpen(path, "its header gives " + claims + " (a sound file has 1 to " + std::to_string(kMaxFileChannels) +
                              " channels at up to 768 kHz)");
}

void checkBufferChannels(const fs::path& path, uint32_t bufferChannels, uint32_t fileChannels) {
    if (bufferChannels == fileChannels) return;
    throw Error("The file " + quotedName(path) + " has " + std::to_string(fileChannels) +
                " channels; a buffer of " + std::to_string(bufferChannels) + " cannot take its samples.");
}

}  // namespace tl::audiofile

#include "audio/AudioFile.h"

namespace tl {

nlohmann::json AudioFileFormat::settings() const {
    nlohmann::json settings = {
        {"AVFormatIDKey", formatID},
        {"AVSampleRateKey", sampleRate},
        {"AVNumberOfChannelsKey", channelCount},
    };
    if (isPCM()) {
        settings["AVLinearPCMBitDepthKey"] = bitsPerChannel;
        settings["AVLinearPCMIsFloatKey"] = isFloat;
        settings["AVLinearPCMIsBigEndianKey"] = isBigEndian;
        settings["AVLinearPCMIsNonInterleaved"] = false;
    } else if (bitsPerChannel > 0) {
        settings["AVEncoderBitDepthHintKey"] = bitsPerChannel;
    } else if (bitRate > 0) {
        settings["AVEncoderBitRateKey"] = bitRate;
    }
    return settings;
}

}  // namespace tl

#include <cstring>

#include "audio/conversion/FileConversion.h"

namespace tl::AudioConversion {

SourceStream::SourceStream(AudioFile& file, uint32_t channels)
    : file_(file), format_{file.processingFormat().sampleRate, channels}, outBuffer_(format_, chunk) {
    // With equal channel counts the file is read straight into the block handed out.
    if (channels != file.processingFormat().channelCount)
        inBuffer_ = std::make_unique<AudioBuffer>(file.processingFormat(), chunk);
}

double SourceStream::fractionRead() const {
    const int64_t length = file_.length();
    if (length < 1) return 1;
    return static_cast<double>(file_.framePosition()) / static_cast<double>(length);
}

AudioBuffer* SourceStream::nextBuffer() {
    if (atEnd_) return nullptr;
    if (file_.framePosition() >= file_.length()) {
        atEnd_ = true;
        return nullptr;
    }
    AudioBuffer& into = inBuffer_ ? *inBuffer_ : outBuffer_;
    uint32_t frames = 0;
    try {
        into.setFrameLength(0);
        frames = file_.read(into, chunk);
    } catch (...) {
        // The reader reports the end of the file by answering 0, so anything thrown is a real
        // read error (a damaged or cut-short file).
        readError_ = std::current_exception();
        atEnd_ = true;
        return nullptr;
    }
    if (frames == 0) {
        atEnd_ = true;
        return nullptr;
    }
    if (inBuffer_) {
        const uint32_t sourceChannels = inBuffer_->channelCount();
        const uint32_t outputChannels = format_.channelCount;
        if (outputChannels == 1) {
            // The mean of the first two channels; further channels are not used.
            const float* left = inBuffer_->channel(0);
            const float* right = inBuffer_->channel(sourceChannels > 1 ? 1 : 0);
            const float scale = sourceChannels > 1 ? 0.5f : 1.0f;
            float* out = outBuffer_.channel(0);
            if (sourceChannels > 1)
                for (uint32_t i = 0; i < frames; ++i) out[i] = (left[i] + right[i]) * scale;
            else
                std::memcpy(out, left, frames * sizeof(float));
        } else {
            for (uint32_t k = 0; k < outputChannels; ++k)
                std::memcpy(outBuffer_.channel(k), inBuffer_->channel(std::min(k, sourceChannels - 1)), frames * sizeof(float));
        }
    }
    outBuffer_.setFrameLength(frames);
    return &outBuffer_;
}

}  // namespace tl::AudioConversion

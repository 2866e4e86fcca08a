#pragma once
// Converts one PCM buffer into another format (sample rate, channel count, sample type) in one
// call. Live listening and the classifier's input use it; the frequency detector's file reader
// converts the same way. Every call makes its own converter; any thread.
#include <cstdint>
#include <string>

#include "px/PCMBuffer.h"

namespace tl {
class AudioConverter;
}

namespace px {

class AudioBufferConverter {
public:
    AudioBufferConverter();
    ~AudioBufferConverter();

    // Kept for callers that hand one in; the conversion neither reads nor writes it.
    tl::AudioConverter* converter() const { return converter_; }
    void setConverter(tl::AudioConverter* converter) { converter_ = converter; }

    // The source converted into `outputFormat`, into a buffer of `outputFrameCapacity` frames
    // (callers size it to source frames × target rate / source rate, rounded up, and set the
    // frame length they want afterwards). The source's frames are converted once and the
    // converter's tail flushed, so the output never repeats source frames. Answers null when the
    // buffer or the converter cannot be made, or the conversion fails (then `error`, when given,
    // says why).
    PCMBufferRef convert(const PCMBuffer& source, const PCMFormat& outputFormat, uint32_t outputFrameCapacity,
                         std::string* error = nullptr) const;

private:
    tl::AudioConverter* converter_ = nullptr;  // not owned
};

}  // namespace px

#pragma once
// Finds the fundamental frequency of a sound file or a PCM buffer with one of the estimation
// strategies. It never fails towards its caller: a failure prints a "Tonalith: " line on
// standard output and answers 0. The Library asks for the jains strategy. No shared state:
// any thread.
#include <filesystem>
#include <memory>
#include <optional>

#include "px/PCMBuffer.h"
#include "px/PitchEstimators.h"

namespace tl {
class AudioFile;
}

namespace px {

// A sound file opened for reading that can hand over its whole audio in one buffer, optionally
// converted to the analysis format (mono float at 44100 Hz).
class FrequencyDetectorFile {
public:
    // Throws tl::Error (naming the file) when it cannot be opened, as the audio reader does.
    explicit FrequencyDetectorFile(const std::filesystem::path& path);
    ~FrequencyDetectorFile();

    // Made on first use and kept.
    const PCMFormat& audioFormat();
    // Frames in the file.
    int64_t length() const;
    // The file's own rate and channel count, float samples.
    PCMFormat processingFormat() const;

    // The whole file, in the processing format or (convert) in audioFormat(). Prints why and
    // answers null when the buffer cannot be made or read, or the conversion fails.
    PCMBufferRef readBuffer(bool convert);

private:
    std::unique_ptr<tl::AudioFile> file_;
    std::optional<PCMFormat> audioFormat_;
};

class FrequencyDetector {
public:
    // Hz; 0 on any failure. The file is analysed at its own rate, on its first channel.
    float frequency(const std::filesystem::path& audioFilename, EstimationStrategy estimationStrategy) const;
    // Hz; 0 on any failure. Channel 0 of the buffer as it is, at its own rate.
    float frequency(const PCMBuffer& audioBuffer, EstimationStrategy estimationStrategy) const;
};

}  // namespace px

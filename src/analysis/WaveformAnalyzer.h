#pragma once
// The identity and overview of a sound file (AudioDigest) as the audio editor draws it: an asset
// hash of the file's URL, size and modification time (not of its content), its format, and at
// least 64 absolute peaks of the loudest channel in 0…1, not normalised. One analysis at a time
// per analyzer: analyze() takes the analyzer's lock and reads the whole file on the caller's
// thread, so callers run it off the main thread.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "analysis/AnalysisDecodePass.h"
#include "platform/Error.h"

namespace tl {

struct AudioDigest {
    std::string assetHash;
    double sampleRate = 0;  // Hz
    int64_t channelCount = 0;
    double duration = 0;  // seconds
    std::vector<float> peaks;
    std::chrono::system_clock::time_point computedAt;
    int64_t schemaVersion = 1;
};

// The digest's format and peaks as one consumer of a shared decode pass (analyze() runs it with a
// pass of its own). take() fills them into `digest` or throws what analyze() would.
class AudioDigestBuilder : public DecodeConsumer {
public:
    explicit AudioDigestBuilder(int64_t peakCount);
    void begin(const AudioFile& file) override;
    bool consume(const AudioBuffer& block) override;
    void finish(const End& end, std::exception_ptr failure) override;
    void take(AudioDigest& digest);

private:
    int64_t peakCount_;
    std::vector<float> peaks_;
    double sampleRate_ = 0;
    int64_t channelCount_ = 0;
    int64_t length_ = 0;
    int64_t position_ = 0;
    std::exception_ptr failure_;
};

class WaveformAnalyzer {
public:
    // The analyzer's own failures; they carry no sentence of their own.
    class AnalyzerError : public Error {
    public:
        enum Kind { couldNotOpenFile, unsupportedFormat };
        explicit AnalyzerError(Kind kind);
        Kind kind() const { return kind_; }
        bool operator==(const AnalyzerError& other) const { return kind_ == other.kind_; }

    private:
        Kind kind_;
    };

    static constexpr int64_t kMinimumPeaks = 64;

    // Throws AnalyzerError, or a read error of the file unchanged.
    AudioDigest analyze(const std::filesystem::path& file, int64_t peakCount);

    // SHA-256 (64 lowercase hex digits) of "file://<escaped path>" + "|size=<bytes>" +
    // "|mtime=<seconds since 1970>" (the last two when the file system gives them). Never fails.
    static std::string assetHash(const std::filesystem::path& file);

private:
    std::mutex running_;
};

}  // namespace tl

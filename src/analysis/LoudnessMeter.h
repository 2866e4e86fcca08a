#pragma once
// Loudness of a whole sound file as broadcast meters give it: K-weighted, gated integrated
// loudness (LUFS), the sample peak, the loudness range and the crest factor. Reads the file once
// at its own rate on the calling thread, alone or as one consumer of a shared decode pass; no
// shared state, any thread.
#include <filesystem>
#include <memory>
#include <string>

#include "analysis/AnalysisDecodePass.h"

namespace tl::LoudnessMeter {

struct Measurement {
    double lufs = 0;     // integrated loudness, LUFS; -70 when every block lies under the absolute gate
    double peakDB = 0;   // highest sample magnitude, dBFS
    double lra = 0;      // loudness range, LU (spread of the 3 s short-term loudness, 10th to 95th percentile)
    double crestDB = 0;  // peak over RMS of the whole file, dB
};

// Throws MCPToolError "no audio data in <file name>" when the file holds no audio or cannot be read.
Measurement measure(const std::filesystem::path& url);

// The meter as a consumer of a shared decode pass; take() answers what measure() would.
class Collector : public DecodeConsumer {
public:
    Collector();
    ~Collector() override;
    void begin(const AudioFile& file) override;
    bool consume(const AudioBuffer& block) override;
    void finish(const End& end, std::exception_ptr failure) override;
    Measurement take();

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tl::LoudnessMeter

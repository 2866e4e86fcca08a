#include "analysis/KeyDetector.h"

#include <array>
#include <cmath>

#include "analysis/AnalysisSuite.h"
#include "analysis/beats/VDSPBeatDetector.h"
#include "audio/AudioFile.h"
#include "platform/Error.h"

namespace tl {
namespace {

// Krumhansl and Kessler's probe-tone ratings, tonic first.
constexpr std::array<double, 12> kMajorProfile = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr std::array<double, 12> kMinorProfile = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

constexpr int64_t kMaxFrames = int64_t(1) << 32;
constexpr int64_t kMaxFloatBytes = int64_t(512) << 20;

// Notes from C2 to C7: below, rumble and the FFT's coarse bins blur the pitch classes; above,
// harmonics outweigh the notes that sound.
constexpr double kLowestHz = 65.4;
constexpr double kHighestHz = 2093.0;

double correlation(const std::array<double, 12>& chroma, const std::array<double, 12>& profile, int tonic) {
    double chromaMean = 0, profileMean = 0;
    for (int i = 0; i < 12; ++i) {
        chromaMean += chroma[i];
        profileMean += profile[i];
    }
    chromaMean /= 12;
    profileMean /= 12;
    double product = 0, chromaSquares = 0, profileSquares = 0;
    for (int i = 0; i < 12; ++i) {
        const double c = chroma[i] - chromaMean;
        const double p = profile[(i - tonic + 12) % 12] - profileMean;
        product += c * p;
        chromaSquares += c * c;
        profileSquares += p * p;
    }
    if (chromaSquares <= 0 || profileSquares <= 0) return 0;
    return product / std::sqrt(chromaSquares * profileSquares);
}

}  // namespace

std::optional<KeyDetector::Result> KeyDetector::detect(const float* samples, size_t count, double sampleRate) {
    if (!samples || count == 0 || !(sampleRate > 0)) return std::nullopt;
    if (int64_t(count) > kMaxFrames || int64_t(count) * int64_t(sizeof(float)) > kMaxFloatBytes) return std::nullopt;
    // About 0.19 s a frame at any rate, so a bin stays narrower than a semitone from C2 up.
    int n = 8192;
    while (n < sampleRate * 0.18) n *= 2;
    AnalysisSuite::FFT fft(n);

    std::vector<int> pitchClassOfBin(n / 2, -1);
    for (int bin = 1; bin < n / 2; ++bin) {
        const double hz = bin * sampleRate / n;
        if (hz < kLowestHz || hz > kHighestHz) continue;
        const long midi = std::lround(69 + 12 * std::log2(hz / 440.0));
        pitchClassOfBin[bin] = int(((midi % 12) + 12) % 12);
    }

    std::array<double, 12> chroma{};
    const int64_t total = int64_t(count);
    for (int64_t offset = 0; offset < total; offset += n / 2) {
        const std::vector<float> power = fft.powerSpectrum(samples, total, offset);
        for (int bin = 1; bin < n / 2; ++bin)
            if (pitchClassOfBin[bin] >= 0) chroma[pitchClassOfBin[bin]] += std::sqrt(double(power[bin]));
    }
    double energy = 0;
    for (double value : chroma) energy += value;
    if (!(energy > 1e-9)) return std::nullopt;

    std::optional<Result> best;
    for (int tonic = 0; tonic < 12; ++tonic) {
        for (bool major : {true, false}) {
            const double r = correlation(chroma, major ? kMajorProfile : kMinorProfile, tonic);
            if (!best || r > best->correlation) best = Result{tonic, major, r};
        }
    }
    // A flat or noise-like profile matches no key.
    if (!best || !(best->correlation > 0)) return std::nullopt;
    return best;
}

std::optional<KeyDetector::Result> KeyDetector::detect(const std::filesystem::path& url) {
    try {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(url, ec)) return std::nullopt;
        auto reader = AudioFile::open(url);
        const int64_t frames = reader->length();
        if (frames <= 0 || frames > kMaxFrames || frames * int64_t(sizeof(float)) > kMaxFloatBytes) return std::nullopt;
        const auto mono = VDSPBeatDetector::loadMonoSamples(std::move(reader), -1);
        return detect(mono.samples.data(), mono.samples.size(), mono.sampleRate);
    } catch (const std::exception&) {
        // Unreadable, damaged or too slow to decode: the caller shows no key.
        return std::nullopt;
    }
}

std::string keyName(int pitchClass, bool isMajor) {
    static const char* const names[12] = {"C", "C\u266F", "D", "E\u266D", "E", "F", "F\u266F", "G", "A\u266D", "A", "B\u266D", "B"};
    return std::string(names[((pitchClass % 12) + 12) % 12]) + (isMajor ? " major" : " minor");
}

}  // namespace tl

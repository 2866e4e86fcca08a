#include "analysis/KeyDetector.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "audio/AudioBuffer.h"
#include "audio/AudioFile.h"
#include "px/RealFFT.h"

namespace tl {

namespace {

constexpr int64_t kMostFrames = int64_t(1) << 32;
constexpr int64_t kMostSampleBytes = int64_t(512) << 20;
// Pitched energy is gathered between these frequencies: below, an analysis frame cannot tell
// neighbouring semitones apart; above, harmonics blur the notes that were played.
constexpr double kLowestHz = 100;
constexpr double kHighestHz = 4000;

// Krumhansl and Kessler's probe-tone ratings of the twelve degrees of a major and a minor key.
constexpr double kMajorProfile[12] = {6.35, 2.23, 3.48, 2.33, 4.38, 4.09, 2.52, 5.19, 2.39, 3.66, 2.29, 2.88};
constexpr double kMinorProfile[12] = {6.33, 2.68, 3.52, 5.38, 2.60, 3.53, 2.54, 4.75, 3.98, 2.69, 3.34, 3.17};

double correlation(const double* x, const double* y) {
    double meanX = 0, meanY = 0;
    for (int i = 0; i < 12; ++i) {
        meanX += x[i];
        meanY += y[i];
    }
    meanX /= 12;
    meanY /= 12;
    double xy = 0, xx = 0, yy = 0;
    for (int i = 0; i < 12; ++i) {
        xy += (x[i] - meanX) * (y[i] - meanY);
        xx += (x[i] - meanX) * (x[i] - meanX);
        yy += (y[i] - meanY) * (y[i] - meanY);
    }
    if (xx <= 0 || yy <= 0) return std::nan("");
    return xy / std::sqrt(xx * yy);
}

// The chroma of the whole file, frame by frame over the averaged channels; false when the file
// cannot be read or is refused.
bool readChroma(const std::filesystem::path& url, double (&chroma)[12]) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(url, ec)) return false;
    const auto file = AudioFile::open(url);
    const AudioFileFormat& format = file->fileFormat();
    const int64_t frames = file->length();
    if (frames <= 0 || format.channelCount == 0 || format.sampleRate <= 0) return false;
    if (frames > kMostFrames || frames > kMostSampleBytes / int64_t(sizeof(float))) return false;

    // About 0.19 s a frame: fine enough in frequency to separate semitones from kLowestHz up.
    size_t size = 1024;
    while (double(size) < format.sampleRate * 0.18) size *= 2;
    const size_t hop = size / 2;
    const double binHz = format.sampleRate / double(size);

    std::vector<float> window(size);
    for (size_t i = 0; i < size; ++i) window[i] = float(0.5 - 0.5 * std::cos(2 * M_PI * double(i) / double(size)));
    // The pitch class of each bin in range, or -1.
    std::vector<int> classOfBin(size / 2, -1);
    for (size_t k = 1; k < size / 2; ++k) {
        const double hz = double(k) * binHz;
        if (hz < kLowestHz || hz > kHighestHz) continue;
        const long midi = std::lround(69 + 12 * std::log2(hz / 440.0));
        classOfBin[k] = int(((midi % 12) + 12) % 12);
    }

    px::RealFFT fft(size);
    std::vector<float> frame(size), real(size / 2), imag(size / 2);
    std::vector<float> pending;
    const uint32_t channels = format.channelCount;
    AudioBuffer block(file->processingFormat(), 16384);
    bool anyFrame = false;
    auto analyse = [&](const float* samples, const std::vector<float>& taper) {
        for (size_t i = 0; i < size; ++i) frame[i] = samples[i] * taper[i];
        fft.forward(frame.data(), real.data(), imag.data());
        for (size_t k = 1; k < size / 2; ++k)
            if (classOfBin[k] >= 0) chroma[classOfBin[k]] += double(real[k]) * real[k] + double(imag[k]) * imag[k];
        anyFrame = true;
    };
    while (const uint32_t got = file->read(block)) {
        for (uint32_t f = 0; f < got; ++f) {
            float sum = 0;
            for (uint32_t c = 0; c < channels; ++c) sum += block.channel(c)[f];
            pending.push_back(sum / float(channels));
        }
        size_t at = 0;
        while (pending.size() - at >= size) {
            analyse(pending.data() + at, window);
            at += hop;
        }
        pending.erase(pending.begin(), pending.begin() + std::ptrdiff_t(at));
    }
    // A sound shorter than one frame is still heard: tapered over its own length, then zero-padded.
    if (!anyFrame && !pending.empty()) {
        const size_t length = pending.size();
        std::vector<float> taper(size, 0.0f);
        for (size_t i = 0; i < length; ++i)
            taper[i] = float(0.5 - 0.5 * std::cos(2 * M_PI * (double(i) + 0.5) / double(length)));
        pending.resize(size, 0.0f);
        analyse(pending.data(), taper);
    }
    return anyFrame;
}

}  // namespace

std::optional<KeyDetector::Result> KeyDetector::keyOfChroma(const double (&chroma)[12]) {
    std::optional<Result> best;
    for (int tonic = 0; tonic < 12; ++tonic) {
        for (bool major : {true, false}) {
            const double* profile = major ? kMajorProfile : kMinorProfile;
            double rotated[12];
            for (int i = 0; i < 12; ++i) rotated[(tonic + i) % 12] = profile[i];
            const double r = correlation(chroma, rotated);
            if (!std::isfinite(r)) return std::nullopt;  // a flat chroma: no key to tell
            if (!best || r > best->correlation) best = Result{tonic, major, r};
        }
    }
    return best;
}

std::optional<KeyDetector::Result> KeyDetector::detect(const std::filesystem::path& url) {
    double chroma[12] = {};
    try {
        if (!readChroma(url, chroma)) return std::nullopt;
    } catch (const std::exception&) {
        // An unreadable or damaged file has no key; callers treat that like silence.
        return std::nullopt;
    }
    return keyOfChroma(chroma);
}

std::string keyName(int pitchClass, bool isMajor) {
    static const char* const kNames[12] = {"C", "C\u266F", "D", "E\u266D", "E", "F",
                                           "F\u266F", "G", "A\u266D", "A", "B\u266D", "B"};
    return std::string(kNames[((pitchClass % 12) + 12) % 12]) + (isMajor ? " major" : " minor");
}

}  // namespace tl

#pragma once
// Finds the beats and the tempo of one sound file. A detector is made per call from a
// Configuration, holds nothing else, and runs entirely on the calling thread, so detectors may run
// on several threads at once. `detect` reads the whole file as mono samples under a time limit,
// builds an onset-strength curve (spectral flux plus the rise of frame energy, on the packed real
// FFT's scale: power = 4·|X|²), tracks beats for the best tempo candidates by dynamic programming,
// and refines the tempo by doubling, octave folding, a whole-bar fit and, when asked, a steady grid.
// The stages are public so they can be checked one by one; only `detect` strings them together.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/AnalysisDecodePass.h"
#include "platform/Error.h"

namespace tl {

class VDSPBeatDetector {
public:
    struct Configuration {
        int fftSize = 2048;              // samples per analysis frame; a power of two
        int hopSize = 512;               // samples between frame starts
        double minFreqHz = 30.0;         // flux band, Hz
        double maxFreqHz = 8000.0;
        bool logCompression = true;      // power P -> ln(1 + P / fftSize) before differencing
        float energyFluxWeight = 0.35f;
        double minBPM = 60.0;
        double maxBPM = 200.0;
        int tempoCandidateCount = 6;     // below 1 counts as 1
        std::optional<std::pair<double, double>> foldRange;  // closed BPM range, lower ≤ upper
        bool steadyGrid = false;
        double steadyContrastNeeded = 4.0;
        double intervalTolerance = 0.15;
        double intervalSigmaFraction = 0.08;
        double intervalPenaltyWeight = 6.0;
        double skipPenalty = 0.25;
        int maxIntervalMultiples = 3;    // below 1 counts as 1
        int refineWindowFrames = 2;      // onset frames; negative counts as 0
        int minBeatCount = 8;
        bool outputTimesAtWindowCenter = true;
    };

    struct Result {
        std::vector<double> beatTimes;   // seconds from the first sample, ascending
        double duration = 0;             // seconds
        std::optional<double> estimatedTempoBPM;
        std::optional<double> steadyContrast;  // only when the beats are a steady grid
    };

    struct TempoCandidate {
        double periodFrames = 0;  // a whole number of onset frames
        double bpm = 0;
        float score = 0;
    };

    // Bridges to error objects with the domain "Tonalith.VDSPBeatDetector", the case's position
    // as the code and the message as the description.
    class BeatDetectorError : public Error {
    public:
        enum Kind { invalidConfiguration = 0, couldNotCreateBuffer = 1, fftSetupFailed = 2, audioLoadFailed = 3 };
        BeatDetectorError(Kind kind, const std::string& message) : Error(message), kind_(kind) {}
        static BeatDetectorError fftSetup() { return {fftSetupFailed, "Failed to create vDSP FFT setup."}; }
        Kind kind() const { return kind_; }
        int code() const { return kind_; }
        static const char* domain() { return "Tonalith.VDSPBeatDetector"; }

    private:
        Kind kind_;
    };

    struct MonoSamples {
        std::vector<float> samples;
        double sampleRate = 0;
    };

    struct SteadyFit {
        double tempo = 0;     // BPM
        double period = 0;    // onset frames
        double phaseOffset = 0;  // onset frames, 0 ≤ offset < period
        double contrast = 0;
    };

    struct PhaseHistogram {
        float peak = 0;
        double phase = 0;     // 0 ≤ phase < 1
        double contrast = 0;  // 1 for an even spread, 64/3 when all mass is in three neighbouring bins
    };

    // Aborts the program on a size that is not a power of two or a hop ≤ 0 (programming errors).
    VDSPBeatDetector();
    explicit VDSPBeatDetector(Configuration config);
    const Configuration& config() const { return config_; }

    // Throws BeatDetectorError (audioLoadFailed, fftSetupFailed).
    Result detect(const std::filesystem::path& file) const;
    // The same on samples already read (from a shared decode pass); `name` is the file's last path
    // component, for the steady grid's test line.
    Result detect(const MonoSamples& audio, const std::string& name) const;

    // Reading. The decode of a file runs in place against a deadline of readTimeLimitSeconds of
    // its duration; a path that is not a regular file is refused. Throws audioLoadFailed.
    static MonoSamples loadMonoSamples(const std::filesystem::path& file);
    static MonoSamples loadMonoSamples(const std::filesystem::path& file, double timeLimitSeconds);
    // The same from an open reader; a negative limit means the one its duration gives.
    static MonoSamples loadMonoSamples(std::unique_ptr<AudioFile> reader, double timeLimitSeconds);
    static double readTimeLimitSeconds(double durationSeconds);

    // The mono mixdown of loadMonoSamples as one consumer of a shared decode pass, without a time
    // limit of its own (the pass's stop token ends it). take() answers the samples or throws
    // audioLoadFailed with the messages loadMonoSamples gives.
    class MonoSampleCollector : public DecodeConsumer {
    public:
        void begin(const AudioFile& file) override;
        bool consume(const AudioBuffer& block) override;
        void finish(const End& end, std::exception_ptr failure) override;
        MonoSamples take();

    private:
        MonoSamples out_;
        std::string name_;
        double duration_ = 0;
        double rate_ = 0;
        uint32_t channels_ = 0;
        std::exception_ptr failure_;
    };

    // Onset curve and tracking (frames of hopSize samples).
    std::vector<float> onsetCurve(const std::vector<float>& x, double sampleRate) const;
    static std::vector<float> conditionOnsets(const std::vector<float>& raw, double framesPerSecond);
    static std::vector<float> boxAverage(const std::vector<float>& x, int width);
    std::vector<TempoCandidate> tempoCandidates(const std::vector<float>& c, double framesPerSecond) const;
    std::pair<std::vector<int>, double> trackBeats(const std::vector<float>& c, double periodFrames) const;
    int snapToStrongestOnset(int frame, const std::vector<float>& c) const;
    std::vector<int> snapBeats(const std::vector<int>& beats, const std::vector<float>& c) const;
    std::vector<int> fillBeatGaps(const std::vector<int>& beats, const std::vector<float>& c, double periodFrames) const;

    // Periodicity. `bins` is a 64-value buffer reused between calls.
    static PhaseHistogram phaseHistogram(const std::vector<float>& x, int start, int count, double periodFrames,
                                         float* bins);
    std::optional<double> barFitTempo(const std::vector<float>& c, double framesPerSecond, double durationSeconds,
                                      double tempo) const;
    static std::optional<SteadyFit> findSteadyGrid(const std::vector<float>& c, double framesPerSecond, double loBPM,
                                                   double hiBPM);
    static float peakAmplitude(const std::vector<float>& x, double timeSeconds, double sampleRate);
    static std::vector<double> dropCloseTimes(const std::vector<double>& times, double leastGap);

private:
    Configuration config_;
};

}  // namespace tl

#pragma once
// Fundamental-frequency estimators, each a pair of a transformer (a PCM buffer to a list of
// numbers: a magnitude spectrum, the samples, or the YIN difference function) and an estimator
// (that list and the sample rate to a frequency in Hz). FrequencyDetector picks one through
// EstimationFactory. All sample arithmetic is single precision. Objects hold no shared state:
// one per call, any thread.
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

#include "px/PCMBuffer.h"

namespace px {

// The position of a case is its identity across the framework's interface.
enum class EstimationStrategy { maxValue, quadradic, barycentric, quinnsFirst, quinnsSecond, jains, hps, yin };

struct EstimationBuffer {
    std::vector<float> elements;
    // Complex spectra only; none of the framework's transformers fills them.
    std::optional<std::vector<float>> realElements;
    std::optional<std::vector<float>> imagElements;
};

class EstimationError : public std::runtime_error {
public:
    enum class Kind { emptyBuffer, unknownMaxIndex, unknownLocation, unknownFrequency };
    explicit EstimationError(Kind kind);
    Kind kind() const { return kind_; }

private:
    Kind kind_;
};

// A buffer whose samples are not 32-bit float.
class SimpleTransformerError : public std::runtime_error {
public:
    enum class Kind { floatChannelDataIsNil };
    SimpleTransformerError();
    Kind kind() const { return Kind::floatChannelDataIsNil; }
};

class Transformer {
public:
    virtual ~Transformer() = default;
    // Reads channel 0 of the buffer's filled frames. Throws EstimationError or SimpleTransformerError.
    virtual EstimationBuffer transform(const PCMBuffer& buffer) const = 0;
};

// Hann-windowed magnitude spectrum of the largest power of two of frames not above the length:
// n/2 values, scaled by 2 / (n/2). A buffer of fewer than 2 frames or without float samples fails
// with emptyBuffer.
class FFTTransformer : public Transformer {
public:
    EstimationBuffer transform(const PCMBuffer& buffer) const override;
};

// The samples of channel 0 unchanged.
class SimpleTransformer : public Transformer {
public:
    EstimationBuffer transform(const PCMBuffer& buffer) const override;
};

// The YIN difference function of channel 0.
class YINTransformer : public Transformer {
public:
    EstimationBuffer transform(const PCMBuffer& buffer) const override;
};

class Estimator {
public:
    Estimator();
    virtual ~Estimator() = default;
    const Transformer& transformer() const { return *transformer_; }
    // Hz. Throws EstimationError.
    virtual float estimateFrequency(float sampleRate, const EstimationBuffer& buffer) const = 0;

protected:
    explicit Estimator(std::unique_ptr<Transformer> transformer) : transformer_(std::move(transformer)) {}

private:
    std::unique_ptr<Transformer> transformer_;
};

// Estimators that find a (whole) index into the elements; its frequency is
// sampleRate × location / (2 × count).
class LocationEstimator : public Estimator {
public:
    virtual int64_t estimateLocation(const EstimationBuffer& buffer) const = 0;
    float estimateFrequency(float sampleRate, const EstimationBuffer& buffer) const override;
};

class MaxValueEstimator : public Estimator {
public:
    float estimateFrequency(float sampleRate, const EstimationBuffer& buffer) const override;
};

class QuadradicEstimator : public LocationEstimator {
public:
    int64_t estimateLocation(const EstimationBuffer& buffer) const override;
};

class BarycentricEstimator : public LocationEstimator {
public:
    int64_t estimateLocation(const EstimationBuffer& buffer) const override;
};

class QuinnsFirstEstimator : public LocationEstimator {
public:
    int64_t estimateLocation(const EstimationBuffer& buffer) const override;
};

class QuinnsSecondEstimator : public LocationEstimator {
public:
    int64_t estimateLocation(const EstimationBuffer& buffer) const override;
};

class JainsEstimator : public LocationEstimator {
public:
    int64_t estimateLocation(const EstimationBuffer& buffer) const override;
};

// Harmonic product spectrum. Needs at least 100 elements (buffers of 256 frames or more); fewer
// fail with emptyBuffer.
class HPSEstimator : public LocationEstimator {
public:
    int64_t harmonics = 5;
    int64_t minIndex = 20;
    int64_t estimateLocation(const EstimationBuffer& buffer) const override;
};

// Answers 0 Hz when it finds no lag (an empty or too short difference function).
class YINEstimator : public Estimator {
public:
    YINEstimator();
    float threshold = 0.05f;
    float estimateFrequency(float sampleRate, const EstimationBuffer& buffer) const override;
};

namespace YINUtil {
// h = W div 2 values: D[τ] = Σ_{j<h} (x[j + τ] − x[j])²; empty for fewer than 2 samples.
std::vector<float> difference(const float* samples, size_t count);
std::vector<float> cumulativeMeanNormalizedDifference(std::vector<float> difference);
// The first lag below the threshold (walked on to its local minimum), else minus the lag of the
// smallest value (0 when none was below 1000).
int64_t absoluteThreshold(const std::vector<float>& cmnd, float threshold);
float parabolicInterpolation(const std::vector<float>& cmnd, int64_t tau);
}  // namespace YINUtil

class EstimationFactory {
public:
    std::unique_ptr<Estimator> makeEstimator(EstimationStrategy strategy) const;
};

}  // namespace px

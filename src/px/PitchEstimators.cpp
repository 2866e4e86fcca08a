#include "px/PitchEstimators.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "px/RealFFT.h"

namespace px {

namespace {

const char* describe(EstimationError::Kind kind) {
    switch (kind) {
        case EstimationError::Kind::emptyBuffer: return "empty buffer";
        case EstimationError::Kind::unknownMaxIndex: return "unknown maximum index";
        case EstimationError::Kind::unknownLocation: return "unknown location";
        case EstimationError::Kind::unknownFrequency: return "unknown frequency";
    }
    return "estimation failed";
}

[[noreturn]] void fail(EstimationError::Kind kind) { throw EstimationError(kind); }

// The first index of the largest value; none for an empty list.
std::optional<int64_t> maxIndex(const std::vector<float>& values) {
    if (values.empty()) return std::nullopt;
    int64_t best = 0;
    for (size_t i = 1; i < values.size(); ++i)
        if (values[i] > values[static_cast<size_t>(best)]) best = static_cast<int64_t>(i);
    return best;
}

int64_t requireMaxIndex(const EstimationBuffer& buffer) {
    if (buffer.elements.empty()) fail(EstimationError::Kind::emptyBuffer);
    const auto k = maxIndex(buffer.elements);
    if (!k) fail(EstimationError::Kind::unknownMaxIndex);
    return *k;
}

// The largest value with its neighbours (a missing neighbour counts as the value itself).
struct Peak {
    int64_t k;
    float y1, y2, y3;
};

Peak peakWithNeighbours(const EstimationBuffer& buffer) {
    const int64_t k = requireMaxIndex(buffer);
    const auto& e = buffer.elements;
    const auto count = static_cast<int64_t>(e.size());
    const float y2 = std::fabs(e[static_cast<size_t>(k)]);
    const float y1 = k > 0 ? std::fabs(e[static_cast<size_t>(k - 1)]) : y2;
    const float y3 = k + 1 < count ? std::fabs(e[static_cast<size_t>(k + 1)]) : y2;
    return {k, y1, y2, y3};
}

// base + the offset rounded half away from zero; an offset that is not a number fails, and a
// result outside the elements falls back to the arg-max.
int64_t offsetLocation(int64_t base, float offset, int64_t k, size_t count) {
    if (std::isnan(offset)) fail(EstimationError::Kind::unknownLocation);
    if (!std::isfinite(offset)) return k;
    const double location = static_cast<double>(base) + std::round(static_cast<double>(offset));
    if (location < 0 || location >= static_cast<double>(count)) return k;
    return static_cast<int64_t>(location);
}

const std::vector<float>* complexPart(const std::optional<std::vector<float>>& part, size_t count) {
    return part && part->size() == count ? &*part : nullptr;
}

// Quinn's interpolation terms around the arg-max of a complex spectrum.
struct QuinnTerms {
    int64_t k;
    float dm, dp;
};

std::optional<QuinnTerms> quinnTerms(const EstimationBuffer& buffer) {
    const int64_t k = requireMaxIndex(buffer);
    const size_t count = buffer.elements.size();
    const auto* re = complexPart(buffer.realElements, count);
    const auto* im = complexPart(buffer.imagElements, count);
    if (!re || !im) return std::nullopt;
    const size_t kk = static_cast<size_t>(k);
    const size_t km = k == 0 ? 0 : kk - 1;
    const size_t kp = kk + 1 < count ? kk + 1 : kk;
    const float g = (*re)[kk] * (*re)[kk] + (*im)[kk] * (*im)[kk];
    const float am = ((*re)[km] * (*re)[kk] + (*im)[km] * (*im)[kk]) / g;
    const float ap = ((*re)[kp] * (*re)[kk] + (*im)[kp] * (*im)[kk]) / g;
    return QuinnTerms{k, am / (1 - am), -ap / (1 - ap)};
}

float tau(float x) {
    return 0.25f * std::log(3 * x * x + 6 * x + 1) -
           0.10206208f * std::log((x + 1 - 0.8164966f) / (x + 1 + 0.8164966f));
}

const float* requireFloatSamples(const PCMBuffer& buffer) {
    const auto* channels = buffer.floatChannelData();
    if (!channels) throw SimpleTransformerError();
    return channels[0];
}

}  // namespace

EstimationError::EstimationError(Kind kind) : std::runtime_error(describe(kind)), kind_(kind) {}

SimpleTransformerError::SimpleTransformerError() : std::runtime_error("float channel data is nil") {}

EstimationBuffer FFTTransformer::transform(const PCMBuffer& buffer) const {
    const auto* channels = buffer.floatChannelData();
    const uint32_t frames = buffer.frameLength();
    if (!channels || frames < 2) fail(EstimationError::Kind::emptyBuffer);
    const auto m = static_cast<int>(std::log2(static_cast<float>(frames)));
    const size_t n = size_t{1} << m;
    // Single-precision log2 may round a length just below a power of two up to it.
    const size_t size = n > frames ? n / 2 : n;

    // RMS-normalised periodic Hann window.
    std::vector<float> windowed(size);
    const float* samples = channels[0];
    for (size_t i = 0; i < size; ++i) {
        const float w = 0.8164966f * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(i) /
                                                      static_cast<float>(size)));
        windowed[i] = samples[i] * w;
    }
    const size_t half = size / 2;
    std::vector<float> real(half), imag(half);
    RealFFT fft(size);
    fft.forward(windowed.data(), real.data(), imag.data());

    EstimationBuffer result;
    result.elements.resize(half);
    const float scale = 2.0f / static_cast<float>(half);
    for (size_t i = 0; i < half; ++i)
        result.elements[i] = std::sqrt(real[i] * real[i] + imag[i] * imag[i]) * scale;
    return result;
}

EstimationBuffer SimpleTransformer::transform(const PCMBuffer& buffer) const {
    const float* samples = requireFloatSamples(buffer);
    return {std::vector<float>(samples, samples + buffer.frameLength()), std::nullopt, std::nullopt};
}

EstimationBuffer YINTransformer::transform(const PCMBuffer& buffer) const {
    const float* samples = requireFloatSamples(buffer);
    return {YINUtil::difference(samples, buffer.frameLength()), std::nullopt, std::nullopt};
}

Estimator::Estimator() : transformer_(std::make_unique<FFTTransformer>()) {}

float LocationEstimator::estimateFrequency(float sampleRate, const EstimationBuffer& buffer) const {
    if (buffer.elements.empty()) fail(EstimationError::Kind::emptyBuffer);
    const auto location = static_cast<float>(estimateLocation(buffer));
    return (sampleRate * location) / (static_cast<float>(buffer.elements.size()) * 2);
}

float MaxValueEstimator::estimateFrequency(float sampleRate, const EstimationBuffer& buffer) const {
    const auto k = static_cast<float>(requireMaxIndex(buffer));
    return (sampleRate * k) / (static_cast<float>(buffer.elements.size()) * 2);
}

int64_t QuadradicEstimator::estimateLocation(const EstimationBuffer& buffer) const {
    const Peak p = peakWithNeighbours(buffer);
    const float d = (p.y3 - p.y1) / (2 * (2 * p.y2 - p.y1 - p.y3));
    return offsetLocation(p.k, d, p.k, buffer.elements.size());
}

int64_t BarycentricEstimator::estimateLocation(const EstimationBuffer& buffer) const {
    const Peak p = peakWithNeighbours(buffer);
    const float d = (p.y3 - p.y1) / (p.y1 + p.y2 + p.y3);
    return offsetLocation(p.k, d, p.k, buffer.elements.size());
}

int64_t JainsEstimator::estimateLocation(const EstimationBuffer& buffer) const {
    const Peak p = peakWithNeighbours(buffer);
    if (p.y1 > p.y3) {
        const float a = p.y2 / p.y1;
        return offsetLocation(p.k - 1, a / (1 + a), p.k, buffer.elements.size());
    }
    const float a = p.y3 / p.y2;
    return offsetLocation(p.k, a / (1 + a), p.k, buffer.elements.size());
}

int64_t QuinnsFirstEstimator::estimateLocation(const EstimationBuffer& buffer) const {
    const auto q = quinnTerms(buffer);
    if (!q) return requireMaxIndex(buffer);
    const float d = q->dp > 0 && q->dm > 0 ? q->dp : q->dm;
    return offsetLocation(q->k, d, q->k, buffer.elements.size());
}

int64_t QuinnsSecondEstimator::estimateLocation(const EstimationBuffer& buffer) const {
    const auto q = quinnTerms(buffer);
    if (!q) return requireMaxIndex(buffer);
    const float d = (q->dp + q->dm) / 2 + tau(q->dp * q->dp) - tau(q->dm * q->dm);
    return offsetLocation(q->k, d, q->k, buffer.elements.size());
}

int64_t HPSEstimator::estimateLocation(const EstimationBuffer& buffer) const {
    std::vector<float> e = buffer.elements;
    const auto count = static_cast<int64_t>(e.size());
    if (count == 0 || harmonics < 1 || minIndex < 0) fail(EstimationError::Kind::emptyBuffer);
    // The highest harmonic read is harmonics × top, which must stay inside the list (for the
    // power-of-two spectra of the FFT transformer this is the same as count div harmonics).
    const int64_t top = std::min({count / harmonics, count - 1, (count - 1) / harmonics});
    if (top < minIndex) fail(EstimationError::Kind::emptyBuffer);

    int64_t best = minIndex;
    // Ascending, so every higher bin is read before it is replaced by its own product.
    for (int64_t i = minIndex; i <= top; ++i) {
        float product = e[static_cast<size_t>(i)];
        for (int64_t h = 1; h <= harmonics; ++h) product *= e[static_cast<size_t>(i * h)];
        e[static_cast<size_t>(i)] = product;
        if (product > e[static_cast<size_t>(best)]) best = i;
    }
    // An octave below the winner with a strong product is the true fundamental.
    if (best >= minIndex + 2) {
        const int64_t limit = best < 30 ? best : (3 * best) / 4;
        int64_t c = minIndex;
        for (int64_t i = minIndex; i < limit; ++i)
            if (e[static_cast<size_t>(i)] > e[static_cast<size_t>(c)]) c = i;
        if (std::llabs(2 * c - best) <= 3 && e[static_cast<size_t>(c)] / e[static_cast<size_t>(best)] > 0.2f) best = c;
    }
    return best >= 0 && best < count ? best : count - 1;
}

YINEstimator::YINEstimator() : Estimator(std::make_unique<YINTransformer>()) {}

float YINEstimator::estimateFrequency(float sampleRate, const EstimationBuffer& buffer) const {
    const auto cmnd = YINUtil::cumulativeMeanNormalizedDifference(buffer.elements);
    const int64_t lag = YINUtil::absoluteThreshold(cmnd, threshold);
    if (lag == 0) return 0;
    return sampleRate / YINUtil::parabolicInterpolation(cmnd, lag);
}

namespace YINUtil {

std::vector<float> difference(const float* samples, size_t count) {
    if (count < 2) return {};
    const size_t half = count / 2;
    std::vector<float> result(half);
    for (size_t lag = 0; lag < half; ++lag) {
        float sum = 0;
        const float* shifted = samples + lag;
        for (size_t j = 0; j < half; ++j) {
            const float delta = shifted[j] - samples[j];
            sum += delta * delta;
        }
        result[lag] = sum;
    }
    return result;
}

std::vector<float> cumulativeMeanNormalizedDifference(std::vector<float> d) {
    if (d.empty()) return d;
    float runningSum = 0;
    d[0] = 1;
    for (size_t lag = 1; lag < d.size(); ++lag) {
        runningSum += d[lag];
        d[lag] = runningSum == 0 ? 1 : d[lag] * static_cast<float>(lag) / runningSum;
    }
    return d;
}

int64_t absoluteThreshold(const std::vector<float>& cmnd, float threshold) {
    const auto length = static_cast<int64_t>(cmnd.size());
    if (length < 3) return 0;
    float smallest = 1000;
    int64_t smallestLag = 0;
    for (int64_t lag = 2; lag < length; ++lag) {
        if (cmnd[static_cast<size_t>(lag)] < threshold) {
            while (lag + 1 < length && cmnd[static_cast<size_t>(lag + 1)] < cmnd[static_cast<size_t>(lag)]) ++lag;
            return lag;
        }
        if (cmnd[static_cast<size_t>(lag)] < smallest) {
            smallest = cmnd[static_cast<size_t>(lag)];
            smallestLag = lag;
        }
    }
    return -smallestLag;
}

float parabolicInterpolation(const std::vector<float>& cmnd, int64_t lag) {
    const auto length = static_cast<int64_t>(cmnd.size());
    if (lag == length) return static_cast<float>(lag);
    if (lag < 1 || lag >= length - 1) return std::fabs(static_cast<float>(lag));
    const float s0 = cmnd[static_cast<size_t>(lag - 1)];
    const float s1 = cmnd[static_cast<size_t>(lag)];
    const float s2 = cmnd[static_cast<size_t>(lag + 1)];
    float adjustment = (s2 - s0) / (2 * (2 * s1 - s2 - s0));
    // A flat neighbourhood gives no usable curve.
    if (!std::isfinite(adjustment) || std::fabs(adjustment) > 1) adjustment = 0;
    return std::fabs(static_cast<float>(lag) + adjustment);
}

}  // namespace YINUtil

std::unique_ptr<Estimator> EstimationFactory::makeEstimator(EstimationStrategy strategy) const {
    switch (strategy) {
        case EstimationStrategy::maxValue: return std::make_unique<MaxValueEstimator>();
        case EstimationStrategy::quadradic: return std::make_unique<QuadradicEstimator>();
        case EstimationStrategy::barycentric: return std::make_unique<BarycentricEstimator>();
        case EstimationStrategy::quinnsFirst: return std::make_unique<QuinnsFirstEstimator>();
        case EstimationStrategy::quinnsSecond: return std::make_unique<QuinnsSecondEstimator>();
        case EstimationStrategy::jains: return std::make_unique<JainsEstimator>();
        case EstimationStrategy::hps: return std::make_unique<HPSEstimator>();
        case EstimationStrategy::yin: return std::make_unique<YINEstimator>();
    }
    return std::make_unique<JainsEstimator>();
}

}  // namespace px

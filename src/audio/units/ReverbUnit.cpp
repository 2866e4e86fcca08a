#include "audio/units/ReverbUnit.h"

#include <algorithm>
#include <cmath>

#include "audio/units/DspSupport.h"

namespace tl {

namespace {

struct RoomSetting {
    const char* name;
    float gainDb, minDelay, maxDelay, decayLow, decayHigh, randomize;
    ReverbUnit::Character character;
};

// Sizes (shortest and longest network line, which also bound the reflections), decay times at
// 0 Hz and at Nyquist, and the character of each factory room. Rooms are short, dense and close;
// halls slower, later and darker; chambers brighter than rooms of their size; the plate has no
// reflections, dense diffusion and a bright decay; the cathedral is long, late and dark.
// The "2" and "3" variants differ in arrangement (randomize) and brightness.
constexpr RoomSetting kRooms[] = {
    {"Small Room", 0, 0.0045f, 0.022f, 0.50f, 0.28f, 1, {0.002f, 0.80f, 0.62f, 0.10f}},
    {"Medium Room", 0, 0.006f, 0.033f, 0.85f, 0.45f, 1, {0.004f, 0.72f, 0.66f, 0.15f}},
    {"Large Room", 0, 0.008f, 0.048f, 1.35f, 0.70f, 1, {0.008f, 0.65f, 0.70f, 0.20f}},
    {"Medium Hall", 0, 0.012f, 0.075f, 1.90f, 0.95f, 1, {0.016f, 0.50f, 0.72f, 0.30f}},
    {"Large Hall", 0, 0.016f, 0.100f, 2.80f, 1.30f, 1, {0.024f, 0.45f, 0.75f, 0.35f}},
    {"Plate", 0, 0.003f, 0.038f, 1.80f, 1.50f, 1, {0.000f, 0.00f, 0.78f, 0.60f}},
    {"Medium Chamber", 0, 0.007f, 0.040f, 1.20f, 0.85f, 1, {0.006f, 0.70f, 0.70f, 0.15f}},
    {"Large Chamber", 0, 0.010f, 0.058f, 1.80f, 1.25f, 1, {0.010f, 0.65f, 0.72f, 0.20f}},
    {"Cathedral", 0, 0.030f, 0.160f, 6.00f, 2.40f, 1, {0.040f, 0.35f, 0.75f, 0.40f}},
    {"Large Room 2", 0, 0.009f, 0.052f, 1.60f, 0.55f, 7, {0.012f, 0.70f, 0.68f, 0.20f}},
    {"Medium Hall 2", 0, 0.013f, 0.080f, 2.20f, 0.80f, 13, {0.020f, 0.50f, 0.72f, 0.30f}},
    {"Medium Hall 3", 0, 0.011f, 0.070f, 2.00f, 1.40f, 29, {0.014f, 0.55f, 0.70f, 0.30f}},
    {"Large Hall 2", 0, 0.020f, 0.120f, 3.60f, 1.60f, 41, {0.030f, 0.42f, 0.76f, 0.40f}},
};
constexpr int kRoomCount = sizeof(kRooms) / sizeof(kRooms[0]);

// Character before any room is loaded: between a large room and a medium hall.
constexpr ReverbUnit::Character kDefaultCharacter{0.010f, 0.60f, 0.70f, 0.25f};

// Longest pre-delay plus the longest reflection the input lines must hold, in seconds.
constexpr double kInputSeconds = 1.2;
constexpr double kMaxModulationSeconds = 0.0006;
// Diffuser lengths in seconds at the reference size (0.05 s longest line); right side detuned.
constexpr float kDiffuserSeconds[ReverbUnit::kDiffusers] = {0.00477f, 0.00359f, 0.01273f, 0.00931f};
constexpr float kRightDetune = 1.071f;
// Overall level of the late field, measured so that steady noise comes back about 6 dB down.
constexpr float kLateLevel = 2.0f;

// Element j of row r of the 16 x 16 Hadamard matrix.
constexpr float hadamardSign(int r, int j) { return (__builtin_popcount(static_cast<unsigned>(r & j)) & 1) ? -1.0f : 1.0f; }

// Small deterministic generator, so a room always sounds the same.
struct Random {
    uint32_t state;
    explicit Random(uint32_t seed) : state(seed * 2654435761u + 0x9e3779b9u) {}
    float next() {  // 0 .. 1
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<float>(state >> 8) / 16777216.0f;
    }
};

size_t powerOfTwoAbove(size_t n) {
    size_t size = 1;
    while (size < n) size <<= 1;
    return size;
}

inline void fastHadamard16(float* y) {
    for (int h = 1; h < 16; h <<= 1)
        for (int i = 0; i < 16; i += 2 * h)
            for (int j = i; j < i + h; ++j) {
                const float a = y[j], b = y[j + h];
                y[j] = a + b;
                y[j + h] = a - b;
            }
    for (int j = 0; j < 16; ++j) y[j] *= 0.25f;  // orthonormal: 1 / sqrt(16)
}

}  // namespace

ReverbUnit::ReverbUnit()
    : TableEffect({
          {0, "wetDryMix", "Dry Wet Mix", "%", 0, 100, 100},
          {1, "gain", "Gain", "dB", -20, 20, 0},
          {2, "minDelayTime", "Min Delay Time", "s", 0.0001f, 1, 0.008f},
          {3, "maxDelayTime", "Max Delay Time", "s", 0.0001f, 1, 0.050f},
          {4, "decayTimeAt0Hz", "Decay Time At 0 Hz", "s", 0.001f, 20, 1},
          {5, "decayTimeAtNyquist", "Decay Time At Nyquist", "s", 0.001f, 20, 0.5f},
          {6, "randomizeReflections", "Randomize Reflections", "", 1, 1000, 1},
      }) {}

std::vector<EffectUnit::Preset> ReverbUnit::factoryPresets() const {
    std::vector<Preset> presets;
    for (int i = 0; i < kRoomCount; ++i) presets.push_back({i, kRooms[i].name});
    return presets;
}

bool ReverbUnit::loadFactoryPreset(int number) {
    if (number < 0 || number >= kRoomCount) return false;
    const RoomSetting& room = kRooms[number];
    preset_.store(number, std::memory_order_relaxed);
    params_.setAt(gain, room.gainDb);
    params_.setAt(minDelayTime, room.minDelay);
    params_.setAt(maxDelayTime, room.maxDelay);
    params_.setAt(decayTimeAt0Hz, room.decayLow);
    params_.setAt(decayTimeAtNyquist, room.decayHigh);
    params_.setAt(randomizeReflections, room.randomize);
    return true;
}

void ReverbUnit::prepare(double sampleRate, uint32_t /*channelCount*/, uint32_t /*maxFrames*/) {
    sampleRate_ = sampleRate > 0 ? sampleRate : 44100;
    const size_t inputSize = powerOfTwoAbove(static_cast<size_t>(kInputSeconds * sampleRate_) + 2);
    for (DelayLine* line : {&inputLeft_, &inputRight_}) {
        line->buffer.assign(inputSize, 0.0f);
        line->mask = inputSize - 1;
    }
    // Diffusers at up to twice the reference size.
    const size_t diffuserSize = powerOfTwoAbove(static_cast<size_t>(0.03 * sampleRate_) + 2);
    for (auto* chain : {&diffuseLeft_, &diffuseRight_})
        for (Allpass& allpass : *chain) {
            allpass.line.buffer.assign(diffuserSize, 0.0f);
            allpass.line.mask = diffuserSize - 1;
        }
    const size_t lineSize =
        powerOfTwoAbove(static_cast<size_t>((1.0 * 1.08 + kMaxModulationSeconds) * sampleRate_) + 4);
    for (DelayLine& line : lines_) {
        line.buffer.assign(lineSize, 0.0f);
        line.mask = lineSize - 1;
    }
    prepared_ = true;
    seenChanges_ = 0;
    reset();
}

void ReverbUnit::reset() {
    for (DelayLine* line : {&inputLeft_, &inputRight_}) std::fill(line->buffer.begin(), line->buffer.end(), 0.0f);
    for (auto* chain : {&diffuseLeft_, &diffuseRight_})
        for (Allpass& allpass : *chain) std::fill(allpass.line.buffer.begin(), allpass.line.buffer.end(), 0.0f);
    for (DelayLine& line : lines_) std::fill(line.buffer.begin(), line.buffer.end(), 0.0f);
    dampState_.fill(0.0f);
    allpassState_.fill(0.0f);
    running_ = false;
    for (int m = 0; m < kModulated; ++m) {
        // Quadrature oscillators at different phases.
        const double phase = m * dsp::kPi / 2.7;
        lfoCos_[m] = static_cast<float>(std::cos(phase));
        lfoSin_[m] = static_cast<float>(std::sin(phase));
    }
}

double ReverbUnit::tailSeconds() const {
    const int preset = currentPreset();
    const Character& character = preset >= 0 ? kRooms[preset].character : kDefaultCharacter;
    return character.preDelay + params_[maxDelayTime] +
           std::max(params_[decayTimeAt0Hz], params_[decayTimeAtNyquist]);
}

// Derives every delay, gain and coefficient from the parameters; runs on the render thread when
// a parameter changed, so it allocates nothing.
void ReverbUnit::configure() {
    const double fs = sampleRate_;
    const int preset = currentPreset();
    const Character& character = preset >= 0 ? kRooms[preset].character : kDefaultCharacter;
    const float minDelay = std::min(params_[minDelayTime], params_[maxDelayTime]);
    const float maxDelay = std::max(params_[minDelayTime], params_[maxDelayTime]);
    const float decayLow = params_[decayTimeAt0Hz], decayHigh = params_[decayTimeAtNyquist];
    Random random(static_cast<uint32_t>(std::lround(params_[randomizeReflections])));

    preDelayFrames_ = static_cast<size_t>(character.preDelay * fs);

    // Network lines spread geometrically from the shortest to the longest delay, each nudged by
    // up to 7 % so no two share a length (or a simple ratio).
    const double ratio = maxDelay / std::max(minDelay, 1e-6f);
    double lengthSum = 0;
    for (int j = 0; j < kLines; ++j) {
        const double seconds = minDelay * std::pow(ratio, j / double(kLines - 1)) * (1.0 + 0.07 * (random.next() - 0.5));
        double frames = std::max(2.0, std::round(seconds * fs));
        for (int k = 0; k < j; ++k)
            if (lineLength_[k] == static_cast<float>(frames)) frames += 1, k = -1;
        lineLength_[j] = static_cast<float>(frames);
        lengthSum += frames;

        // One-pole loop filter meeting both decay times: gain g0 at 0 Hz and gn at Nyquist per pass.
        const double g0 = std::pow(10.0, -3.0 * frames / (fs * decayLow));
        const double gn = std::pow(10.0, -3.0 * frames / (fs * decayHigh));
        const double a = (g0 - gn) / (g0 + gn);
        dampA_[j] = static_cast<float>(a);
        dampB_[j] = static_cast<float>(g0 * (1 - a));
    }

    // A network of mean line length m keeps a fraction 1 - 13.8 m / (fs T) of its energy per
    // pass, so its steady level grows with the decay time; scaling by the square root of that
    // keeps short rooms and long halls at a similar loudness.
    const double meanLength = lengthSum / kLines;
    const double meanDecay = 0.5 * (decayLow + decayHigh);
    lateScale_ = static_cast<float>(kLateLevel * std::sqrt(std::min(1.0, 13.8 * meanLength / (fs * meanDecay))));

    // Early reflections between half the shortest delay and the longest, falling with distance
    // and with the low-frequency decay; left and right take different arrangements.
    const float erStart = 0.5f * minDelay, erSpan = std::max(maxDelay - erStart, 0.001f);
    for (int side = 0; side < 2; ++side) {
        auto& delays = side ? earlyRightDelay_ : earlyLeftDelay_;
        auto& gains = side ? earlyRightGain_ : earlyLeftGain_;
        for (int k = 0; k < kEarlyTaps; ++k) {
            const float t = erStart + erSpan * (k + random.next()) / kEarlyTaps;
            delays[k] = preDelayFrames_ + std::max<size_t>(1, static_cast<size_t>(t * fs));
            const float distance = std::sqrt(erStart / std::max(t, 1e-5f));
            const float decay = std::pow(10.0f, -3.0f * t / decayLow);
            const float sign = random.next() < 0.5f ? -1.0f : 1.0f;
            gains[k] = character.earlyLevel * sign * distance * decay / std::sqrt(float(kEarlyTaps));
        }
    }

    // Diffusers scale with the room, within what the prepared lines hold.
    diffusion_ = character.diffusion;
    const float size = std::clamp(maxDelay / 0.05f, 0.4f, 2.0f);
    for (int d = 0; d < kDiffusers; ++d) {
        const size_t capacity = diffuseLeft_[d].line.mask;
        diffuseLeft_[d].delay = std::clamp<size_t>(static_cast<size_t>(kDiffuserSeconds[d] * size * fs), 1, capacity);
        diffuseRight_[d].delay =
            std::clamp<size_t>(static_cast<size_t>(kDiffuserSeconds[d] * size * kRightDetune * fs), 1, capacity);
    }

    // Slow motion of four lines (0.3 to 0.9 Hz), deeper for the plate.
    modulationDepth_ = static_cast<float>(character.motion * kMaxModulationSeconds * fs);
    for (int m = 0; m < kModulated; ++m) {
        const double w = 2 * dsp::kPi * (0.31 + 0.19 * m) / fs;
        lfoStepCos_[m] = static_cast<float>(std::cos(w));
        lfoStepSin_[m] = static_cast<float>(std::sin(w));
    }

    wetGain_ = dsp::dbToGain(params_[gain]);
    mix_ = params_[wetDryMix] / 100.0f;
}

void ReverbUnit::process(float* const* channels, uint32_t channelCount, uint32_t frames) {
    if (bypass() || !prepared_ || channelCount == 0) return;
    dsp::DenormalGuard denormals;
    const uint64_t changes = params_.changeCount();
    if (changes != seenChanges_) {
        seenChanges_ = changes;
        configure();
    }
    const float dryTarget = 1.0f - mix_, wetTarget = mix_ * wetGain_;
    const float dryStart = running_ ? appliedDry_ : dryTarget, wetStart = running_ ? appliedWet_ : wetTarget;
    const float dryStep = (dryTarget - dryStart) / static_cast<float>(std::max(frames, 1u));
    const float wetStep = (wetTarget - wetStart) / static_cast<float>(std::max(frames, 1u));
    const float g = diffusion_;
    float* inL = inputLeft_.buffer.data();
    float* inR = inputRight_.buffer.data();
    const size_t inMask = inputLeft_.mask;
    const size_t lineMask = lines_[0].mask;
    const size_t diffMask = diffuseLeft_[0].line.mask;

    for (uint32_t i = 0; i < frames; ++i) {
        const float left = channels[0][i];
        const float right = channelCount > 1 ? channels[1][i] : left;
        const size_t w = inputPosition_;
        inL[w] = left;
        inR[w] = right;

        float earlyL = 0, earlyR = 0;
        for (int k = 0; k < kEarlyTaps; ++k) {
            earlyL += earlyLeftGain_[k] * inL[(w - earlyLeftDelay_[k]) & inMask];
            earlyR += earlyRightGain_[k] * inR[(w - earlyRightDelay_[k]) & inMask];
        }

        // Late input: pre-delayed, then smeared by the allpass chains.
        float dl = inL[(w - preDelayFrames_) & inMask];
        float dr = inR[(w - preDelayFrames_) & inMask];
        const size_t dp = diffusePosition_;
        for (int d = 0; d < kDiffusers; ++d) {
            float* bl = diffuseLeft_[d].line.buffer.data();
            const float delayedL = bl[(dp - diffuseLeft_[d].delay) & diffMask];
            const float vl = dl + g * delayedL;
            bl[dp] = vl;
            dl = delayedL - g * vl;
            float* br = diffuseRight_[d].line.buffer.data();
            const float delayedR = br[(dp - diffuseRight_[d].delay) & diffMask];
            const float vr = dr + g * delayedR;
            br[dp] = vr;
            dr = delayedR - g * vr;
        }
        diffusePosition_ = (dp + 1) & diffMask;

        // The network.
        float y[kLines];
        const size_t lp = linePosition_;
        for (int j = 0; j < kLines; ++j) {
            const float* buffer = lines_[j].buffer.data();
            float out;
            if (j < kModulated) {
                const float c = lfoCos_[j], s = lfoSin_[j];
                lfoCos_[j] = c * lfoStepCos_[j] - s * lfoStepSin_[j];
                lfoSin_[j] = s * lfoStepCos_[j] + c * lfoStepSin_[j];
                // First-order allpass interpolation: a moving delay without the high-frequency
                // loss of linear interpolation, which the loop would compound on every pass. The
                // fraction stays in [0.5, 1.5) so the interpolator's pole stays well inside.
                const float delay = lineLength_[j] + modulationDepth_ * (1.0f + s);
                const auto whole = static_cast<size_t>(delay - 0.5f);
                const float frac = delay - static_cast<float>(whole);
                const float eta = (1.0f - frac) / (1.0f + frac);
                const float x0 = buffer[(lp - whole) & lineMask], x1 = buffer[(lp - whole - 1) & lineMask];
                out = eta * x0 + x1 - eta * allpassState_[j];
                allpassState_[j] = out;
            } else {
                out = buffer[(lp - static_cast<size_t>(lineLength_[j])) & lineMask];
            }
            dampState_[j] = dampB_[j] * out + dampA_[j] * dampState_[j];
            y[j] = dampState_[j];
        }
        float lateL = 0, lateR = 0;
        for (int j = 0; j < kLines; ++j) {
            lateL += hadamardSign(5, j) * y[j];
            lateR += hadamardSign(10, j) * y[j];
        }
        fastHadamard16(y);
        for (int j = 0; j < kLines; ++j)
            lines_[j].buffer[lp] = y[j] + hadamardSign(3, j) * 0.25f * ((j & 1) ? dr : dl);
        linePosition_ = (lp + 1) & lineMask;
        inputPosition_ = (w + 1) & inMask;

        const float dry = dryStart + dryStep * static_cast<float>(i + 1);
        const float wet = wetStart + wetStep * static_cast<float>(i + 1);
        const float wetL = earlyL + lateScale_ * 0.25f * lateL;
        const float wetR = earlyR + lateScale_ * 0.25f * lateR;
        if (channelCount == 1) {
            channels[0][i] = dry * left + wet * 0.5f * (wetL + wetR);
        } else {
            for (uint32_t c = 0; c < channelCount; ++c)
                channels[c][i] = dry * channels[c][i] + wet * ((c & 1) ? wetR : wetL);
        }
    }
    appliedDry_ = dryTarget;
    appliedWet_ = wetTarget;
    running_ = true;
    // Keep the oscillators on the unit circle despite rounding.
    for (int m = 0; m < kModulated; ++m) {
        const float norm = 1.0f / std::sqrt(lfoCos_[m] * lfoCos_[m] + lfoSin_[m] * lfoSin_[m]);
        lfoCos_[m] *= norm;
        lfoSin_[m] *= norm;
    }
}

}  // namespace tl

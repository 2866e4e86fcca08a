#include "audio/units/ReverbUnit.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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

// Four floats (or ints) worked on together; each lane computes exactly what scalar code would.
using Float4 = float __attribute__((vector_size(16)));
using Int4 = int32_t __attribute__((vector_size(16)));

inline Float4 load4(const float* from) {
    Float4 v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

inline void store4(float* to, Float4 v) { std::memcpy(to, &v, sizeof v); }

// Four vectors of four as the columns of a 4 x 4 matrix, in place.
inline void transpose4(Float4& a, Float4& b, Float4& c, Float4& d) {
    // Constant lane indices, which both GCC and Clang take.
    const Float4 ab0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), ab1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const Float4 cd0 = __builtin_shufflevector(c, d, 0, 4, 1, 5), cd1 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(ab0, cd0, 0, 1, 4, 5);
    b = __builtin_shufflevector(ab0, cd0, 2, 3, 6, 7);
    c = __builtin_shufflevector(ab1, cd1, 0, 1, 4, 5);
    d = __builtin_shufflevector(ab1, cd1, 2, 3, 6, 7);
}

// Four frames of four lines (a vector a frame) into rows `row` .. `row` + 3 at frame `at`.
template <class Rows>
inline void transpose4(Float4 a, Float4 b, Float4 c, Float4 d, Rows& rows, int row, uint32_t at) {
    transpose4(a, b, c, d);
    store4(rows[row].data() + at, a);
    store4(rows[row + 1].data() + at, b);
    store4(rows[row + 2].data() + at, c);
    store4(rows[row + 3].data() + at, d);
}

// out[i] = Σ gains[k] · sources[k][i], summed in the order of k (so the rounding is that of
// adding one source after another, frame by frame).
template <size_t N>
void weightedSum(float* __restrict out, const float* const (&sources)[N], const std::array<float, N>& gains,
                 uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
        float sum = 0;
#pragma GCC unroll 16
        for (size_t k = 0; k < N; ++k) sum += gains[k] * sources[k][i];
        out[i] = sum;
    }
}

// One stage of the 16-point Hadamard transform: the eight pairs H apart.
template <int H, class Value>
inline void butterflies(Value* y) {
#pragma GCC unroll 8
    for (int pair = 0; pair < 8; ++pair) {
        const int j = pair / H * 2 * H + pair % H;
        const Value a = y[j], b = y[j + H];
        y[j] = a + b;
        y[j + H] = a - b;
    }
}

// The 16-point Hadamard transform of every frame of a chunk (row j holds line j), orthonormal.
// Four frames at a time, one to a lane, then the frames left one by one.
template <class Rows>
void hadamard16(Rows& rows, uint32_t frames) {
    uint32_t f = 0;
    for (; f + 4 <= frames; f += 4) {
        Float4 y[16];
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j) y[j] = load4(rows[j].data() + f);
        butterflies<1>(y);
        butterflies<2>(y);
        butterflies<4>(y);
        butterflies<8>(y);
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j) store4(rows[j].data() + f, y[j] * 0.25f);  // orthonormal: 1 / sqrt(16)
    }
    for (; f < frames; ++f) {
        float y[16];
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j) y[j] = rows[j][f];
        butterflies<1>(y);
        butterflies<2>(y);
        butterflies<4>(y);
        butterflies<8>(y);
#pragma GCC unroll 16
        for (int j = 0; j < 16; ++j) rows[j][f] = y[j] * 0.25f;
    }
}

}  // namespace

// `frames` samples of a ring from `start` (taken modulo its size) as one run: in place, or copied
// into `scratch` when they wrap.
const float* ReverbUnit::ringRun(const DelayLine& line, size_t start, uint32_t frames, float* scratch) {
    start &= line.mask;
    const size_t size = line.mask + 1;
    if (start + frames <= size) return line.buffer.data() + start;
    const size_t first = size - start;
    std::copy(line.buffer.data() + start, line.buffer.data() + size, scratch);
    std::copy(line.buffer.data(), line.buffer.data() + (frames - first), scratch + first);
    return scratch;
}

// One allpass of a diffuser chain over a chunk, in place on `signal`; its write position is
// `position` (no wrap within the chunk) and its delay at least the chunk.
void ReverbUnit::diffuse(Allpass& allpass, size_t position, float g, float* signal, float* scratch,
                         uint32_t frames) {
    const float* delayed = ringRun(allpass.line, position - allpass.delay, frames, scratch);
    float* line = allpass.line.buffer.data() + position;
    for (uint32_t i = 0; i < frames; ++i) {
        const float v = signal[i] + g * delayed[i];
        line[i] = v;
        signal[i] = delayed[i] - g * v;
    }
}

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

void ReverbUnit::prepare(double sampleRate, uint32_t /*channelCount*/, uint32_t maxFrames) {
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
    for (Handoff& handoff : handoffs_)
        for (auto* plane : {&handoff.earlyLeft, &handoff.earlyRight, &handoff.lateLeft, &handoff.lateRight})
            plane->assign(std::max<uint32_t>(maxFrames, 1), 0.0f);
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
    frontBlocks_ = backBlocks_ = 0;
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
            if (network_.lineLength[k] == static_cast<float>(frames)) frames += 1, k = -1;
        network_.lineLength[j] = static_cast<float>(frames);
        lengthSum += frames;

        // One-pole loop filter meeting both decay times: gain g0 at 0 Hz and gn at Nyquist per pass.
        const double g0 = std::pow(10.0, -3.0 * frames / (fs * decayLow));
        const double gn = std::pow(10.0, -3.0 * frames / (fs * decayHigh));
        const double a = (g0 - gn) / (g0 + gn);
        network_.dampA[j] = static_cast<float>(a);
        network_.dampB[j] = static_cast<float>(g0 * (1 - a));
    }

    // A network of mean line length m keeps a fraction 1 - 13.8 m / (fs T) of its energy per
    // pass, so its steady level grows with the decay time; scaling by the square root of that
    // keeps short rooms and long halls at a similar loudness.
    const double meanLength = lengthSum / kLines;
    const double meanDecay = 0.5 * (decayLow + decayHigh);
    network_.lateScale =
        static_cast<float>(kLateLevel * std::sqrt(std::min(1.0, 13.8 * meanLength / (fs * meanDecay))));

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
    network_.modulationDepth = static_cast<float>(character.motion * kMaxModulationSeconds * fs);
    for (int m = 0; m < kModulated; ++m) {
        const double w = 2 * dsp::kPi * (0.31 + 0.19 * m) / fs;
        network_.lfoStepCos[m] = static_cast<float>(std::cos(w));
        network_.lfoStepSin[m] = static_cast<float>(std::sin(w));
    }

    network_.wetGain = dsp::dbToGain(params_[gain]);
    network_.mix = params_[wetDryMix] / 100.0f;

    // A chunk may not read what it writes itself: a modulated line reads from a frame less than
    // its length back, an allpass from its delay back.
    size_t reach = kChunk;
    for (int j = 0; j < kLines; ++j) reach = std::min(reach, static_cast<size_t>(network_.lineLength[j]) - 1);
    for (int d = 0; d < kDiffusers; ++d) reach = std::min({reach, diffuseLeft_[d].delay, diffuseRight_[d].delay});
    network_.chunkLimit = static_cast<uint32_t>(std::max<size_t>(reach, 1));
}

void ReverbUnit::takeChanges() {
    const uint64_t changes = params_.changeCount();
    if (changes != seenChanges_) {
        seenChanges_ = changes;
        configure();
    }
}

ReverbUnit::Glide ReverbUnit::beginBlock(const Network& network, uint32_t frames) const {
    const float dryTarget = 1.0f - network.mix, wetTarget = network.mix * network.wetGain;
    Glide glide;
    glide.dryStart = running_ ? appliedDry_ : dryTarget;
    glide.wetStart = running_ ? appliedWet_ : wetTarget;
    glide.dryStep = (dryTarget - glide.dryStart) / static_cast<float>(std::max(frames, 1u));
    glide.wetStep = (wetTarget - glide.wetStart) / static_cast<float>(std::max(frames, 1u));
    return glide;
}

void ReverbUnit::endBlock(const Network& network) {
    appliedDry_ = 1.0f - network.mix;
    appliedWet_ = network.mix * network.wetGain;
    running_ = true;
    // Keep the oscillators on the unit circle despite rounding.
    for (int m = 0; m < kModulated; ++m) {
        const float norm = 1.0f / std::sqrt(lfoCos_[m] * lfoCos_[m] + lfoSin_[m] * lfoSin_[m]);
        lfoCos_[m] *= norm;
        lfoSin_[m] *= norm;
    }
}

uint32_t ReverbUnit::frontChunk(uint32_t frames, uint32_t done) const {
    const size_t inputSize = inputLeft_.mask + 1, diffuseSize = diffuseLeft_[0].line.mask + 1;
    return static_cast<uint32_t>(std::min<size_t>(
        {frames - done, network_.chunkLimit, inputSize - inputPosition_, diffuseSize - diffusePosition_}));
}

uint32_t ReverbUnit::backChunk(const Network& network, uint32_t frames, uint32_t done) const {
    const size_t lineSize = lines_[0].mask + 1;
    return static_cast<uint32_t>(std::min<size_t>({frames - done, network.chunkLimit, lineSize - linePosition_}));
}

void ReverbUnit::process(float* const* channels, uint32_t channelCount, uint32_t frames) {
    if (bypass() || !prepared_ || channelCount == 0) return;
    dsp::DenormalGuard denormals;
    takeChanges();
    const Glide glide = beginBlock(network_, frames);
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = std::min(frontChunk(frames, done), backChunk(network_, frames, done));
        front(channels, channelCount, done, n, earlyLeft_.data(), earlyRight_.data(), lateInLeft_.data(),
              lateInRight_.data());
        back(channels, channelCount, done, n, glide, network_, earlyLeft_.data(), earlyRight_.data(),
             lateInLeft_.data(), lateInRight_.data());
        done += n;
    }
    endBlock(network_);
}

// The front of a block takes in parameter changes and hands the settings on with its planes, so
// the back of the block is rendered as process() would render it, whatever the front did since.
void ReverbUnit::processPart(uint32_t part, float* const* channels, uint32_t channelCount, uint32_t frames) {
    if (part == 0) {
        Handoff& handoff = handoffs_[frontBlocks_++ & 1];
        handoff.skip = bypass() || !prepared_ || channelCount == 0 || frames > handoff.earlyLeft.size();
        if (handoff.skip) return;
        dsp::DenormalGuard denormals;
        takeChanges();
        handoff.network = network_;
        for (uint32_t done = 0; done < frames;) {
            const uint32_t n = frontChunk(frames, done);
            front(channels, channelCount, done, n, handoff.earlyLeft.data() + done, handoff.earlyRight.data() + done,
                  handoff.lateLeft.data() + done, handoff.lateRight.data() + done);
            done += n;
        }
        return;
    }
    Handoff& handoff = handoffs_[backBlocks_++ & 1];
    if (handoff.skip) return;
    dsp::DenormalGuard denormals;
    const Network& network = handoff.network;
    const Glide glide = beginBlock(network, frames);
    for (uint32_t done = 0; done < frames;) {
        const uint32_t n = backChunk(network, frames, done);
        back(channels, channelCount, done, n, glide, network, handoff.earlyLeft.data() + done,
             handoff.earlyRight.data() + done, handoff.lateLeft.data() + done, handoff.lateRight.data() + done);
        done += n;
    }
    endBlock(network);
}

// Each stage runs over the whole chunk before the next: the input goes into its lines, the early
// reflections and the diffusers read them, the network reads all its lines for the chunk, then
// mixes and writes them back. That is the frame-by-frame order of the same arithmetic, because
// no read within a chunk reaches a frame the same chunk writes (the chunk limit), and it lets the
// compiler run the stages on several frames at once. The per-frame sums keep their order, so
// the sound is the same bit for bit whatever the block size.
void ReverbUnit::front(const float* const* channels, uint32_t channelCount, uint32_t offset, uint32_t frames,
                       float* earlyL, float* earlyR, float* dl, float* dr) {
    const uint32_t n = frames;
    const size_t w = inputPosition_;
    float* inL = inputLeft_.buffer.data();
    float* inR = inputRight_.buffer.data();
    const float* left = channels[0] + offset;
    const float* right = channelCount > 1 ? channels[1] + offset : left;
    std::copy(left, left + n, inL + w);
    std::copy(right, right + n, inR + w);

    // Early reflections.
    {
        const float* tapsL[kEarlyTaps];
        const float* tapsR[kEarlyTaps];
        for (int k = 0; k < kEarlyTaps; ++k) {
            tapsL[k] = ringRun(inputLeft_, w - earlyLeftDelay_[k], n, tapWindows_[0][k].data());
            tapsR[k] = ringRun(inputRight_, w - earlyRightDelay_[k], n, tapWindows_[1][k].data());
        }
        weightedSum(earlyL, tapsL, earlyLeftGain_, n);
        weightedSum(earlyR, tapsR, earlyRightGain_, n);
    }

    // Late input: pre-delayed, then smeared by the allpass chains.
    {
        const float* delayedL = ringRun(inputLeft_, w - preDelayFrames_, n, window_.data());
        std::copy(delayedL, delayedL + n, dl);
        const float* delayedR = ringRun(inputRight_, w - preDelayFrames_, n, window_.data());
        std::copy(delayedR, delayedR + n, dr);
    }
    const size_t dp = diffusePosition_;
    for (int d = 0; d < kDiffusers; ++d) {
        diffuse(diffuseLeft_[d], dp, diffusion_, dl, window_.data(), n);
        diffuse(diffuseRight_[d], dp, diffusion_, dr, window_.data(), n);
    }
    diffusePosition_ = (dp + n) & diffuseLeft_[0].line.mask;
    inputPosition_ = (w + n) & inputLeft_.mask;
}

void ReverbUnit::back(float* const* channels, uint32_t channelCount, uint32_t offset, uint32_t frames,
                      const Glide& glide, const Network& network, float* earlyL, float* earlyR, const float* dl,
                      const float* dr) {
    const uint32_t n = frames;
    // The network: every line's output for the chunk, through its loop filter.
    const size_t lp = linePosition_;
    const size_t lineMask = lines_[0].mask;
    const float* fixedRun[kLines] = {};
    float fixedWindows[kLines - kModulated][kChunk];
    for (int j = kModulated; j < kLines; ++j)
        fixedRun[j] = ringRun(lines_[j], lp - static_cast<size_t>(network.lineLength[j]), n,
                              fixedWindows[j - kModulated]);
    // Four lines to a vector (the four modulated ones first): each lane does what one line did
    // frame by frame, with the same operations in the same order.
    constexpr int kGroups = kLines / 4;
    Float4 damp[kGroups], dampA[kGroups], dampB[kGroups];
    for (int g = 0; g < kGroups; ++g) {
        damp[g] = load4(dampState_.data() + 4 * g);
        dampA[g] = load4(network.dampA.data() + 4 * g);
        dampB[g] = load4(network.dampB.data() + 4 * g);
    }
    static_assert(kModulated == 4, "the modulated lines fill one vector");
    Float4 cosine = load4(lfoCos_.data()), sine = load4(lfoSin_.data());
    const Float4 stepCos = load4(network.lfoStepCos.data()), stepSin = load4(network.lfoStepSin.data());
    const Float4 length = load4(network.lineLength.data());
    Float4 allpass = load4(allpassState_.data());
    const float* modulatedLine[kModulated];
    for (int j = 0; j < kModulated; ++j) modulatedLine[j] = lines_[j].buffer.data();
    const float depth = network.modulationDepth;
    const auto mask = static_cast<int32_t>(lineMask);
    Float4 modulatedOut[kChunk];
    for (uint32_t i = 0; i < n; ++i) {
        const Float4 c = cosine, s = sine;
        cosine = c * stepCos - s * stepSin;
        sine = s * stepCos + c * stepSin;
        // First-order allpass interpolation: a moving delay without the high-frequency loss of
        // linear interpolation, which the loop would compound on every pass. The fraction stays
        // in [0.5, 1.5) so the interpolator's pole stays well inside.
        const Float4 delay = length + depth * (1.0f + s);
        const Int4 whole = __builtin_convertvector(delay - 0.5f, Int4);
        const Float4 frac = delay - __builtin_convertvector(whole, Float4);
        // Read positions in 32-bit lanes: the rings are far shorter than 2^31 frames, so the
        // masked difference is the same as in full width.
        const Int4 at = (static_cast<int32_t>(lp + i) - whole) & mask;
        const Int4 before = (at - 1) & mask;
        const Float4 x0{modulatedLine[0][at[0]], modulatedLine[1][at[1]], modulatedLine[2][at[2]],
                        modulatedLine[3][at[3]]};
        const Float4 x1{modulatedLine[0][before[0]], modulatedLine[1][before[1]], modulatedLine[2][before[2]],
                        modulatedLine[3][before[3]]};
        const Float4 eta = (1.0f - frac) / (1.0f + frac);
        allpass = eta * x0 + x1 - eta * allpass;

        damp[0] = dampB[0] * allpass + dampA[0] * damp[0];
        modulatedOut[i] = damp[0];
    }
    // The modulated lines' outputs, frame by frame, into their rows; the fixed lines through
    // their loop filters four frames at a time, turned so that each vector holds four lines.
    uint32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        transpose4(modulatedOut[i], modulatedOut[i + 1], modulatedOut[i + 2], modulatedOut[i + 3], lineOut_, 0, i);
        for (int g = 1; g < kGroups; ++g) {
            Float4 frame[4] = {load4(fixedRun[4 * g] + i), load4(fixedRun[4 * g + 1] + i),
                               load4(fixedRun[4 * g + 2] + i), load4(fixedRun[4 * g + 3] + i)};
            transpose4(frame[0], frame[1], frame[2], frame[3]);
            for (int q = 0; q < 4; ++q) frame[q] = damp[g] = dampB[g] * frame[q] + dampA[g] * damp[g];
            transpose4(frame[0], frame[1], frame[2], frame[3], lineOut_, 4 * g, i);
        }
    }
    for (; i < n; ++i) {
        for (int k = 0; k < 4; ++k) lineOut_[k][i] = modulatedOut[i][k];
        for (int g = 1; g < kGroups; ++g) {
            const Float4 out{fixedRun[4 * g][i], fixedRun[4 * g + 1][i], fixedRun[4 * g + 2][i],
                             fixedRun[4 * g + 3][i]};
            damp[g] = dampB[g] * out + dampA[g] * damp[g];
            for (int k = 0; k < 4; ++k) lineOut_[4 * g + k][i] = damp[g][k];
        }
    }
    for (int g = 0; g < kGroups; ++g) store4(dampState_.data() + 4 * g, damp[g]);
    store4(lfoCos_.data(), cosine);
    store4(lfoSin_.data(), sine);
    store4(allpassState_.data(), allpass);

    // Both sides of the late field, then the lines mixed (in place) for their way back.
    float* lateL = lateLeft_.data();
    float* lateR = lateRight_.data();
    {
        const float* rows[kLines];
        std::array<float, kLines> signsL, signsR;
        for (int j = 0; j < kLines; ++j) {
            rows[j] = lineOut_[j].data();
            signsL[j] = hadamardSign(5, j);
            signsR[j] = hadamardSign(10, j);
        }
        weightedSum(lateL, rows, signsL, n);
        weightedSum(lateR, rows, signsR, n);
    }
    hadamard16(lineOut_, n);
    // The mixed lines go back in with the diffused input.
    for (int j = 0; j < kLines; ++j) {
        const float* feed = (j & 1) ? dr : dl;
        const float* mixed = lineOut_[j].data();
        float* line = lines_[j].buffer.data() + lp;
        const float scale = hadamardSign(3, j) * 0.25f;
        for (uint32_t i = 0; i < n; ++i) line[i] = mixed[i] + scale * feed[i];
    }
    linePosition_ = (lp + n) & lineMask;

    // The wet sides (early plus late) replace the early planes, then meet the dry signal.
    const float lateGain = network.lateScale * 0.25f;
    for (uint32_t i = 0; i < n; ++i) {
        earlyL[i] = earlyL[i] + lateGain * lateL[i];
        earlyR[i] = earlyR[i] + lateGain * lateR[i];
    }
    auto glideAt = [&](uint32_t i, float start, float step) { return start + step * static_cast<float>(offset + i + 1); };
    if (channelCount == 1) {
        float* samples = channels[0] + offset;
        for (uint32_t i = 0; i < n; ++i)
            samples[i] = glideAt(i, glide.dryStart, glide.dryStep) * samples[i] +
                         glideAt(i, glide.wetStart, glide.wetStep) * 0.5f * (earlyL[i] + earlyR[i]);
        return;
    }
    for (uint32_t c = 0; c < channelCount; ++c) {
        float* samples = channels[c] + offset;
        const float* wetSide = (c & 1) ? earlyR : earlyL;
        for (uint32_t i = 0; i < n; ++i)
            samples[i] = glideAt(i, glide.dryStart, glide.dryStep) * samples[i] +
                         glideAt(i, glide.wetStart, glide.wetStep) * wetSide[i];
    }
}

}  // namespace tl

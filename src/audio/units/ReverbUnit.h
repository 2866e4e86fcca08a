#pragma once
// The algorithmic stereo reverb: pre-delay, a pattern of early reflections, two diffusion chains
// and a sixteen-line feedback delay network whose lines decay at the rate set for low and for
// high frequencies, with slow modulation of a few lines against metallic ringing. Thirteen factory
// rooms set its parameters and its character (pre-delay, reflection level, diffusion, motion).
// It works in two parts: the front (input lines, reflections, diffusers) and the back (the network
// and the mix); a long offline render runs the front of one block next to the back of the block
// before. Used by the Tracks reverb bus and inserts, the offline Reverb command and its dialog
// preview; process() runs on the render thread.
#include <array>
#include <atomic>
#include <vector>

#include "audio/units/UnitParameters.h"

namespace tl {

class ReverbUnit : public TableEffect {
public:
    // Addresses as stored mix documents key them.
    enum Parameter : size_t {
        wetDryMix,
        gain,
        minDelayTime,
        maxDelayTime,
        decayTimeAt0Hz,
        decayTimeAtNyquist,
        randomizeReflections,
    };

    // Factory rooms by number (the numbers stored documents use).
    enum Room : int {
        smallRoom = 0,
        mediumRoom = 1,
        largeRoom = 2,
        mediumHall = 3,
        largeHall = 4,
        plate = 5,
        mediumChamber = 6,
        largeChamber = 7,
        cathedral = 8,
        largeRoom2 = 9,
        mediumHall2 = 10,
        mediumHall3 = 11,
        largeHall2 = 12,
    };

    static constexpr int kLines = 16;
    static constexpr int kEarlyTaps = 12;
    static constexpr int kDiffusers = 4;

    ReverbUnit();
    std::string name() const override { return "Reverb"; }

    std::vector<Preset> factoryPresets() const override;
    bool loadFactoryPreset(int number) override;
    // The room last loaded, or -1 when none was.
    int currentPreset() const { return preset_.load(std::memory_order_relaxed); }

    void prepare(double sampleRate, uint32_t channelCount, uint32_t maxFrames) override;
    void process(float* const* channels, uint32_t channelCount, uint32_t frames) override;
    uint32_t partCount() const override { return 2; }
    void processPart(uint32_t part, float* const* channels, uint32_t channelCount, uint32_t frames) override;
    void reset() override;
    double tailSeconds() const override;

    // What a room adds beyond the parameters.
    struct Character {
        float preDelay;     // seconds before the first reflection
        float earlyLevel;   // level of the early reflections, 0 for none (a plate)
        float diffusion;    // allpass coefficient of the input diffusers
        float motion;       // depth of the line modulation, 0..1
    };

private:
    struct DelayLine {
        std::vector<float> buffer;
        size_t mask = 0;
    };
    struct Allpass {
        DelayLine line;
        size_t delay = 1;
    };

    // Frames processed together: the stages run one after another over a whole chunk, which
    // needs every delay the chunk reads to reach back at least a chunk (see configure()).
    static constexpr uint32_t kChunk = 64;
    static constexpr int kModulated = 4;

    // What the back reads of the settings, derived from the parameters by configure().
    struct Network {
        std::array<float, kLines> lineLength{};
        std::array<float, kLines> dampB{}, dampA{};
        std::array<float, kModulated> lfoStepCos{}, lfoStepSin{};
        float modulationDepth = 0;  // frames
        float lateScale = 1, wetGain = 1, mix = 1;
        uint32_t chunkLimit = 1;  // the shortest reach of any delay read within a chunk, at most kChunk
    };
    // What the front leaves for the back of one block: its early reflections and diffused late
    // input, frame by frame, and the settings the block is rendered with.
    struct Handoff {
        std::vector<float> earlyLeft, earlyRight, lateLeft, lateRight;
        Network network;
        bool skip = false;  // the front left the block alone (bypassed, or longer than prepared)
    };

    void configure();
    // Takes in parameter changes; the front's to call.
    void takeChanges();
    static const float* ringRun(const DelayLine& line, size_t start, uint32_t frames, float* scratch);
    static void diffuse(Allpass& allpass, size_t position, float g, float* signal, float* scratch, uint32_t frames);
    // Dry and wet levels across a block: frame i of the block (from 0) takes start + step·(i + 1).
    struct Glide {
        float dryStart, dryStep, wetStart, wetStep;
    };
    Glide beginBlock(const Network& network, uint32_t frames) const;
    void endBlock(const Network& network);
    // Frames a chunk of the front (back) may take from `done` on: at most the chunk limit, and
    // no ring the front (back) writes wraps within.
    uint32_t frontChunk(uint32_t frames, uint32_t done) const;
    uint32_t backChunk(const Network& network, uint32_t frames, uint32_t done) const;
    // Frames [offset, offset + frames) of the block. The front writes the early reflections and
    // the diffused late input of each frame; the back reads them (and changes `early` in place).
    void front(const float* const* channels, uint32_t channelCount, uint32_t offset, uint32_t frames, float* earlyL,
               float* earlyR, float* lateInL, float* lateInR);
    void back(float* const* channels, uint32_t channelCount, uint32_t offset, uint32_t frames, const Glide& glide,
              const Network& network, float* earlyL, float* earlyR, const float* lateInL, const float* lateInR);

    double sampleRate_ = 44100;
    bool prepared_ = false;
    uint64_t seenChanges_ = 0;
    std::atomic<int> preset_{-1};

    // Pre-delay and early reflections read the input lines.
    DelayLine inputLeft_, inputRight_;
    size_t inputPosition_ = 0;
    size_t preDelayFrames_ = 0;
    std::array<size_t, kEarlyTaps> earlyLeftDelay_{}, earlyRightDelay_{};
    std::array<float, kEarlyTaps> earlyLeftGain_{}, earlyRightGain_{};

    std::array<Allpass, kDiffusers> diffuseLeft_, diffuseRight_;
    size_t diffusePosition_ = 0;
    float diffusion_ = 0.7f;

    // The front's settings of the back, as last configured.
    Network network_;

    // The network (the back's): lines, per-line damping state (one pole), modulation.
    std::array<DelayLine, kLines> lines_;
    size_t linePosition_ = 0;
    std::array<float, kLines> dampState_{};
    std::array<float, kModulated> lfoCos_{}, lfoSin_{}, allpassState_{};

    // Dry and wet levels the last block ended on; new levels glide from them across a block.
    float appliedDry_ = 0, appliedWet_ = 1;
    bool running_ = false;

    // Blocks the front and the back have done in parts; each uses the hand-off of its count's parity.
    std::array<Handoff, 2> handoffs_;
    uint64_t frontBlocks_ = 0, backBlocks_ = 0;

    // Per-chunk working planes (render thread), one value per frame of the chunk: the early and
    // late ones of process(), the windows of the front, the network's rows of the back.
    using ChunkPlane = std::array<float, kChunk>;
    ChunkPlane earlyLeft_{}, earlyRight_{}, lateInLeft_{}, lateInRight_{}, lateLeft_{}, lateRight_{}, window_{};
    std::array<ChunkPlane, kLines> lineOut_{};
    std::array<std::array<ChunkPlane, kEarlyTaps>, 2> tapWindows_{};  // early taps whose run wraps
};

}  // namespace tl

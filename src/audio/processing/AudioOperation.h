#pragma once
// Whole-buffer transformations of a complete sound (gain, normalise, reverse, channel moves, fades,
// trims, loops) and the named operation that carries one of them to the whole-file processor, the
// effect preview and the card renders. The functions keep no state and run on any thread; each
// call works on its own buffers. A result of null means the operation produced nothing.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/AudioBuffer.h"

namespace tl {

using AudioBufferPtr = std::shared_ptr<AudioBuffer>;
// Takes a whole sound, answers a new one or null; may throw.
using AudioProcessFunction = std::function<AudioBufferPtr(const AudioBufferPtr&)>;

struct AudioOperation {
    std::string suffix;           // tag of the output file name: <base>_<suffix>.<extension>
    std::string name;             // shown in the progress panel
    bool requiresStereo = false;  // files with fewer than two channels are refused before process runs
    AudioProcessFunction process;

    // "G" / "Change Gain" and "SB" / "Stereo Booster" with their settings captured.
    static AudioOperation changeGain(float db, bool normalize);
    static AudioOperation stereoBooster(float width);
};

namespace AudioOperations {

// ---- building blocks ----

// A buffer of the same format and capacity holding the input's frames; null when the input is null
// or memory cannot be had.
AudioBufferPtr copyBuffer(const AudioBufferPtr& buffer);
void scaleBuffer(AudioBuffer& buffer, float factor);
// Scales so that the largest absolute sample becomes 1.0; a silent buffer is left as it is.
void peakNormalize(AudioBuffer& buffer);
void reverseChannels(AudioBuffer& buffer);
// Adds `source` into `into` over the smaller channel count and the smaller frame length.
void addBuffer(const AudioBuffer& source, AudioBuffer& into);
// truncate(seconds × rate), or nothing when the seconds are not finite or the frames do not fit 64 bits.
std::optional<int64_t> framesFor(double seconds, double sampleRate);

// ---- the catalogue ----
// Normalize, Normalize -3 dB, Reverse, Invert and Change Gain work on a copy and fall back to the
// input itself when no copy can be made; the rest answer null then. Swap Channels, the Copy
// operations and Stereo Booster answer null for a buffer with fewer than two channels.

AudioBufferPtr normalize(const AudioBufferPtr& buffer);             // "N"
AudioBufferPtr normalizeMinus3dB(const AudioBufferPtr& buffer);     // "N3"
AudioBufferPtr reverse(const AudioBufferPtr& buffer);               // "R"
AudioBufferPtr reverseAndMix(const AudioBufferPtr& buffer);         // "RM"
AudioBufferPtr invert(const AudioBufferPtr& buffer);                // "I"
AudioBufferPtr mixToMono(const AudioBufferPtr& buffer);             // "M"
AudioBufferPtr swapChannels(const AudioBufferPtr& buffer);          // "SC"
AudioBufferPtr copyLeftToRight(const AudioBufferPtr& buffer);       // "LR"
AudioBufferPtr copyRightToLeft(const AudioBufferPtr& buffer);       // "RL"
AudioBufferPtr mirror(const AudioBufferPtr& buffer);                // "Mr"
AudioBufferPtr doubleLength(const AudioBufferPtr& buffer);          // "DL"
AudioBufferPtr autoCrop(const AudioBufferPtr& buffer);              // "AC"
AudioBufferPtr changeGain(const AudioBufferPtr& buffer, float db, bool normalize);                 // "G"
AudioBufferPtr stereoBoost(const AudioBufferPtr& buffer, float width);                             // "SB"
// Trim end is the amount cut from the end; fades are linear and reach 0 at the outer sample.
AudioBufferPtr fadeAndTrim(const AudioBufferPtr& buffer, double trimStart, double trimEnd, double fadeIn,
                           double fadeOut);                                                        // "T"
// The input tiled to `seconds` (never shorter than the input) with equal-power crossfades.
AudioBufferPtr loopToLength(const AudioBufferPtr& buffer, double seconds, double crossfade);       // "LP"
// `start` seconds of silence, then the input scaled by `db`.
AudioBufferPtr placeInSilence(const AudioBufferPtr& buffer, double start, double db);              // "PL"

}  // namespace AudioOperations
}  // namespace tl

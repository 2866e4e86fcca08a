#pragma once
// The waveform cache file (".thumb"): a little-endian header and one signed byte per peak value.
//
//   0  "4UHT" (the u32 0x54485534)     16 sampleRate, f64      32 P, u32 (entries of maxs)
//   4  version, u32 (written as 4)     24 duration, f64        36 mins[P], maxs[P], then for
//   8  samplesPerPeak, u32                                        each channel c < C:
//  12  C = channelCount, u32                                      channelMins[c][P], channelMaxs[c][P]
//
// A built pyramid's file is 36 + 2P(1 + C) bytes. Values are clamped to [−1, 1] (NaN counts as
// 1), scaled by 127 when non-negative and 128 when negative, and rounded half away from zero; all
// bytes read back divided by 127, so −128 reads as about −1.00787. Every bound is computed in 64
// bits, so no header can make a read run past the data.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "analysis/WaveformPyramid.h"

namespace tl {

int8_t quantisedPeak(float value);
float dequantisedPeak(int8_t stored);

// The file's bytes, or nothing when a count does not fit its 32-bit field.
std::optional<std::string> encodeWaveformThumb(const WaveformPyramid& pyramid);

// The pyramid a file holds, or nothing when it is shorter than its header, foreign (wrong
// magic), names more channels than a sound file may have, or ends before its last array. The
// version is not checked; bytes after the last array are ignored.
std::optional<WaveformPyramid> decodeWaveformThumb(std::string_view bytes);

// The size a file must at least have for its header's counts (36 + 2P(1 + C)); nothing when that
// exceeds 64 bits or the header itself is incomplete.
std::optional<uint64_t> waveformThumbSize(std::string_view header);

}  // namespace tl

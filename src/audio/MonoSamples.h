#pragma once
// The head of a sound file as one mono stream at 44.1 kHz, for analyses that measure a sound as a
// whole (descriptors and the offline engines). Streams the file through the converter, so only
// the part asked for is decoded. Blocking; any thread.
#include <filesystem>
#include <vector>

namespace tl {

constexpr double kMonoSampleRate = 44100;  // Hz

// At most the first maxSeconds of the file (counted at the file's own rate), its channels averaged
// and converted to kMonoSampleRate. A file without frames gives no samples. Throws MCPToolError
// "audio is too large for a full-buffer tool (512 MiB limit); use a shorter file" when channels ×
// frames to read × 4 bytes would pass 512 MiB (or the file has no channels), "resample alloc
// failed", "resample failed: <reason>" and "empty audio after resample" when the conversion fails;
// the file reader's errors (naming the file) pass through.
std::vector<float> readMonoSamples(const std::filesystem::path& path, double maxSeconds);

}  // namespace tl

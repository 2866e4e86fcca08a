#pragma once
// The header guard of the file reader: what the first bytes of a WAV, AIFF, CAF or FLAC file
// claim about its sample rate and channels, checked before either decoding library sees the
// file, so that a damaged or hostile header is refused in words ("its header gives an
// impossible sample rate") rather than by a library's error number. Internal to src/audio; any
// thread.
#include <cstdint>
#include <filesystem>
#include <vector>

namespace tl::audiofile {

// Throws tl::Error naming the file when the header in `head` (the file's first bytes; all of them
// when `wholeFile`) is cut short, gives an impossible rate or channel count, or is a FLAC stream
// whose stream information is damaged. Files of other formats, and headers that lie beyond
// `head`, pass unjudged.
void checkSoundHeader(const std::filesystem::path& path, const std::vector<uint8_t>& head, bool wholeFile);

}  // namespace tl::audiofile

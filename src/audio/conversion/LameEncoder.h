#pragma once
// The MP3 road of a conversion: the source stream brought to the output rate, quantised to 16-bit
// interleaved samples and encoded by LAME into the temporary file, whose first frame is then
// replaced by LAME's tag frame. Runs on the converting thread; every call has its own encoder.
#include <cstdint>
#include <filesystem>

#include "audio/conversion/FileConversion.h"

namespace tl::AudioConversion {

// Returns the frames handed to LAME. Throws Failure, the stop check's error or the platform's
// error; the caller removes the temporary file's folder then.
int64_t writeMP3(SourceStream& stream, const std::filesystem::path& temporary, const ResolvedFormat& format,
                 const Options& options, const Progress& progress, const StopCheck& stopCheck);

}  // namespace tl::AudioConversion

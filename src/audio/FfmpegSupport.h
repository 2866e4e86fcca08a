#pragma once
// Small shared helpers of the FFmpeg reader and writer. Internal to src/audio.
#include <string>

namespace tl::ffmpeg {

// FFmpeg's sentence for an error code ("Invalid data found when processing input").
std::string errorText(int code);

// FFmpeg logs every damaged packet on standard error; the readers and writer report problems as
// errors instead, so library logging is cut to fatal messages once per process.
void quietLogs();

}  // namespace tl::ffmpeg

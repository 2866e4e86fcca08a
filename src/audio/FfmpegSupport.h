#pragma once
// Small shared helpers of the FFmpeg reader and writer, and of the framework's header reader.
#include <filesystem>
#include <string>

struct AVFormatContext;

namespace tl::ffmpeg {

// FFmpeg's sentence for an error code ("Invalid data found when processing input").
std::string errorText(int code);

// FFmpeg logs every damaged packet on standard error; the readers and writer report problems as
// errors instead, so library logging is cut to fatal messages once per process.
void quietLogs();

// Opens a local sound file's container for reading: only the file protocol (never a network
// address) and only sound containers (no playlists such as HLS or concat lists, which would make
// a file open other files). Answers FFmpeg's status; on success *demuxer is open.
int openSoundContainer(AVFormatContext** demuxer, const std::filesystem::path& path);

}  // namespace tl::ffmpeg

#pragma once
// Small shared helpers of the FFmpeg reader and writer, and of the framework's header reader.
#include <filesystem>
#include <string>

struct AVFormatContext;

namespace tl::ffmpeg {

// FFmpeg's sentence for an error code ("Invalid data found when processing input"), or words of
// our own for a code FFmpeg has no sentence for.
std::string errorText(int code);

// What a failure code of FFmpeg's demuxers and decoders says about the file being read, in words
// a person can act on ("the data is damaged", "the file ends too soon"). Many demuxers answer a
// bare -1 for any damage, which FFmpeg's own sentence would call "Operation not permitted".
std::string readFailureText(int code);

// FFmpeg logs every damaged packet on standard error; the readers and writer report problems as
// errors instead, so library logging is cut to fatal messages once per process.
void quietLogs();

// Opens a local sound file's container for reading: only sound containers (no playlists such as
// HLS or concat lists, which would make a file open other files). The file is opened as every
// user's file is, so a pipe, socket or device throws tl::FileError naming it and is never handed
// to FFmpeg; FFmpeg reads the open descriptor. Answers FFmpeg's status; on success *demuxer is
// open, to be closed with closeSoundContainer.
int openSoundContainer(AVFormatContext** demuxer, const std::filesystem::path& path);
// Closes what openSoundContainer opened, the file included; a null context is left alone.
void closeSoundContainer(AVFormatContext** demuxer);

}  // namespace tl::ffmpeg

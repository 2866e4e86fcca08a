#pragma once
// The encoders behind AudioFileWriter: FLAC through libFLAC, the other libsndfile containers
// through libsndfile, M4A through FFmpeg. Each writes the temporary file the writer made and holds. Internal to src/audio.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "audio/AudioFileWriter.h"

namespace tl {

enum class WriterContainer { wav, aiff, caf, flac, m4a };

// Everything a backend needs, checked beforehand by the writer.
struct WriterSpec {
    WriterContainer container = WriterContainer::wav;
    AudioFileFormat format;    // formatID, rate, channels, bits, float, byte order, signedness
    int64_t aacBitRate = 0;    // bits per second, AAC only
};

class AudioFileWriter::Backend {
public:
    virtual ~Backend() = default;
    virtual void write(const float* const* planes, uint32_t frames) = 0;
    // Flushes, closes and syncs the temporary file to disk.
    virtual void finish() = 0;
};

// Each opens `temporary` (made and held by the writer) and names `target` in its errors.
std::unique_ptr<AudioFileWriter::Backend> makeSndfileBackend(const std::filesystem::path& temporary,
                                                             const std::filesystem::path& target, const WriterSpec& spec);
std::unique_ptr<AudioFileWriter::Backend> makeFlacBackend(const std::filesystem::path& temporary,
                                                          const std::filesystem::path& target, const WriterSpec& spec);
std::unique_ptr<AudioFileWriter::Backend> makeFfmpegBackend(const std::filesystem::path& temporary,
                                                            const std::filesystem::path& target, const WriterSpec& spec);

// Counts bytes handed to the file and, every few megabytes, starts their writeback to the disk in
// the background, so that the fsync at the end waits for the last few megabytes rather than for
// the whole file. A hint only: write errors surface at the fsync.
class WritebackHint {
public:
    void wrote(int fd, uint64_t bytes);

private:
    uint64_t unsynced_ = 0;
};

// Syncs and closes a finished temporary; `fd` is -1 afterwards. Throws the save failure naming `target`.
void syncAndClose(int& fd, const std::filesystem::path& target);

// "The file “x” couldn’t be saved because <reason>."
[[noreturn]] void throwCannotSave(const std::filesystem::path& target, const std::string& reason);

}  // namespace tl

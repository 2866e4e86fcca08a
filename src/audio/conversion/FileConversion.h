#pragma once
// Converting sound files: one file (checks, a private temporary folder beside the output, one of
// the two roads, a move into place that never replaces a file, metadata carried over), a list of
// files that goes on after a failed one, and the stream both roads pull their blocks from. Every
// call runs to its end on the caller's thread; separate conversions share nothing but the
// render-job table they read for a stop.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "audio/AudioBuffer.h"
#include "audio/AudioFile.h"
#include "audio/conversion/AudioConversion.h"

namespace tl::AudioConversion {

// Receives the fraction done of one file, 0 to 1.
using Progress = std::function<void(double fraction)>;
// Called before every block; whatever it throws ends the conversion and reaches the caller.
using StopCheck = std::function<void()>;

// The source read in blocks of `chunk` frames and brought to the output channel count: equal
// counts are copied, one output channel is the mean of the first two source channels, otherwise
// channel k is source channel k or the last one. Never rewound; the same buffer is handed out
// every time.
class SourceStream {
public:
    static constexpr uint32_t chunk = 32768;

    SourceStream(AudioFile& file, uint32_t channels);

    // The next block, or null at the end of the file or after a read error (kept in readError).
    AudioBuffer* nextBuffer();

    AudioFile& file() { return file_; }
    // Float planar at the file's rate with the output channel count.
    const AudioFormat& format() const { return format_; }
    bool atEnd() const { return atEnd_; }
    const std::exception_ptr& readError() const { return readError_; }
    // The read position over the file's length; 1 for a file shorter than one frame.
    double fractionRead() const;

private:
    AudioFile& file_;
    AudioFormat format_;
    std::unique_ptr<AudioBuffer> inBuffer_;  // only when the channel counts differ
    AudioBuffer outBuffer_;
    bool atEnd_ = false;
    std::exception_ptr readError_;
};

// The render-job stop check for conversions: throws RenderCancelled("convert") when a render of
// the kind "convert" is marked as stopping; nothing when none is registered.
void throwIfConversionStopped();

// Converts one file. Throws Failure, RenderCancelled or the platform's error (tl::FileError or
// tl::Error); the output path then holds nothing new and the temporary folder is gone.
Outcome convert(const std::filesystem::path& source, const std::filesystem::path& output, const Options& options,
                const Progress& progress = {});
// The same with the caller's stop check in place of the render-job check.
Outcome convert(const std::filesystem::path& source, const std::filesystem::path& output, const Options& options,
                const Progress& progress, const StopCheck& checkCancelled);

struct ListResult {
    std::vector<Outcome> outcomes;                                           // in source order
    std::vector<std::pair<std::filesystem::path, std::string>> failures;     // source and message
    bool cancelled = false;
};
using Destination = std::function<std::filesystem::path(const std::filesystem::path& source)>;
using ListProgress = std::function<void(size_t index, size_t count, double fraction)>;
// Converts every source, going on after a failure; a render-job stop of "convert" ends the list.
// Never throws.
ListResult convertAll(const std::vector<std::filesystem::path>& sources, const Options& options,
                      const Destination& destination, const ListProgress& progress = {});

// The platform converter road: every target but MP3 through the program's file writer, with the
// rate changed by the sample converter at its highest quality. Returns the frames written.
int64_t writeWithConverter(SourceStream& stream, const std::filesystem::path& temporary, const ResolvedFormat& format,
                           const Options& options, const Progress& progress, const StopCheck& stopCheck);

// The program's own embedded metadata of a WAV or AIFF source, carried to its converted copy.
// The metadata layer, which sits above this one, installs the two routines; until it does,
// nothing is carried. Errors of either are ignored by the conversion.
struct MetadataCarrier {
    std::function<std::map<std::string, std::string>(const std::filesystem::path&)> readFields;
    std::function<void(const std::filesystem::path&, const std::map<std::string, std::string>&)> writeFields;
};
void setMetadataCarrier(MetadataCarrier carrier);

// Test seam: called with the output path after the road has finished and just before the
// finished file is moved into place.
void setBeforeMoveHookForTesting(std::function<void(const std::filesystem::path& output)> hook);

}  // namespace tl::AudioConversion

#pragma once
// The GUI-free half of the batch Convert command: output names for converted copies, the texts
// the batch shows, the grouping of the sample-rate command, the flag the interface and the
// converting task share, and the loop that converts one batch on the calling thread. The panel,
// timer and alert around it live in ui/conversion.
#include <cstddef>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "audio/conversion/AudioConversion.h"

namespace tl::AudioFormatOperations {

using AudioConversion::Options;
using AudioConversion::Target;

// "WAV", "AIFF", "CAF", "FLAC", "Apple Lossless", "AAC", "MP3".
std::string displayName(Target target);
// The display name upper-cased with "Apple Lossless" as "ALAC".
std::string nameTag(Target target);
// "wav", "aif", "caf", "flac", "m4a", "m4a", "mp3".
std::string fileExtension(Target target);

// "_44.1k", "_48k", "_22.05k".
std::string sampleRateTag(double rate);

// A file that does not exist yet: <base>_<tag>.<extension> (the tag with the rate tag when the
// options carry a rate), then " 2", " 3" ... before the extension. Without a folder (and always
// under test hooks) the process output rules choose the folder.
std::filesystem::path outputURL(const std::filesystem::path& source, const Options& options,
                                const std::optional<std::filesystem::path>& folder = std::nullopt);

// "Convert Apple Lossless…".
std::string batchTitle(Target target);
// "Convert WAV… 3 of 10: kick.aif".
std::string progressText(const std::string& title, size_t index, size_t count, const std::filesystem::path& source);
// index × 100 plus the fraction done of that file in hundredths.
int progressValue(size_t index, double fraction);

using FailureList = std::vector<std::pair<std::filesystem::path, std::string>>;
struct FailureAlertText {
    std::string message;      // "One file could not be converted" / "3 files could not be converted"
    std::string informative;  // the first 8 as "name: message", then "…" when there are more
};
std::optional<FailureAlertText> failureAlertText(const FailureList& failures);

// The sample-rate command keeps WAV, AIFF and CAF files in their own format and writes everything
// else as WAV; groups in first-seen order, files in the given order within each.
std::vector<std::pair<Target, std::vector<std::filesystem::path>>> sampleRateGroups(
    const std::vector<std::filesystem::path>& files);
Options sampleRateOptions(Target target, double sampleRate, int bitDepth);

// Set by the main thread, read by the converting task; both under its lock.
class CancelFlag {
public:
    void set() {
        std::lock_guard<std::mutex> guard(lock_);
        flag_ = true;
    }
    bool isSet() const {
        std::lock_guard<std::mutex> guard(lock_);
        return flag_;
    }

private:
    mutable std::mutex lock_;
    bool flag_ = false;
};

struct BatchResult {
    std::vector<AudioConversion::Outcome> outcomes;  // in conversion order
    FailureList failures;
    bool cancelled = false;
};

// Converts the files one after the other into outputURL's names. A failed file is listed and the
// batch goes on; the flag stops it at the next block ("cancelled"). `progress` gets the file's
// index and its fraction done, on the calling thread.
BatchResult runBatch(const std::vector<std::filesystem::path>& files, const Options& options, const CancelFlag& flag,
                     const std::function<void(size_t index, double fraction)>& progress);

}  // namespace tl::AudioFormatOperations

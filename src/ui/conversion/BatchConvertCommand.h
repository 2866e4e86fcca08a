#pragma once
// The batch Convert command: many Library files converted one after the other behind the shared
// progress panel, a summary alert of the files that failed, and the "Convert Sample Rate / Bit
// Depth" variant that keeps WAV, AIFF and CAF files in their own format. Called on the main
// thread and returns at once; the files convert on a background queue.
#include <filesystem>
#include <functional>
#include <vector>

#include "audio/conversion/AudioFormatOperations.h"

namespace tl::AudioFormatOperations {

// Receives the files written, in conversion order, on the main thread.
using Completion = std::function<void(std::vector<std::filesystem::path> written)>;

void convertFiles(const std::vector<std::filesystem::path>& files, const Options& options, Completion completion);

// One batch per format group, one after the other, and one completion at the very end. A Cancel
// also skips the groups not started yet.
void convertSampleRateAndBitDepth(const std::vector<std::filesystem::path>& files, double sampleRate, int bitDepth,
                                  Completion completion);

// Test seam: shows the failure alert instead of the modal message box.
void setFailureAlertPresenterForTesting(std::function<void(const FailureAlertText&)> presenter);

}  // namespace tl::AudioFormatOperations

#pragma once
// Runs a whole-buffer operation on whole files: each file is read into one buffer (within the
// 512 MiB limit), transformed, and written as a new file beside the source or in the process
// output folder; the source is never changed and no existing file is ever replaced. process()
// runs on the caller's thread; processBatch() works on its own queue and reports on the main
// thread through the shared progress panel. No stored state.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "audio/AudioFile.h"
#include "audio/processing/AudioOperation.h"
#include "platform/Error.h"

namespace tl {

class AudioProcessorError : public Error {
public:
    enum Case { readFailed, writeFailed, incompatibleFormat, processingFailed, cancelled };
    explicit AudioProcessorError(Case c) : Error(description(c)), case_(c) {}
    Case errorCase() const { return case_; }
    static std::string description(Case c);

private:
    Case case_;
};

class AudioProcessor {
public:
    static AudioProcessor& shared();

    // Reads the file, runs the operation and writes the result as a new file named
    // <base>_<suffix>[ N].<source extension>; answers its path. Throws MCPToolError beyond the size
    // limit, AudioProcessorError (incompatibleFormat, readFailed, processingFailed), and the
    // reader's, writer's and safe-write errors as they come.
    static std::filesystem::path process(const std::filesystem::path& url, const AudioOperation& operation);

    // Main thread. Shows the shared progress panel, processes the files in order on a worker
    // (a failing file is printed and skipped, Cancel stops before the next file), then closes the
    // panel and calls `completion` on the main thread with the files written. Returns at once.
    void processBatch(const AudioOperation& operation, const std::vector<std::filesystem::path>& urls,
                      std::function<void(std::vector<std::filesystem::path>)> completion);
};

// Writes the buffer to `destination` in the container of its extension with the source file's
// sample format, at the buffer's rate and channel count, through a temporary sibling that moves
// into place only when no file has appeared there. Throws the writer's errors.
void writeProcessedBuffer(const std::filesystem::path& destination, const AudioFile& source, const AudioBuffer& buffer);

}  // namespace tl

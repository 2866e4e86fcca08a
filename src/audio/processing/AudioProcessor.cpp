#include "audio/processing/AudioProcessor.h"

#include <new>

#include "audio/AudioFileWriter.h"
#include "audio/FullBufferReader.h"
#include "audio/conversion/ProcessOutputFolder.h"
#include "audio/processing/ProcessProgressPanel.h"
#include "mcp/MCPTool.h"
#include "platform/Log.h"
#include "platform/Queue.h"

namespace tl {
namespace fs = std::filesystem;

std::string AudioProcessorError::description(Case c) {
    switch (c) {
    case readFailed: return "the file could not be read";
    case writeFailed: return "the result could not be written";
    case incompatibleFormat: return "this needs a stereo file";
    case processingFailed: return "the operation produced nothing — its settings leave no sound (check the ranges)";
    case cancelled: return "cancelled";
    }
    return "";
}

AudioProcessor& AudioProcessor::shared() {
    static AudioProcessor processor;
    return processor;
}

void writeProcessedBuffer(const fs::path& destination, const AudioFile& source, const AudioBuffer& buffer) {
    // The source's sample format, but the result's own rate and channel count: Mix to Mono makes
    // one channel of a stereo file, and a mono result must not be refused by a stereo file.
    AudioFileFormat format = source.fileFormat();
    format.sampleRate = buffer.sampleRate();
    format.channelCount = buffer.channelCount();
    auto writer = AudioFileWriter::withFormatOf(destination, format, ExistingFilePolicy::refuse);
    writer->write(buffer);
    writer->finish();  // a writer that fails removes its temporary file
}

fs::path AudioProcessor::process(const fs::path& url, const AudioOperation& operation) {
    auto file = AudioFile::open(url);
    const AudioFormat format = file->processingFormat();
    const int64_t length = file->length();
    if (!fitsFullBuffer(length, format.channelCount))
        throw MCPToolError("audio is too large for a full-buffer tool (512 MiB limit); use a shorter file");
    if (operation.requiresStereo && format.channelCount < 2)
        throw AudioProcessorError(AudioProcessorError::incompatibleFormat);

    // A file of no frames gives no buffer to work on.
    if (length < 1) throw AudioProcessorError(AudioProcessorError::readFailed);
    AudioBufferPtr buffer;
    try {
        buffer = std::make_shared<AudioBuffer>(format, static_cast<uint32_t>(length));
    } catch (const std::bad_alloc&) {
        throw AudioProcessorError(AudioProcessorError::readFailed);
    }
    file->read(*buffer, static_cast<uint32_t>(length));

    AudioBufferPtr result = operation.process ? operation.process(buffer) : nullptr;
    if (!result) throw AudioProcessorError(AudioProcessorError::processingFailed);

    const fs::path destination = processOutputFolderURL(url, operation.suffix);
    std::error_code ignored;
    fs::create_directories(destination.parent_path(), ignored);
    writeProcessedBuffer(destination, *file, *result);
    return destination;
}

void AudioProcessor::processBatch(const AudioOperation& operation, const std::vector<fs::path>& urls,
                                  std::function<void(std::vector<fs::path>)> completion) {
    const int total = static_cast<int>(urls.size());
    ProcessProgressPanel::shared().show(operation.name + "…", total, true);
    Queue::named("audio-processor").async([operation, urls, completion = std::move(completion), total] {
        std::vector<fs::path> written;
        for (size_t i = 0; i < urls.size(); ++i) {
            const fs::path& url = urls[i];
            const bool cancelled = syncOnMainResult([&] {
                auto& panel = ProcessProgressPanel::shared();
                panel.update(operation.name + " " + std::to_string(i + 1) + " of " + std::to_string(total) + ": " +
                                 url.filename().string(),
                             static_cast<int>(i));
                return panel.cancelState();
            });
            if (cancelled) break;
            try {
                written.push_back(AudioProcessor::process(url, operation));
            } catch (const std::exception& e) {
                printLine("AudioProcessor: failed on " + url.string() + ": " + e.what());
            }
        }
        onMain([written = std::move(written), completion] {
            ProcessProgressPanel::shared().close();
            if (completion) completion(written);
        });
    });
}

}  // namespace tl

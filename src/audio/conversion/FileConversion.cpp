#include "audio/conversion/FileConversion.h"

#include <QUuid>
#include <algorithm>
#include <cerrno>
#include <mutex>
#include <system_error>

#include "audio/AudioFileWriter.h"
#include "audio/conversion/ConversionPump.h"
#include "audio/conversion/LameEncoder.h"
#include "foundation/RenderJobs.h"
#include "foundation/SafeWrite.h"
#include "platform/NumberText.h"
#include "platform/WriterTemporaries.h"

namespace tl::AudioConversion {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::mutex& hooksLock() {
    static std::mutex lock;
    return lock;
}

MetadataCarrier& metadataCarrier() {
    static MetadataCarrier carrier;
    return carrier;
}

std::function<void(const fs::path&)>& beforeMoveHook() {
    static std::function<void(const fs::path&)> hook;
    return hook;
}

std::string lowerExtension(const fs::path& path) {
    std::string extension = path.extension().string();
    if (!extension.empty()) extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) { return std::tolower(c); });
    return extension;
}

bool somethingAt(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool carriesMetadata(const fs::path& path) {
    const std::string extension = lowerExtension(path);
    return extension == "wav" || extension == "wave" || extension == "aif" || extension == "aiff" || extension == "aifc";
}

void carryMetadata(const fs::path& source, const fs::path& output) {
    MetadataCarrier carrier;
    {
        std::lock_guard<std::mutex> guard(hooksLock());
        carrier = metadataCarrier();
    }
    if (!carrier.readFields || !carrier.writeFields) return;
    // The conversion has succeeded whatever happens here; a missing field is no reason to fail it.
    try {
        const auto fields = carrier.readFields(source);
        if (!fields.empty()) carrier.writeFields(output, fields);
    } catch (...) {
    }
}

// The writer's settings for one target, in the keys AudioFileWriter takes.
json writerSettings(const ResolvedFormat& format, const Options& options) {
    json settings = {{"AVSampleRateKey", format.sampleRate}, {"AVNumberOfChannelsKey", format.channels}};
    switch (options.target) {
    case Target::wav:
    case Target::aiff:
    case Target::caf:
        settings["AVFormatIDKey"] = "lpcm";
        settings["AVLinearPCMBitDepthKey"] = format.bitDepth;
        settings["AVLinearPCMIsFloatKey"] = format.isFloat;
        settings["AVLinearPCMIsBigEndianKey"] = options.target == Target::aiff;
        settings["AVLinearPCMIsNonInterleaved"] = false;
        break;
    case Target::flac:
        settings["AVFormatIDKey"] = "flac";
        settings["AVEncoderBitDepthHintKey"] = format.bitDepth;
        break;
    case Target::alac:
        settings["AVFormatIDKey"] = "alac";
        settings["AVEncoderBitDepthHintKey"] = format.bitDepth;
        break;
    case Target::aac:
        settings["AVFormatIDKey"] = "aac ";
        switch (options.bitRateMode) {
        case BitRateMode::constant:
            settings["AVEncoderBitRateStrategyKey"] = "AVAudioBitRateStrategy_Constant";
            settings["AVEncoderBitRateKey"] = clampedBitRateKbps(options) * 1000;
            break;
        case BitRateMode::average:
            settings["AVEncoderBitRateStrategyKey"] = "AVAudioBitRateStrategy_LongTermAverage";
            settings["AVEncoderBitRateKey"] = clampedBitRateKbps(options) * 1000;
            break;
        case BitRateMode::variable:
            settings["AVEncoderBitRateStrategyKey"] = "AVAudioBitRateStrategy_Variable";
            settings["AVEncoderAudioQualityForVBRKey"] = 127 - 12 * clampedVBRQuality(options);
            break;
        }
        break;
    case Target::mp3:
        break;
    }
    return settings;
}

Outcome convertFile(const fs::path& source, const fs::path& output, const Options& options, const Progress& progress,
                    const StopCheck& stopCheck) {
    if (!somethingAt(source)) throw Failure("no such file: " + source.string());
    std::unique_ptr<AudioFile> file;
    try {
        file = AudioFile::open(source);
    } catch (const std::exception& error) {
        throw Failure(source.filename().string() + " cannot be read: " + error.what());
    }
    const ResolvedFormat format = resolvedFormat(options, *file);
    // Requests beyond what a file or a buffer can hold are refused before anything is made.
    const auto capacity = roadCapacity(file->processingFormat().sampleRate, format.sampleRate);
    if (!(format.sampleRate >= 1 && format.sampleRate <= kMaxFileSampleRate) ||
        static_cast<uint32_t>(format.channels) > AudioFormat::kMaxChannels || !capacity)
        throw Failure("cannot convert to " + formatSummary(format, options));

    std::error_code ignored;
    fs::create_directories(output.parent_path(), ignored);
    if (somethingAt(output)) throw Failure(output.filename().string() + " already exists");

    // Held for the whole conversion, so another run's sweep never takes it for a leftover.
    const HeldTemporary held = HeldTemporary::create(
        output.parent_path() / (".converting-" + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString()),
        HeldTemporary::Kind::folder);
    const fs::path& folder = held.path();
    const fs::path temporary = folder / ("audio" + output.extension().string());
    const auto removeFolder = [&] {
        std::error_code ec;
        fs::remove_all(folder, ec);
    };

    int64_t frames = 0;
    try {
        SourceStream stream(*file, static_cast<uint32_t>(format.channels));
        if (options.target == Target::mp3) frames = writeMP3(stream, temporary, format, options, progress, stopCheck);
        else frames = writeWithConverter(stream, temporary, format, options, progress, stopCheck);

        std::function<void(const fs::path&)> hook;
        {
            std::lock_guard<std::mutex> guard(hooksLock());
            hook = beforeMoveHook();
        }
        if (hook) hook(output);
        // A file that appeared at the output since the check above is never replaced.
        try {
            moveIntoPlace(temporary, output, ExistingFilePolicy::refuse);
        } catch (const FileError& error) {
            if (error.code() == FileError::writeFileExists) throw Failure(output.filename().string() + " already exists");
            throw;
        }
    } catch (...) {
        removeFolder();
        throw;
    }

    if (isPCMContainer(options.target) && carriesMetadata(source) && carriesMetadata(output)) carryMetadata(source, output);

    Outcome outcome;
    outcome.source = source;
    outcome.output = output;
    outcome.frames = frames;
    outcome.seconds = static_cast<double>(frames) / format.sampleRate;
    outcome.format = formatSummary(format, options);
    removeFolder();
    return outcome;
}

}  // namespace

void throwIfConversionStopped() {
    for (const RenderJobs::Row& row : RenderJobs::running())
        if (row.kind == "convert" && row.stopping) throw RenderCancelled("convert");
}

Outcome convert(const fs::path& source, const fs::path& output, const Options& options, const Progress& progress) {
    return convertFile(source, output, options, progress, throwIfConversionStopped);
}

Outcome convert(const fs::path& source, const fs::path& output, const Options& options, const Progress& progress,
                const StopCheck& checkCancelled) {
    return convertFile(source, output, options, progress, checkCancelled ? checkCancelled : StopCheck([] {}));
}

ListResult convertAll(const std::vector<fs::path>& sources, const Options& options, const Destination& destination,
                      const ListProgress& progress) {
    ListResult result;
    const size_t count = sources.size();
    for (size_t index = 0; index < count; ++index) {
        const fs::path& source = sources[index];
        try {
            throwIfConversionStopped();
            Progress fileProgress;
            if (progress) fileProgress = [&progress, index, count](double fraction) { progress(index, count, fraction); };
            result.outcomes.push_back(convert(source, destination(source), options, fileProgress));
        } catch (const RenderCancelled&) {
            result.cancelled = true;
            break;
        } catch (const std::exception& error) {
            result.failures.emplace_back(source, error.what());
        } catch (...) {
            result.failures.emplace_back(source, "conversion failed");
        }
    }
    return result;
}

int64_t writeWithConverter(SourceStream& stream, const fs::path& temporary, const ResolvedFormat& format,
                           const Options& options, const Progress& progress, const StopCheck& stopCheck) {
    if (options.target == Target::mp3) throw Failure("MP3 takes the other road");
    std::unique_ptr<AudioFileWriter> writer;
    try {
        writer = std::make_unique<AudioFileWriter>(temporary, writerSettings(format, options), ExistingFilePolicy::refuse);
    } catch (const std::exception& error) {
        throw Failure("cannot write " + summaryName(options.target) + " at " + shortestNumberText(std::trunc(format.sampleRate)) +
                      " Hz, " + std::to_string(format.bitDepth) + "-bit, " + std::to_string(format.channels) +
                      " ch: " + error.what());
    }
    const auto capacity = roadCapacity(stream.format().sampleRate, format.sampleRate);
    if (!capacity) throw Failure("no buffer");
    const bool dither = options.dither && format.bitDepth <= 16 && isLossless(options.target) && !format.isFloat &&
                        samplesReduced(stream.file().fileFormat(), format, format.bitDepth);
    auto noise = std::make_shared<Dither>();
    std::function<void(AudioBuffer&)> prepare;
    if (dither) prepare = [noise, bits = format.bitDepth](AudioBuffer& block) { noise->apply(block, bits); };
    ConversionPump pump(stream, format.sampleRate, *capacity, prepare);
    if (!pump.isValid())
        throw Failure("no converter from " + describe(stream.format()) + " to " + describe(writer->processingFormat()));

    int64_t written = 0;
    for (bool finished = false; !finished;) {
        stopCheck();
        AudioBuffer& block = pump.next(finished);
        if (block.frameLength() > 0) {
            writer->write(block);
            written += block.frameLength();
        }
        if (progress) progress(pump.fractionRead());
    }
    writer->finish();
    return written;
}

void setMetadataCarrier(MetadataCarrier carrier) {
    std::lock_guard<std::mutex> guard(hooksLock());
    metadataCarrier() = std::move(carrier);
}

void setBeforeMoveHookForTesting(std::function<void(const fs::path& output)> hook) {
    std::lock_guard<std::mutex> guard(hooksLock());
    beforeMoveHook() = std::move(hook);
}

}  // namespace tl::AudioConversion

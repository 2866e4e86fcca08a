#include "audio/PlayerFileStream.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "audio/AudioConverter.h"
#include "audio/AudioFile.h"
#include "audio/ChannelMapping.h"
#include "platform/Error.h"
#include "platform/Log.h"

namespace tl {

namespace {
constexpr uint32_t kChunkFrames = 8192;
constexpr uint32_t kChunks = 4;
}  // namespace

PlayerFileStream::PlayerFileStream(std::shared_ptr<AudioFile> file, int64_t startFrame, int64_t fileFrames,
                                   const AudioFormat& outputFormat, int64_t outputFrames)
    : file_(std::move(file)),
      nextFileFrame_(startFrame),
      fileEnd_(startFrame + fileFrames),
      outputFormat_(outputFormat),
      outputFrames_(outputFrames),
      filled_(kChunks),
      empty_(kChunks) {
    for (uint32_t i = 0; i < kChunks; ++i) {
        pool_.push_back(std::make_unique<AudioBuffer>(outputFormat_, kChunkFrames));
        empty_.push(pool_.back().get());
    }
    const AudioFormat fileFormat = file_->processingFormat();
    readBuffer_ = std::make_unique<AudioBuffer>(fileFormat, kChunkFrames);
    if (fileFormat.sampleRate != outputFormat_.sampleRate) {
        converter_ = AudioConverter::make(fileFormat, outputFormat_);
        convertBuffer_ = std::make_unique<AudioBuffer>(outputFormat_, kChunkFrames);
        if (!converter_) failed_ = true;  // an unusable rate: the segment plays as silence
    }
    if (outputFrames_ <= 0) done_.store(true);
}

PlayerFileStream::~PlayerFileStream() = default;

AudioBuffer* PlayerFileStream::takeChunk() {
    AudioBuffer* chunk = nullptr;
    return filled_.pop(chunk) ? chunk : nullptr;
}

void PlayerFileStream::giveBack(AudioBuffer* chunk) { empty_.push(chunk); }

bool PlayerFileStream::fill() {
    bool worked = false;
    AudioBuffer* chunk = nullptr;
    while (!done_.load(std::memory_order_relaxed) && !abandoned() && empty_.pop(chunk)) {
        produce(*chunk);
        filled_.push(chunk);
        worked = true;
    }
    return worked;
}

const AudioBuffer* PlayerFileStream::readFile(uint32_t frames) {
    // The next frames of the segment in the file's format, or nullptr at its end. A file that
    // fails ends the segment there; the player hears silence for the rest, on its timeline.
    frames = static_cast<uint32_t>(std::min<int64_t>({frames, readBuffer_->frameCapacity(),
                                                      std::max<int64_t>(fileEnd_ - nextFileFrame_, 0)}));
    if (failed_ || frames == 0) return nullptr;
    uint32_t got = 0;
    try {
        if (file_->framePosition() != nextFileFrame_) file_->setFramePosition(nextFileFrame_);
        got = file_->read(*readBuffer_, frames);
    } catch (const Error& error) {
        log("AudioPlayerNode", error.what());
        failed_ = true;
    }
    nextFileFrame_ += got;
    if (got == 0) {
        failed_ = true;
        return nullptr;
    }
    return readBuffer_.get();
}

void PlayerFileStream::produce(AudioBuffer& chunk) {
    const int64_t produced = produced_.load(std::memory_order_relaxed);
    const auto frames = static_cast<uint32_t>(std::min<int64_t>(kChunkFrames, outputFrames_ - produced));
    uint32_t filled = 0;
    if (!converter_) {
        if (const AudioBuffer* read = readFile(frames)) {
            filled = read->frameLength();
            mapChannels(read->channels(), read->channelCount(), chunk.channels(), chunk.channelCount(), filled);
        }
    } else if (!converterEnded_) {
        std::string error;
        const auto status = converter_->convert(*convertBuffer_, error, [this](uint32_t wanted, ConverterInputStatus& status) {
            const AudioBuffer* read = readFile(wanted);
            status = read ? ConverterInputStatus::haveData : ConverterInputStatus::endOfStream;
            return read;
        });
        if (status == ConverterOutputStatus::error) log("AudioPlayerNode", error);
        if (status == ConverterOutputStatus::endOfStream || status == ConverterOutputStatus::error) converterEnded_ = true;
        filled = std::min(frames, convertBuffer_->frameLength());
        for (uint32_t c = 0; c < chunk.channelCount(); ++c)
            std::memcpy(chunk.channel(c), convertBuffer_->channel(c), sizeof(float) * filled);
    }
    // What the file could not give is silence, so the segment keeps its length.
    for (uint32_t c = 0; c < chunk.channelCount(); ++c)
        std::memset(chunk.channel(c) + filled, 0, sizeof(float) * (frames - filled));
    chunk.setFrameLength(frames);
    produced_.store(produced + frames, std::memory_order_release);
    if (produced + frames >= outputFrames_) done_.store(true, std::memory_order_release);
}

PlayerFileReader& PlayerFileReader::shared() {
    static auto* reader = new PlayerFileReader;  // never destroyed, like the render threads it serves
    return *reader;
}

PlayerFileReader::PlayerFileReader() {
    std::thread([this] { run(); }).detach();
}

void PlayerFileReader::add(std::shared_ptr<PlayerFileStream> stream) {
    {
        std::lock_guard<std::mutex> guard(lock_);
        incoming_.push_back(std::move(stream));
    }
    wake_.notify();
}

void PlayerFileReader::run() {
    std::vector<std::shared_ptr<PlayerFileStream>> streams;
    while (true) {
        wake_.waitFor(std::chrono::milliseconds(20));
        {
            std::lock_guard<std::mutex> guard(lock_);
            for (auto& stream : incoming_) streams.push_back(std::move(stream));
            incoming_.clear();
        }
        // Earlier streams first: they play first.
        for (auto& stream : streams) stream->fill();
        std::erase_if(streams, [](const auto& stream) { return stream->abandoned() || stream->readerDone(); });
    }
}

}  // namespace tl

#include "audio/PlayerFileStream.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "audio/AudioFile.h"
#include "audio/ChannelMapping.h"
#include "audio/StreamResampler.h"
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
        resampler_ = std::make_unique<StreamResampler>(fileFormat.sampleRate, outputFormat_.sampleRate,
                                                       outputFormat_.channelCount, kChunkFrames, kChunkFrames,
                                                       /*leadIn*/ false);
        mapBuffer_ = std::make_unique<AudioBuffer>(AudioFormat{fileFormat.sampleRate, outputFormat_.channelCount},
                                                   kChunkFrames);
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

uint32_t PlayerFileStream::readFile(float* const* planes, uint32_t frames) {
    // Reads up to `frames` frames of the segment, mapped to the output channel count; a file that
    // fails or ends early counts as silence so the player's timeline stays whole.
    frames = static_cast<uint32_t>(std::min<int64_t>(frames, std::max<int64_t>(fileEnd_ - nextFileFrame_, 0)));
    uint32_t got = 0;
    if (!failed_ && frames > 0) {
        try {
            if (file_->framePosition() != nextFileFrame_) file_->setFramePosition(nextFileFrame_);
            got = file_->read(*readBuffer_, frames);
        } catch (const Error& error) {
            log("AudioPlayerNode", error.what());
            failed_ = true;
        }
        mapChannels(readBuffer_->channels(), readBuffer_->channelCount(), planes, outputFormat_.channelCount, got);
    }
    for (uint32_t c = 0; c < outputFormat_.channelCount; ++c)
        std::memset(planes[c] + got, 0, sizeof(float) * (frames - got));
    nextFileFrame_ += frames;
    return frames;
}

void PlayerFileStream::produce(AudioBuffer& chunk) {
    const int64_t produced = produced_.load(std::memory_order_relaxed);
    const auto frames = static_cast<uint32_t>(std::min<int64_t>(kChunkFrames, outputFrames_ - produced));
    if (!resampler_) {
        const uint32_t got = readFile(chunk.channels(), frames);
        for (uint32_t c = 0; c < chunk.channelCount(); ++c)
            std::memset(chunk.channel(c) + got, 0, sizeof(float) * (frames - got));
    } else {
        uint32_t needed = resampler_->inputFramesNeeded(frames);
        while (needed > 0) {
            const uint32_t count = std::min(needed, kChunkFrames);
            readFile(mapBuffer_->channels(), count);
            resampler_->push(mapBuffer_->channels(), count);
            needed -= count;
        }
        resampler_->pull(chunk.channels(), frames);
    }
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

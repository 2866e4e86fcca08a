#include "EngineTestSupport.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>

#include "audio/AudioMixerNode.h"
#include "platform/HostClock.h"

namespace tl::test {

FakeOutputHub::FakeOutputHub(AudioFormat format, uint32_t blockFrames)
    : format_(format), blockFrames_(blockFrames), thread_([this] { run(); }) {}

FakeOutputHub::~FakeOutputHub() {
    quit_ = true;
    thread_.join();
}

void FakeOutputHub::addClient(OutputClient* client) {
    std::lock_guard<std::mutex> guard(lock_);
    client->outputFormatChanged(format_, blockFrames_);
    clients_.push_back(client);
}

void FakeOutputHub::removeClient(OutputClient* client) {
    std::lock_guard<std::mutex> guard(lock_);  // the render thread holds it while rendering
    std::erase(clients_, client);
}

AudioFormat FakeOutputHub::format() const {
    std::lock_guard<std::mutex> guard(lock_);
    return format_;
}

size_t FakeOutputHub::clientCount() const {
    std::lock_guard<std::mutex> guard(lock_);
    return clients_.size();
}

void FakeOutputHub::changeFormat(const AudioFormat& format) {
    std::lock_guard<std::mutex> guard(lock_);
    format_ = format;
    for (OutputClient* client : clients_) client->outputFormatChanged(format_, blockFrames_);
}

void FakeOutputHub::run() {
    // Renders like a device: one block per block duration, on the monotonic clock.
    auto next = std::chrono::steady_clock::now();
    std::vector<std::vector<float>> planes;
    while (!quit_) {
        {
            std::lock_guard<std::mutex> guard(lock_);
            const uint32_t frames = blockFrames_;
            const uint32_t channels = format_.channelCount;
            planes.assign(channels, std::vector<float>(frames, 0.0f));
            std::vector<float*> pointers;
            for (auto& plane : planes) pointers.push_back(plane.data());
            OutputRenderTime time;
            time.streamFrame = frames_;
            time.hostTime = hostTimeNanos() + 5000000;
            for (OutputClient* client : clients_) client->renderOutput(pointers.data(), channels, frames, time);
            if (!clients_.empty()) frames_ += frames;
            float peak = 0;
            for (auto& plane : planes)
                for (float sample : plane) peak = std::max(peak, std::fabs(sample));
            lastPeak_ = peak;
            peak_ = std::max(peak_.load(), peak);
            next += std::chrono::nanoseconds(static_cast<int64_t>(frames * 1e9 / format_.sampleRate));
        }
        std::this_thread::sleep_until(next);
    }
}

MemoryAudioFile::MemoryAudioFile(std::vector<std::vector<float>> channels, double rate) : data_(std::move(channels)) {
    path_ = "memory.wav";
    fileFormat_.container = "WAVE";
    fileFormat_.formatID = "lpcm";
    fileFormat_.sampleRate = rate;
    fileFormat_.channelCount = static_cast<uint32_t>(data_.size());
    fileFormat_.bitsPerChannel = 32;
    fileFormat_.isFloat = true;
    fileFormat_.frames = data_.empty() ? 0 : static_cast<int64_t>(data_.front().size());
}

uint32_t MemoryAudioFile::read(AudioBuffer& into, uint32_t frames) {
    ++reads;
    if (into.channelCount() != data_.size()) throw std::logic_error("channel count");
    const int64_t left = std::max<int64_t>(length() - position_, 0);
    const auto count = static_cast<uint32_t>(std::min<int64_t>({frames, into.frameCapacity(), left}));
    for (uint32_t c = 0; c < data_.size(); ++c)
        std::memcpy(into.channel(c), data_[c].data() + position_, sizeof(float) * count);
    position_ += count;
    into.setFrameLength(count);
    return count;
}

AudioBufferRef clickBuffer(double rate, uint32_t channels, uint32_t frames, uint32_t clickAt) {
    auto buffer = std::make_shared<AudioBuffer>(AudioFormat{rate, channels}, frames);
    buffer->clear();
    for (uint32_t c = 0; c < channels; ++c) buffer->channel(c)[clickAt] = 1.0f;
    buffer->setFrameLength(frames);
    return buffer;
}

AudioBufferRef rampBuffer(double rate, uint32_t channels, uint32_t frames, float step) {
    auto buffer = std::make_shared<AudioBuffer>(AudioFormat{rate, channels}, frames);
    for (uint32_t c = 0; c < channels; ++c)
        for (uint32_t i = 0; i < frames; ++i) buffer->channel(c)[i] = static_cast<float>(i + 1) * step;
    buffer->setFrameLength(frames);
    return buffer;
}

std::shared_ptr<AudioEngine> makeOfflineEngine(OutputHub& hub, AudioFormat format, uint32_t maxFrames) {
    auto engine = std::make_shared<AudioEngine>(hub);
    engine->enableManualRenderingMode(format, maxFrames);
    engine->mainMixerNode();
    return engine;
}

AudioBufferRef noiseBuffer(double rate, uint32_t frames, unsigned seed) {
    auto buffer = std::make_shared<AudioBuffer>(AudioFormat::stereo(rate), frames);
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < frames; ++i) buffer->channel(c)[i] = noise(random);
    buffer->setFrameLength(frames);
    return buffer;
}

std::unique_ptr<AudioBuffer> renderAll(AudioEngine& engine, uint32_t frames) {
    const AudioFormat format = engine.manualRenderingFormat();
    const uint32_t block = engine.manualRenderingMaximumFrameCount();
    auto all = std::make_unique<AudioBuffer>(format, frames);
    AudioBuffer slice(format, block);
    uint32_t done = 0;
    while (done < frames) {
        const uint32_t count = std::min(block, frames - done);
        if (engine.renderOffline(count, slice) != ManualRenderingStatus::success)
            throw std::runtime_error("offline render failed");
        all->copyFrom(slice, 0, done, count);
        done += count;
    }
    all->setFrameLength(frames);
    return all;
}

int64_t firstAbove(const AudioBuffer& buffer, uint32_t channel, float threshold, uint32_t from) {
    for (uint32_t i = from; i < buffer.frameLength(); ++i)
        if (std::fabs(buffer.channel(channel)[i]) > threshold) return i;
    return -1;
}

double measuredFrequency(const AudioBuffer& buffer, uint32_t channel, uint32_t from) {
    const float* samples = buffer.channel(channel);
    int64_t first = -1;
    int64_t last = -1;
    int crossings = 0;
    for (uint32_t i = from + 1; i < buffer.frameLength(); ++i) {
        if (samples[i - 1] < 0 && samples[i] >= 0) {
            // Place the crossing between the two frames.
            const double at = (i - 1) + samples[i - 1] / (samples[i - 1] - samples[i]);
            if (first < 0) first = static_cast<int64_t>(at * 1000);
            last = static_cast<int64_t>(at * 1000);
            ++crossings;
        }
    }
    if (crossings < 2) return 0;
    const double seconds = (last - first) / 1000.0 / buffer.sampleRate();
    return (crossings - 1) / seconds;
}

}  // namespace tl::test

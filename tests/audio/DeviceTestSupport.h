#pragma once
// Small doubles for the output hub's tests: a client that records what it is told and rendered
// with, and a device system whose devices, defaults and failures the test sets. Its streams are
// null-device streams at the device's own rate and channel count, so they render in real time.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "audio/OutputClient.h"
#include "audio/devices/AudioDevices.h"
#include "audio/devices/CaptureStream.h"
#include "audio/devices/NullDevice.h"
#include "platform/Error.h"

namespace tl::test {

class RecordingClient final : public OutputClient {
public:
    struct Event {
        bool isNotice = false;   // outputFormatChanged, else a render
        AudioFormat format;      // notice: the format told
        uint32_t frames = 0;     // notice: max frames; render: frames rendered
        uint32_t channels = 0;   // render: channels handed over
        int64_t streamFrame = 0;
        uint64_t hostTime = 0;
    };

    // `value` is added to every sample of every channel it renders.
    explicit RecordingClient(float value = 0) : value_(value) {}

    void renderOutput(float* const* channels, uint32_t channelCount, uint32_t frames,
                      const OutputRenderTime& time) override {
        for (uint32_t c = 0; c < channelCount; ++c)
            for (uint32_t i = 0; i < frames; ++i) channels[c][i] += value_;
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back({false, {}, frames, channelCount, time.streamFrame, time.hostTime});
        changed_.notify_all();
    }

    void outputFormatChanged(const AudioFormat& format, uint32_t maxFrames) override {
        std::lock_guard<std::mutex> guard(lock_);
        events_.push_back({true, format, maxFrames, 0, 0, 0});
        changed_.notify_all();
    }

    std::vector<Event> events() const {
        std::lock_guard<std::mutex> guard(lock_);
        return events_;
    }

    size_t renders() const {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<size_t>(std::count_if(events_.begin(), events_.end(), [](const Event& e) { return !e.isNotice; }));
    }

    // Waits until `count` more renders than now have happened.
    bool waitForMoreRenders(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
        std::unique_lock<std::mutex> guard(lock_);
        auto rendersNow = [this] {
            return static_cast<size_t>(std::count_if(events_.begin(), events_.end(), [](const Event& e) { return !e.isNotice; }));
        };
        const size_t target = rendersNow() + count;
        return changed_.wait_for(guard, timeout, [&] { return rendersNow() >= target; });
    }

private:
    float value_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<Event> events_;
};

class FakeBackend final : public DeviceBackend {
public:
    struct State {
        std::mutex lock;
        std::vector<DeviceDescription> devices;
        std::optional<std::string> defaultOutput;
        std::optional<std::string> defaultInput;
        std::set<std::string> refusing;   // UIDs whose streams will not open
        int refreshes = 0;
        int openCaptures = 0;
        std::function<void(const DeviceChange&)> handler;
    };

    explicit FakeBackend(std::shared_ptr<State> state) : state_(std::move(state)) {}

    std::vector<DeviceDescription> devices() override {
        std::lock_guard<std::mutex> guard(state_->lock);
        return state_->devices;
    }
    std::optional<std::string> defaultOutputUid() override {
        std::lock_guard<std::mutex> guard(state_->lock);
        return state_->defaultOutput;
    }
    std::optional<std::string> defaultInputUid() override {
        std::lock_guard<std::mutex> guard(state_->lock);
        return state_->defaultInput;
    }
    void refresh() override {
        std::lock_guard<std::mutex> guard(state_->lock);
        ++state_->refreshes;
    }
    std::unique_ptr<OutputStream> openOutput(const DeviceDescription& device, double sampleRate, uint32_t channels,
                                             uint32_t frames, OutputRenderer& renderer) override {
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            if (state_->refusing.count(device.uid)) throw Error("The output device " + device.name + " would not open");
        }
        return std::make_unique<NullOutputStream>(renderer, channels, sampleRate, frames);
    }
    // A capture stream that records, in real time, channel c as the constant (c + 1) / 4.
    class Capture final : public CaptureStream {
    public:
        Capture(std::shared_ptr<State> state, std::string uid, AudioFormat format, uint32_t frames, CaptureSink& sink)
            : uid(std::move(uid)), frames(frames), state_(std::move(state)), format_(format), sink_(sink),
              planes_(format.channelCount, frames) {
            std::lock_guard<std::mutex> guard(state_->lock);
            ++state_->openCaptures;
        }
        ~Capture() override {
            stop();
            std::lock_guard<std::mutex> guard(state_->lock);
            --state_->openCaptures;
        }
        AudioFormat format() const override { return format_; }
        double latency() const override { return 0.005; }
        void start() override {
            running_ = true;
            thread_ = std::thread([this] {
                std::vector<float> block(static_cast<size_t>(format_.channelCount) * frames);
                for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<float>(i % format_.channelCount + 1) / 4;
                const auto period = std::chrono::nanoseconds(static_cast<int64_t>(frames * 1e9 / format_.sampleRate));
                auto due = std::chrono::steady_clock::now();
                while (running_) {
                    planes_.deliver(block.data(), frames, 0, format_.sampleRate, sink_);
                    due += period;
                    std::this_thread::sleep_until(due);
                }
            });
        }
        void stop() override {
            running_ = false;
            if (thread_.joinable()) thread_.join();
        }
        const std::string uid;
        const uint32_t frames;

    private:
        std::shared_ptr<State> state_;
        AudioFormat format_;
        CaptureSink& sink_;
        CaptureDeinterleaver planes_;
        std::atomic<bool> running_{false};
        std::thread thread_;
    };
    std::unique_ptr<CaptureStream> openInput(const DeviceDescription& device, double sampleRate, uint32_t channels,
                                             uint32_t frames, CaptureSink& sink) override {
        {
            std::lock_guard<std::mutex> guard(state_->lock);
            if (state_->refusing.count(device.uid)) throw Error("The input device " + device.name + " would not open");
        }
        return std::make_unique<Capture>(state_, device.uid, AudioFormat{sampleRate, channels}, frames, sink);
    }
    void setChangeHandler(std::function<void(const DeviceChange&)> handler) override {
        std::lock_guard<std::mutex> guard(state_->lock);
        state_->handler = std::move(handler);
    }

private:
    std::shared_ptr<State> state_;
};

inline DeviceDescription fakeDevice(const std::string& uid, double rate, uint32_t outputs, uint32_t inputs = 0) {
    DeviceDescription device;
    device.uid = uid;
    device.name = uid + " speakers";
    device.defaultSampleRate = rate;
    device.outputChannels = outputs;
    device.inputChannels = inputs;
    return device;
}

}  // namespace tl::test

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

#include "EngineTestSupport.h"
#include "audio/AudioInputNode.h"
#include "audio/AudioMixerNode.h"
#include "audio/InputCapture.h"
#include "platform/HostClock.h"

namespace tl::test {
namespace {

// A capture device of our own: 256-frame blocks of a rising count, in real time, on its own thread.
class FakeCapture : public InputCapture {
public:
    AudioFormat format() const override { return AudioFormat::mono(48000); }
    double presentationLatency() const override { return 0.004; }
    bool addSink(InputCaptureSink* sink) override {
        std::lock_guard<std::mutex> guard(lock_);
        sink_ = sink;
        if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
        return true;
    }
    void removeSink(InputCaptureSink*) override {
        std::lock_guard<std::mutex> guard(lock_);  // the capture thread holds it while it feeds
        sink_ = nullptr;
    }
    bool setDevice(uint32_t) override { return true; }
    uint32_t device() const override { return 0; }
    ~FakeCapture() override {
        quit_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool feeding() {
        std::lock_guard<std::mutex> guard(lock_);
        return sink_ != nullptr;
    }

private:
    void run() {
        std::vector<float> block(256);
        float count = 1;
        auto next = std::chrono::steady_clock::now();
        while (!quit_) {
            {
                std::lock_guard<std::mutex> guard(lock_);
                if (sink_) {
                    for (float& sample : block) sample = count++;
                    const float* planes[] = {block.data()};
                    sink_->captured(planes, 1, 256, hostTimeNanos());
                }
            }
            next += std::chrono::microseconds(5333);
            std::this_thread::sleep_until(next);
        }
    }
    std::mutex lock_;
    InputCaptureSink* sink_ = nullptr;
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

TEST(EngineInput, TheInputNodeRendersWhatTheCaptureDelivers) {
    FakeOutputHub hub(AudioFormat::stereo(48000), 256);
    {
        auto engine = std::make_shared<AudioEngine>(hub);
        EXPECT_EQ(engine->inputNode()->inputFormat(0).channelCount, 0u) << "no capture: no usable input";
    }
    FakeCapture capture;
    InputCapture::install(&capture);
    auto engine = std::make_shared<AudioEngine>(hub);
    auto input = engine->inputNode();
    EXPECT_EQ(input->inputFormat(0), AudioFormat::mono(48000));
    EXPECT_DOUBLE_EQ(input->presentationLatency(), 0.004);

    std::mutex lock;
    std::condition_variable arrived;
    std::vector<float> heard;
    input->installTap(0, 1024, input->inputFormat(0), [&](AudioBufferRef buffer, const AudioTime&) {
        std::lock_guard<std::mutex> guard(lock);
        heard.insert(heard.end(), buffer->channel(0), buffer->channel(0) + buffer->frameLength());
        arrived.notify_all();
    });
    engine->connect(input, engine->mainMixerNode(), input->inputFormat(0));
    engine->mainMixerNode()->setOutputVolume(0);  // monitoring off: the input still runs
    engine->start();
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(arrived.wait_for(guard, std::chrono::seconds(5), [&] { return heard.size() >= 9 * 1024; }));
    }
    engine->stop();
    EXPECT_FALSE(capture.feeding()) << "a stopped engine lets go of the capture";
    InputCapture::install(nullptr);

    // In order, mostly whole: a jittery thread may leave a gap (silence) or a skip now and then.
    std::lock_guard<std::mutex> guard(lock);
    float last = 0;
    size_t captured = 0;
    for (float sample : heard) {
        if (sample == 0) continue;
        ASSERT_GT(sample, last);
        last = sample;
        ++captured;
    }
    EXPECT_GT(captured, heard.size() * 8 / 10);
    EXPECT_EQ(hub.peakHeard(), 0.0f);
}

}  // namespace
}  // namespace tl::test

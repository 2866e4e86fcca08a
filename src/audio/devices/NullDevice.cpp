#include "audio/devices/NullDevice.h"

#include <cmath>
#include <ctime>

#include "audio/devices/OutputRenderer.h"
#include "platform/HostClock.h"

namespace tl {
namespace {

// A run that falls this far behind (a stopped debugger, a starved machine) starts a new timeline
// instead of rendering the missed blocks in a burst, as a real device would after an underrun.
constexpr uint64_t maxLagNanos = 250'000'000;

void sleepUntil(uint64_t hostTime) {
    timespec when{};
    when.tv_sec = static_cast<time_t>(hostTime / 1'000'000'000ull);
    when.tv_nsec = static_cast<long>(hostTime % 1'000'000'000ull);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) != 0) {
    }
}

}  // namespace

DeviceDescription nullDeviceDescription() {
    DeviceDescription device;
    device.uid = nullDeviceUid;
    device.name = "No Output (silent)";
    device.outputChannels = 2;
    device.defaultSampleRate = 48000;
    return device;
}

NullOutputStream::NullOutputStream(OutputRenderer& renderer, uint32_t channels, double sampleRate,
                                   uint32_t frames)
    : renderer_(renderer), channels_(channels), sampleRate_(sampleRate), frames_(frames),
      output_(static_cast<size_t>(channels) * frames) {}

NullOutputStream::~NullOutputStream() { stop(); }

void NullOutputStream::start() {
    if (running_.exchange(true)) return;
    thread_ = std::thread([this] { run(); });
}

void NullOutputStream::stop() {
    running_.store(false);
    if (thread_.joinable()) thread_.join();
}

void NullOutputStream::run() {
    uint64_t origin = hostTimeNanos();
    uint64_t framesDone = 0;
    while (running_.load(std::memory_order_acquire)) {
        const auto due = origin + static_cast<uint64_t>(std::llround(framesDone * 1e9 / sampleRate_));
        const uint64_t now = hostTimeNanos();
        if (now > due + maxLagNanos) {
            origin = now;
            framesDone = 0;
            continue;
        }
        if (now < due) sleepUntil(due);
        renderer_.render(output_.data(), frames_, due);
        framesDone += frames_;
    }
}

}  // namespace tl

#pragma once
// The raw samples of a window of a sound, per channel, for drawing closer than one pyramid peak
// per column. A file detail loads windows in the background on demand, three times as wide as
// the window asked for (one span of margin each side, clipped to the file), one load at a time;
// a buffer detail holds its whole buffer from the start and never loads.
//
// Threads: minMax runs on the main thread under the lock; the load runs on a background queue,
// holds the detail weakly (a detail released while loading is freed and its samples dropped) and
// takes the lock only to store its window; onLoaded then runs on the main thread. Failures are
// silent: minMax answers nothing and the caller draws from the pyramid. A window reaching past
// the file's end counts as loaded once the loaded samples reach the end (its columns there read
// 0), so a view of the end does not reload on every request.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "analysis/WaveformPyramid.h"

namespace tl {

class AudioBuffer;

class WaveformDetail : public std::enable_shared_from_this<WaveformDetail> {
public:
    // Views longer than this are drawn from the pyramid.
    static constexpr double kMaximumSpan = 6.0;  // seconds

    static std::shared_ptr<WaveformDetail> forFile(std::filesystem::path file);
    // A copy of every channel of the buffer's current frames.
    static std::shared_ptr<WaveformDetail> forBuffer(const AudioBuffer& buffer);

    const std::optional<std::filesystem::path>& url() const { return url_; }

    // The minimum and maximum raw sample of each of `count` columns over [from, to] seconds, for
    // one channel or all merged; nothing when the window is not loaded yet (a load starts), the
    // channel does not exist, or the span is empty or longer than 6 seconds. Columns past the
    // loaded samples read 0 and 0. Main thread.
    std::optional<WaveformPyramid::MinMax> minMax(int64_t channel, bool allChannels, int64_t count, double from,
                                                  double to, double sampleRate);

    // Set by the owner; runs on the main thread after each stored window.
    void setOnLoaded(std::function<void()> onLoaded);

private:
    explicit WaveformDetail(std::optional<std::filesystem::path> url) : url_(std::move(url)) {}
    bool ensureLoaded(int64_t firstFrame, int64_t endFrame);  // lock held
    static void load(std::weak_ptr<WaveformDetail> detail, std::filesystem::path file, int64_t firstFrame,
                     int64_t endFrame);

    const std::optional<std::filesystem::path> url_;
    std::mutex lock_;
    int64_t start_ = 0;                       // file frame of channels_[c][0]
    int64_t fileLength_ = -1;                 // frames, once a load has opened the file
    std::vector<std::vector<float>> channels_;  // one array per channel, one length
    bool loading_ = false;
    std::function<void()> onLoaded_;
};

}  // namespace tl

#include "analysis/WaveformDetail.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "audio/AudioBuffer.h"
#include "audio/AudioFile.h"
#include "platform/Error.h"
#include "platform/Queue.h"

namespace tl {

std::shared_ptr<WaveformDetail> WaveformDetail::forFile(std::filesystem::path file) {
    return std::shared_ptr<WaveformDetail>(new WaveformDetail(std::move(file)));
}

std::shared_ptr<WaveformDetail> WaveformDetail::forBuffer(const AudioBuffer& buffer) {
    auto detail = std::shared_ptr<WaveformDetail>(new WaveformDetail(std::nullopt));
    for (uint32_t c = 0; c < buffer.channelCount(); ++c)
        detail->channels_.emplace_back(buffer.channel(c), buffer.channel(c) + buffer.frameLength());
    return detail;
}

void WaveformDetail::setOnLoaded(std::function<void()> onLoaded) {
    std::lock_guard guard(lock_);
    onLoaded_ = std::move(onLoaded);
}

std::optional<WaveformPyramid::MinMax> WaveformDetail::minMax(int64_t channel, bool allChannels, int64_t count,
                                                              double from, double to, double sampleRate) {
    if (count <= 0 || !(from < to) || to - from > kMaximumSpan) return std::nullopt;
    // Frame numbers must stay representable; no sound has a rate anywhere near this.
    if (!(sampleRate > 0) || sampleRate > 1e9 || !std::isfinite(from) || std::fabs(from) > 1e9) return std::nullopt;
    std::lock_guard guard(lock_);
    const auto firstFrame = static_cast<int64_t>(std::floor(from * sampleRate));
    const auto endFrame = static_cast<int64_t>(std::ceil(to * sampleRate)) + 1;
    if (!ensureLoaded(firstFrame, endFrame) || channels_.empty()) return std::nullopt;

    size_t firstChannel = 0;
    size_t endChannel = channels_.size();
    if (!allChannels) {
        if (channel < 0 || static_cast<size_t>(channel) >= channels_.size()) return std::nullopt;
        firstChannel = static_cast<size_t>(channel);
        endChannel = firstChannel + 1;
    }
    const auto held = static_cast<int64_t>(channels_.front().size());
    const int64_t offset = firstFrame - start_;
    const double step = static_cast<double>(endFrame - firstFrame) / static_cast<double>(count);

    WaveformPyramid::MinMax out;
    out.mins.assign(static_cast<size_t>(count), 0.0f);
    out.maxs.assign(static_cast<size_t>(count), 0.0f);
    for (int64_t i = 0; i < count; ++i) {
        const auto a = static_cast<int64_t>(static_cast<double>(i) * step + static_cast<double>(offset));
        const int64_t b = std::max(static_cast<int64_t>(static_cast<double>(i + 1) * step + static_cast<double>(offset)), a + 1);
        const int64_t lo = std::max<int64_t>(a, 0);
        const int64_t hi = std::min(b, held);
        if (lo >= hi) continue;  // past the loaded samples: 0 and 0
        float low = std::numeric_limits<float>::infinity();
        float high = -std::numeric_limits<float>::infinity();
        for (size_t c = firstChannel; c < endChannel; ++c) {
            const auto first = channels_[c].begin() + lo;
            const auto last = channels_[c].begin() + hi;
            const auto [minimum, maximum] = std::minmax_element(first, last);
            low = std::min(low, *minimum);
            high = std::max(high, *maximum);
        }
        out.mins[static_cast<size_t>(i)] = low;
        out.maxs[static_cast<size_t>(i)] = high;
    }
    return out;
}

bool WaveformDetail::ensureLoaded(int64_t firstFrame, int64_t endFrame) {
    const int64_t neededEnd = fileLength_ >= 0 ? std::min(endFrame, fileLength_) : endFrame;
    if (!channels_.empty() && firstFrame >= start_ && start_ + static_cast<int64_t>(channels_.front().size()) >= neededEnd)
        return true;
    if (!url_) return !channels_.empty() && firstFrame >= start_;
    if (loading_) return false;
    loading_ = true;
    Queue::named("com.tonalith.waveform-detail")
        .async([weak = weak_from_this(), file = *url_, firstFrame, endFrame] { load(weak, file, firstFrame, endFrame); });
    return false;
}

void WaveformDetail::load(std::weak_ptr<WaveformDetail> detail, std::filesystem::path file, int64_t firstFrame,
                          int64_t endFrame) {
    std::vector<std::vector<float>> loaded;
    int64_t lo = 0;
    int64_t length = -1;
    try {
        auto reader = AudioFile::open(file);
        length = reader->length();
        const int64_t span = endFrame - firstFrame;
        lo = std::max<int64_t>(firstFrame - span, 0);
        const int64_t hi = std::min(endFrame + span, reader->length());
        if (lo < hi && hi - lo <= std::numeric_limits<uint32_t>::max()) {
            AudioBuffer buffer(reader->processingFormat(), static_cast<uint32_t>(hi - lo));
            reader->setFramePosition(lo);
            const uint32_t got = reader->read(buffer);
            for (uint32_t c = 0; c < buffer.channelCount(); ++c)
                loaded.emplace_back(buffer.channel(c), buffer.channel(c) + got);
        }
    } catch (const std::exception&) {
        loaded.clear();  // the old window stays; the next request tries again
    }

    const auto owner = detail.lock();
    if (!owner) return;
    std::function<void()> onLoaded;
    {
        std::lock_guard guard(owner->lock_);
        owner->loading_ = false;
        if (loaded.empty()) return;
        owner->channels_ = std::move(loaded);
        owner->start_ = lo;
        owner->fileLength_ = length;
        onLoaded = owner->onLoaded_;
    }
    if (onLoaded) onMain(std::move(onLoaded));
}

}  // namespace tl

#include "audio/AudioPlayerNode.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "audio/AudioEngine.h"
#include "audio/AudioConverter.h"
#include "audio/AudioFile.h"
#include "audio/ChannelMapping.h"
#include "audio/PlayerFileStream.h"
#include "audio/RenderPlan.h"
#include "platform/Log.h"

namespace tl {

namespace {

constexpr int64_t kForever = INT64_MAX;

int64_t nodeFrameOfHost(uint64_t hostTime, const RenderCycle& cycle) {
    const double seconds = static_cast<double>(static_cast<int64_t>(hostTime - cycle.hostTime)) / 1e9;
    return cycle.sampleTime + std::llround(seconds * cycle.sampleRate);
}

// A buffer at another rate, converted whole (off the render thread); the buffer as it is when
// no converter can be made.
AudioBufferRef resampled(const AudioBufferRef& source, double rate) {
    const AudioFormat to{rate, source->channelCount()};
    auto converter = AudioConverter::make(source->format(), to);
    if (!converter) return source;
    const auto frames = static_cast<uint32_t>(std::llround(source->frameLength() * rate / source->sampleRate()));
    auto result = std::make_shared<AudioBuffer>(to, std::max<uint32_t>(frames, 1));
    bool given = false;
    std::string error;
    converter->convert(*result, error, [&](uint32_t, ConverterInputStatus& status) -> const AudioBuffer* {
        status = given ? ConverterInputStatus::endOfStream : ConverterInputStatus::haveData;
        const AudioBuffer* answer = given ? nullptr : source.get();
        given = true;
        return answer;
    });
    if (!error.empty()) {
        log("AudioPlayerNode", error);
        return source;
    }
    // The converter may end a frame short of the rounded length: that frame is silent.
    for (uint32_t c = 0; c < result->channelCount(); ++c)
        std::fill(result->channel(c) + result->frameLength(), result->channel(c) + frames, 0.0f);
    result->setFrameLength(frames);
    return result;
}

}  // namespace

struct AudioPlayerNode::Item : AudioCompletionEvent {
    enum class Kind { buffer, file, play };
    Kind kind = Kind::buffer;

    // Scheduled data.
    AudioBufferRef buffer;
    std::shared_ptr<PlayerFileStream> stream;
    int64_t length = 0;  // frames at the player's rate
    bool loops = false;
    bool interrupts = false;
    std::optional<int64_t> atPlayer;
    std::optional<uint64_t> atHost;
    CompletionCallbackType type = CompletionCallbackType::dataConsumed;

    // A play request.
    std::optional<int64_t> playAtNode;
    std::optional<uint64_t> playAtHost;

    // Render side.
    Item* following = nullptr;  // the player's queue
    bool resolved = false;
    int64_t start = 0;          // player time of the first frame
    int64_t consumed = 0;       // frames played so far
    AudioBuffer* chunk = nullptr;
    uint32_t chunkOffset = 0;
    int64_t skipFrames = 0;     // file frames to pass over after the reader fell behind

    ~Item() override {
        if (stream) stream->abandon();
    }
};

AudioPlayerNode::AudioPlayerNode() : AudioNode("player") {
    // Made here so that the render thread never is the first to reach it.
    AudioCompletions::shared();
}

AudioPlayerNode::~AudioPlayerNode() { dropEverything(); }

double AudioPlayerNode::nodeRate() const { return outputFormat(0).sampleRate; }

std::optional<int64_t> AudioPlayerNode::toNodeFrames(const AudioTime& time, double rate) const {
    if (!time.sampleTime) return std::nullopt;
    const double from = time.sampleRate > 0 ? time.sampleRate : rate;
    if (from == rate || rate <= 0) return *time.sampleTime;
    return std::llround(static_cast<double>(*time.sampleTime) * rate / from);
}

void AudioPlayerNode::send(Item* item) { inbox_.push(item); }

void AudioPlayerNode::exclusively(const std::function<void()>& work) {
    if (AudioEngine* owner = engine()) owner->runWithRenderStopped(work);
    else work();
}

void AudioPlayerNode::completeAtOnce(CompletionHandler completion) {
    if (!completion) return;
    auto* event = new AudioCompletionEvent;
    event->handler = std::move(completion);
    AudioCompletions::shared().post(event);
}

// ---- scheduling ----

void AudioPlayerNode::scheduleBuffer(AudioBufferRef buffer, std::optional<AudioTime> when, BufferOptions options,
                                     CompletionCallbackType type, CompletionHandler completion) {
    if (!buffer) {
        completeAtOnce(std::move(completion));
        return;
    }
    const double rate = nodeRate();
    if (buffer->sampleRate() > 0 && rate > 0 && buffer->sampleRate() != rate && buffer->frameLength() > 0)
        buffer = resampled(buffer, rate);
    auto* item = new Item;
    item->kind = Item::Kind::buffer;
    item->length = buffer->frameLength();
    item->buffer = std::move(buffer);
    item->loops = (options & loops) && item->length > 0;
    item->interrupts = (options & interrupts) != 0;
    item->type = type;
    item->handler = std::move(completion);
    if (when) {
        if (when->sampleTime) item->atPlayer = toNodeFrames(*when, rate);
        else if (when->hostTime) item->atHost = *when->hostTime;
    }
    std::lock_guard<std::mutex> guard(controlLock_);
    send(item);
}

void AudioPlayerNode::scheduleFile(std::shared_ptr<AudioFile> file, std::optional<AudioTime> when,
                                   CompletionCallbackType type, CompletionHandler completion) {
    const int64_t length = file ? file->length() : 0;
    const int64_t most = std::min<int64_t>(length, UINT32_MAX);
    scheduleSegment(std::move(file), 0, static_cast<uint32_t>(most), when, type, std::move(completion));
}

void AudioPlayerNode::scheduleSegment(std::shared_ptr<AudioFile> file, int64_t startFrame, uint32_t frameCount,
                                      std::optional<AudioTime> when, CompletionCallbackType type,
                                      CompletionHandler completion) {
    if (!file) {
        completeAtOnce(std::move(completion));
        return;
    }
    const int64_t length = file->length();
    startFrame = std::clamp<int64_t>(startFrame, 0, length);
    const int64_t frames = std::min<int64_t>(frameCount, length - startFrame);
    const AudioFormat fileFormat = file->processingFormat();
    if (frames <= 0 || !fileFormat.isValid()) {
        completeAtOnce(std::move(completion));
        return;
    }
    // The reader delivers the player's format; a player on no engine plays the file's own.
    const AudioFormat format = engine() ? outputFormat(0) : fileFormat;
    const int64_t outputFrames = format.sampleRate == fileFormat.sampleRate
                                     ? frames
                                     : std::llround(static_cast<double>(frames) * format.sampleRate / fileFormat.sampleRate);
    auto stream = std::make_shared<PlayerFileStream>(std::move(file), startFrame, frames, format, outputFrames);
    PlayerFileReader::shared().add(stream);

    auto* item = new Item;
    item->kind = Item::Kind::file;
    item->stream = stream;
    item->length = outputFrames;
    item->type = type;
    item->handler = std::move(completion);
    if (when) {
        if (when->sampleTime) item->atPlayer = toNodeFrames(*when, format.sampleRate);
        else if (when->hostTime) item->atHost = *when->hostTime;
    }
    std::lock_guard<std::mutex> guard(controlLock_);
    std::erase_if(streams_, [](const auto& weak) { return weak.expired(); });
    streams_.push_back(stream);
    send(item);
}

void AudioPlayerNode::prepare(uint32_t frameCount) {
    std::vector<std::shared_ptr<PlayerFileStream>> streams;
    {
        std::lock_guard<std::mutex> guard(controlLock_);
        for (const auto& weak : streams_)
            if (auto stream = weak.lock()) streams.push_back(stream);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    for (const auto& stream : streams) {
        // The reader holds at most its pool ahead (32768 frames).
        const int64_t target = std::min<int64_t>({frameCount, stream->outputFrames(), 32768});
        while (stream->producedFrames() < target && !stream->abandoned() && std::chrono::steady_clock::now() < deadline) {
            PlayerFileReader::shared().wake();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
}

// ---- transport ----

void AudioPlayerNode::play() {
    std::lock_guard<std::mutex> guard(controlLock_);
    playing_.store(true, std::memory_order_release);
    auto* item = new Item;
    item->kind = Item::Kind::play;
    send(item);
}

void AudioPlayerNode::play(const AudioTime& when) {
    const double rate = nodeRate();
    std::lock_guard<std::mutex> guard(controlLock_);
    playing_.store(true, std::memory_order_release);
    auto* item = new Item;
    item->kind = Item::Kind::play;
    if (when.sampleTime) item->playAtNode = toNodeFrames(when, rate);
    else if (when.hostTime) item->playAtHost = *when.hostTime;
    send(item);
}

void AudioPlayerNode::pause() {
    std::lock_guard<std::mutex> guard(controlLock_);
    exclusively([this] {
        takeMessages(nullptr);
        if (renderPlaying_) {
            pausedAt_ = std::max<int64_t>(nextNodeTime_ - renderStart_, 0);
            renderPlaying_ = false;
        }
        startNodeTime_.store(kUnknown, std::memory_order_release);
        playing_.store(false, std::memory_order_release);
    });
}

void AudioPlayerNode::stop() {
    std::lock_guard<std::mutex> guard(controlLock_);
    exclusively([this] { dropEverything(); });
}

void AudioPlayerNode::didDetach() {
    std::lock_guard<std::mutex> guard(controlLock_);
    dropEverything();
}

std::optional<AudioTime> AudioPlayerNode::playerTime(const AudioTime& nodeTime) const {
    if (!isPlaying()) return std::nullopt;
    const int64_t start = startNodeTime_.load(std::memory_order_acquire);
    if (start == kUnknown || !nodeTime.sampleTime) return std::nullopt;
    const double rate = nodeRate();
    const auto sample = toNodeFrames(nodeTime, rate);
    AudioTime time;
    time.sampleTime = *sample - start;
    time.sampleRate = rate;
    time.hostTime = nodeTime.hostTime;
    return time;
}

// ---- render side ----

void AudioPlayerNode::retire(Item* item, uint64_t dueHostTime) {
    item->following = nullptr;
    item->dueHostTime = dueHostTime;
    AudioCompletions::shared().post(item);
}

void AudioPlayerNode::takeMessages(const RenderCycle* cycle) {
    if (inbox_.empty()) return;
    for (AudioCompletionEvent* event = inbox_.takeAll(); event;) {
        auto* item = static_cast<Item*>(event);
        event = event->next;
        item->next = nullptr;
        if (item->kind != Item::Kind::play) {
            if (tail_) tail_->following = item;
            else head_ = item;
            tail_ = item;
            continue;
        }
        if (!renderPlaying_) {
            int64_t at = cycle ? cycle->sampleTime + cycle->alignFrames : nextNodeTime_;
            if (item->playAtNode) at = *item->playAtNode;
            else if (item->playAtHost && cycle) at = nodeFrameOfHost(*item->playAtHost, *cycle);
            renderStart_ = at - pausedAt_;
            renderPlaying_ = true;
            startNodeTime_.store(renderStart_, std::memory_order_release);
        }
        retire(item, 0);
    }
}

void AudioPlayerNode::resolve(int64_t position) {
    for (Item* item = head_; item; item = item->following) {
        if (item->resolved) continue;
        if (item->interrupts) {
            // Everything before it goes, its completion firing now.
            while (head_ != item) {
                Item* gone = head_;
                head_ = gone->following;
                retire(gone, 0);
            }
            lastEnd_ = position;
        }
        int64_t start = item->atPlayer.value_or(lastEnd_);
        start = std::max({start, lastEnd_, position});
        item->start = start;
        item->resolved = true;
        lastEnd_ = item->loops || start > kForever - item->length ? kForever : start + item->length;
    }
}

void AudioPlayerNode::dropEverything() {
    takeMessages(nullptr);
    while (head_) {
        Item* item = head_;
        head_ = item->following;
        retire(item, 0);
    }
    tail_ = nullptr;
    renderPlaying_ = false;
    pausedAt_ = 0;
    lastEnd_ = 0;
    startNodeTime_.store(kUnknown, std::memory_order_release);
    playing_.store(false, std::memory_order_release);
}

void AudioPlayerNode::copyItem(Item& item, AudioBuffer& out, uint32_t outOffset, uint32_t frames,
                               const RenderCycle& cycle) {
    float* dest[AudioFormat::kMaxChannels];
    const float* source[AudioFormat::kMaxChannels];
    const uint32_t outChannels = out.channelCount();
    uint32_t done = 0;
    if (item.kind == Item::Kind::buffer) {
        const AudioBuffer& data = *item.buffer;
        const auto length = static_cast<uint32_t>(item.length);
        while (done < frames) {
            const auto index = static_cast<uint32_t>(item.loops ? item.consumed % length : item.consumed);
            const uint32_t count = std::min(frames - done, length - index);
            for (uint32_t c = 0; c < data.channelCount(); ++c) source[c] = data.channel(c) + index;
            for (uint32_t c = 0; c < outChannels; ++c) dest[c] = out.channel(c) + outOffset + done;
            mapChannels(source, data.channelCount(), dest, outChannels, count);
            done += count;
            item.consumed += count;
        }
        return;
    }
    PlayerFileStream& stream = *item.stream;
    while (done < frames) {
        if (!item.chunk) {
            item.chunk = stream.takeChunk();
            if (!item.chunk && cycle.offline) {
                // Offline renders have no deadline: wait for the reader rather than play a gap.
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                while (!item.chunk) {
                    const bool finished = stream.readerDone();
                    item.chunk = stream.takeChunk();
                    if (item.chunk || finished || std::chrono::steady_clock::now() > deadline) break;
                    PlayerFileReader::shared().wake();
                    std::this_thread::sleep_for(std::chrono::microseconds(50));
                }
            }
            item.chunkOffset = 0;
            if (!item.chunk) {
                // The reader fell behind: this stretch is silent and its data is passed over, so
                // the item stays on its timeline.
                item.skipFrames += frames - done;
                item.consumed += frames - done;
                return;
            }
        }
        AudioBuffer& chunk = *item.chunk;
        uint32_t available = chunk.frameLength() - item.chunkOffset;
        if (item.skipFrames > 0 && available > 0) {
            const auto skip = static_cast<uint32_t>(std::min<int64_t>(item.skipFrames, available));
            item.chunkOffset += skip;
            item.skipFrames -= skip;
            available -= skip;
        }
        if (available > 0 && item.skipFrames == 0) {
            const uint32_t count = std::min(frames - done, available);
            for (uint32_t c = 0; c < chunk.channelCount(); ++c) source[c] = chunk.channel(c) + item.chunkOffset;
            for (uint32_t c = 0; c < outChannels; ++c) dest[c] = out.channel(c) + outOffset + done;
            mapChannels(source, chunk.channelCount(), dest, outChannels, count);
            item.chunkOffset += count;
            done += count;
            item.consumed += count;
            available -= count;
        }
        if (available == 0) {
            stream.giveBack(item.chunk);
            item.chunk = nullptr;
            PlayerFileReader::shared().wake();
        }
    }
}

void AudioPlayerNode::render(RenderStep& step, const RenderCycle& cycle) {
    AudioBuffer& out = step.output();
    for (uint32_t c = 0; c < out.channelCount(); ++c) std::memset(out.channel(c), 0, sizeof(float) * cycle.frames);
    takeMessages(&cycle);
    nextNodeTime_ = cycle.sampleTime + cycle.frames;
    if (!renderPlaying_) return;

    const int64_t position = cycle.sampleTime - renderStart_;
    const int64_t end = position + cycle.frames;
    // Host-timed items are placed on the player's timeline through this block's time.
    for (Item* item = head_; item; item = item->following)
        if (!item->resolved && item->atHost) {
            item->atPlayer = nodeFrameOfHost(*item->atHost, cycle) - renderStart_;
            item->atHost.reset();
        }
    resolve(position);
    while (head_) {
        Item& item = *head_;
        if (item.start >= end) break;
        const int64_t itemEnd = item.loops || item.start > kForever - item.length ? kForever : item.start + item.length;
        const int64_t from = std::max(item.start, position);
        const int64_t to = std::min(itemEnd, end);
        if (to > from)
            copyItem(item, out, static_cast<uint32_t>(from - position), static_cast<uint32_t>(to - from), cycle);
        if (itemEnd > end) break;
        head_ = item.following;
        if (!head_) tail_ = nullptr;
        const bool heard = item.type == CompletionCallbackType::dataPlayedBack && !cycle.offline;
        retire(&item, heard ? cycle.hostTimeAt(itemEnd - position) : 0);
    }
}

}  // namespace tl

#include "analysis/DigitalEar.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "analysis/AnalysisDB.h"
#include "audio/AudioConverter.h"
#include "audio/AudioFile.h"
#include "mcp/MCPTool.h"
#include "mcp/ToolArguments.h"

namespace fs = std::filesystem;

namespace tl::DigitalEar {

namespace {

constexpr uint32_t kChunkFrames = 65536;

int64_t boundIndex(std::optional<double> seconds, int64_t length, int64_t otherwise) {
    if (!seconds || !std::isfinite(*seconds)) return otherwise;
    const double index = std::trunc(std::min(*seconds * kRate, static_cast<double>(length)));
    return std::max<int64_t>(0, static_cast<int64_t>(index));
}

}  // namespace

StereoWindowReader::StereoWindowReader(std::optional<double> from, std::optional<double> to, double maxSeconds)
    : from_(from), to_(to), maxSeconds_(maxSeconds) {
    // Samples past the window's end change nothing: the bounds clamp to the length read.
    if (to && std::isfinite(*to)) enough_ = static_cast<size_t>(std::clamp(std::ceil(*to * kRate), 0.0, 1e15)) + 1;
}

StereoWindowReader::~StereoWindowReader() = default;

void StereoWindowReader::begin(const AudioFile& file) {
    name_ = file.path().filename().string();
    const AudioFormat format = file.processingFormat();
    remaining_ = file.length();
    if (std::isfinite(maxSeconds_) && maxSeconds_ >= 0)
        remaining_ = std::min<int64_t>(remaining_, static_cast<int64_t>(maxSeconds_ * format.sampleRate));
    if (remaining_ < 1 || format.channelCount == 0) {
        done_ = true;
        return;
    }
    const AudioFormat target{kRate, 2};
    converter_ = AudioConverter::make(format, target);
    if (!converter_) throw MCPToolError("empty or unreadable: " + name_);
    output_ = std::make_unique<AudioBuffer>(target, kChunkFrames);
    const auto expected = static_cast<size_t>(static_cast<double>(remaining_) * kRate / format.sampleRate) + 64;
    left_.reserve(std::min(expected, enough_));
    right_.reserve(std::min(expected, enough_));
}

// Hands the converter `input` (none: nothing more now) and, when `last`, the end of the stream,
// and keeps what it gives. Answers whether more input is wanted.
bool StereoWindowReader::convert(const AudioBuffer* input, bool last) {
    bool given = input == nullptr;
    const ConverterInputBlock block = [&](uint32_t, ConverterInputStatus& status) -> const AudioBuffer* {
        if (!given) {
            given = true;
            status = ConverterInputStatus::haveData;
            return input;
        }
        status = last ? ConverterInputStatus::endOfStream : ConverterInputStatus::noDataNow;
        return nullptr;
    };
    std::string error;
    for (;;) {
        const auto status = converter_->convert(*output_, error, block);
        if (status == ConverterOutputStatus::error) throw MCPToolError("could not convert " + name_ + ": " + error);
        const uint32_t n = output_->frameLength();
        left_.insert(left_.end(), output_->channel(0), output_->channel(0) + n);
        right_.insert(right_.end(), output_->channel(1), output_->channel(1) + n);
        if (left_.size() >= enough_ || status == ConverterOutputStatus::endOfStream) return false;
        if (status != ConverterOutputStatus::haveData) return true;
    }
}

bool StereoWindowReader::consume(const AudioBuffer& block) {
    if (done_) return false;
    const AudioBuffer* input = &block;
    if (block.frameLength() > remaining_) {
        // The last block reaches past maxSeconds: only its head counts.
        const auto frames = static_cast<uint32_t>(remaining_);
        part_ = std::make_unique<AudioBuffer>(block.format(), frames);
        for (uint32_t c = 0; c < block.format().channelCount; ++c)
            std::copy_n(block.channel(c), frames, part_->channel(c));
        part_->setFrameLength(frames);
        input = part_.get();
    }
    remaining_ -= input->frameLength();
    done_ = !convert(input, remaining_ == 0);
    return !done_;
}

void StereoWindowReader::finish(const End& end, std::exception_ptr failure) {
    failure_ = failure ? failure : end.readError;
    if (failure_ || done_) return;
    if (end.stopped) {
        failure_ = std::make_exception_ptr(MCPToolError("empty or unreadable: " + name_));
        return;
    }
    try {
        convert(nullptr, true);  // the audio ended before maxSeconds: give the converter's tail
    } catch (...) {
        failure_ = std::current_exception();
    }
}

StereoWindow StereoWindowReader::take() {
    if (failure_) std::rethrow_exception(failure_);
    if (left_.empty()) throw MCPToolError("empty or unreadable: " + name_);

    const auto length = static_cast<int64_t>(left_.size());
    const int64_t first = boundIndex(from_, length, 0);
    const int64_t last = std::max(first, boundIndex(to_, length, length));
    if (last - first <= 1024) {
        const double fromText = from_ && std::isfinite(*from_) ? *from_ : 0;
        const double toText = to_ && std::isfinite(*to_) ? *to_ : static_cast<double>(length) / kRate;
        throw MCPToolError("the window " + analysisNumberText(fromText) + "\u2013" + analysisNumberText(toText) +
                           " s is empty or shorter than 1024 samples");
    }
    // Trimmed in place: an hour of stereo is too large to hold twice.
    StereoWindow window;
    for (auto* channel : {&left_, &right_}) {
        channel->resize(static_cast<size_t>(last));
        channel->erase(channel->begin(), channel->begin() + first);
    }
    window.left = std::move(left_);
    window.right = std::move(right_);
    window.start = static_cast<double>(first) / kRate;
    return window;
}

StereoWindow readStereoWindow(const fs::path& path, std::optional<double> from, std::optional<double> to,
                              double maxSeconds) {
    AnalysisDecodePass pass(path);
    StereoWindowReader reader(from, to, maxSeconds);
    pass.add(reader);
    pass.run();
    return reader.take();
}

}  // namespace tl::DigitalEar

namespace tl {

std::vector<float> downmixToMono(const std::vector<float>& left, const std::vector<float>& right) {
    const size_t n = std::min(left.size(), right.size());
    std::vector<float> mono(n);
    for (size_t i = 0; i < n; ++i) mono[i] = (left[i] + right[i]) * 0.5f;
    return mono;
}

std::optional<double> toolSeconds(const std::string& key, const nlohmann::json& arguments) {
    const auto seconds = toolDouble(key, arguments);
    if (!seconds || !std::isfinite(*seconds)) return std::nullopt;
    return std::clamp(*seconds, 0.0, 1'000'000.0);
}

}  // namespace tl

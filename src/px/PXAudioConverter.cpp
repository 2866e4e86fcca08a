#include "px/PXAudioConverter.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "audio/AudioBuffer.h"
#include "audio/AudioConverter.h"
#include "platform/Log.h"
#include "px/LinearPCM.h"

namespace px {

using namespace converter;

namespace {

// What convertInterleavedPCMBuffer hands its callback.
struct PCMInputContext {
    const void* input = nullptr;
    uint32_t inputBytes = 0;
    const AudioStreamBasicDescription* sourceFormat = nullptr;
    bool handedOver = false;
};

// Answered by PCM_ACInputProc once its input is handed over: "nothing more in this call", which
// keeps the stream open for the next call.
constexpr OSStatus kInputHandedOver = static_cast<OSStatus>(fourCC("!mor"));

// A buffer of at least `frames` frames in `format`, reused while it is large enough.
tl::AudioBuffer& bufferFor(std::unique_ptr<tl::AudioBuffer>& buffer, const tl::AudioFormat& format, uint32_t frames) {
    if (!buffer || buffer->format() != format || buffer->frameCapacity() < frames)
        buffer = std::make_unique<tl::AudioBuffer>(format, frames);
    return *buffer;
}

}  // namespace

std::unique_ptr<PXAudioConverter> PXAudioConverter::convertFrom(const AudioStreamBasicDescription& source,
                                                                const AudioStreamBasicDescription& destination) {
    return std::make_unique<PXAudioConverter>(source, destination);
}

PXAudioConverter::PXAudioConverter(const AudioStreamBasicDescription& source, const AudioStreamBasicDescription& destination)
    : sourceFormat_(source), destinationFormat_(destination), outputChannels_(destination.channelsPerFrame) {
    if (pcm::isSupported(source) && pcm::isSupported(destination)) makeConverter();
}

PXAudioConverter::~PXAudioConverter() { disposeConverter(); }

bool PXAudioConverter::makeConverter() {
    const uint32_t inputChannels = channelMap_.empty() ? sourceFormat_.channelsPerFrame : outputChannels_;
    converter_ = tl::AudioConverter::make({sourceFormat_.sampleRate, inputChannels},
                                          {destinationFormat_.sampleRate, outputChannels_});
    return converter_ != nullptr;
}

OSStatus PXAudioConverter::disposeConverter() {
    if (!converter_) return audiofile::kParamErr;
    converter_.reset();
    input_.reset();
    mapped_.reset();
    output_.reset();
    return audiofile::kNoErr;
}

OSStatus PXAudioConverter::fillComplexBuffer(AudioConverterComplexInputDataProc inputProc, void* userData,
                                             uint32_t* ioOutputDataPacketSize, AudioBufferList* outOutputData,
                                             AudioStreamPacketDescription* /*outPacketDescription*/) {
    if (!converter_) return audiofile::kParamErr;
    if (!inputProc || !ioOutputDataPacketSize || !outOutputData || outOutputData->buffers.empty() ||
        !outOutputData->buffers[0].data)
        return audiofile::kParamErr;
    AudioDataBuffer& out = outOutputData->buffers[0];
    const uint32_t outBytesPerPacket = destinationFormat_.bytesPerPacket;
    const uint32_t wanted = std::min(*ioOutputDataPacketSize, out.dataByteSize / outBytesPerPacket);
    *ioOutputDataPacketSize = 0;
    out.dataByteSize = 0;
    if (wanted == 0) return audiofile::kNoErr;

    const tl::AudioFormat inputFormat = converter_->inputFormat();
    const uint32_t inBytesPerPacket = sourceFormat_.bytesPerPacket;
    OSStatus inputStatus = audiofile::kNoErr;
    const tl::ConverterInputBlock pull = [&](uint32_t frames, tl::ConverterInputStatus& status) -> const tl::AudioBuffer* {
        status = tl::ConverterInputStatus::noDataNow;
        if (inputStatus != audiofile::kNoErr) return nullptr;
        uint32_t packets = std::max<uint32_t>(frames, 1);
        AudioBufferList list;
        list.buffers.push_back({sourceFormat_.channelsPerFrame, 0, nullptr});
        AudioStreamPacketDescription* descriptions = nullptr;
        const OSStatus result = inputProc(this, &packets, &list, &descriptions, userData);
        if (result != audiofile::kNoErr) {
            inputStatus = result;
            return nullptr;
        }
        if (packets == 0) {
            status = tl::ConverterInputStatus::endOfStream;
            return nullptr;
        }
        // The callback's count is bounded by the bytes it actually handed over.
        if (list.buffers.empty() || !list.buffers[0].data || list.buffers[0].dataByteSize / inBytesPerPacket < packets) {
            inputStatus = kInvalidInputSize;
            return nullptr;
        }
        tl::AudioBuffer& decoded = bufferFor(input_, {sourceFormat_.sampleRate, sourceFormat_.channelsPerFrame}, packets);
        pcm::decode(sourceFormat_, list.buffers[0].data, packets, decoded.channels());
        decoded.setFrameLength(packets);
        status = tl::ConverterInputStatus::haveData;
        if (channelMap_.empty()) return &decoded;
        tl::AudioBuffer& mapped = bufferFor(mapped_, inputFormat, packets);
        for (uint32_t c = 0; c < inputFormat.channelCount; ++c) {
            const int32_t from = c < channelMap_.size() ? channelMap_[c] : -1;
            if (from >= 0 && uint32_t(from) < decoded.channelCount())
                std::memcpy(mapped.channel(c), decoded.channel(uint32_t(from)), packets * sizeof(float));
            else
                std::fill_n(mapped.channel(c), packets, 0.0f);
        }
        mapped.setFrameLength(packets);
        return &mapped;
    };

    // The converter fills its output buffer to capacity, so the buffer is exactly the request.
    if (!output_ || output_->frameCapacity() != wanted || output_->format() != converter_->outputFormat())
        output_ = std::make_unique<tl::AudioBuffer>(converter_->outputFormat(), wanted);
    std::string error;
    const tl::ConverterOutputStatus result = converter_->convert(*output_, error, pull);
    const uint32_t produced = output_->frameLength();
    pcm::encode(destinationFormat_, output_->channels(), produced, out.data);
    out.dataByteSize = produced * outBytesPerPacket;
    *ioOutputDataPacketSize = produced;
    if (result == tl::ConverterOutputStatus::error) {
        tl::log("PXAudioConverter", error);
        return kUnspecifiedError;
    }
    // The stream has ended and everything is given out: ready for the next one.
    if (result == tl::ConverterOutputStatus::endOfStream) converter_->reset();
    return inputStatus;
}

OSStatus PXAudioConverter::PCM_ACInputProc(PXAudioConverter* /*converter*/, uint32_t* ioNumberDataPackets,
                                           AudioBufferList* ioData, AudioStreamPacketDescription** /*descriptions*/,
                                           void* inUserData) {
    auto* context = static_cast<PCMInputContext*>(inUserData);
    // The input is handed over once: a second pass would play it twice.
    if (context->handedOver) {
        *ioNumberDataPackets = 0;
        return kInputHandedOver;
    }
    context->handedOver = true;
    AudioDataBuffer& buffer = ioData->buffers[0];
    buffer.data = const_cast<void*>(context->input);
    buffer.dataByteSize = context->inputBytes;
    buffer.numberChannels = context->sourceFormat->channelsPerFrame;
    if (context->sourceFormat->bytesPerPacket != 0)
        *ioNumberDataPackets = context->inputBytes / context->sourceFormat->bytesPerPacket;
    // Less than one packet is no input for this call, not the end of the stream.
    if (*ioNumberDataPackets == 0 && context->inputBytes != 0) return kInputHandedOver;
    return audiofile::kNoErr;
}

OSStatus PXAudioConverter::convertInterleavedPCMBuffer(const void* input, uint32_t inSize, void* output, uint32_t* ioOutSize) {
    if (!converter_) return audiofile::kParamErr;
    if (!ioOutSize || !output || (inSize != 0 && !input)) return audiofile::kParamErr;
    PCMInputContext context{input, inSize, &sourceFormat_};
    AudioBufferList list;
    list.buffers.push_back({sourceFormat_.channelsPerFrame, *ioOutSize, output});
    uint32_t packets = *ioOutSize / destinationFormat_.bytesPerPacket;
    const OSStatus status = fillComplexBuffer(PCM_ACInputProc, &context, &packets, &list, nullptr);
    *ioOutSize = packets * destinationFormat_.bytesPerPacket;
    return status == kInputHandedOver ? audiofile::kNoErr : status;
}

OSStatus PXAudioConverter::provideComplexInputForAudioBufferList(AudioBufferList* list,
                                                                 AudioConverterComplexInputDataProc inputProc,
                                                                 void* sender) {
    if (!converter_) return audiofile::kParamErr;
    if (!list || list->buffers.empty()) return audiofile::kParamErr;
    uint32_t packets = list->buffers[0].dataByteSize / destinationFormat_.bytesPerPacket;
    return fillComplexBuffer(inputProc, sender, &packets, list, nullptr);
}

OSStatus PXAudioConverter::prepareChannelsForPXRAMPlayer() {
    if (!converter_) return audiofile::kParamErr;
    if (sourceFormat_.channelsPerFrame != 1) return audiofile::kNoErr;
    if (destinationFormat_.channelsPerFrame == 0) return setProperty(kChannelMap, 0, nullptr);
    destinationFormat_.channelsPerFrame = 2;
    const int32_t map[2] = {0, 0};
    return setProperty(kChannelMap, sizeof map, map);
}

OSStatus PXAudioConverter::setProperty(uint32_t propertyID, uint32_t dataSize, const void* data) {
    if (!converter_) return audiofile::kParamErr;
    if (dataSize != 0 && !data) return audiofile::kParamErr;
    const auto u32 = [&](uint32_t& target) -> OSStatus {
        if (dataSize != sizeof(uint32_t)) return kBadPropertySize;
        std::memcpy(&target, data, sizeof target);
        return audiofile::kNoErr;
    };
    switch (propertyID) {
    case kSampleRateConverterQuality:
    case kCodecQuality: {
        uint32_t value = 0;
        if (const OSStatus s = u32(value)) return s;
        if (value > kQualityMax) return audiofile::kParamErr;
        (propertyID == kCodecQuality ? codecQuality_ : quality_) = value;
        return audiofile::kNoErr;
    }
    case kSampleRateConverterComplexity: {
        uint32_t value = 0;
        if (const OSStatus s = u32(value)) return s;
        if (value != kComplexityLinear && value != kComplexityNormal && value != kComplexityMastering)
            return audiofile::kParamErr;
        complexity_ = value;
        return audiofile::kNoErr;
    }
    case kChannelMap: {
        // One entry per output channel the converter makes, or none for the engine's rule.
        if (dataSize != 0 && dataSize != outputChannels_ * sizeof(int32_t)) return kBadPropertySize;
        std::vector<int32_t> map(dataSize / sizeof(int32_t));
        if (dataSize) std::memcpy(map.data(), data, dataSize);
        channelMap_ = std::move(map);
        return makeConverter() ? audiofile::kNoErr : kFormatNotSupported;
    }
    case kDecompressionMagicCookie:
        magicCookie_.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + dataSize);
        return audiofile::kNoErr;
    default:
        return kPropertyNotSupported;
    }
}

OSStatus PXAudioConverter::getProperty(uint32_t propertyID, uint32_t* ioDataSize, void* data) {
    if (!converter_) return audiofile::kParamErr;
    if (!ioDataSize) return audiofile::kParamErr;
    const auto answer = [&](const void* value, size_t size) -> OSStatus {
        if (*ioDataSize < size || (size && !data)) return kBadPropertySize;
        if (size) std::memcpy(data, value, size);
        *ioDataSize = static_cast<uint32_t>(size);
        return audiofile::kNoErr;
    };
    switch (propertyID) {
    case kSampleRateConverterQuality: return answer(&quality_, sizeof quality_);
    case kCodecQuality: return answer(&codecQuality_, sizeof codecQuality_);
    case kSampleRateConverterComplexity: return answer(&complexity_, sizeof complexity_);
    case kChannelMap: return answer(channelMap_.data(), channelMap_.size() * sizeof(int32_t));
    case kDecompressionMagicCookie: return answer(magicCookie_.data(), magicCookie_.size());
    case kCurrentInputStreamDescription: return answer(&sourceFormat_, sizeof sourceFormat_);
    case kCurrentOutputStreamDescription: return answer(&destinationFormat_, sizeof destinationFormat_);
    default: return kPropertyNotSupported;
    }
}

}  // namespace px

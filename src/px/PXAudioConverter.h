#pragma once
// The framework's converter between two linear PCM stream descriptions (sample type, byte order,
// channel count and sample rate), owned by the native audio file while it decodes or encodes.
// Samples are unpacked to float planes, converted by the audio layer's converter (libsoxr at its
// very high quality for a rate change; the engine's channel rule, or a channel map when one is
// set) and packed again. Input arrives through a callback that hands over packets, as the
// platform's pull protocol does: a callback answering 0 packets without error ends the stream
// (what the converter still holds is given out, then it is ready for a new stream); an error
// ends the call with that status and keeps the stream going. Compressed formats are decoded by
// the audio layer's file reader, not here. One thread at a time; the callback runs on it.
#include <cstdint>
#include <memory>
#include <vector>

#include "px/AudioFileService.h"

namespace tl {
class AudioBuffer;
class AudioConverter;
}  // namespace tl

namespace px {

// One buffer of a buffer list: interleaved samples of `numberChannels` channels.
struct AudioDataBuffer {
    uint32_t numberChannels = 0;
    uint32_t dataByteSize = 0;
    void* data = nullptr;
};

struct AudioBufferList {
    std::vector<AudioDataBuffer> buffers;
};

struct AudioStreamPacketDescription {
    int64_t startOffset = 0;
    uint32_t variableFramesInPacket = 0;
    uint32_t dataByteSize = 0;
};

class PXAudioConverter;

// Asked for `*ioNumberDataPackets` packets: points the list's first buffer at the input, sets the
// packet count handed over (0 at the end of the stream) and answers 0, or answers an error.
using AudioConverterComplexInputDataProc = OSStatus (*)(PXAudioConverter* converter, uint32_t* ioNumberDataPackets,
                                                        AudioBufferList* ioData,
                                                        AudioStreamPacketDescription** outDataPacketDescription,
                                                        void* inUserData);

namespace converter {
// Properties (the platform's identifiers).
constexpr uint32_t kSampleRateConverterQuality = fourCC("srcq");     // u32, 0...127
constexpr uint32_t kSampleRateConverterComplexity = fourCC("srca");  // u32: 'line', 'norm', 'bats'
constexpr uint32_t kCodecQuality = fourCC("cdqu");                   // u32, 0...127
constexpr uint32_t kChannelMap = fourCC("chmp");                     // i32 per output channel: input channel or -1
constexpr uint32_t kDecompressionMagicCookie = fourCC("dmgc");       // bytes
constexpr uint32_t kCurrentInputStreamDescription = fourCC("acid");  // AudioStreamBasicDescription, read only
constexpr uint32_t kCurrentOutputStreamDescription = fourCC("acod"); // AudioStreamBasicDescription, read only

constexpr uint32_t kQualityMax = 0x7F;
constexpr uint32_t kComplexityLinear = fourCC("line");
constexpr uint32_t kComplexityNormal = fourCC("norm");
constexpr uint32_t kComplexityMastering = fourCC("bats");

// Statuses besides kParamErr (-50), the platform's values.
constexpr OSStatus kFormatNotSupported = static_cast<OSStatus>(fourCC("fmt?"));
constexpr OSStatus kPropertyNotSupported = static_cast<OSStatus>(fourCC("prop"));
constexpr OSStatus kBadPropertySize = static_cast<OSStatus>(fourCC("!siz"));
constexpr OSStatus kInvalidInputSize = static_cast<OSStatus>(fourCC("insz"));
constexpr OSStatus kUnspecifiedError = static_cast<OSStatus>(fourCC("what"));
}  // namespace converter

class PXAudioConverter {
public:
    // A converter the caller owns; check hasConverter() (creation fails for formats it cannot convert).
    static std::unique_ptr<PXAudioConverter> convertFrom(const AudioStreamBasicDescription& source,
                                                         const AudioStreamBasicDescription& destination);
    // Copies the descriptions and creates the converter at the highest quality; when either is not
    // linear PCM this converter handles, there is no converter and every call answers -50.
    PXAudioConverter(const AudioStreamBasicDescription& source, const AudioStreamBasicDescription& destination);
    ~PXAudioConverter();
    PXAudioConverter(const PXAudioConverter&) = delete;
    PXAudioConverter& operator=(const PXAudioConverter&) = delete;

    // Disposes of the converter; -50 when there is none (a second call).
    OSStatus disposeConverter();
    // The audio layer's converter underneath, or null.
    tl::AudioConverter* converter() const { return converter_.get(); }
    bool hasConverter() const { return converter_ != nullptr; }
    const AudioStreamBasicDescription& sourceFormat() const { return sourceFormat_; }
    const AudioStreamBasicDescription& destinationFormat() const { return destinationFormat_; }

    // Fills the first buffer of `outOutputData` with up to `*ioOutputDataPacketSize` packets (as
    // many as its byte size holds), pulling input through `inputProc`. On return the packet count
    // and the buffer's byte size say what was produced. Answers 0, or the input callback's error
    // (with what was produced before it), kInvalidInputSize for input shorter than it claims,
    // kUnspecifiedError when the conversion fails. Packet descriptions are not used: linear PCM
    // has none.
    OSStatus fillComplexBuffer(AudioConverterComplexInputDataProc inputProc, void* userData,
                               uint32_t* ioOutputDataPacketSize, AudioBufferList* outOutputData,
                               AudioStreamPacketDescription* outPacketDescription);
    // Converts `inSize` bytes of source samples into `output`, which holds `*ioOutSize` bytes;
    // answers the bytes produced in `*ioOutSize`. Input the output cannot take yet stays in the
    // converter for the next call; a call with no input ends the stream and gives out what the
    // converter still holds (the last frames of a rate change).
    OSStatus convertInterleavedPCMBuffer(const void* input, uint32_t inSize, void* output, uint32_t* ioOutSize);
    // fillComplexBuffer for as many packets as the list's first buffer holds.
    OSStatus provideComplexInputForAudioBufferList(AudioBufferList* list, AudioConverterComplexInputDataProc inputProc,
                                                   void* sender);
    // For a mono source: both outputs of a stereo destination take the one input channel.
    OSStatus prepareChannelsForPXRAMPlayer();

    // Property pass-through. The quality and complexity settings are kept and answered; the rate
    // conversion always runs at libsoxr's very high quality.
    OSStatus setProperty(uint32_t propertyID, uint32_t dataSize, const void* data);
    // `*ioDataSize` holds the room at `data` and answers the size of the value.
    OSStatus getProperty(uint32_t propertyID, uint32_t* ioDataSize, void* data);

    // The input callback of convertInterleavedPCMBuffer: hands over the input once per call.
    static OSStatus PCM_ACInputProc(PXAudioConverter* converter, uint32_t* ioNumberDataPackets, AudioBufferList* ioData,
                                    AudioStreamPacketDescription** outDataPacketDescription, void* inUserData);

private:
    bool makeConverter();

    std::unique_ptr<tl::AudioConverter> converter_;
    AudioStreamBasicDescription sourceFormat_;
    AudioStreamBasicDescription destinationFormat_;
    // The channel count the converter was made for (the stored destination may say otherwise).
    uint32_t outputChannels_ = 0;
    std::vector<int32_t> channelMap_;  // empty: the engine's channel rule
    std::vector<uint8_t> magicCookie_;
    uint32_t quality_ = converter::kQualityMax;
    uint32_t complexity_ = converter::kComplexityNormal;
    uint32_t codecQuality_ = converter::kQualityMax;
    std::unique_ptr<tl::AudioBuffer> input_;
    std::unique_ptr<tl::AudioBuffer> mapped_;
    std::unique_ptr<tl::AudioBuffer> output_;
};

}  // namespace px

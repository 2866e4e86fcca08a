#include "px/PXAcidWav.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "px/RootKeyNames.h"

namespace px {

namespace {

constexpr size_t kAcidBodyBytes = 24;

// "%.3f" without the user's locale.
std::string fixed3(double value) {
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 3);
    return std::string(buffer, result.ptr);
}

}  // namespace

float Float32Endian_LtoN(const uint8_t* bytes) {
    const float value = std::bit_cast<float>(readLE32(bytes));
    return std::isfinite(value) ? value : 0.0f;
}

PXAcidWav::PXAcidWav(std::string filename) : PXWAVToNativeHeader(std::move(filename)) {}

bool PXAcidWav::isAcidWav() {
    setLittleEndianFormatOnDisk(true);
    bool acid = false;
    if (openFile()) {
        acid = format_ == fourCC("WAVE") && scanForChunkID(fourCC("acid")) != 0;
        closeFile();
    }
    setLittleEndianFormatOnDisk(false);
    return acid;
}

void PXAcidWav::makeACIDChunk() { acidChunk_ = AcidChunk{}; }

void PXAcidWav::readACIDChunk() {
    makeACIDChunk();
    const auto chunk = copyDataForChunkID(fourCC("acid"));
    if (!chunk) return;
    // A short chunk reads zeros for the fields it lacks.
    uint8_t body[kAcidBodyBytes] = {};
    std::memcpy(body, chunk->data(), std::min(chunk->size, kAcidBodyBytes));
    AcidChunk& acid = *acidChunk_;

    acid.flags = readLE32(body);
    const bool rootValid = acid.flags & 2u;
    const auto root = static_cast<int16_t>(readLE16(body + 4));
    acid.rootNote = rootValid ? root : -1;
    propertyDictionary_["Root Key"] = rootValid ? rootKeyNameStrings[((root % 12) + 12) % 12] : "No Root";

    acid.numberOfBeats = static_cast<int32_t>(readLE32(body + 12));
    propertyDictionary_["Number of Beats"] = std::to_string(acid.numberOfBeats);

    acid.meterDenominator = static_cast<int16_t>(readLE16(body + 16));
    acid.meterNumerator = static_cast<int16_t>(readLE16(body + 18));
    propertyDictionary_["Time Signature"] = std::to_string(acid.meterNumerator) + "/" + std::to_string(acid.meterDenominator);

    acid.tempo = Float32Endian_LtoN(body + 20);
    bool tempoKnown = true;
    if (acid.tempo == 0) {
        // No tempo in the chunk: the beats over the file's length. A file whose frame size or
        // frame count is 0 has no length to divide by, and then no "BPM" is stored.
        const AudioStreamBasicDescription& d = audioStreamBasicDescription_;
        const uint64_t frameBytes = uint64_t(d.bitsPerChannel / 8) * d.channelsPerFrame;
        const uint64_t frames = frameBytes ? dataSize_ / frameBytes : 0;
        tempoKnown = frames > 0;
        if (tempoKnown) acid.tempo = static_cast<float>(double(acid.numberOfBeats) * d.sampleRate * 60.0 / double(frames));
    }
    if (tempoKnown) propertyDictionary_["BPM"] = fixed3(acid.tempo);

    const bool oneShot = acid.flags & 1u;
    acid.looping = oneShot ? 0 : 1;
    propertyDictionary_["Loop Mode"] = oneShot ? "One Shot" : "Looping";
}

int32_t PXAcidWav::readAcidLoopAttributes() {
    setLittleEndianFormatOnDisk(true);
    if (openFile()) {
        readACIDChunk();
        readAndConvertListChunk();
        closeFile();
    }
    setLittleEndianFormatOnDisk(false);
    return 0;
}

}  // namespace px

#include "px/PXAppleLoop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "px/FourCharCode.h"
#include "px/RootKeyNames.h"
#include "px/HeaderText.h"

namespace px {

namespace {

constexpr uint32_t kAIFF = fourCC("AIFF");
constexpr uint32_t kAIFC = fourCC("AIFC");
constexpr uint32_t kCAF = fourCC("caff");
constexpr uint32_t kUUID = fourCC("uuid");
constexpr uint32_t kBasc = fourCC("basc");
constexpr uint32_t kCate = fourCC("cate");
constexpr uint32_t kTrns = fourCC("trns");
constexpr uint32_t kMidi = fourCC(".mid");

constexpr const char* kRootKeyTypeStrings[] = {"any", "minor", "major", "neither", "both"};
constexpr const char* kLoopTypeStrings[] = {"Looping", "Non-Looping"};

bool isAIFF(uint32_t format)
{
    return format == kAIFF || format == kAIFC;
}

// A zero-terminated UTF-8 text of at most `width` bytes at `offset`; nothing when it would run
// past the bytes present or is not UTF-8.
std::optional<std::string> fieldText(const uint8_t* data, size_t size, size_t offset, size_t width)
{
    if (offset >= size)
        return std::nullopt;
    const size_t present = std::min(width, size - offset);
    if (present < width && !std::memchr(data + offset, 0, present))
        return std::nullopt;
    return utf8Field(data + offset, present);
}

// The zero-terminated text at `offset`; nothing when no terminator comes before `size`.
std::optional<std::string> cString(const std::vector<uint8_t>& item, size_t offset, size_t& next)
{
    if (offset >= item.size())
        return std::nullopt;
    const void* zero = std::memchr(item.data() + offset, 0, item.size() - offset);
    if (!zero)
        return std::nullopt;
    const size_t length = static_cast<size_t>(static_cast<const uint8_t*>(zero) - (item.data() + offset));
    next = offset + length + 1;
    return cStringText(item.data() + offset, length);
}

std::string printed(const char* pattern, auto... values)
{
    char text[64];
    std::snprintf(text, sizeof text, pattern, values...);
    return text;
}

std::vector<std::string> splitAtCommas(const std::string& text)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            return parts;
        start = comma + 1;
    }
}

}  // namespace

const std::array<uint8_t, 16>& PXAppleLoop::uuIDBytesMetadata()
{
    static constexpr std::array<uint8_t, 16> bytes{0x29, 0x81, 0x92, 0x73, 0xB5, 0xBF, 0x4A, 0xEF,
                                                   0xB7, 0x8D, 0x62, 0xD1, 0xEF, 0x90, 0xBB, 0x2C};
    return bytes;
}

const std::array<uint8_t, 16>& PXAppleLoop::uuIDBytesTransients()
{
    static constexpr std::array<uint8_t, 16> bytes{0x03, 0x52, 0x81, 0x1B, 0x9D, 0x5D, 0x42, 0xE1,
                                                   0x88, 0x2D, 0x6A, 0xF6, 0x1A, 0x6B, 0x33, 0x0C};
    return bytes;
}

std::optional<std::vector<uint8_t>> PXAppleLoop::uuidItem(const std::array<uint8_t, 16>& uuid) const
{
    const AudioFileService* file = audioFile();
    if (!file)
        return std::nullopt;
    const uint32_t count = file->userDataCount(kUUID);
    for (uint32_t i = 0; i < count; ++i) {
        auto item = file->userData(kUUID, i);
        if (item && item->size() >= uuid.size() && std::equal(uuid.begin(), uuid.end(), item->begin()))
            return item;
    }
    return std::nullopt;
}

bool PXAppleLoop::isAppleLoop()
{
    if (getStreamDescriptionAndFormat() != audiofile::kNoErr)
        return false;
    if (isAIFF(format())) {
        if (!openFile())
            return false;
        const bool found = scanForChunkID(kBasc) || scanForChunkID(kCate) || scanForChunkID(kTrns);
        closeFile();
        return found;
    }
    if (format() == kCAF) {
        if (openAudioFile() != audiofile::kNoErr)
            return false;
        const bool found = uuidItem(uuIDBytesMetadata()).has_value();
        closeAudioFile();
        return found;
    }
    return false;
}

int32_t PXAppleLoop::readAppleLoopAttributes()
{
    if (openAudioFile() != audiofile::kNoErr)
        return 0;
    for (const auto& [key, value] : audioFile()->infoDictionary())
        propertyDictionary_[key] = value;
    if (format() == kCAF) {
        readAppleLoopAttributesCAF();
        closeAudioFile();
        return 0;
    }
    closeAudioFile();
    if (openFile()) {
        readAppleLoopAttributesAIFF();
        closeFile();
    }
    return 0;
}

void PXAppleLoop::storeBPM(double beats, uint64_t frames)
{
    // A header that gives no frame count leaves the tempo unknown rather than dividing by zero.
    if (frames == 0)
        return;
    const double bpm = beats * audioStreamBasicDescription_.sampleRate * 60.0 / static_cast<double>(frames);
    propertyDictionary_["BPM"] = printed("%.3f", bpm);
}

void PXAppleLoop::readAppleLoopAttributesAIFF()
{
    propertyDictionary_["Loop Type"] = scanForChunkID(kMidi) ? "Software Instrument" : "Real Instrument";

    if (const auto cate = copyDataForChunkID(kCate)) {
        const uint8_t* data = cate->data();
        const size_t size = cate->size;
        if (auto genre = fieldText(data, size, 104, 50))
            propertyDictionary_["Genre"] = *genre;
        if (size >= 222) {
            const uint16_t count = readBE16(data + 220);
            if (count != 0) {
                PropertyDictionary descriptors = PropertyDictionary::array();
                for (size_t i = 0; i < count; ++i) {
                    const size_t offset = 222 + 50 * i;
                    if (offset >= size)
                        break;
                    if (auto text = fieldText(data, size, offset, 50))
                        descriptors.push_back(*text);
                }
                propertyDictionary_["Descriptors"] = std::move(descriptors);
            }
        }
        if (auto category = fieldText(data, size, 4, 50))
            propertyDictionary_["Instrument Category"] = *category;
        if (auto name = fieldText(data, size, 54, 50))
            propertyDictionary_["Instrument Name"] = *name;
    }

    if (const auto basc = copyDataForChunkID(kBasc); basc && basc->size >= 18) {
        const uint8_t* data = basc->data();
        const uint32_t beats = readBE32(data + 4);
        const uint16_t rootKey = readBE16(data + 8);
        const uint16_t scale = readBE16(data + 10);
        const auto numerator = static_cast<int16_t>(readBE16(data + 12));
        const auto denominator = static_cast<int16_t>(readBE16(data + 14));
        const uint16_t loopMode = readBE16(data + 16);
        propertyDictionary_["Time Signature"] = printed("%hd/%hd", numerator, denominator);
        if (rootKey >= 48 && rootKey <= 59)
            propertyDictionary_["Root Key"] = rootKeyNameStrings[rootKey - 48];
        else if (rootKey == 0xFFFF)
            propertyDictionary_["Root Key"] = "No Key";
        if (scale <= 4)
            propertyDictionary_["Scale Type"] = kRootKeyTypeStrings[scale];
        if (loopMode == 1 || loopMode == 2)
            propertyDictionary_["Loop Mode"] = kLoopTypeStrings[loopMode - 1];
        propertyDictionary_["Number of Beats"] = printed("%d", static_cast<int32_t>(beats));

        const uint64_t frameBytes =
            uint64_t{audioStreamBasicDescription_.bitsPerChannel / 8} * audioStreamBasicDescription_.channelsPerFrame;
        if (frameBytes != 0)
            storeBPM(beats, dataSize_ / frameBytes);
    }
}

void PXAppleLoop::readAppleLoopAttributesCAF()
{
    const auto item = uuidItem(uuIDBytesMetadata());
    if (!item)
        return;
    propertyDictionary_["Loop Mode"] = "Non-Looping";
    struct Known { const char* cafKey; const char* propertyKey; };
    static constexpr Known known[] = {
        {"genre", "Genre"},
        {"descriptors", "Descriptors"},
        {"category", "Instrument Category"},
        {"subcategory", "Instrument Name"},
        {"time signature", "Time Signature"},
        {"key signature", "Root Key"},
        {"key type", "Scale Type"},
        {"beat count", "Number of Beats"},
        {"collection", "Album"},
        {"theme", "theme"},
    };
    long beats = 0;
    if (item->size() >= 21) {
        size_t offset = 20;
        while (offset < item->size()) {
            size_t afterKey = 0;
            size_t afterValue = 0;
            const auto key = cString(*item, offset, afterKey);
            if (!key)
                break;
            const auto value = cString(*item, afterKey, afterValue);
            if (!value)
                break;
            offset = afterValue;
            const auto match = std::find_if(std::begin(known), std::end(known),
                                            [&](const Known& k) { return *key == k.cafKey; });
            if (match == std::end(known))
                continue;
            if (*key == "descriptors") {
                PropertyDictionary parts = PropertyDictionary::array();
                for (auto& part : splitAtCommas(*value))
                    parts.push_back(std::move(part));
                propertyDictionary_[match->propertyKey] = std::move(parts);
                continue;
            }
            propertyDictionary_[match->propertyKey] = *value;
            if (*key == "time signature")
                propertyDictionary_["Loop Mode"] = "Looping";
            if (*key == "beat count")
                beats = std::strtol(value->c_str(), nullptr, 10);
        }
    }
    storeBPM(static_cast<double>(beats), uint64_t{audioStreamBasicDescription_.framesPerPacket} * packetCount_);
}

void PXAppleLoop::readAppleLoopTransients()
{
    if (getStreamDescriptionAndFormat() != audiofile::kNoErr)
        return;
    if (format() == kCAF)
        readAppleLoopTransientsCAF();
    else
        readAppleLoopTransientsAIFF();
}

void PXAppleLoop::readAppleLoopTransientsAIFF()
{
    if (!openFile())
        return;
    if (const auto trns = copyDataForChunkID(kTrns); trns && trns->size >= 76) {
        const uint64_t count = readBE32(trns->data() + 72);
        const uint64_t present = (trns->size - 76) / 24;
        for (uint64_t i = 0; i < std::min(count, present); ++i) {
            const uint8_t* entry = trns->data() + 76 + 24 * i;
            if (readBE16(entry) != 1)
                continue;
            auto marker = PXSliceMarker::marker();
            marker->setMarkerPosition(readBE32(entry + 4));
            sliceMarkers_.addSlice(std::move(marker));
        }
        sliceMarkers_.sort();
    }
    closeFile();
}

void PXAppleLoop::readAppleLoopTransientsCAF()
{
    if (openAudioFile() != audiofile::kNoErr)
        return;
    if (const auto item = uuidItem(uuIDBytesTransients()); item && item->size() >= 36) {
        const uint64_t count = readBE32(item->data() + 32);
        const uint64_t present = (item->size() - 36) / 16;
        for (uint64_t i = 0; i < std::min(count, present); ++i) {
            const uint8_t* entry = item->data() + 36 + 16 * i;
            if (readBE16(entry) != 1)
                continue;
            auto marker = PXSliceMarker::marker();
            marker->setMarkerPosition(static_cast<uint32_t>(readBE64(entry + 8)));
            sliceMarkers_.addSlice(std::move(marker));
        }
        sliceMarkers_.sort();
    }
    closeAudioFile();
}

}  // namespace px

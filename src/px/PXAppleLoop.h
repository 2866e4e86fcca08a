#pragma once
// Reads the loop metadata Apple Loop files carry: in AIFF files the "basc" (beats, key, scale,
// meter, loop mode), "cate" (category, subcategory, genre, descriptors) and "trns" (transients)
// chunks, in CAF files two "uuid" user-data items told apart by fixed UUIDs. Values land in the
// header's property dictionary under the display keys the ACID reader shares; transients become
// slice markers. Used by the embedded metadata reader for AIFF, AIFC and CAF files; one thread at
// a time.
#include <array>
#include <cstdint>
#include <string>

#include "px/PXAudioFileHeader.h"

namespace px {

class PXAppleLoop : public PXAudioFileHeader {
public:
    using PXAudioFileHeader::PXAudioFileHeader;

    static const std::array<uint8_t, 16>& uuIDBytesMetadata();
    static const std::array<uint8_t, 16>& uuIDBytesTransients();

    // An AIFF/AIFC file with a basc, cate or trns chunk, or a CAF file with a loop metadata item.
    bool isAppleLoop();
    // The service's info dictionary, then the CAF item or the AIFF chunks. 0, also when the file
    // cannot be opened.
    int32_t readAppleLoopAttributes();
    // Transients of type 1 become sorted slice markers.
    void readAppleLoopTransients();

protected:
    void readAppleLoopAttributesAIFF();
    void readAppleLoopAttributesCAF();
    void readAppleLoopTransientsAIFF();
    void readAppleLoopTransientsCAF();

private:
    // The first "uuid" item of the open service file that starts with the UUID.
    std::optional<std::vector<uint8_t>> uuidItem(const std::array<uint8_t, 16>& uuid) const;
    void storeBPM(double beats, uint64_t frames);
};

}  // namespace px

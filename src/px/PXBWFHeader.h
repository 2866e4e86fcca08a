#pragma once
// A Broadcast Wave file's bext chunk (description, originator, reference, origination date and
// time, coding history) and its iXML chunk, read into the header's property dictionary. Used by
// the embedded metadata reader for every WAV file with a bext chunk; one thread at a time.
#include <cstdint>
#include <vector>

#include "px/PXAcidWav.h"

namespace px {

// Byte layout of the bext body (EBU Tech 3285), fixed-width texts padded with zero bytes.
namespace bext {
constexpr size_t kDescription = 0, kDescriptionWidth = 256;
constexpr size_t kOriginator = 256, kOriginatorWidth = 32;
constexpr size_t kOriginatorReference = 288, kOriginatorReferenceWidth = 32;
constexpr size_t kOriginationDate = 320, kOriginationDateWidth = 10;
constexpr size_t kOriginationTime = 330, kOriginationTimeWidth = 8;
constexpr size_t kCodingHistory = 602, kCodingHistoryWidth = 256;
}  // namespace bext

class PXBWFHeader : public PXAcidWav {
public:
    explicit PXBWFHeader(std::string filename);

    // A WAV file with a bext chunk.
    bool isBWFHeader();
    // An all-zero record with room for a 256-byte coding history.
    void makeBWFChunk();
    // Stream open, little-endian.
    void readBWFChunk();
    // The iXML item as a flat dictionary under "IXML".
    void readIXML();
    // bext, the INFO summary (which wins "Description"), then iXML. Always 0.
    int32_t readBWFAttributes();

    const std::vector<uint8_t>& bwfChunk() const { return bwfChunk_; }

protected:
    std::vector<uint8_t> bwfChunk_;
};

}  // namespace px

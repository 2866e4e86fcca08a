#pragma once
// Gathers every kind of embedded metadata the header family can read for one file (Apple Loop,
// ACID, Broadcast Wave with iXML, SNDM, MP3/MPEG-4 tags) into one attributes dictionary,
// remembers which kind was found, and answers text searches over it. Reads on construction; one
// thread at a time.
#include <cstdint>
#include <string>

#include "px/PXAudioFileHeader.h"
#include "px/PXSoundInfo.h"

namespace px {

enum EmbeddedMetadataDisplayType : int32_t {
    kEmbeddedMetadataNone = 0,
    kEmbeddedMetadataAppleLoop = 1,
    kEmbeddedMetadataACID = 2,
    kEmbeddedMetadataBroadcastWave = 3,
    kEmbeddedMetadataSNDM = 4,
    kEmbeddedMetadataTags = 5,
};

class PXEmbeddedMetadataReader : public PXSoundInfo {
public:
    // An empty path reads nothing.
    explicit PXEmbeddedMetadataReader(const std::string& filename);

    void readMetadataForFile();
    // Whether a text value, or a text in an array value, contains the text (ignoring case); with
    // whole-word matching only when its first occurrence stands as a word. Nested dictionaries
    // are not searched.
    bool hasMetdataValue(const std::string& text, bool matchWholeWord) const;

    const PropertyDictionary& attributes() const { return attributes_; }
    int32_t displayType() const { return currentEmbeddedMetadataDisplayType_; }
    bool isAccessibleFromSandbox() const { return PXSoundInfo::isAccessibleFromSandbox(filename()); }

private:
    void merge(const PXAudioFileHeader& header);

    PropertyDictionary attributes_ = PropertyDictionary::object();
    int32_t currentEmbeddedMetadataDisplayType_ = kEmbeddedMetadataNone;
};

}  // namespace px

#include "px/PXBWFHeader.h"

#include <algorithm>

#include "px/HeaderText.h"
#include "px/PXXMLImporter.h"

namespace px {

PXBWFHeader::PXBWFHeader(std::string filename) : PXAcidWav(std::move(filename)) {}

bool PXBWFHeader::isBWFHeader() {
    setLittleEndianFormatOnDisk(true);
    bool bwf = false;
    if (openFile()) {
        bwf = format_ == fourCC("WAVE") && scanForChunkID(fourCC("bext")) != 0;
        closeFile();
    }
    setLittleEndianFormatOnDisk(false);
    return bwf;
}

void PXBWFHeader::makeBWFChunk() { bwfChunk_.assign(bext::kCodingHistory + bext::kCodingHistoryWidth, 0); }

void PXBWFHeader::readBWFChunk() {
    bwfChunk_.clear();
    const auto chunk = copyDataForChunkID(fourCC("bext"));
    if (chunk) {
        bwfChunk_.assign(chunk->data(), chunk->data() + chunk->size);
    } else {
        makeBWFChunk();
    }
    const size_t size = bwfChunk_.size();
    // A field never reads past its width nor past the bytes the chunk really holds; one the chunk
    // is too short for is stored cut short.
    auto field = [&](const char* key, size_t offset, size_t width) {
        const size_t present = offset < size ? std::min(width, size - offset) : 0;
        const auto text = utf8Field(bwfChunk_.data() + std::min(offset, size), present);
        if (text) propertyDictionary_[key] = *text;
    };
    field("Originator", bext::kOriginator, bext::kOriginatorWidth);
    field("Reference", bext::kOriginatorReference, bext::kOriginatorReferenceWidth);
    field("Creation Date", bext::kOriginationDate, bext::kOriginationDateWidth);
    field("Creation Time", bext::kOriginationTime, bext::kOriginationTimeWidth);
    field("Description", bext::kDescription, bext::kDescriptionWidth);
    if (size >= bext::kCodingHistory && size - bext::kCodingHistory <= bext::kCodingHistoryWidth) {
        field("History", bext::kCodingHistory, size - bext::kCodingHistory);
    } else {
        propertyDictionary_["History"] = "";
    }
}

void PXBWFHeader::readIXML() {
    if (openAudioFile() == audiofile::kNoErr) {
        if (audioFile()->userDataSize(fourCC("iXML"), 0)) {
            if (const auto data = audioFile()->userData(fourCC("iXML"), 0)) {
                const auto importer = PXXMLImporter::parseData(*data, std::nullopt);
                propertyDictionary_["IXML"] = PropertyDictionary(importer.items());
            }
        }
    }
    closeAudioFile();
}

int32_t PXBWFHeader::readBWFAttributes() {
    setLittleEndianFormatOnDisk(true);
    if (openFile()) {
        readBWFChunk();
        readAndConvertListChunk();
        closeFile();
    }
    readIXML();
    setLittleEndianFormatOnDisk(false);
    return 0;
}

}  // namespace px

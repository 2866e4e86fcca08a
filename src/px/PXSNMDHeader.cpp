#include "px/PXSNMDHeader.h"

#include <array>
#include <utility>

#include "platform/Log.h"
#include "px/HeaderText.h"
#include "px/PXSoundInfo.h"

namespace px {

namespace {

constexpr uint32_t token(char a, char b, char c) {
    return (0xA9u << 24) | (uint32_t(uint8_t(a)) << 16) | (uint32_t(uint8_t(b)) << 8) | uint8_t(c);
}

constexpr std::array<std::pair<const char*, uint32_t>, 21> kFields = {{
    {"Keywords", token('k', 'w', 'd')},         {"BPM", token('B', 'P', 'M')},
    {"Track Title", token('t', 'r', 't')},      {"Description", token('d', 'e', 's')},
    {"Category", token('g', 'e', 'n')},         {"Instrument", token('f', 'i', 'n')},
    {"Long ID", token('L', 'I', 'D')},          {"Bext Description", token('b', 'e', 'x')},
    {"Publisher", token('a', 'u', 't')},        {"Title", token('c', 'd', 't')},
    {"Library", token('a', 'l', 'b')},          {"Composer", token('c', 'o', 'm')},
    {"Source", token('s', 'r', 'c')},           {"Notes", token('i', 'n', 'f')},
    {"Show", token('P', 'R', 'D')},             {"Rec Type", token('R', 'E', 'C')},
    {"Short ID", token('C', 'A', 'T')},         {"Rec Medium", token('f', 'm', 't')},
    {"Location", token('p', 'r', 'f')},         {"Mic", token('m', 'o', 'd')},
    {"Rating", token('R', 'A', 'T')},
}};

constexpr size_t kRecordHeaderBytes = 12;

}  // namespace

PXSNMDHeader::PXSNMDHeader(std::string filename) : PXAudioFileHeader(std::move(filename)) {}

bool PXSNMDHeader::supportsSNDMMetadata(const std::string& path) {
    uint32_t format = 0;
    PXSoundInfo::canPlayFile(path, &format);
    return format == fourCC("AIFC") || format == fourCC("AIFF") || format == fourCC("caff") || format == fourCC("WAVE");
}

uint32_t PXSNMDHeader::keyToToken(const std::string& key) {
    for (const auto& [name, code] : kFields)
        if (key == name) return code;
    return 0;
}

std::string PXSNMDHeader::tokenToKey(uint32_t code) {
    for (const auto& [name, fieldToken] : kFields)
        if (fieldToken == code) return name;
    return {};
}

bool PXSNMDHeader::hasSNMDChunk() {
    bool has = false;
    if (openAudioFile() == audiofile::kNoErr) {
        const auto size = audioFile()->userDataSize(fourCC("SNDM"), 0);
        has = size && *size > 0;
    }
    closeAudioFile();
    return has;
}

bool PXSNMDHeader::readSNMD() {
    readFoundChunk_ = false;
    if (openAudioFile() != audiofile::kNoErr) {
        closeAudioFile();
        return false;
    }
    const auto size = audioFile()->userDataSize(fourCC("SNDM"), 0);
    readFoundChunk_ = size && *size > 0;
    const auto item = audioFile()->userData(fourCC("SNDM"), 0);
    PropertyDictionary fields = PropertyDictionary::object();
    if (item) {
        const uint8_t* bytes = item->data();
        const uint64_t size = item->size();
        uint64_t at = 0;
        while (at < size) {
            if (at + kRecordHeaderBytes > size || at + kRecordHeaderBytes + readBE16(bytes + at + 8) > size) {
                tl::log("PXSNMDHeader", "Corrupted embedded metadata in the file " + filename_);
                break;
            }
            const uint32_t recordSize = readBE32(bytes + at);
            const uint32_t code = readBE32(bytes + at + 4);
            const size_t valueLength = readBE16(bytes + at + 8);
            const std::string key = tokenToKey(code);
            const std::string value(reinterpret_cast<const char*>(bytes + at + kRecordHeaderBytes), valueLength);
            if (!key.empty() && isValidUTF8(value)) fields[key] = value;
            if (recordSize == 0) break;
            at += recordSize;
        }
    }
    if (!fields.empty()) propertyDictionary_["SNDM Metadata"] = std::move(fields);
    closeAudioFile();
    return true;
}

}  // namespace px

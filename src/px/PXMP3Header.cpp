#include "px/PXMP3Header.h"

namespace px {

PXMP3Header::PXMP3Header(std::string filename) : PXAudioFileHeader(std::move(filename)) { coreAudioReadTagInfo(); }

bool PXMP3Header::isValidMP3File() {
    if (!openFile()) return false;
    closeFile();
    return format_ == fourCC(".mp3") || format_ == fourCC("MPG3") || format_ == fourCC("m4af") || format_ == fourCC("mp4f");
}

void PXMP3Header::coreAudioReadTagInfo() {
    if (openAudioFile() == audiofile::kNoErr) {
        const auto& info = audioFile()->infoDictionary();
        if (!info.empty()) propertyDictionary_["ID Tag"] = PropertyDictionary(info);
    }
    closeAudioFile();
}

std::optional<std::string> PXMP3Header::tag(const char* key) const {
    const auto tags = propertyDictionary_.find("ID Tag");
    if (tags == propertyDictionary_.end() || !tags->is_object()) return std::nullopt;
    const auto value = tags->find(key);
    if (value == tags->end() || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

}  // namespace px

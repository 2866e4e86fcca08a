#include "library/AudioFileExtensions.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "audio/AudioFile.h"

namespace tl {

namespace {

std::string lowerExtension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty()) ext.erase(0, 1);
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return ext;
}

bool hasAudioSignature(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char head[12] = {};
    if (!in.read(head, sizeof head)) return false;
    auto at = [&](size_t offset, const char* tag) { return std::memcmp(head + offset, tag, 4) == 0; };
    if ((at(0, "RIFF") && at(8, "WAVE")) || at(0, "RF64")) return true;
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return true;
    return at(0, "caff") || at(0, "fLaC") || at(0, "OggS") || at(0, ".snd") || at(4, "ftyp");
}

}  // namespace

const std::set<std::string>& audioFileExtensions() {
    static const std::set<std::string> extensions{"aif", "aiff", "aifc", "wav", "caf", "sd2", "mp3", "mp2", "m4a",
                                                  "mp4", "aac", "alac", "flac", "ogg", "oga", "rex", "rx2", "rcy"};
    return extensions;
}

bool isAudioFile(const std::string& path) {
    if (audioFileExtensions().count(lowerExtension(path))) return true;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return false;
    if (!hasAudioSignature(path)) return false;
    try {
        return AudioFile::open(path) != nullptr;
    } catch (const std::exception&) {
        return false;  // a header that looked like audio but does not decode
    }
}

}  // namespace tl

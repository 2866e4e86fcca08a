#pragma once
// Files of three or more channels are played through a stereo fold-down: even channels to the
// left, odd channels to the right, each at 1/sqrt(channels per side). The fold-down is written
// once per source file and modification into the user's caches folder and reused after that.
// Called by the framework's player when it opens a file; any thread.
#include <filesystem>
#include <string>

namespace px {

class StereoFoldDown {
public:
    StereoFoldDown() = delete;

    // The file to open for playback: the source itself unless it has three or more channels, in
    // which case its cached stereo fold-down. Never fails: any trouble gives the source back.
    static std::filesystem::path playableURL(const std::filesystem::path& source);

    // The folder the fold-downs are kept in.
    static std::filesystem::path cacheFolder();
    // The cache file name of a key ("<path>|<modification seconds>"): the key's SHA-256 in hex
    // and ".caf", so no two sources share a name.
    static std::string cacheFileName(const std::string& key);
};

}  // namespace px

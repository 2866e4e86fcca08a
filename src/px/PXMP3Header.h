#pragma once
// The text tags of MP3 and MPEG-4 files (ID3 and iTunes-style tags) as the audio-file service
// reports them in its info dictionary, stored under "ID Tag". Used by the embedded metadata
// reader; one thread at a time.
#include <optional>
#include <string>

#include "px/PXAudioFileHeader.h"

namespace px {

class PXMP3Header : public PXAudioFileHeader {
public:
    // Reads the tags on construction.
    explicit PXMP3Header(std::string filename);

    // The file opens and is MP3 or MPEG-4 (".mp3", "MPG3", "m4af", "mp4f").
    bool isValidMP3File();
    // The service's info dictionary under "ID Tag" when it has entries.
    void coreAudioReadTagInfo();

    std::optional<std::string> artist() const { return tag("artist"); }
    std::optional<std::string> album() const { return tag("album"); }
    std::optional<std::string> title() const { return tag("title"); }

private:
    std::optional<std::string> tag(const char* key) const;
};

}  // namespace px

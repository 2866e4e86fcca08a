#pragma once
// The SNDM metadata chunk: a list of tagged text records (keywords, BPM, titles, library ...)
// read into a dictionary of named fields under "SNDM Metadata". Read through the audio-file
// service's user data, so it works for WAV, AIFF and CAF alike. One thread at a time.
#include <cstdint>
#include <string>

#include "px/PXAudioFileHeader.h"

namespace px {

class PXSNMDHeader : public PXAudioFileHeader {
public:
    explicit PXSNMDHeader(std::string filename);

    // Files whose format can carry the chunk: AIFC, AIFF, CAF and WAV.
    static bool supportsSNDMMetadata(const std::string& path);
    // The token of a field name (exact case), 0 for an unknown name.
    static uint32_t keyToToken(const std::string& key);
    // The field name of a token, empty for an unknown token.
    static std::string tokenToKey(uint32_t token);

    // The file has an SNDM item of nonzero size.
    bool hasSNMDChunk();
    // False when the file cannot be opened; records before a damaged one are kept.
    bool readSNMD();
    // After readSNMD: whether the file had an SNDM item of nonzero size (the answer of
    // hasSNMDChunk without opening the file again).
    bool readFoundSNMDChunk() const { return readFoundChunk_; }

private:
    bool readFoundChunk_ = false;
};

}  // namespace px

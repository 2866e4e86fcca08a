#include "px/PXEmbeddedMetadataReader.h"

#include <QString>

#include "px/PXAppleLoop.h"
#include "px/PXBWFHeader.h"
#include "px/PXExtensions.h"
#include "px/PXMP3Header.h"
#include "px/PXSNMDHeader.h"

namespace px {

namespace {

bool containsText(const std::string& value, const QString& wanted, bool matchWholeWord) {
    const QString haystack = QString::fromStdString(value);
    const qsizetype at = haystack.indexOf(wanted, 0, Qt::CaseInsensitive);
    if (at < 0) return false;
    if (!matchWholeWord) return true;
    // The word test works on the UTF-8 bytes of the value.
    const size_t location = static_cast<size_t>(haystack.left(at).toUtf8().size());
    const size_t length = static_cast<size_t>(haystack.mid(at, wanted.size()).toUtf8().size());
    return matchIsWholeWord(value, location, length);
}

}  // namespace

PXEmbeddedMetadataReader::PXEmbeddedMetadataReader(const std::string& filename) : PXSoundInfo(filename) {
    if (!filename.empty()) readMetadataForFile();
}

void PXEmbeddedMetadataReader::merge(const PXAudioFileHeader& header) { attributes_.update(header.propertyDictionary()); }

void PXEmbeddedMetadataReader::readMetadataForFile() {
    currentEmbeddedMetadataDisplayType_ = kEmbeddedMetadataNone;
    const std::string& path = filename();
    const uint32_t format = fileFormat();
    if (format == fourCC(".mp3") || format == fourCC("MPG3") || format == fourCC("m4af") || format == fourCC("mp4f")) {
        PXMP3Header tags(path);
        if (!tags.propertyDictionary().empty()) {
            merge(tags);
            currentEmbeddedMetadataDisplayType_ = kEmbeddedMetadataTags;
        }
    } else if (format == fourCC("AIFC") || format == fourCC("AIFF") || format == fourCC("caff")) {
        PXAppleLoop loop(path);
        loop.holdOpenForReading(true);
        if (loop.isAppleLoop()) {
            loop.readAppleLoopAttributes();
            if (!loop.propertyDictionary().empty()) {
                merge(loop);
                currentEmbeddedMetadataDisplayType_ = kEmbeddedMetadataAppleLoop;
            }
        }
    } else if (format == fourCC("WAVE")) {
        // One Broadcast Wave header (an ACID header too) asks all its questions of one open
        // file. What the ACID read leaves in its dictionary is merged again with the Broadcast
        // Wave keys: the same values, as both read the same LIST chunk.
        PXBWFHeader wav(path);
        wav.holdOpenForReading(true);
        if (wav.isAcidWav()) {
            wav.readAcidLoopAttributes();
            if (!wav.propertyDictionary().empty()) {
                merge(wav);
                currentEmbeddedMetadataDisplayType_ = kEmbeddedMetadataACID;
            }
        }
        if (wav.isBWFHeader()) {
            wav.readBWFAttributes();
            if (!wav.propertyDictionary().empty()) {
                merge(wav);
                currentEmbeddedMetadataDisplayType_ = kEmbeddedMetadataBroadcastWave;
            }
        }
    }
    // Only the chunked containers carry SNDM items: an MP3, MPEG-4 or FLAC file is not opened
    // once more (the demuxer's whole probe) to find none. One open reads the chunk and tells
    // whether it was there; asking first opened the file twice.
    PXSNMDHeader sndm(path);
    if (sndm.beginsAsChunkedContainer() && sndm.readSNMD() && sndm.readFoundSNMDChunk() &&
        !sndm.propertyDictionary().empty()) {
        merge(sndm);
        if (currentEmbeddedMetadataDisplayType_ == kEmbeddedMetadataNone)
            currentEmbeddedMetadataDisplayType_ = kEmbeddedMetadataSNDM;
    }
}

bool PXEmbeddedMetadataReader::hasMetdataValue(const std::string& text, bool matchWholeWord) const {
    const QString wanted = QString::fromStdString(text);
    if (wanted.isEmpty()) return false;
    for (const auto& [key, value] : attributes_.items()) {
        if (value.is_string()) {
            if (containsText(value.get_ref<const std::string&>(), wanted, matchWholeWord)) return true;
        } else if (value.is_array()) {
            for (const auto& element : value)
                if (element.is_string() && containsText(element.get_ref<const std::string&>(), wanted, matchWholeWord))
                    return true;
        }
    }
    return false;
}

}  // namespace px

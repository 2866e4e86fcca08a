#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "px/ChunkScanner.h"
#include "px/PXEmbeddedMetadataReader.h"

using namespace px;
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> soundsUnder(const fs::path& root) {
    std::vector<fs::path> files;
    std::error_code error;
    if (!fs::is_directory(root, error)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root, error)) {
        std::string ext = entry.path().extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        if (entry.is_regular_file() && (ext == ".wav" || ext == ".flac" || ext == ".aiff" || ext == ".aif" || ext == ".oga"))
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

// The packaged theme sounds (Ogg) and drum kits (WAV, FLAC, AIFF) read without error: containers
// the service describes give sane facts, Ogg is recognised as neither RIFF nor AIFF.
TEST(PackagedSounds, ReadWithoutError) {
    std::vector<fs::path> files = soundsUnder("/usr/share/sounds/freedesktop/stereo");
    const auto kits = soundsUnder("/usr/share/hydrogen/data/drumkits");
    files.insert(files.end(), kits.begin(), kits.end());
    if (files.empty()) GTEST_SKIP() << "sound-theme-freedesktop and hydrogen-drumkits are not installed";

    size_t described = 0;
    for (const auto& path : files) {
        SCOPED_TRACE(path.string());
        std::string ext = path.extension().string();
        std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        std::unique_ptr<AudioFileService> file;
        const OSStatus status = AudioFileService::open(path.string(), AudioFilePermission::read, file);
        PXEmbeddedMetadataReader reader(path.string());
        if (ext == ".oga") {
            EXPECT_EQ(status, audiofile::kUnsupportedFileType);
            EXPECT_EQ(reader.displayType(), kEmbeddedMetadataNone);
            continue;
        }
        ASSERT_EQ(status, 0);
        ++described;
        const auto description = file->dataFormat();
        ASSERT_TRUE(description.has_value());
        EXPECT_GT(description->sampleRate, 0);
        EXPECT_GT(description->channelsPerFrame, 0u);
        EXPECT_GT(file->audioDataPacketCount().value_or(0), 0u);
        // Drum kits hold AIFF files named .wav: the content decides.
        const uint32_t format = file->fileFormat();
        if (format == fourCC("WAVE") || format == fourCC("AIFF") || format == fourCC("AIFC")) {
            const bool riff = format == fourCC("WAVE");
            auto source = FileByteSource::open(path.string(), false);
            ASSERT_TRUE(source);
            EXPECT_TRUE(ChunkScanner(*source, riff).find(fourCC(riff ? "data" : "SSND")).has_value());
            EXPECT_LE(file->audioDataByteCount().value_or(0), source->size());
        } else {
            EXPECT_EQ(format, fourCC("flac"));
            EXPECT_EQ(ext, ".flac");
        }
        EXPECT_GE(reader.displayType(), kEmbeddedMetadataNone);
    }
    EXPECT_GT(described, 0u);
}

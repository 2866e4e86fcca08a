#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "px/AudioFileService.h"
#include "px/ByteSource.h"
#include "px/PXSoundInfo.h"
#include "px/TLUtilities.h"
#include "support/SpecialFiles.h"
#include "support/TestSupport.h"

using namespace px;
using namespace std::chrono_literals;
using namespace tl::test;
namespace fs = std::filesystem;

// A named pipe, a socket and a link to a device under sound names reach the framework's header
// readers as paths; each must be passed over at once, never opened and waited on.
TEST(RefusedFiles, FrameworkReadersPassOverWhatIsNotAFile) {
    TempFolder folder;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
    };
    const Case cases[] = {
        {"pipe.wav", makeNamedPipe},
        {"pipe.aif", makeNamedPipe},
        {"socket.caf", makeSocketFile},
        {"zero.wav", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (folder / c.name).string();
        c.make(path);
        const auto outcome = finishesWithin(30s, [path] {
            errno = 0;
            EXPECT_EQ(FileByteSource::open(path, false), nullptr);
            EXPECT_EQ(errno, EINVAL);
            EXPECT_EQ(FileByteSource::open(path, true), nullptr);
            std::unique_ptr<AudioFileService> service;
            EXPECT_EQ(AudioFileService::open(path, AudioFilePermission::read, service), audiofile::kUnsupportedFileType);
            EXPECT_FALSE(PXSoundInfo::checkFileFormatHeaderMarker(path, nullptr));
            EXPECT_EQ(PXSoundInfo::fileFormatForFilename(path), 0u);
            EXPECT_FALSE(TLUtilities::fileHasTag(path, 0, 0));
            const PXSoundInfo info(path);
            EXPECT_EQ(info.fileFormat(), 0u);
            EXPECT_EQ(info.dataSize(), 0);
        });
        ASSERT_TRUE(outcome.finished) << "a reader waited on it";
        EXPECT_EQ(outcome.error, "");
    }
}

TEST(RefusedFiles, PlayableFilesAreRegularFilesOnly) {
    TempFolder folder;
    writeText(folder / "real.wav", "RIFF");
    fs::create_symlink(folder / "real.wav", folder / "link.wav");
    makeNamedPipe(folder / "pipe.wav");
    fs::create_symlink("/dev/zero", folder / "zero.wav");
    std::vector<std::string> playable;
    PXSoundInfo::filterPlayableFiles({(folder / "real.wav").string(), (folder / "pipe.wav").string(),
                                      (folder / "zero.wav").string(), (folder / "link.wav").string()},
                                     playable);
    EXPECT_EQ(playable, (std::vector<std::string>{(folder / "real.wav").string(), (folder / "link.wav").string()}));
}

TEST(RefusedFiles, ALinkToARealFileStillReads) {
    TempFolder folder;
    writeText(folder / "bytes.bin", "0123456789");
    fs::create_symlink(folder / "bytes.bin", folder / "link.bin");
    auto source = FileByteSource::open((folder / "link.bin").string(), false);
    ASSERT_NE(source, nullptr);
    EXPECT_EQ(source->size(), 10u);
}

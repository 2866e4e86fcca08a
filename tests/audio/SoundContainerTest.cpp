#include <gtest/gtest.h>

#include "audio/AudioFile.h"
#include "audio/AudioFileWriter.h"
#include "platform/Error.h"
#include "support/TestSupport.h"

// A file that merely points at other files (a playlist or concat list under a sound file's name)
// must not make the reader open them.
TEST(SoundContainer, PlaylistsUnderASoundFilesNameAreRefused) {
    tl::test::TempFolder folder;
    const auto target = folder / "private.wav";
    {
        tl::AudioBuffer tone(tl::AudioFormat::mono(8000), 800);
        tone.setFrameLength(800);
        for (uint32_t i = 0; i < 800; ++i) tone.channel(0)[i] = (i % 20) < 10 ? 0.5f : -0.5f;
        tl::AudioFileWriter writer(target, nlohmann::json{{"AVFormatIDKey", "lpcm"}, {"AVSampleRateKey", 8000},
                                                          {"AVNumberOfChannelsKey", 1}, {"AVLinearPCMBitDepthKey", 16}});
        writer.write(tone);
        writer.finish();
    }
    ASSERT_NO_THROW(tl::AudioFile::open(target));
    const std::string hls = "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:1,\nfile:" + target.string() + "\n#EXT-X-ENDLIST\n";
    const std::string concat = "ffconcat version 1.0\nfile '" + target.string() + "'\n";
    for (const auto& [name, text] : {std::pair{"list.m4a", hls}, std::pair{"list.ogg", concat}}) {
        SCOPED_TRACE(name);
        tl::test::writeText(folder / name, text);
        EXPECT_THROW(tl::AudioFile::open(folder / name), tl::Error);
    }
}

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>

#include "../px/ChunkFixtures.h"
#include "library/AudioFileExtensions.h"
#include "ScanFixtures.h"
#include "support/SpecialFiles.h"
#include "support/TestSupport.h"

using namespace tl;
using namespace tl::test;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> relative(const AudioFolderWalk::Result& result, const fs::path& root) {
    std::vector<std::string> out;
    for (const auto& file : result.files) out.push_back(file.lexically_relative(root).string());
    return out;
}

px::test::Bytes headerBytes(const std::string& head, size_t size = 64) {
    px::test::Bytes bytes(head.begin(), head.end());
    bytes.resize(size, 0);
    return bytes;
}

}  // namespace

TEST(AudioFileRecognition, ExtensionSetsAreDistinctAndFixed) {
    EXPECT_EQ(audioFileExtensions().size(), 18u);
    EXPECT_EQ(midiFileExtensions(), (std::set<std::string>{"mid", "midi", "smf"}));
    EXPECT_EQ(walkAudioExtensions(),
              (std::set<std::string>{"wav", "aif", "aiff", "caf", "mp3", "m4a", "aac", "flac", "ogg"}));
    for (const auto& ext : walkAudioExtensions()) EXPECT_TRUE(audioFileExtensions().count(ext)) << ext;
    EXPECT_EQ(lowercaseExtension("Take.WAV"), "wav");
    EXPECT_EQ(lowercaseExtension("noext"), "");
    EXPECT_EQ(lowercaseExtension(".hidden"), "");
}

TEST(AudioFileRecognition, KnownNamesWinAndUnknownNamesNeedAHeaderAndAReader) {
    TempFolder folder;
    const auto wave = px::test::writeFile(folder / "noext", px::test::wav());
    auto cut = px::test::wav();
    cut.resize(47);
    const auto shortWave = px::test::writeFile(folder / "short", cut);
    const auto textAsWav = px::test::writeFile(folder / "notes.wav", px::test::text("just words"));
    fs::create_directory(folder / "Drums.wav");
    fs::create_directory(folder / "Drums");
    struct Case {
        std::string path;
        bool audio;
    };
    const Case cases[] = {
        {"/nowhere/Kick.WAV", true},  // by name alone, without the file
        {"/nowhere/loop.Rex", true},
        {"/nowhere/song.mid", true},
        {"/nowhere/take.smf", true},
        {"/nowhere/readme.txt", false},
        {textAsWav.string(), true},   // the name wins over the content
        {wave.string(), true},
        {shortWave.string(), false},  // under 48 bytes the header is not even read
        {(folder / "Drums.wav").string(), true},
        {(folder / "Drums").string(), false},
    };
    for (const auto& c : cases) EXPECT_EQ(isAudioFile(c.path), c.audio) << c.path;
}

TEST(AudioFileRecognition, HeaderSignaturesAreComparedLiterallyAtTheirOffsets) {
    TempFolder folder;
    struct Case {
        const char* name;
        px::test::Bytes bytes;
        bool header;
    };
    px::test::Bytes frameSync(64, 0), notSync(64, 0);
    frameSync[0] = 0xFF, frameSync[1] = 0xFB;
    notSync[0] = 0xFF, notSync[1] = 0xD0;
    const Case cases[] = {
        {"wav", headerBytes(std::string("RIFF\0\0\0\0WAVE", 12)), true},
        {"avi", headerBytes(std::string("RIFF\0\0\0\0AVI ", 12)), false},
        {"rf64 alone", headerBytes("RF64"), true},
        {"rifx", headerBytes(std::string("RIFX\0\0\0\0WAVE", 12)), false},
        {"aiff", headerBytes(std::string("FORM\0\0\0\0AIFF", 12)), true},
        {"aifc", headerBytes(std::string("FORM\0\0\0\0AIFC", 12)), true},
        {"form other", headerBytes(std::string("FORM\0\0\0\0ILBM", 12)), false},
        {"caf", headerBytes("caff"), true},
        {"flac", headerBytes("fLaC"), true},
        {"ogg", headerBytes("OggS"), true},
        {"id3", headerBytes("ID3"), true},
        {"snd", headerBytes(".snd"), true},
        {"mp4", headerBytes(std::string("\0\0\0\x20" "ftyp", 8)), true},
        {"frame sync", frameSync, true},
        {"not frame sync", notSync, false},
        {"text", headerBytes("hello there, plain text"), false},
        {"47 bytes", headerBytes("fLaC", 47), false},
        {"48 bytes", headerBytes("fLaC", 48), true},
    };
    for (const auto& c : cases) {
        const auto path = px::test::writeFile(folder / c.name, c.bytes);
        EXPECT_EQ(hasAudioHeader(path.string(), static_cast<int64_t>(c.bytes.size())), c.header) << c.name;
    }
    EXPECT_FALSE(hasAudioHeader((folder / "missing").string(), 1000));
}

TEST(AudioFolderWalk, ListsSoundsCountsPlaceholdersAndSkipsHiddenPackagesAndLinks) {
    TempFolder tree;
    const fs::path root = tree.path();
    for (const char* name : {"Zed.wav", "alpha.wav", "b/Kick.FLAC", "b/c/deep.mp3", ".stash/a.wav",
                             "notes.txt", "b/take.aifc", "Pack.app/inside.wav", "weird\nname.wav",
                             "bad\xff\xfe.wav"})
        writeBytes(root / name, 100);
    for (const char* name : {".DS_Store", "._Kick.wav", ".Kick.wav.icloud", ".Hat.AIFF.icloud",
                             ".Notes.txt.icloud", ".Snare.wav.ICLOUD"})
        writeBytes(root / name, 10);
    fs::create_directories(root / "Folder.wav");
    fs::create_directory_symlink(root, root / "b" / "loop");       // a link that would loop
    fs::create_directory_symlink(root / "b", root / "linkedFolder");
    fs::create_symlink(root / "alpha.wav", root / "linked.wav");     // a link to a sound file is listed
    makeNamedPipe(root / "pipe.wav");                                // named as sounds, but not files
    makeSocketFile(root / "b" / "socket.wav");
    fs::create_symlink("/dev/zero", root / "zero.wav");

    const auto result = AudioFolderWalk::walk(root.string(), 1000);
    EXPECT_EQ(relative(result, root),
              (std::vector<std::string>{".stash/a.wav", "Zed.wav", "alpha.wav", "b/Kick.FLAC", "b/c/deep.mp3",
                                        "bad\xff\xfe.wav", "linked.wav", "weird\nname.wav"}));
    EXPECT_EQ(result.inCloud, 2);  // Kick.wav and Hat.AIFF; not the text file, not the upper-case marker
}

TEST(AudioFolderWalk, StopsAtTheLimitAndSortsWhatItKept) {
    TempFolder tree;
    for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav", "e.wav"}) writeBytes(tree / name, 100);
    const auto two = AudioFolderWalk::walk(tree.path().string(), 2);
    ASSERT_EQ(two.files.size(), 2u);
    EXPECT_TRUE(std::is_sorted(two.files.begin(), two.files.end()));

    TempFolder one;
    writeBytes(one / "notes.txt", 10);
    writeBytes(one / "x.wav", 10);
    // With a limit of 0 the walk ends after the first entry that is not hidden.
    EXPECT_LE(AudioFolderWalk::walk(one.path().string(), 0).files.size(), 1u);

    ScopedEnv home("HOME", tree.path().c_str());
    EXPECT_EQ(AudioFolderWalk::walk("~", 10).files.size(), 5u);
    EXPECT_TRUE(AudioFolderWalk::walk("/no/such/folder", 10).files.empty());
}

TEST(AudioFolderWalk, LeavesOutFoldersItCannotRead) {
    OpenTempFolder tree;
    writeBytes(tree.path() / "open" / "a.wav", 100);
    writeBytes(tree.path() / "closed" / "b.wav", 100);
    writeBytes(tree.path() / "z.wav", 100);
    fs::permissions(tree.path() / "open", fs::perms(0755));
    fs::permissions(tree.path() / "closed", fs::perms(0));
    auto look = [&] {
        std::string out;
        for (const auto& file : AudioFolderWalk::walk(tree.path().string(), 100).files)
            out += file.lexically_relative(tree.path()).string() + "|";
        return out;
    };
    const auto out = ::geteuid() == 0 ? outputAsNobody(look) : std::optional<std::string>(look());
    if (!out) GTEST_SKIP() << "could not drop root to make a folder unreadable";
    EXPECT_EQ(*out, "open/a.wav|z.wav|");
}

TEST(AudioFileRecognition, PlaceholderNoteAndDurationTexts) {
    EXPECT_FALSE(iCloudPlaceholderNote(0));
    EXPECT_FALSE(iCloudPlaceholderNote(-3));
    const std::string tail =
        " in iCloud and not on this Mac yet; a download was requested \u2014 call again in a little while and they "
        "will be included";
    EXPECT_EQ(iCloudPlaceholderNote(1), "1 file is" + tail);
    EXPECT_EQ(iCloudPlaceholderNote(2), "2 files are" + tail);

    struct Case {
        double seconds;
        const char* text;
    };
    const Case cases[] = {{0, "00:00.000"},         {61.5, "01:01.500"},        {2.9999, "00:02.999"},
                          {3599.9996, "59:59.999"}, {3600, "01:00:00.000"},     {3725.25, "01:02:05.250"},
                          {360000, "100:00:00.000"}, {std::nan(""), "00:00.000"}, {1e300, "00:00.000"}};
    for (const auto& c : cases) EXPECT_EQ(durationText(c.seconds), c.text) << c.seconds;
}

#include <gtest/gtest.h>

#include <fcntl.h>

#include "platform/Error.h"
#include "platform/FileIO.h"
#include "platform/RegularFile.h"
#include "support/SpecialFiles.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using namespace tl;
using namespace tl::test;

TEST(RegularFile, OnlyRegularFilesOpenAndNothingElseIsWaitedOn) {
    TempFolder folder;
    writeText(folder / "sound.wav", "RIFF");
    struct Case {
        const char* file;
        std::function<void(const fs::path&)> make;
        int error;           // 0: opens
        const char* reason;  // what the sentence says after "because"
    };
    const Case cases[] = {
        {"sound.wav", [](const fs::path&) {}, 0, ""},
        {"link.wav", [&](const fs::path& p) { fs::create_symlink(folder / "sound.wav", p); }, 0, ""},
        {"pipe.wav", makeNamedPipe, EINVAL, "it is a named pipe, not a file"},
        {"socket.wav", makeSocketFile, EINVAL, "it is a socket, not a file"},
        {"zero.wav", [](const fs::path& p) { fs::create_symlink("/dev/zero", p); }, EINVAL,
         "it is a link to a device, not a file"},
        {"pipe-link.wav", [&](const fs::path& p) { makeNamedPipe(folder / "fifo"); fs::create_symlink(folder / "fifo", p); },
         EINVAL, "it is a link to a named pipe, not a file"},
        {"folder.wav", [](const fs::path& p) { fs::create_directory(p); }, EISDIR, "it is a folder"},
        {"absent.wav", [](const fs::path&) {}, ENOENT, "there is no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path path = folder / c.file;
        c.make(path);
        const Case expected = c;
        const GuardedOutcome outcome = finishesWithin(30s, [path, expected] {
            OpenFailure failure;
            const FileDescriptor file = openRegularFile(path, FileAccess::read, &failure);
            EXPECT_EQ(bool(file), expected.error == 0);
            EXPECT_EQ(failure.error, expected.error);
            EXPECT_EQ(failure.reason, expected.reason);
            // A descriptor handed out reads as any other: the no-wait flag is gone again.
            if (file) EXPECT_EQ(::fcntl(file.get(), F_GETFL) & O_NONBLOCK, 0);
            EXPECT_EQ(readWholeFile(path).has_value(), expected.error == 0);
            if (expected.error != 0) openRegularFileOrThrow(path);
        });
        ASSERT_TRUE(outcome.finished) << "opening waited";
        const std::string sentence =
            "The file \u201C" + std::string(c.file) + "\u201D couldn\u2019t be opened because " + c.reason + ".";
        EXPECT_EQ(outcome.error, c.error == 0 ? "" : sentence);
    }
}

TEST(RegularFile, ThrowsFileErrorsWithTheCodesCallersTestFor) {
    TempFolder folder;
    makeNamedPipe(folder / "pipe.wav");
    try {
        openRegularFileOrThrow(folder / "absent.wav");
        FAIL() << "a missing file opened";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileError::noSuchFile);
    }
    try {
        openRegularFileOrThrow(folder / "pipe.wav", "read");
        FAIL() << "a pipe opened";
    } catch (const FileError& e) {
        EXPECT_EQ(e.code(), FileError::readUnknown);
        EXPECT_EQ(std::string(e.what()), "The file \u201Cpipe.wav\u201D couldn\u2019t be read because it is a named pipe, not a file.");
    }
}

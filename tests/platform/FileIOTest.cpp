#include "platform/FileIO.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "support/TestSupport.h"

namespace fs = std::filesystem;

TEST(FileIO, AtomicWritesKeepTheOldModeOrTakeTheUsualOne) {
    ::umask(022);
    tl::test::TempFolder temp;
    tl::writeFileAtomically(temp / "new.txt", "one");
    tl::writeFileAtomically(temp / "kept.txt", "one");
    ::chmod((temp / "kept.txt").c_str(), 0600);
    tl::writeFileAtomically(temp / "kept.txt", "two");

    struct stat status {};
    ASSERT_EQ(::stat((temp / "new.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0644u);
    ASSERT_EQ(::stat((temp / "kept.txt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0600u);
    EXPECT_EQ(tl::test::readText(temp / "kept.txt"), "two");
}

// The process's file-creation mask is shared by every thread: an atomic write must never lift it,
// not even for an instant, or a file another thread creates meanwhile comes out world-writable.
TEST(FileIO, AtomicWritesNeverLiftTheCreationMaskForOtherThreads) {
    ::umask(022);
    tl::test::TempFolder temp;
    std::atomic<bool> stop{false};
    const fs::path fresh = temp / "settings.json";
    std::thread writer([&] {
        // A new file each time: replacing an existing one takes its mode and needs no mask.
        while (!stop) {
            tl::writeFileAtomically(fresh, "{}");
            fs::remove(fresh);
        }
    });
    size_t exposed = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
    for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        const fs::path file = temp / ("other-" + std::to_string(i));
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        EXPECT_GE(fd, 0);
        if (fd < 0) break;
        struct stat status {};
        ::fstat(fd, &status);
        exposed += (status.st_mode & 022) != 0;
        ::close(fd);
        ::unlink(file.c_str());
    }
    stop = true;
    writer.join();
    EXPECT_EQ(exposed, 0u);
}

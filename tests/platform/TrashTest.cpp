#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <functional>

#include "platform/Error.h"
#include "platform/Folders.h"
#include "platform/Trash.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using tl::test::readText;
using tl::test::writeText;

namespace {

constexpr int kNoPrivateDrive = 77;

bool writeSmallFile(const char* path, const std::string& text) {
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0) return false;
    const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return ok;
}

// Runs `body` in a child process that has a fresh tmpfs mounted at `mountPoint` in a mount
// namespace of its own: a second drive for the test that the machine never sees. Returns the
// body's result (0 when all its checks held), or kNoPrivateDrive when no such mount can be made.
int onPrivateDrive(const fs::path& mountPoint, const std::function<int()>& body) {
    const uid_t uid = ::getuid();
    const gid_t gid = ::getgid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        if (::unshare(CLONE_NEWNS) != 0) {
            if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(kNoPrivateDrive);
            writeSmallFile("/proc/self/setgroups", "deny");
            if (!writeSmallFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
                !writeSmallFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
                ::_exit(kNoPrivateDrive);
        }
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kNoPrivateDrive);
        if (::mount("tl-test-drive", mountPoint.c_str(), "tmpfs", 0, "size=8m") != 0) ::_exit(kNoPrivateDrive);
        ::_exit(body());
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Checks inside the child report the failing line and end the body.
#define CHILD_CHECK(condition)                                                          \
    do {                                                                                \
        if (!(condition)) {                                                             \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            return 1;                                                                   \
        }                                                                               \
    } while (0)

// A drive whose own Trash cannot be made: the per-user Trash name is taken by a plain file.
void spoilDriveTrash(const fs::path& drive) {
    writeText(drive / (".Trash-" + std::to_string(::getuid())), "not a folder");
}

}  // namespace

TEST(Trash, MovesItemsToTheHomeTrashUnderNamesThatNeverCollide) {
    const fs::path trashFiles = tl::test::testHome() / ".local/share/Trash/files";
    const fs::path original = tl::test::testHome() / "Sounds/Kick01.wav";

    writeText(original, "first");
    const fs::path first = tl::trashFile(original);
    EXPECT_FALSE(fs::exists(original));
    EXPECT_TRUE(tl::folders::isWithin(first, trashFiles)) << first;
    EXPECT_EQ(readText(first), "first");
    const fs::path info = trashFiles.parent_path() / "info" / (first.filename().string() + ".trashinfo");
    EXPECT_NE(readText(info).find("Path=" + tl::test::testHome().string() + "/Sounds/Kick01.wav"), std::string::npos)
        << readText(info);

    writeText(original, "second");
    const fs::path second = tl::trashFile(original);
    EXPECT_NE(second, first);
    EXPECT_EQ(readText(second), "second");
    EXPECT_EQ(readText(first), "first");

    const fs::path folder = tl::test::testHome() / "Old Pack";
    writeText(folder / "snare.wav", "snare");
    const fs::path trashedFolder = tl::trashFile(folder);
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(readText(trashedFolder / "snare.wav"), "snare");
}

TEST(Trash, AMissingItemFailsWithNoSuchFile) {
    try {
        tl::trashFile(tl::test::testHome() / "nothing here.wav");
        FAIL() << "trashed a file that does not exist";
    } catch (const tl::FileError& e) {
        EXPECT_EQ(e.code(), tl::FileError::noSuchFile);
        EXPECT_EQ(e.path(), (tl::test::testHome() / "nothing here.wav").string());
    }
}

TEST(Trash, AHomeTrashThatCannotBeMadeFailsAndMovesNothing) {
    writeText(tl::test::testHome() / ".local/share/Trash", "a file where the Trash would go");
    const fs::path original = tl::test::testHome() / "Kick.wav";
    writeText(original, "keep me");
    tl::test::TempFolder elsewhere;
    fs::current_path(elsewhere.path());
    EXPECT_THROW(tl::trashFile(original), tl::FileError);
    EXPECT_EQ(readText(original), "keep me");
    EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST(Trash, OnADriveWithoutTrashItemsGoToTonalithTrashAtTheDrivesTop) {
    tl::test::TempFolder drive;
    const int result = onPrivateDrive(drive.path(), [&] {
        spoilDriveTrash(drive.path());
        const fs::path original = drive / "Sounds/Kick.wav";
        writeText(original, "one");
        const fs::path first = tl::trashFile(original);
        CHILD_CHECK(first == drive / "Tonalith Trash/Kick.wav");
        CHILD_CHECK(readText(first) == "one");
        CHILD_CHECK(!fs::exists(original));

        writeText(original, "two");
        const fs::path second = tl::trashFile(original);
        CHILD_CHECK(second == drive / "Tonalith Trash/Kick 2.wav");
        CHILD_CHECK(readText(second) == "two" && readText(first) == "one");
        return 0;
    });
    if (result == kNoPrivateDrive) GTEST_SKIP() << "this machine cannot mount a private drive";
    EXPECT_EQ(result, 0);
}

TEST(Trash, WhenNeitherPlaceTakesTheItemItStaysAndBothFailuresAreLogged) {
    tl::test::TempFolder drive;
    tl::test::TempFolder logs;
    const fs::path logFile = logs / "stderr.txt";
    const int result = onPrivateDrive(drive.path(), [&] {
        spoilDriveTrash(drive.path());
        writeText(drive / "Tonalith Trash", "a file where the folder would go");
        const fs::path original = drive / "Kick.wav";
        writeText(original, "keep me");

        const int savedStderr = ::dup(STDERR_FILENO);
        const int logFd = ::open(logFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(logFd, STDERR_FILENO);
        bool threw = false;
        try {
            tl::trashFile(original);
        } catch (const tl::FileError& e) {
            threw = std::string(e.what()).find("Trash") != std::string::npos;
        }
        ::dup2(savedStderr, STDERR_FILENO);
        ::close(logFd);

        CHILD_CHECK(threw);
        CHILD_CHECK(readText(original) == "keep me");
        const std::string logged = readText(logFile);
        CHILD_CHECK(logged.find("ShareTrash: Kick.wav could not go to the Trash (") != std::string::npos);
        CHILD_CHECK(logged.find(") nor to Tonalith Trash (") != std::string::npos);
        return 0;
    });
    if (result == kNoPrivateDrive) GTEST_SKIP() << "this machine cannot mount a private drive";
    EXPECT_EQ(result, 0) << readText(logFile);
}

TEST(Trash, RenameWithoutReplacingNeverTakesAnOccupiedName) {
    tl::test::TempFolder folder;
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> occupy;
        int expected;
    };
    const Case cases[] = {
        {"free name", [](const fs::path&) {}, 0},
        {"file there", [](const fs::path& to) { writeText(to, "old"); }, EEXIST},
        {"dangling link there", [](const fs::path& to) { fs::create_symlink("/nowhere/at/all", to); }, EEXIST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path from = folder / (std::string(c.name) + ".new");
        const fs::path to = folder / c.name;
        writeText(from, "new");
        c.occupy(to);
        EXPECT_EQ(tl::renameWithoutReplacing(from, to), c.expected);
        if (c.expected == 0) {
            EXPECT_EQ(readText(to), "new");
            EXPECT_FALSE(fs::exists(from));
        } else {
            EXPECT_EQ(readText(from), "new");
        }
    }
    EXPECT_EQ(readText(folder / "file there"), "old");
}

// One Tonalith per user: a later start hands its files to the running program and exits 0. Run with
// the real program in child processes sharing a private home and runtime folder.
#include "app/SingleInstance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <QDir>
#include <thread>

#include "../mcp/MCPTestClient.h"
#include "RunningProgram.h"
#include "platform/ChildProcess.h"

namespace tl {
namespace {

using namespace std::chrono_literals;

TEST(SingleInstance, FileArgumentsAreTheAbsolutePathsThatAreNoOptions) {
    const QString here = QDir::currentPath();
    EXPECT_EQ(SingleInstance::fileArguments({"/usr/bin/tonalith", "/sounds/kick.wav", "--x", "-y", "snare.aif"}),
              (QStringList{"/sounds/kick.wav", here + "/snare.aif"}));
    EXPECT_TRUE(SingleInstance::fileArguments({"/usr/bin/tonalith"}).isEmpty());
}

bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

TEST(SingleInstance, ASecondStartHandsItsFilesToTheRunningProgramAndExits) {
    const auto program = test::builtProgram();
    if (!program) GTEST_SKIP() << "the tonalith executable is not built beside the tests";
    test::TempFolder home;
    const uint16_t port = test::freePort();
    const auto socket = home.path() / "runtime" / ("tonalith-" + std::to_string(port) + ".sock");
    ProcessOptions later;
    later.timeout = 60s;
    later.extraEnvironment = test::programEnvironment(home.path(), port);

    // The first program is killed outright, as a crash would end it, and leaves its socket file.
    {
        test::RunningProgram crashed(*program, home.path(), port);
        ASSERT_TRUE(crashed.started());
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(socket); }, 90s)) << crashed.output();
        crashed.signal(SIGKILL);
        crashed.waitForEnd(30s);
    }
    ASSERT_TRUE(std::filesystem::exists(socket));

    // The next start is not fooled by the file: it runs, and takes what later starts hand it.
    test::RunningProgram first(*program, home.path(), port);
    ASSERT_TRUE(first.started());
    // It listens before its endpoint starts, so an answering endpoint means the hand-over is ready.
    ASSERT_TRUE(waitFor([&] { return test::MCPTestClient(port).connected() || first.waitForEnd(0s); }, 90s))
        << first.output();
    const std::string sound = (home.path() / "Documents" / "kick 1.wav").string();
    // The sound is no collection and not in the list, so the running program says it could not add it.
    const ProcessResult second = runProcess({program->string(), sound}, later);
    EXPECT_EQ(second.exitCode, 0) << second.errorOutput;
    EXPECT_TRUE(waitFor([&] { return first.output().find("not added, the sound list is not in this build: " + sound) != std::string::npos; }, 60s))
        << first.output();
    EXPECT_FALSE(first.waitForEnd(0s)) << "the running program goes on";
    first.signal(SIGTERM);
    const auto status = first.waitForEnd(60s);
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << first.output();
}

}  // namespace
}  // namespace tl

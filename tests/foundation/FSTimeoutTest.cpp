#include "foundation/FSTimeout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "support/TestSupport.h"

namespace tl {
namespace {
using namespace std::chrono_literals;

TEST(FSTimeout, ListsEveryEntryNameOfAFolder) {
    test::TempFolder temp;
    test::writeText(temp / "kick.wav", "x");
    test::writeText(temp / ".hidden", "x");
    std::filesystem::create_directories(temp / "Loops");

    auto names = FSTimeout::contentsOfDirectory(temp.path().string(), 2.0);
    ASSERT_TRUE(names);
    std::sort(names->begin(), names->end());
    EXPECT_EQ(*names, (std::vector<std::string>{".hidden", "Loops", "kick.wav"}));
}

TEST(FSTimeout, AMissingFolderListsAsEmptyNotAsTimedOut) {
    test::TempFolder temp;
    const auto names = FSTimeout::contentsOfDirectory((temp / "missing").string(), 2.0);
    ASSERT_TRUE(names);
    EXPECT_TRUE(names->empty());
}

TEST(FSTimeout, GivesUpAfterTheTimeoutAndDropsTheLateListing) {
    // The worker stands for a hung mount: it answers only when the test lets it.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto finished = std::make_shared<std::atomic<bool>>(false);
    auto slow = [release, finished](const std::string&) {
        while (!*release) std::this_thread::sleep_for(5ms);
        *finished = true;
        return std::vector<std::string>{"late.wav"};
    };

    testing::internal::CaptureStderr();
    const auto start = std::chrono::steady_clock::now();
    const auto names = FSTimeout::contentsOfDirectory("/net/share/Samples", 0.2, slow);
    const auto waited = std::chrono::steady_clock::now() - start;
    const std::string logged = testing::internal::GetCapturedStderr();

    EXPECT_FALSE(names);
    EXPECT_GE(waited, 190ms);
    EXPECT_LT(waited, 1500ms);
    EXPECT_EQ(logged, "[FSTimeout] listing timed out after 0.2s: /net/share/Samples\n");

    // A zero timeout does not wait for a listing still under way.
    EXPECT_FALSE(FSTimeout::contentsOfDirectory("/net/share", 0, slow));

    *release = true;
    while (!*finished) std::this_thread::sleep_for(5ms);
    std::this_thread::sleep_for(20ms);   // the late workers store into boxes only they still hold
}

TEST(FSTimeout, AFailingListerReadsAsAnEmptyFolder) {
    const auto names = FSTimeout::contentsOfDirectory("/x", 2.0, [](const std::string&) -> std::vector<std::string> {
        throw std::runtime_error("I/O error");
    });
    ASSERT_TRUE(names);
    EXPECT_TRUE(names->empty());
}

}  // namespace
}  // namespace tl

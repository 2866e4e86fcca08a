#include <gtest/gtest.h>

#include "platform/ChildProcess.h"

using namespace std::chrono_literals;

TEST(ChildProcess, PassesArgumentsVerbatimAndCollectsOutput) {
    // A shell metacharacter in an argument stays a plain character: there is no shell.
    auto result = tl::runProcess({"printf", "%s|%s", "a b; rm -rf /", "$(whoami)"});
    ASSERT_TRUE(result.started);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "a b; rm -rf /|$(whoami)");
}

TEST(ChildProcess, FeedsInputReportsExitCodesAndMissingPrograms) {
    tl::ProcessOptions options;
    options.input = std::string(200000, 'x');  // larger than a pipe buffer
    auto counted = tl::runProcess({"wc", "-c"}, options);
    EXPECT_EQ(std::stoi(counted.output), 200000);
    EXPECT_EQ(tl::runProcess({"false"}).exitCode, 1);
    auto missing = tl::runProcess({"no-such-program-tonalith"});
    EXPECT_FALSE(missing.started);
}

TEST(ChildProcess, KillsAChildThatOutlivesItsTimeout) {
    tl::ProcessOptions options;
    options.timeout = 200ms;
    const auto start = std::chrono::steady_clock::now();
    auto result = tl::runProcess({"sleep", "10"}, options);
    EXPECT_TRUE(result.timedOut);
    EXPECT_EQ(result.exitCode, -1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// "tonalith --help-pdf PATH" as a person runs it: the whole program starts, writes the help as a
// PDF and ends by itself without asking, also when the PDF cannot be written; a trailing switch
// with no path leaves the program running as usual.
#include <gtest/gtest.h>

#include <csignal>

#include "RunningProgram.h"
#include "support/TestSupport.h"

namespace tl {
namespace {

using namespace std::chrono_literals;
using test::builtProgram;
using test::freePort;
using test::RunningProgram;

TEST(HelpPdfLaunch, WritesThePdfAndQuitsWithoutAskingWhetherOrNotItCanBeWritten) {
    const auto program = builtProgram();
    if (!program) GTEST_SKIP() << "the tonalith executable is not built beside the tests";
    for (const bool writable : {true, false}) {
        SCOPED_TRACE(writable ? "writable path" : "path in a missing folder");
        test::TempFolder home;
        const auto target = writable ? home / "out" / "help.pdf" : home / "missing" / "help.pdf";
        if (writable) std::filesystem::create_directories(target.parent_path());
        RunningProgram running(*program, home.path(), freePort(), {"--help-pdf", target.string()});
        ASSERT_TRUE(running.started());
        const auto status = running.waitForEnd(90s);
        ASSERT_TRUE(status) << "still running\n" << running.output();
        ASSERT_TRUE(WIFEXITED(*status)) << running.output();
        EXPECT_EQ(WEXITSTATUS(*status), 0) << running.output();
        if (writable) {
            ASSERT_TRUE(std::filesystem::exists(target)) << running.output();
            EXPECT_EQ(test::readText(target).substr(0, 5), "%PDF-");
            // Only the finished file: the safe write's temporary is gone.
            EXPECT_EQ(test::namesIn(target.parent_path()), std::vector<std::string>{"help.pdf"});
        } else {
            EXPECT_FALSE(std::filesystem::exists(target.parent_path()));
            EXPECT_NE(running.output().find("[Help] could not write the help PDF"), std::string::npos) << running.output();
        }
        // The path is where the PDF goes, never a sound file handed to the Library.
        EXPECT_EQ(running.output().find("[Library] not added"), std::string::npos) << running.output();
    }
}

TEST(HelpPdfLaunch, ATrailingSwitchWithNoPathRunsTheProgramAsUsual) {
    const auto program = builtProgram();
    if (!program) GTEST_SKIP() << "the tonalith executable is not built beside the tests";
    test::TempFolder home;
    RunningProgram running(*program, home.path(), freePort(), {"--help-pdf"});
    ASSERT_TRUE(running.started());
    // Well past the half second after which a help PDF run would have ended.
    EXPECT_FALSE(running.waitForEnd(5s)) << running.output();
    running.signal(SIGTERM);
    const auto status = running.waitForEnd(60s);
    ASSERT_TRUE(status) << running.output();
    EXPECT_TRUE(WIFEXITED(*status)) << running.output();
}

}  // namespace
}  // namespace tl

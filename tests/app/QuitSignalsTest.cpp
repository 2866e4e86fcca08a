// The real program in a child process, offscreen: a stop signal after a tool call quits it the
// normal way, so the call's history line is on disk and the exit status is the ordinary one.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "../mcp/MCPTestClient.h"
#include "RunningProgram.h"
#include "support/TestSupport.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using tl::test::builtProgram;
using tl::test::freePort;
using tl::test::RunningProgram;

namespace {

bool connects(uint16_t port) {
    tl::test::MCPTestClient client(port);
    return client.connected();
}

// Every history line under the home, whichever folder the program's documents went to.
std::vector<json> historyLines(const fs::path& home) {
    std::vector<json> lines;
    for (const auto& entry : fs::recursive_directory_iterator(home)) {
        if (entry.path().extension() != ".jsonl" || entry.path().parent_path().filename() != "History") continue;
        std::ifstream in(entry.path());
        for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line, nullptr, false));
    }
    return lines;
}

}  // namespace

TEST(QuitSignals, AStopSignalQuitsNormallyAndTheHistoryLineIsOnDisk) {
    const auto program = builtProgram();
    if (!program) GTEST_SKIP() << "the tonalith executable is not built beside the tests";
    for (const int number : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(strsignal(number));
        tl::test::TempFolder home;
        const uint16_t port = freePort();
        RunningProgram running(*program, home.path(), port);
        ASSERT_TRUE(running.started());
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        while (!connects(port) && std::chrono::steady_clock::now() < deadline && !running.waitForEnd(0s))
            std::this_thread::sleep_for(100ms);
        ASSERT_TRUE(connects(port)) << running.output();

        tl::test::MCPTestClient client(port);
        const auto reply = client.exchange(client.rpc("tools/call", {{"name", "hang_reports"}, {"arguments", json::object()}}), 60s);
        ASSERT_TRUE(reply) << running.output();
        EXPECT_EQ(reply->json()["result"]["isError"], false) << reply->body;

        running.signal(number);
        const auto status = running.waitForEnd(60s);
        ASSERT_TRUE(status) << "still running after the signal\n" << running.output();
        EXPECT_TRUE(WIFEXITED(*status)) << "ended by the signal itself\n" << running.output();
        if (WIFEXITED(*status)) {
            EXPECT_EQ(WEXITSTATUS(*status), 0);
        }

        const auto lines = historyLines(home.path());
        const auto call = std::find_if(lines.begin(), lines.end(), [](const json& line) {
            return line.is_object() && line.value("tool", "") == "hang_reports";
        });
        EXPECT_NE(call, lines.end()) << "the call's history line is on disk\n" << running.output();
    }
}

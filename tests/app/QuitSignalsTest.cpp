// The real program in a child process, offscreen: a stop signal after a tool call quits it the
// normal way, so the call's history line is on disk and the exit status is the ordinary one.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "../mcp/MCPTestClient.h"
#include "support/TestSupport.h"

extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The program built beside this test executable (build/tests/ and build/src/app/).
std::optional<fs::path> builtProgram() {
    std::error_code error;
    const auto self = fs::read_symlink("/proc/self/exe", error);
    if (error) return std::nullopt;
    const auto program = self.parent_path().parent_path() / "src" / "app" / "tonalith";
    if (!fs::exists(program, error)) return std::nullopt;
    return program;
}

// A loopback port nothing listens on at the moment.
uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The program running in a home of its own, its output kept in a file there.
class RunningProgram {
public:
    RunningProgram(const fs::path& program, const fs::path& home, uint16_t port) : log_(home / "program.log") {
        fs::create_directories(home / "Documents");
        std::vector<std::string> environment;
        for (char** e = environ; *e; ++e) {
            const std::string entry = *e;
            if (entry.rfind("HOME=", 0) != 0 && entry.rfind("XDG_", 0) != 0) environment.push_back(entry);
        }
        for (const std::string& entry :
             {"HOME=" + home.string(), "XDG_CONFIG_HOME=" + (home / ".config").string(),
              "XDG_DATA_HOME=" + (home / ".local/share").string(), "XDG_CACHE_HOME=" + (home / ".cache").string(),
              "XDG_DOCUMENTS_DIR=" + (home / "Documents").string(), std::string("QT_QPA_PLATFORM=offscreen"),
              std::string("TONALITH_TEST_HOOKS=1"), "TONALITH_MCP_PORT=" + std::to_string(port)})
            environment.push_back(entry);
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        std::string path = program.string();
        char* argv[] = {path.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (::posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv, envp.data()) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
    }

    ~RunningProgram() {
        if (pid_ > 0 && !status_) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    bool started() const { return pid_ > 0; }
    void signal(int number) const { ::kill(pid_, number); }

    // The wait status once the program has ended, or none when it is still running after `limit`.
    std::optional<int> waitForEnd(std::chrono::seconds limit) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!status_ && std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
            else std::this_thread::sleep_for(20ms);
        }
        return status_;
    }

    std::string output() const { return tl::test::readText(log_); }

private:
    fs::path log_;
    pid_t pid_ = -1;
    std::optional<int> status_;
};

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

#pragma once
// `tonalith --mcp-bridge`: the stdio-to-HTTP bridge for agent applications that speak MCP only
// over a child process's standard input and output. Each input line is POSTed unchanged to the
// running program's endpoint on 127.0.0.1 and the answer written back as one line. While the
// program is down, ping, initialize and tools/list are answered from a cache of its last answers;
// a request that needs the program starts it and waits for it. Nothing is ever sent to a port
// another account listens on, and no copy is started while anything else holds the port; when
// the program cannot be reached, each request is answered with an error that says why. GUI-free; the process entry runs it on the main thread, and requests
// with an id are forwarded from worker threads, at most eight at a time.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace tl {

inline constexpr uint16_t kMCPBridgePort = 52731;

// What one run of the bridge works with. The process entry fills in the build; tests replace the
// port, the streams, the start-up and the clocks.
struct MCPBridgeOptions {
    uint16_t port = kMCPBridgePort;
    // The running build's number (the bundle's CFBundleVersion); the cache remembers it.
    std::string build;
    // Empty: "Tonalith/mcp-bridge.json" in the user's caches folder.
    std::filesystem::path cacheFile;

    // One line of input without its newline; nothing at the end of input. Empty: standard input.
    std::function<std::optional<std::string>()> readLine;
    // Writes text as it stands. Empty: standard output / standard error.
    std::function<void(std::string_view)> writeOutput;
    std::function<void(std::string_view)> writeError;

    // Starts the program; false when it could not be started. Empty: this executable, started
    // detached with no arguments.
    std::function<bool()> launchApp;
    // Ends the program launchApp started when it never answered within launchWait, so that no
    // copy without an endpoint is left behind. Empty: SIGTERM to the process the standard
    // launchApp started, SIGKILL when it is still there a few seconds later.
    std::function<void()> stopApp;
    // The account listening on a port (see platform/LocalPeerOwner.h). Empty: localListenerUserID.
    std::function<int64_t(uint16_t)> portOwner;
    // This process's user id. Empty: getuid().
    std::function<int64_t()> currentUserID;

    std::chrono::milliseconds requestTimeout{600000};
    // For the bridge's own pings: the program answers them at once, and what does not answer in
    // this time is not the program.
    std::chrono::milliseconds pingTimeout{10000};
    std::chrono::milliseconds launchWait{20000};
    std::chrono::milliseconds launchPollInterval{500};
};

class MCPBridgeRunner {
public:
    // The outcome of forwarding one line.
    struct Delivery {
        enum class Kind {
            reply,    // the endpoint answered; `text` is the whole body
            refused,  // another account holds the port; nothing was sent; `text` is the line to write
            notSent,  // nothing listens on the port
            lost,     // the request may have arrived, but no usable answer came back
        };
        Kind kind = Kind::lost;
        std::string text;
    };

    // Runs the bridge to the end of its input: 0 then. When there was no cache and the program
    // could not be reached, every request is answered with an error naming the cause and the
    // status is 1. The process's exit status.
    static int runBridge(MCPBridgeOptions options = {});

    // "Tonalith/mcp-bridge.json" in the user's caches folder.
    static std::filesystem::path defaultCacheFile();

    // This process's own executable, from /proc/self/exe (never argv[0], which the caller chooses).
    static std::optional<std::filesystem::path> ownExecutable();

    explicit MCPBridgeRunner(MCPBridgeOptions options);
    int run();

private:
    struct State {
        std::mutex lock;                    // guards cache and stale; makes every line written whole
        std::optional<nlohmann::json> cache;
        bool stale = false;
    };

    // Why the program could not be reached.
    enum class Obstacle {
        none,          // it runs and answers
        notStarted,    // nothing listened, and the program started did not answer in time
        otherAccount,  // another account listens on the port (or its owner cannot be told)
        otherProgram,  // a process of this account that is not the program holds the port
    };

    std::optional<nlohmann::json> loadCache() const;
    void handleLine(const std::string& line, const std::optional<nlohmann::json>& request, const std::string& method);
    Delivery forward(const std::string& line, std::chrono::milliseconds timeout);
    Delivery ping();
    std::optional<std::string> obstacleReply(Obstacle obstacle, const std::optional<nlohmann::json>& request) const;
    int answerEveryRequestWith(Obstacle obstacle);
    std::optional<std::string> localAnswer(const std::string& method, const nlohmann::json& request) const;
    void updateCache(const std::string& method, const std::string& answer);
    Obstacle ensureAppRunning();
    void writeLine(std::string_view text);
    void writeErrorText(std::string_view text);

    MCPBridgeOptions options_;
    State state_;
    std::mutex launchLock_;
};

}  // namespace tl

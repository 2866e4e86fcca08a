// Routes arbitrary requests through the endpoint's router on a real connection (one end of a
// socket pair whose other end is read and thrown away): the first byte picks the method, path
// and headers, the rest is the body. Every request must be answered without a crash, whatever
// JSON-RPC it holds; tool calls run on the handler queue as they do in the program.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

#include "mcp/MCPPeer.h"
#include "mcp/MCPPoller.h"
#include "mcp/MCPRouter.h"
#include "mcp/MCPServer.h"
#include "platform/Queue.h"

namespace {

struct Harness {
    std::shared_ptr<tl::MCPServer> server;
    std::unique_ptr<tl::MCPRouter> router;
    std::shared_ptr<tl::MCPPeer> peer;

    Harness() {
        tl::MCPToolList tools(3);
        tools[0].name = "echo";  // answers its "text" argument, so replies of every shape are made
        tools[0].handler = [](const tl::MCPArguments& arguments) {
            const auto text = arguments.find("text");
            return text != arguments.end() && text->is_string() ? text->get<std::string>() : arguments.dump();
        };
        tools[1].name = "fail";
        tools[1].handler = [](const tl::MCPArguments&) -> std::string { throw tl::MCPToolError("failed"); };
        tools[2].name = "stop_all";
        tools[2].handler = [](const tl::MCPArguments&) { return std::string("{}"); };
        server = tl::MCPServer::make({});
        server->start(std::move(tools), 0);
        while (server->port() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        router = std::make_unique<tl::MCPRouter>(*server);

        int ends[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, ends);
        peer = tl::MCPPeer::make(ends[0], 1, tl::MCPPoller::make(), nullptr);
        std::thread([fd = ends[1]] {
            char discard[65536];
            while (read(fd, discard, sizeof discard) > 0) {
            }
        }).detach();
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    if (size == 0) return 0;
    const uint8_t pick = data[0];
    tl::HTTPRequest request;
    request.method = (pick & 3) == 0 ? "GET" : (pick & 3) == 3 ? "PUT" : "POST";
    request.path = (pick & 4) ? "/" : "/mcp";
    if (!(pick & 8)) request.headers["host"] = (pick & 16) ? "LOCALHOST" : "127.0.0.1:" + std::to_string(harness.server->port());
    if (pick & 32) request.headers["origin"] = "null";
    request.headers["content-type"] = (pick & 64) ? "text/plain" : "application/json; charset=utf-8";
    if (pick & 128) {
        request.headers["accept"] = "text/event-stream";
        request.headers["mcp-session-id"] = "00000000-0000-0000-0000-000000000000";
    }
    request.body.assign(reinterpret_cast<const char*>(data) + 1, size - 1);
    harness.router->route(request, harness.peer);
    tl::drainMainQueue();  // the client names and activity events queued for the main thread
    return 0;
}

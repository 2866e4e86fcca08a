#pragma once
// What the endpoint answers to one complete HTTP request: the paths "/mcp" and "/", the checks
// that keep web pages and foreign hosts out, JSON-RPC 2.0 over POST (`initialize`, `ping`,
// `tools/list`, `tools/call`), the event stream over GET, and the session ids that name the
// calling application. Runs on the lane of the connection that sent the request; the session
// table is shared by all connections under its own lock.
#include <cstdint>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <unordered_map>

#include "mcp/MCPHTTPMessage.h"
#include "mcp/MCPTool.h"

namespace tl {

class MCPPeer;
class MCPServer;

class MCPRouter {
public:
    static constexpr size_t kSessionLimit = 256;
    static constexpr const char* kDefaultProtocolVersion = "2024-11-05";
    static constexpr const char* kDefaultClientName = "an MCP client";
    // JSON deeper than this is refused as a parse error before it is decoded: deeper documents
    // exhaust the stack of the code that copies and writes them.
    static constexpr size_t kMaxJsonDepth = 512;

    explicit MCPRouter(MCPServer& server) : server_(server) {}

    // Answers the request (or opens a stream, or starts a tool call) and returns. The request is
    // taken so that a large body is let go as soon as it has been decoded.
    void route(HTTPRequest request, const std::shared_ptr<MCPPeer>& peer);

    // The first reason to refuse: an Origin header, no Host, a Host other than the loopback names
    // (with or without `port`), and for a POST a Content-Type other than application/json.
    static std::optional<std::string> validateHeaders(const HTTPHeaders& headers, bool isPost, uint16_t port);

    // {"jsonrpc": "2.0", "id": id or null, "result": result} with "200 OK".
    static void replyResult(MCPPeer& peer, const nlohmann::json& id, const HTTPHeaderList& headers,
                            const nlohmann::json& result);
    // {"jsonrpc": "2.0", "id": id or null, "error": {"code", "message"}}, also with "200 OK".
    static void replyError(MCPPeer& peer, const nlohmann::json& id, int code, const std::string& message);
    static void toolResult(MCPPeer& peer, const nlohmann::json& id, nlohmann::json content);
    static void toolError(MCPPeer& peer, const nlohmann::json& id, const std::string& message);

private:
    void routePost(HTTPRequest request, const std::shared_ptr<MCPPeer>& peer);
    void initialize(const nlohmann::json& message, const nlohmann::json& id, MCPPeer& peer);
    void toolsList(const nlohmann::json& id, MCPPeer& peer);
    // `large`: the request was large enough that its memory is handed back after the call.
    void toolsCall(const HTTPRequest& request, nlohmann::json& message, const nlohmann::json& id, bool large,
                   const std::shared_ptr<MCPPeer>& peer);
    // The encoded result of tools/list ({"tools":[...]}) for the catalogue being served, made
    // once per catalogue: listing is what clients ask most, and the catalogue rarely changes.
    std::shared_ptr<const std::string> encodedToolList();

    MCPServer& server_;
    mutable std::mutex sessionsLock_;
    std::unordered_map<std::string, std::string> sessions_;  // session id -> client name
    std::mutex toolListLock_;
    std::shared_ptr<const MCPToolList> listedCatalogue_;
    std::shared_ptr<const std::string> toolListResult_;
};

// True when the JSON text nests arrays and objects more than `limit` deep (strings are skipped).
bool jsonNestsDeeperThan(std::string_view text, size_t limit);

}  // namespace tl

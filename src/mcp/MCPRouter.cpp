#include "mcp/MCPRouter.h"

#include <QUuid>
#include <algorithm>
#include <array>

#include "mcp/MCPEventStream.h"
#include "mcp/MCPPeer.h"
#include "mcp/MCPServer.h"
#include "mcp/MCPToolExecutor.h"
#include "mcp/MCPToolResult.h"
#include "mcp/RequestBudget.h"
#include "platform/Log.h"

namespace tl {
namespace {

using nlohmann::json;

const std::string kEmptyObjectBody = "{}";

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return text;
}

const std::string* header(const HTTPHeaders& headers, const char* name) {
    const auto found = headers.find(name);
    return found == headers.end() ? nullptr : &found->second;
}

// Compact JSON; text that is not valid UTF-8 is written with replacement characters. A value that
// still cannot be written is answered "{}".
std::string encoded(const json& value) {
    try {
        return value.dump(-1, ' ', false, json::error_handler_t::replace);
    } catch (const std::exception&) {
        return kEmptyObjectBody;
    }
}

void writeEmpty(MCPPeer& peer, const char* statusLine) {
    MCPServer::writeHTTPResponse(peer, statusLine, &kEmptyObjectBody, "application/json");
}

void refuse(MCPPeer& peer, const std::string& reason) {
    const std::string body = refusalBody(reason);
    MCPServer::writeHTTPResponse(peer, "403 Forbidden", &body, "application/json");
}

// A member of an object, or null when the value is not an object or lacks it.
const json* member(const json& value, const char* name) {
    if (!value.is_object()) return nullptr;
    const auto found = value.find(name);
    return found == value.end() ? nullptr : &*found;
}

}  // namespace

bool jsonNestsDeeperThan(std::string_view text, size_t limit) {
    size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
            continue;
        }
        if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return false;
}

std::optional<std::string> MCPRouter::validateHeaders(const HTTPHeaders& headers, bool isPost, uint16_t port) {
    if (header(headers, "origin")) return "requests from web pages are not accepted";
    const std::string* host = header(headers, "host");
    if (!host) return "a Host header is required";
    const std::string givenHost = lowered(*host);
    const std::string suffix = ":" + std::to_string(port);
    bool allowed = false;
    for (const char* name : {"127.0.0.1", "localhost", "[::1]"}) {
        if (givenHost == name || givenHost == name + suffix) allowed = true;
    }
    if (!allowed) return "unexpected Host";
    if (isPost) {
        const std::string* type = header(headers, "content-type");
        if (lowered(type ? *type : std::string()).rfind("application/json", 0) != 0)
            return "Content-Type must be application/json";
    }
    return std::nullopt;
}

void MCPRouter::route(HTTPRequest request, const std::shared_ptr<MCPPeer>& peer) {
    if (request.path != "/mcp" && request.path != "/") {
        writeEmpty(*peer, "404 Not Found");
        return;
    }
    if (request.method == "GET") {
        if (const auto reason = validateHeaders(request.headers, false, server_.port())) {
            refuse(*peer, *reason);
            return;
        }
        const std::string* accept = header(request.headers, "accept");
        if (accept && accept->find("text/event-stream") != std::string::npos) {
            if (server_.eventStream().open(peer)) {
                peer->streaming = true;
            } else {
                const std::string body = refusalBody("too many event streams");
                MCPServer::writeHTTPResponse(*peer, "503 Service Unavailable", &body, "application/json");
            }
            return;
        }
        writeEmpty(*peer, "405 Method Not Allowed");
        return;
    }
    if (request.method != "POST") {
        writeEmpty(*peer, "405 Method Not Allowed");
        return;
    }
    routePost(std::move(request), peer);
}

void MCPRouter::routePost(HTTPRequest request, const std::shared_ptr<MCPPeer>& peer) {
    if (const auto reason = validateHeaders(request.headers, true, server_.port())) {
        log("MCP", "refused: " + *reason);
        refuse(*peer, *reason);
        return;
    }
    std::optional<json> message;
    if (!jsonNestsDeeperThan(request.body, kMaxJsonDepth)) {
        json parsed = json::parse(request.body, nullptr, /*allow_exceptions*/ false);
        if (!parsed.is_discarded()) message = std::move(parsed);
    }
    const bool large = request.body.size() > RequestBudget::kUnchargedBytes;
    std::string().swap(request.body);  // decoded: a large body need not stay beside its JSON
    // Text that is not JSON is a parse error; JSON that is not a request object with a text
    // method is an invalid request. A batch (an array) is not served and stays a parse error.
    if (!message || message->is_array()) {
        replyError(*peer, nullptr, -32700, "Parse error");
        return;
    }
    const json* method = member(*message, "method");
    if (!method || !method->is_string()) {
        replyError(*peer, nullptr, -32600, "Invalid Request");
        return;
    }
    const auto idMember = message->find("id");
    if (idMember == message->end()) {
        // A notification: acknowledged, never answered, whatever the method.
        MCPServer::writeHTTPResponse(*peer, "202 Accepted", nullptr, "application/json");
        return;
    }
    const json id = *idMember;
    const std::string& name = method->get_ref<const std::string&>();
    if (name == "initialize") {
        initialize(*message, id, *peer);
    } else if (name == "ping") {
        replyResult(*peer, id, {}, json::object());
    } else if (name == "tools/list") {
        toolsList(id, *peer);
    } else if (name == "tools/call") {
        toolsCall(request, *message, id, large, peer);
    } else {
        replyError(*peer, id, -32601, "Method not found: " + name);
    }
}

void MCPRouter::initialize(const json& message, const json& id, MCPPeer& peer) {
    const json* params = member(message, "params");
    const json* clientInfo = params ? member(*params, "clientInfo") : nullptr;
    const json* clientName = clientInfo ? member(*clientInfo, "name") : nullptr;
    const std::string client = clientName && clientName->is_string() ? clientName->get<std::string>() : kDefaultClientName;
    server_.markClientOnMain(client);

    const std::string session = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper().toStdString();
    {
        std::lock_guard<std::mutex> guard(sessionsLock_);
        sessions_[session] = client;
        if (sessions_.size() > kSessionLimit) {
            sessions_.clear();
            sessions_[session] = client;
        }
    }
    peer.client = client;  // on the peer's lane, where this request runs

    const json* version = params ? member(*params, "protocolVersion") : nullptr;
    json result = {
        {"protocolVersion", version && version->is_string() ? *version : json(kDefaultProtocolVersion)},
        {"capabilities", {{"tools", {{"listChanged", true}}}}},
        {"serverInfo", {{"name", "Tonalith"}, {"version", "2.0"}}},
        {"instructions", server_.instructions()},
    };
    replyResult(peer, id, {{"Mcp-Session-Id", session}}, result);
}

std::shared_ptr<const std::string> MCPRouter::encodedToolList() {
    auto catalogue = server_.catalogue();
    std::lock_guard<std::mutex> guard(toolListLock_);
    if (toolListResult_ && listedCatalogue_ == catalogue) return toolListResult_;
    json tools = json::array();
    for (const auto& tool : *catalogue)
        tools.push_back({{"name", tool.name}, {"description", tool.description}, {"inputSchema", tool.inputSchema}});
    toolListResult_ = std::make_shared<const std::string>(encoded(json{{"tools", std::move(tools)}}));
    listedCatalogue_ = std::move(catalogue);
    return toolListResult_;
}

void MCPRouter::toolsList(const json& id, MCPPeer& peer) {
    // The reply as replyResult lays it out (keys in order: id, jsonrpc, result), around the
    // cached result.
    const auto result = encodedToolList();
    const std::string idText = encoded(id);
    peer.send(responseBytes("200 OK", {"{\"id\":", idText, ",\"jsonrpc\":\"2.0\",\"result\":", *result, "}"},
                            "application/json"));
}

void MCPRouter::toolsCall(const HTTPRequest& request, json& message, const json& id, bool large,
                          const std::shared_ptr<MCPPeer>& peer) {
    json* paramsMember = message.is_object() && message.contains("params") ? &message["params"] : nullptr;
    json* params = paramsMember && paramsMember->is_object() ? paramsMember : nullptr;
    const json* nameMember = params ? member(*params, "name") : nullptr;
    auto catalogue = server_.catalogue();
    const MCPTool* tool = nameMember && nameMember->is_string() ? findTool(*catalogue, nameMember->get<std::string>())
                                                                : nullptr;
    if (!tool) {
        replyError(*peer, id, -32602, "Unknown tool");
        return;
    }
    // Moved out of the message, not copied: the arguments may be most of a large request.
    json arguments = json::object();
    if (params && params->contains("arguments") && (*params)["arguments"].is_object())
        arguments = std::move((*params)["arguments"]);

    std::optional<std::string> client;
    if (const std::string* session = header(request.headers, "mcp-session-id")) {
        std::lock_guard<std::mutex> guard(sessionsLock_);
        const auto found = sessions_.find(*session);
        if (found != sessions_.end()) client = found->second;
    }
    if (!client) client = peer->client;
    if (client) server_.markClientOnMain(*client);

    MCPToolExecutor::Call call;
    call.toolName = tool->name;
    call.arguments = std::move(arguments);
    call.client = std::move(client);
    call.catalogue = std::move(catalogue);
    call.tool = tool;
    call.peer = peer;
    call.id = id;
    call.largeRequest = large;
    peer->callsRunning.fetch_add(1);  // the executor takes it back once the reply is queued
    server_.toolExecutor().runToolCall(std::move(call));
}

// ---- replies ----

void MCPRouter::replyResult(MCPPeer& peer, const json& id, const HTTPHeaderList& headers, const json& result) {
    const json reply = {{"jsonrpc", "2.0"}, {"id", id}, {"result", result}};
    const std::string body = encoded(reply);
    MCPServer::writeHTTPResponse(peer, "200 OK", &body, "application/json", headers);
}

void MCPRouter::replyError(MCPPeer& peer, const json& id, int code, const std::string& message) {
    const json reply = {{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}};
    const std::string body = encoded(reply);
    MCPServer::writeHTTPResponse(peer, "200 OK", &body, "application/json");
}

void MCPRouter::toolResult(MCPPeer& peer, const json& id, json content) {
    replyResult(peer, id, {}, toolResultValue(std::move(content)));
}

void MCPRouter::toolError(MCPPeer& peer, const json& id, const std::string& message) {
    replyResult(peer, id, {}, toolErrorValue(message));
}

}  // namespace tl

#pragma once
// The small subset of HTTP/1.1 the MCP endpoint speaks: cutting a connection's bytes into one
// request at a time (pipelined requests are left for the next parse) and laying out a response.
// Pure functions with no side effects; any thread. Bytes are carried in std::string.
#include <cstddef>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace tl {

// Header names trimmed and lower-cased, values trimmed; a later line replaces an earlier one.
using HTTPHeaders = std::map<std::string, std::string>;

struct HTTPRequest {
    std::string method;  // as sent ("GET", "POST"; case kept)
    std::string path;    // as sent, query string and all
    HTTPHeaders headers;
    std::string body;    // exactly Content-Length bytes (empty without one)
};

// The outcome of one parse: a whole request and the bytes after it, a need for more bytes, or a
// refusal that is answered once before the connection closes.
struct HTTPParseResult {
    struct Complete {
        HTTPRequest request;
        std::string remaining;
    };
    struct Incomplete {
        size_t requestBytes = 0;  // head and body together once the head is in; 0 before
    };
    struct Failure {
        std::string statusLine;  // "431 Request Header Fields Too Large"
        std::string reason;      // "headers too large"
    };
    std::variant<Complete, Incomplete, Failure> outcome;

    bool isComplete() const { return std::holds_alternative<Complete>(outcome); }
    bool isIncomplete() const { return std::holds_alternative<Incomplete>(outcome); }
    bool isFailure() const { return std::holds_alternative<Failure>(outcome); }
};

constexpr size_t kMaxHTTPHeadBytes = 65536;
constexpr size_t kMaxHTTPBodyBytes = 67108864;  // 64 MiB

HTTPParseResult parseHTTPRequest(std::string_view buffer);

// The same parse for a connection's own buffer: a complete request's body is moved out of the
// buffer rather than copied (a large body is never held twice), and the buffer is left holding
// the bytes after it; `remaining` of the result is then empty. Other outcomes leave it as it was.
HTTPParseResult takeHTTPRequest(std::string& buffer);

// Extra response headers in the order they are written.
using HTTPHeaderList = std::vector<std::pair<std::string, std::string>>;

// "HTTP/1.1 <status>", Content-Type, the extra headers, Content-Length (0 without a body), a blank
// line and the body. No Connection, Date or Server header: the connection stays open.
std::string responseBytes(std::string_view statusLine, const std::string* body, std::string_view contentType,
                          const HTTPHeaderList& extraHeaders = {});
inline std::string responseBytes(std::string_view statusLine, const std::string& body, std::string_view contentType,
                                 const HTTPHeaderList& extraHeaders = {}) {
    return responseBytes(statusLine, &body, contentType, extraHeaders);
}
// The same layout with a body given in pieces, joined straight into the response.
std::string responseBytes(std::string_view statusLine, std::initializer_list<std::string_view> bodyPieces,
                          std::string_view contentType, const HTTPHeaderList& extraHeaders = {});

// {"error":"<reason>"} as the refusals write it: no white space and no escaping (the reasons
// hold no quote or backslash).
std::string refusalBody(std::string_view reason);

}  // namespace tl

// Feeds arbitrary bytes to the endpoint's HTTP framing, parsing again on whatever follows each
// complete request as the connection layer does: every parse must end, every request must hold
// exactly its declared body, and what is left must be the rest of the bytes given.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "mcp/MCPHTTPMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string buffer(reinterpret_cast<const char*>(data), size);
    for (;;) {
        const tl::HTTPParseResult result = tl::parseHTTPRequest(buffer);
        const auto* complete = std::get_if<tl::HTTPParseResult::Complete>(&result.outcome);
        if (!complete) {
            if (const auto* failure = std::get_if<tl::HTTPParseResult::Failure>(&result.outcome)) {
                if (failure->statusLine.empty() || failure->reason.empty()) __builtin_trap();
                const std::string answer =
                    tl::responseBytes(failure->statusLine, tl::refusalBody(failure->reason), "application/json");
                if (answer.rfind("HTTP/1.1 " + failure->statusLine + "\r\n", 0) != 0) __builtin_trap();
            }
            break;
        }
        const auto& request = complete->request;
        const auto length = request.headers.find("content-length");
        const size_t declared = length == request.headers.end() ? 0 : std::stoull(length->second);
        if (request.body.size() != declared || declared > tl::kMaxHTTPBodyBytes) __builtin_trap();
        if (complete->remaining.size() >= buffer.size()) __builtin_trap();  // every parse consumes bytes
        if (std::string_view(buffer).substr(buffer.size() - complete->remaining.size()) != complete->remaining)
            __builtin_trap();
        for (const auto& [name, value] : request.headers) {
            for (const char c : name)
                if (c >= 'A' && c <= 'Z') __builtin_trap();
            if (!value.empty() && (value.front() == ' ' || value.back() == ' ')) __builtin_trap();
        }
        buffer = complete->remaining;
    }
    return 0;
}

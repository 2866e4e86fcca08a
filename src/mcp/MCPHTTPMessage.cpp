#include "mcp/MCPHTTPMessage.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <optional>

namespace tl {
namespace {

HTTPParseResult refuse(const char* statusLine, const char* reason) {
    return {HTTPParseResult::Failure{statusLine, reason}};
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return text;
}

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
    return out;
}

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool isValidUTF8(std::string_view text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        const unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        size_t length;
        uint32_t min;
        uint32_t value;
        if ((c & 0xE0) == 0xC0) {
            length = 2, min = 0x80, value = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            length = 3, min = 0x800, value = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            length = 4, min = 0x10000, value = c & 0x07;
        } else {
            return false;
        }
        if (static_cast<size_t>(end - p) < length) return false;
        for (size_t i = 1; i < length; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            value = (value << 6) | (p[i] & 0x3F);
        }
        if (value < min || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
        p += length;
    }
    return true;
}

// Splits at every occurrence of the separator, keeping empty pieces.
std::vector<std::string_view> splitKeepingEmpty(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        if (at == std::string_view::npos) {
            pieces.push_back(text.substr(start));
            return pieces;
        }
        pieces.push_back(text.substr(start, at - start));
        start = at + separator.size();
    }
}

// A header line cut at the first colon that ends a non-empty name: empty pieces before it (leading
// colons) are dropped, the rest of the line is the value. Nothing when either part is empty.
std::optional<std::pair<std::string_view, std::string_view>> headerParts(std::string_view line) {
    size_t start = 0;
    while (start < line.size()) {
        const size_t colon = line.find(':', start);
        if (colon == std::string_view::npos) return std::nullopt;
        if (colon > start) {
            const std::string_view value = line.substr(colon + 1);
            if (value.empty()) return std::nullopt;
            return std::make_pair(line.substr(start, colon - start), value);
        }
        start = colon + 1;
    }
    return std::nullopt;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Everything up to the body: the request with its headers, or the outcome that ends the parse.
// `bodyStart` and `bodyLength` locate the body in the buffer.
std::optional<HTTPParseResult> parseHead(std::string_view buffer, HTTPRequest& request, size_t& bodyStart,
                                         size_t& bodyLength) {
    const size_t blank = buffer.find("\r\n\r\n");
    if (blank == std::string_view::npos) {
        if (buffer.size() > kMaxHTTPHeadBytes) return refuse("431 Request Header Fields Too Large", "headers too large");
        return HTTPParseResult{HTTPParseResult::Incomplete{}};
    }
    if (blank > kMaxHTTPHeadBytes) return refuse("431 Request Header Fields Too Large", "headers too large");

    const std::string_view head = buffer.substr(0, blank);
    if (!isValidUTF8(head)) return refuse("400 Bad Request", "headers are not text");

    const auto lines = splitKeepingEmpty(head, "\r\n");
    const auto words = splitKeepingEmpty(lines.front(), " ");
    if (words.size() < 2) return refuse("400 Bad Request", "malformed request line");

    request.method = std::string(words[0]);
    request.path = std::string(words[1]);

    for (size_t i = 1; i < lines.size(); ++i) {
        if (startsWith(lowered(lines[i]), "transfer-encoding:"))
            return refuse("411 Length Required", "send the body with a Content-Length, not chunked");
    }

    std::vector<std::string> lengths;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto parts = headerParts(lines[i]);
        if (!parts) continue;
        std::string name = lowered(trimmed(parts->first));
        std::string value(trimmed(parts->second));
        if (name == "content-length") lengths.push_back(value);
        request.headers[std::move(name)] = std::move(value);
    }

    bodyLength = 0;
    if (!lengths.empty()) {
        const std::string& first = lengths.front();
        const bool agree = std::all_of(lengths.begin(), lengths.end(), [&](const std::string& v) { return v == first; });
        const bool digits = !first.empty() && std::all_of(first.begin(), first.end(), [](char c) { return c >= '0' && c <= '9'; });
        uint64_t value = 0;
        const auto [end, error] = std::from_chars(first.data(), first.data() + first.size(), value);
        if (!agree || !digits || error != std::errc() || end != first.data() + first.size() ||
            value > static_cast<uint64_t>(INT64_MAX))
            return refuse("400 Bad Request", "malformed Content-Length");
        if (value > kMaxHTTPBodyBytes) return refuse("413 Content Too Large", "the body is larger than Tonalith reads");
        bodyLength = static_cast<size_t>(value);
    }

    bodyStart = blank + 4;
    if (buffer.size() - bodyStart < bodyLength) return HTTPParseResult{HTTPParseResult::Incomplete{bodyStart + bodyLength}};
    return std::nullopt;
}

}  // namespace

HTTPParseResult parseHTTPRequest(std::string_view buffer) {
    HTTPRequest request;
    size_t bodyStart = 0;
    size_t bodyLength = 0;
    if (auto ended = parseHead(buffer, request, bodyStart, bodyLength)) return std::move(*ended);
    request.body = std::string(buffer.substr(bodyStart, bodyLength));
    return {HTTPParseResult::Complete{std::move(request), std::string(buffer.substr(bodyStart + bodyLength))}};
}

HTTPParseResult takeHTTPRequest(std::string& buffer) {
    HTTPRequest request;
    size_t bodyStart = 0;
    size_t bodyLength = 0;
    if (auto ended = parseHead(buffer, request, bodyStart, bodyLength)) return std::move(*ended);
    std::string rest = buffer.substr(bodyStart + bodyLength);
    buffer.resize(bodyStart + bodyLength);
    buffer.erase(0, bodyStart);  // moves the body to the front in place
    request.body = std::move(buffer);
    buffer = std::move(rest);
    return {HTTPParseResult::Complete{std::move(request), std::string()}};
}

std::string responseBytes(std::string_view statusLine, const std::string* body, std::string_view contentType,
                          const HTTPHeaderList& extraHeaders) {
    if (!body) return responseBytes(statusLine, std::initializer_list<std::string_view>{}, contentType, extraHeaders);
    return responseBytes(statusLine, {std::string_view(*body)}, contentType, extraHeaders);
}

std::string responseBytes(std::string_view statusLine, std::initializer_list<std::string_view> bodyPieces,
                          std::string_view contentType, const HTTPHeaderList& extraHeaders) {
    size_t bodySize = 0;
    for (const auto piece : bodyPieces) bodySize += piece.size();
    std::string out;
    out.reserve(128 + bodySize);
    out += "HTTP/1.1 ";
    out += statusLine;
    out += "\r\nContent-Type: ";
    out += contentType;
    out += "\r\n";
    for (const auto& [name, value] : extraHeaders) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "Content-Length: ";
    out += std::to_string(bodySize);
    out += "\r\n\r\n";
    for (const auto piece : bodyPieces) out += piece;
    return out;
}

std::string refusalBody(std::string_view reason) {
    std::string out = "{\"error\":\"";
    out += reason;
    out += "\"}";
    return out;
}

}  // namespace tl

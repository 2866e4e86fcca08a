#include "mcp/MCPHTTPMessage.h"

#include <gtest/gtest.h>

using namespace tl;

namespace {

std::string head(size_t bytes) {
    // A request line and one header padded to exactly `bytes` bytes of head.
    std::string text = "POST /mcp HTTP/1.1\r\nX-Pad: ";
    text.append(bytes - text.size(), 'a');
    return text;
}

const HTTPParseResult::Failure* failure(const HTTPParseResult& result) {
    return std::get_if<HTTPParseResult::Failure>(&result.outcome);
}

const HTTPParseResult::Complete* complete(const HTTPParseResult& result) {
    return std::get_if<HTTPParseResult::Complete>(&result.outcome);
}

}  // namespace

TEST(MCPHTTPMessage, RefusesWhatItCannotReadWithTheRightStatus) {
    struct Case {
        const char* name;
        std::string buffer;
        const char* status;  // null: not refused
        const char* reason;
    };
    const Case cases[] = {
        {"head at the limit", head(65536) + "\r\n\r\n", nullptr, nullptr},
        {"head one byte over", head(65537) + "\r\n\r\n", "431 Request Header Fields Too Large", "headers too large"},
        {"no blank line, at the limit", head(65536), nullptr, nullptr},
        {"no blank line, one byte over", head(65537), "431 Request Header Fields Too Large", "headers too large"},
        {"head not UTF-8", "GET /mcp HTTP/1.1\r\nX: \xC0\xAF\r\n\r\n", "400 Bad Request", "headers are not text"},
        {"one-word request line", "GET\r\nHost: x\r\n\r\n", "400 Bad Request", "malformed request line"},
        {"empty request line", "\r\n\r\n", "400 Bad Request", "malformed request line"},
        {"chunked", "POST /mcp HTTP/1.1\r\ntransfer-encoding: chunked\r\n\r\n", "411 Length Required",
         "send the body with a Content-Length, not chunked"},
        {"chunked in capitals beside a length", "POST /mcp HTTP/1.1\r\nContent-Length: 2\r\nTRANSFER-ENCODING: x\r\n\r\n{}",
         "411 Length Required", "send the body with a Content-Length, not chunked"},
        {"length with plus", "POST / HTTP/1.1\r\nContent-Length: +2\r\n\r\n{}", "400 Bad Request", "malformed Content-Length"},
        {"length minus zero", "POST / HTTP/1.1\r\nContent-Length: -0\r\n\r\n", "400 Bad Request", "malformed Content-Length"},
        {"length with letters", "POST / HTTP/1.1\r\nContent-Length: 2x\r\n\r\n{}", "400 Bad Request", "malformed Content-Length"},
        {"length empty", "POST / HTTP/1.1\r\nContent-Length:  \r\n\r\n", "400 Bad Request", "malformed Content-Length"},
        {"length too long for a number", "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999999\r\n\r\n",
         "400 Bad Request", "malformed Content-Length"},
        {"two lengths that differ", "POST / HTTP/1.1\r\nContent-Length: 2\r\nContent-Length: 3\r\n\r\n{}",
         "400 Bad Request", "malformed Content-Length"},
        {"two equal lengths", "POST / HTTP/1.1\r\nContent-Length: 2\r\ncontent-length: 2\r\n\r\n{}", nullptr, nullptr},
        {"body at the limit is awaited", "POST / HTTP/1.1\r\nContent-Length: 67108864\r\n\r\n", nullptr, nullptr},
        {"body one byte over", "POST / HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n", "413 Content Too Large",
         "the body is larger than Tonalith reads"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = parseHTTPRequest(c.buffer);
        if (!c.status) {
            EXPECT_FALSE(result.isFailure()) << failure(result)->reason;
            continue;
        }
        ASSERT_TRUE(result.isFailure());
        EXPECT_EQ(failure(result)->statusLine, c.status);
        EXPECT_EQ(failure(result)->reason, c.reason);
    }
}

TEST(MCPHTTPMessage, ReadsTheRequestLineHeadersAndBody) {
    const auto result = parseHTTPRequest(
        "POST /mcp?x=1 HTTP/1.1\r\n"
        "Host:   localhost:52731  \r\n"
        "no colon here\r\n"
        "X-Empty:\r\n"
        "::X-Colons: a:b\r\n"
        "X-Twice: first\r\n"
        "x-twice: second\r\n"
        "Content-Length: 5\r\n"
        "\r\n"
        "hello");
    const auto* whole = complete(result);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->request.method, "POST");
    EXPECT_EQ(whole->request.path, "/mcp?x=1");
    EXPECT_EQ(whole->request.body, "hello");
    EXPECT_TRUE(whole->remaining.empty());
    const HTTPHeaders expected = {
        {"host", "localhost:52731"}, {"x-colons", "a:b"}, {"x-twice", "second"}, {"content-length", "5"}};
    EXPECT_EQ(whole->request.headers, expected);
}

TEST(MCPHTTPMessage, WaitsForTheWholeBodyAndLeavesPipelinedRequests) {
    const std::string first = "POST /mcp HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd";
    const std::string second = "GET  /mcp HTTP/1.1\r\n\r\n";  // two spaces: an empty path
    EXPECT_TRUE(parseHTTPRequest(first.substr(0, first.size() - 1)).isIncomplete());

    const auto one = parseHTTPRequest(first + second);
    ASSERT_TRUE(complete(one));
    EXPECT_EQ(complete(one)->request.body, "abcd");
    EXPECT_EQ(complete(one)->remaining, second);

    const auto two = parseHTTPRequest(complete(one)->remaining);
    ASSERT_TRUE(complete(two));
    EXPECT_EQ(complete(two)->request.method, "GET");
    EXPECT_EQ(complete(two)->request.path, "");
    EXPECT_TRUE(complete(two)->request.body.empty());

    // Without a Content-Length a POST has an empty body, and what follows is the next request.
    const auto bare = parseHTTPRequest("POST /mcp HTTP/1.1\r\n\r\n{}");
    ASSERT_TRUE(complete(bare));
    EXPECT_TRUE(complete(bare)->request.body.empty());
    EXPECT_EQ(complete(bare)->remaining, "{}");
}

TEST(MCPHTTPMessage, TakesABodyOutOfTheBufferAndToldTheSizeOfOneStillComing) {
    const std::string first = "POST /mcp HTTP/1.1\r\nContent-Length: 4\r\n\r\nabcd";
    const std::string second = "POST /mcp HTTP/1.1\r\nContent-Length: 6\r\n\r\nxy";

    // The size of the whole request is known once its head is in, not before.
    struct Case {
        const char* name;
        std::string buffer;
        size_t requestBytes;
    };
    const Case cases[] = {
        {"half a head", second.substr(0, 10), 0},
        {"head in, body short", second, second.size() + 4},
        {"head only", second.substr(0, second.size() - 2), second.size() + 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string buffer = c.buffer;
        const auto result = takeHTTPRequest(buffer);
        ASSERT_TRUE(result.isIncomplete());
        EXPECT_EQ(std::get<HTTPParseResult::Incomplete>(result.outcome).requestBytes, c.requestBytes);
        EXPECT_EQ(buffer, c.buffer) << "left as it was";
    }

    std::string buffer = first + second;
    const auto taken = takeHTTPRequest(buffer);
    ASSERT_TRUE(complete(taken));
    EXPECT_EQ(complete(taken)->request.body, "abcd");
    EXPECT_EQ(complete(taken)->request.headers.at("content-length"), "4");
    EXPECT_EQ(buffer, second) << "the buffer keeps what follows";
    EXPECT_TRUE(complete(taken)->remaining.empty());
}

TEST(MCPHTTPMessage, LaysOutResponsesWithAlwaysALength) {
    const std::string body = "{\"a\":1}";
    EXPECT_EQ(responseBytes("200 OK", body, "application/json", {{"Mcp-Session-Id", "ABC"}}),
              "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nMcp-Session-Id: ABC\r\nContent-Length: 7\r\n\r\n"
              "{\"a\":1}");
    EXPECT_EQ(responseBytes("202 Accepted", nullptr, "application/json"),
              "HTTP/1.1 202 Accepted\r\nContent-Type: application/json\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(refusalBody("headers too large"), "{\"error\":\"headers too large\"}");
    EXPECT_EQ(responseBytes("200 OK", {"{\"a\":", "1", "}"}, "application/json"),
              responseBytes("200 OK", body, "application/json"))
        << "a body in pieces is laid out as the whole";
}

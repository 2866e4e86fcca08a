#include "platform/HttpClient.h"

#include <gtest/gtest.h>

#include "platform/Error.h"
#include "platform/LoopbackHttpServer.h"

namespace tl {
namespace {

using test::LoopbackHttpServer;
using test::LoopbackReply;

std::string errorOf(const HttpRequest& request) {
    try {
        HttpClient::get(request);
    } catch (const Error& e) {
        return e.what();
    }
    return "no error";
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(HttpClient, AcceptsHttpsEverywhereAndPlainHttpOnlyOnLoopback) {
    struct Case { const char* url; bool allowed; };
    const Case cases[] = {
        {"https://updates.example.com/appcast.xml", true},
        {"http://127.0.0.1:8080/feed", true},
        {"http://127.3.4.5/feed", true},
        {"http://localhost/feed", true},
        {"http://[::1]:9000/feed", true},
        {"http://updates.example.com/appcast.xml", false},
        {"http://127.0.0.1.example.com/feed", false},
        {"http://10.0.0.1/feed", false},
        {"ftp://127.0.0.1/feed", false},
        {"file:///etc/passwd", false},
        {"not an address", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(HttpClient::refusalFor(c.url).empty(), c.allowed) << HttpClient::refusalFor(c.url);
    }
}

TEST(HttpClient, ReturnsBodyStatusAndTypeOfWhateverTheServerAnswers) {
    LoopbackHttpServer server([](const std::string& path) {
        if (path == "/feed.xml") return LoopbackReply{200, "<rss/>", {{"Content-Type", "application/xml"}}};
        return LoopbackReply{404, "missing"};
    });
    const auto ok = HttpClient::get({server.url("/feed.xml")});
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "<rss/>");
    EXPECT_EQ(ok.contentType, "application/xml");
    EXPECT_EQ(HttpClient::get({server.url("/other")}).status, 404);
}

TEST(HttpClient, FollowsRedirectsUpToTheLimitAndChecksEveryHop) {
    LoopbackHttpServer server([](const std::string& path) {
        if (path == "/old") return LoopbackReply{301, "", {{"Location", "/new"}}};
        if (path == "/new") return LoopbackReply{200, "here"};
        if (path == "/loop") return LoopbackReply{302, "", {{"Location", "/loop"}}};
        return LoopbackReply{302, "", {{"Location", "http://updates.example.com/appcast.xml"}}};
    });
    const auto moved = HttpClient::get({server.url("/old")});
    EXPECT_EQ(moved.body, "here");
    EXPECT_EQ(moved.url, server.url("/new"));

    HttpRequest loop{server.url("/loop")};
    loop.maxRedirects = 3;
    EXPECT_TRUE(contains(errorOf(loop), "redirected Tonalith too many times"));
    EXPECT_EQ(server.requestedPaths().size(), 2u + 4u);   // /old, /new, then /loop four times

    EXPECT_TRUE(contains(errorOf({server.url("/to-plain-http")}), "only over HTTPS"));
}

TEST(HttpClient, RefusesBodiesOverTheLimit) {
    LoopbackHttpServer server([](const std::string&) { return LoopbackReply{200, std::string(5000, 'x')}; });
    HttpRequest small{server.url("/big")};
    small.maxBytes = 4096;
    EXPECT_TRUE(contains(errorOf(small), "larger than the 4 KB"));
    HttpRequest enough{server.url("/big")};
    enough.maxBytes = 5000;
    EXPECT_EQ(HttpClient::get(enough).body.size(), 5000u);
}

TEST(HttpClient, GivesUpWhenTheServerDoesNotAnswerInTime) {
    LoopbackHttpServer server([](const std::string&) { return LoopbackReply{.stall = true}; });
    HttpRequest request{server.url("/slow")};
    request.timeout = std::chrono::milliseconds(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(contains(errorOf(request), "did not answer within 0.3 seconds"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

TEST(HttpClient, TestRoutesSendAnOutsideAddressToTheLoopbackServer) {
    LoopbackHttpServer server([](const std::string& path) { return LoopbackReply{200, path}; });
    HttpClient::routeForTesting("https://updates.example.com/", server.url("/"));
    EXPECT_EQ(HttpClient::get({"https://updates.example.com/tonalith/appcast.xml"}).body, "/tonalith/appcast.xml");
    HttpClient::clearRoutesForTesting();
    EXPECT_TRUE(contains(errorOf({"http://updates.example.com/x"}), "only over HTTPS"));
}

TEST(HttpClient, AnUnreachableServerIsAnErrorNamingTheHost) {
    int port;
    {
        LoopbackHttpServer closed([](const std::string&) { return LoopbackReply{}; });
        port = closed.port();
    }
    const std::string message = errorOf({"http://127.0.0.1:" + std::to_string(port) + "/"});
    EXPECT_TRUE(contains(message, "could not reach 127.0.0.1")) << message;
}

}  // namespace
}  // namespace tl

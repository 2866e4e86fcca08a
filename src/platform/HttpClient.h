#pragma once
// Plain HTTP GET over libcurl for the few places that fetch from the network (the update feed,
// outside services). Other computers are reached over HTTPS only; plain HTTP is accepted for the
// loopback host alone, where the program's own helpers and the tests' small servers listen.
// Every redirect is checked by the same rule and their number is limited. Blocking: call it from
// a worker queue, never from the main thread.
#include <chrono>
#include <string>
#include <vector>

namespace tl {

struct HttpRequest {
    std::string url;
    std::chrono::milliseconds timeout{30000};   // the whole exchange, redirects included
    size_t maxBytes = 16u << 20;                // the largest body accepted
    int maxRedirects = 5;
    std::vector<std::string> headers;           // "Name: value"
};

struct HttpResponse {
    long status = 0;
    std::string body;
    std::string contentType;
    std::string url;   // the address that answered, after redirects
};

class HttpClient {
public:
    // Fetches the address. Any status the server answers with is returned; failures to connect,
    // refused addresses, timeouts, bodies over the limit and too many redirects throw tl::Error.
    static HttpResponse get(const HttpRequest& request);

    // Nothing when the address may be fetched, otherwise the sentence that says why not.
    static std::string refusalFor(const std::string& url);

    // Sends requests whose address begins with `from` to `to` followed by the rest of the address,
    // so tests reach a server of their own on 127.0.0.1 in place of an outside service. The
    // rewritten address passes the same checks.
    static void routeForTesting(const std::string& from, const std::string& to);
    static void clearRoutesForTesting();
};

}  // namespace tl

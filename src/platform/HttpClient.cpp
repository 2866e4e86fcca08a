#include "platform/HttpClient.h"

#include <curl/curl.h>

#include <cctype>
#include <memory>
#include <mutex>
#include <utility>

#include "platform/Error.h"
#include "platform/NumberText.h"

namespace tl {
namespace {

struct Route {
    std::string from;
    std::string to;
};

std::mutex routesLock;
std::vector<Route> routes;

std::string routed(const std::string& url) {
    std::lock_guard guard(routesLock);
    for (const auto& route : routes)
        if (url.compare(0, route.from.size(), route.from) == 0) return route.to + url.substr(route.from.size());
    return url;
}

void initialiseCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct UrlParts {
    std::string scheme;
    std::string host;
};

bool parseUrl(const std::string& url, UrlParts& parts) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
    if (!handle || curl_url_set(handle.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return false;
    auto part = [&](CURLUPart which, std::string& out) {
        char* text = nullptr;
        if (curl_url_get(handle.get(), which, &text, 0) != CURLUE_OK || !text) return false;
        out = text;
        curl_free(text);
        return true;
    };
    if (!part(CURLUPART_SCHEME, parts.scheme) || !part(CURLUPART_HOST, parts.host)) return false;
    for (auto& c : parts.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& c : parts.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return !parts.host.empty();
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "[::1]") return true;
    // 127.0.0.0/8, written as four decimal numbers.
    if (host.rfind("127.", 0) != 0) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.')
            ++dots;
        else if (c < '0' || c > '9')
            return false;
    }
    return dots == 3;
}

size_t collectBody(char* data, size_t size, size_t count, void* context) {
    auto* sink = static_cast<std::pair<std::string*, size_t>*>(context);
    const size_t bytes = size * count;
    if (sink->first->size() + bytes > sink->second) return 0;   // ends the transfer with a write error
    sink->first->append(data, bytes);
    return bytes;
}

std::string kilobytes(size_t bytes) { return std::to_string((bytes + 1023) / 1024) + " KB"; }

}  // namespace

std::string HttpClient::refusalFor(const std::string& url) {
    UrlParts parts;
    if (!parseUrl(url, parts)) return "\u201C" + url + "\u201D is not a web address Tonalith can use.";
    if (parts.scheme == "https") return {};
    if (parts.scheme == "http" && isLoopbackHost(parts.host)) return {};
    if (parts.scheme == "http")
        return "Tonalith reaches " + parts.host + " only over HTTPS, and \u201C" + url + "\u201D is not an HTTPS address.";
    return "\u201C" + url + "\u201D is not a web address Tonalith can use.";
}

HttpResponse HttpClient::get(const HttpRequest& request) {
    initialiseCurl();
    const auto deadline = std::chrono::steady_clock::now() + request.timeout;
    std::string url = routed(request.url);
    const auto timeoutText = shortestNumberText(static_cast<double>(request.timeout.count()) / 1000.0);

    for (int redirects = 0;; ++redirects) {
        if (const auto refusal = refusalFor(url); !refusal.empty()) throw Error(refusal);
        UrlParts parts;
        parseUrl(url, parts);

        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) throw Error("The server at " + parts.host + " did not answer within " + timeoutText + " seconds.");

        std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) throw Error("The network connection could not be set up.");
        HttpResponse response;
        std::pair<std::string*, size_t> sink{&response.body, request.maxBytes};
        char errorText[CURL_ERROR_SIZE] = {0};
        curl_slist* headerList = nullptr;
        for (const auto& header : request.headers) headerList = curl_slist_append(headerList, header.c_str());
        std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(headerList, curl_slist_free_all);

        curl_easy_setopt(curl.get(), CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl.get(), CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(curl.get(), CURLOPT_FOLLOWLOCATION, 0L);   // each hop is checked here instead
        curl_easy_setopt(curl.get(), CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl.get(), CURLOPT_TIMEOUT_MS, static_cast<long>(left.count()));
        curl_easy_setopt(curl.get(), CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.maxBytes));
        curl_easy_setopt(curl.get(), CURLOPT_ACCEPT_ENCODING, "");
        curl_easy_setopt(curl.get(), CURLOPT_USERAGENT, "Tonalith");
        curl_easy_setopt(curl.get(), CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(curl.get(), CURLOPT_WRITEFUNCTION, collectBody);
        curl_easy_setopt(curl.get(), CURLOPT_WRITEDATA, &sink);
        curl_easy_setopt(curl.get(), CURLOPT_ERRORBUFFER, errorText);

        const CURLcode result = curl_easy_perform(curl.get());
        if (result == CURLE_OPERATION_TIMEDOUT)
            throw Error("The server at " + parts.host + " did not answer within " + timeoutText + " seconds.");
        if (result == CURLE_WRITE_ERROR || result == CURLE_FILESIZE_EXCEEDED)
            throw Error("The answer from " + parts.host + " is larger than the " + kilobytes(request.maxBytes) +
                        " Tonalith accepts.");
        if (result != CURLE_OK) {
            const std::string detail = errorText[0] ? errorText : curl_easy_strerror(result);
            throw Error("Tonalith could not reach " + parts.host + ": " + detail);
        }

        curl_easy_getinfo(curl.get(), CURLINFO_RESPONSE_CODE, &response.status);
        if (response.status >= 300 && response.status < 400) {
            char* next = nullptr;
            curl_easy_getinfo(curl.get(), CURLINFO_REDIRECT_URL, &next);
            if (next) {
                if (redirects >= request.maxRedirects)
                    throw Error("The server at " + parts.host + " redirected Tonalith too many times.");
                url = next;
                continue;
            }
        }
        char* contentType = nullptr;
        curl_easy_getinfo(curl.get(), CURLINFO_CONTENT_TYPE, &contentType);
        if (contentType) response.contentType = contentType;
        response.url = url;
        return response;
    }
}

void HttpClient::routeForTesting(const std::string& from, const std::string& to) {
    std::lock_guard guard(routesLock);
    routes.push_back({from, to});
}

void HttpClient::clearRoutesForTesting() {
    std::lock_guard guard(routesLock);
    routes.clear();
}

}  // namespace tl

#pragma once
// The stdio bridge's one HTTP exchange: a blocking HTTP/1.1 POST to a port on 127.0.0.1, with no
// address other than the loopback one ever reachable through it. It tells apart a request that
// never left (nothing accepted the connection) from one that may have arrived but got no usable
// answer, because the bridge must not send the second kind again. Any thread; blocks the caller.
#include <chrono>
#include <cstdint>
#include <string>

namespace tl {

struct LoopbackPostResult {
    enum class Kind {
        answered,      // a complete HTTP response came back; `body` holds its body (maybe empty)
        notConnected,  // the connection was refused: nothing was sent
        lost,          // sent, or partly sent, without a complete response (broken, timed out)
    };
    Kind kind = Kind::lost;
    int status = 0;
    std::string body;
};

// POSTs `body` to http://127.0.0.1:<port><path> with the header Content-Type "application/json"
// (plus the Host and Content-Length every HTTP/1.1 request carries). `timeout` bounds the whole
// exchange. The status code is reported but not judged.
LoopbackPostResult postToLoopback(uint16_t port, const std::string& path, const std::string& body,
                                  std::chrono::milliseconds timeout);

}  // namespace tl

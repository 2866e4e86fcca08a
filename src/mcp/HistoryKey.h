#pragma once
// The per-installation key that signs the agent history's lines (HMAC-SHA256 over a line's
// canonical JSON text). History files travel inside song packages that people share, and the
// replay runs the tool calls it reads from them; only lines signed with this key are ever run.
// The key is kept in the Secret Service; where none runs, a key is made for this process only
// (lines of this run can be replayed, older ones cannot be checked) and the person is told once
// in the log. Any thread; the first use may wait for the Secret Service.
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/SecretStore.h"

namespace tl {

class HistoryKey {
public:
    // Where the key is kept: the Secret Service unless a test says otherwise.
    struct Store {
        std::function<SecretAnswer()> load;
        std::function<SecretAnswer(const std::string& key)> save;
    };

    static HistoryKey& shared();

    // Keeps the key in this store from now on; the key is looked up again at the next use.
    void useStore(Store store);

    // The signature of the text, in lower-case hexadecimal.
    std::string tag(std::string_view text);
    // Whether tag is the signature of text (compared in constant time).
    bool verify(std::string_view text, std::string_view tag);
    // True when the key is kept in the Secret Service, false when it lives only in this process.
    bool persistent();

private:
    HistoryKey();
    const std::string& key();
    void stopForExit();

    std::timed_mutex lock_;
    std::atomic<bool> exiting_{false};
    Store store_;
    std::optional<std::string> key_;
    bool persistent_ = false;
    bool toldNoStore_ = false;
};

}  // namespace tl

#include "mcp/HistoryKey.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <cstdlib>
#include <stdexcept>

#include "platform/Log.h"

namespace tl {
namespace {

const char* const kSecretName = "agent-history-key";
const char* const kSecretLabel = "Tonalith agent history signing key";

std::string hexText(const unsigned char* bytes, size_t count) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (size_t i = 0; i < count; ++i) {
        text.push_back(digits[bytes[i] >> 4]);
        text.push_back(digits[bytes[i] & 15]);
    }
    return text;
}

// 256 random bits as hexadecimal text; the text itself is the key material.
std::string freshKey() {
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw std::runtime_error("no random source for the history key");
    return hexText(bytes, sizeof bytes);
}

}  // namespace

HistoryKey::HistoryKey()
    : store_{[] { return SecretStore::get(kSecretName); },
             [](const std::string& key) { return SecretStore::set(kSecretName, kSecretLabel, key); }} {
    // OpenSSL tears itself down in an exit handler, while the history queue may still be signing
    // a line. Ask it not to; and where another part of the program started OpenSSL first (so its
    // teardown is registered already), the handler registered here runs before that teardown
    // and stops signing.
    OPENSSL_init_crypto(OPENSSL_INIT_NO_ATEXIT, nullptr);
    std::atexit([] { HistoryKey::shared().stopForExit(); });
}

void HistoryKey::stopForExit() {
    // Waits for a signature in progress, but never holds up the exit for long (a first lookup may
    // be waiting for the Secret Service).
    std::unique_lock<std::timed_mutex> guard(lock_, std::defer_lock);
    (void)guard.try_lock_for(std::chrono::seconds(2));
    exiting_ = true;
}

HistoryKey& HistoryKey::shared() {
    static auto* key = new HistoryKey;  // lives as long as the process
    return *key;
}

void HistoryKey::useStore(Store store) {
    std::lock_guard<std::timed_mutex> guard(lock_);
    store_ = std::move(store);
    key_.reset();
    persistent_ = false;
}

const std::string& HistoryKey::key() {
    if (key_) return *key_;
    std::string problem;
    const SecretAnswer stored = store_.load();
    if (stored.status == SecretStatus::found && !stored.value.empty()) {
        key_ = stored.value;
        persistent_ = true;
        return *key_;
    }
    problem = stored.problem;
    std::string made = freshKey();
    if (stored.status == SecretStatus::notFound) {
        const SecretAnswer saved = store_.save(made);
        if (saved.status == SecretStatus::found) {
            // Another process may have stored its own key at the same moment: the stored one wins.
            const SecretAnswer again = store_.load();
            key_ = again.status == SecretStatus::found && !again.value.empty() ? again.value : made;
            persistent_ = true;
            return *key_;
        }
        problem = saved.problem;
    }
    key_ = std::move(made);
    persistent_ = false;
    if (!toldNoStore_) {
        toldNoStore_ = true;
        log("AgentHistory",
            "No Secret Service could keep the key that signs the agent history (" + problem +
                "), so it is kept in memory until Tonalith quits: history_replay replays the calls recorded "
                "from now on and reports older lines as unverifiable.");
    }
    return *key_;
}

std::string HistoryKey::tag(std::string_view text) {
    std::lock_guard<std::timed_mutex> guard(lock_);
    if (exiting_) throw std::runtime_error("the process is exiting: nothing is signed any more");
    const std::string& k = key();
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    HMAC(EVP_sha256(), k.data(), static_cast<int>(k.size()), reinterpret_cast<const unsigned char*>(text.data()),
         text.size(), digest, &length);
    return hexText(digest, length);
}

bool HistoryKey::verify(std::string_view text, std::string_view tag) {
    std::string expected;
    try {
        expected = this->tag(text);
    } catch (const std::exception&) {
        return false;  // no key to check with: nothing counts as signed
    }
    return tag.size() == expected.size() && CRYPTO_memcmp(tag.data(), expected.data(), expected.size()) == 0;
}

bool HistoryKey::persistent() {
    std::lock_guard<std::timed_mutex> guard(lock_);
    key();
    return persistent_;
}

}  // namespace tl

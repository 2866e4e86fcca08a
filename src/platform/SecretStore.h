#pragma once
// The program's secrets (keys and tokens) kept in the desktop's Secret Service through libsecret,
// one secret per name. There is no plain-file fallback: where no Secret Service answers, the
// store says it is unavailable and the caller decides what to do without one. Calls are
// synchronous D-Bus round trips (a locked keyring may ask the person to unlock it), so call them
// off the main thread. Any thread.
#include <string>

namespace tl {

enum class SecretStatus {
    found,        // get: the secret is there; set: it was stored
    notFound,     // get: the Secret Service answered and holds no secret of that name
    unavailable,  // no Secret Service could be reached, or it refused the request
};

struct SecretAnswer {
    SecretStatus status = SecretStatus::unavailable;
    std::string value;    // the secret, for found answers of get
    std::string problem;  // for unavailable answers: what the Secret Service (or D-Bus) said
};

class SecretStore {
public:
    // The secret stored under this name for this program (the schema is named after the
    // program's identifier, so a test identity never sees the real program's secrets).
    static SecretAnswer get(const std::string& name);

    // Stores (or replaces) the secret under this name in the default collection; label is what
    // a keyring manager shows for it. Answers found when stored, else unavailable.
    static SecretAnswer set(const std::string& name, const std::string& label, const std::string& value);
};

}  // namespace tl

#pragma once
// Helpers shared by the history tests: a key kept in the test instead of the Secret Service, and
// reading a JSON Lines file back.
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "mcp/HistoryKey.h"
#include "platform/JsonWriter.h"
#include "support/TestSupport.h"

namespace tl::test {

// Signs with this key from now on, as if the Secret Service held it.
inline void useHistoryKey(const std::string& key) {
    HistoryKey::shared().useStore({[key] { return SecretAnswer{SecretStatus::found, key, {}}; },
                                   [](const std::string&) { return SecretAnswer{SecretStatus::found, {}, {}}; }});
}

// As on a desktop without a Secret Service.
inline void useNoSecretService() {
    HistoryKey::shared().useStore(
        {[] { return SecretAnswer{SecretStatus::unavailable, {}, "no Secret Service on the test bus"}; },
         [](const std::string&) { return SecretAnswer{SecretStatus::unavailable, {}, "no Secret Service"}; }});
}

inline std::vector<nlohmann::json> jsonLines(const std::filesystem::path& file) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(readText(file));
    for (std::string line; std::getline(in, line);) {
        auto parsed = parseJson(line);
        lines.push_back(parsed ? *parsed : nlohmann::json());
    }
    return lines;
}

}  // namespace tl::test

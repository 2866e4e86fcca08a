#pragma once
// The program's identity as other parts of the system see it: the identifier its folders and
// stored files are named by. Tests may run the code as if it were another program.
#include <optional>
#include <string>

namespace tl {

inline constexpr const char* kTonalithIdentifier = "com.quorlaudio.tonalith";

// The identifier of the running program; absent when a test says the program has none.
std::optional<std::string> bundleIdentifier();
void setBundleIdentifierForTesting(std::optional<std::string> identifier);

}  // namespace tl

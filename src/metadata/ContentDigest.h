#pragma once
// The 128-bit content digest that tells byte-identical files apart: XXH3 128-bit with seed 0 and
// the library's default secret. Two digests are equal when both halves are.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tl {

struct XXH128 {
    uint64_t low = 0;
    uint64_t high = 0;

    bool operator==(const XXH128&) const = default;

    // Exactly the bytes of the view, whatever holds them; an empty view digests zero bytes.
    static XXH128 digest(std::span<const std::byte> bytes);
    static XXH128 digest(std::string_view bytes);

    // The whole regular file, read in pieces of kReadSize into one streaming state, so that a file
    // of any size costs one buffer of memory. Nothing when it cannot be opened or read, or when it
    // is not a regular file. Any thread.
    static constexpr size_t kReadSize = size_t(1) << 20;
    static std::optional<XXH128> digestOfFile(const std::filesystem::path& path);

    // 32 lowercase hex digits, high half first, both halves zero-padded: the canonical text, the
    // one `xxhsum -H128` prints.
    std::string hex() const;
};

}  // namespace tl

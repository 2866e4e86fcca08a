#pragma once
// Texts inside chunk bodies: fixed-width fields padded with zero bytes, and C strings. The header
// readers keep only what they can show: UTF-8 where the format promises it, and otherwise the
// bytes taken as Latin-1 so that every stored text is valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace px {

bool isValidUTF8(std::string_view text);

// The bytes up to the first zero byte, never past `width`; nothing when they are not UTF-8.
std::optional<std::string> utf8Field(const uint8_t* data, size_t width);

// The bytes up to the first zero byte, never past `width`: UTF-8 as it stands, anything else
// read as Latin-1.
std::string cStringText(const uint8_t* data, size_t width);

// All the bytes (zero bytes included): UTF-8 as it stands, anything else read as Latin-1.
std::string utf8OrLatin1(std::string_view bytes);

}  // namespace px

#pragma once
// SHA-256 of bytes as 64 lowercase hexadecimal digits (OpenSSL). Any thread.
#include <string>
#include <string_view>

namespace tl {

std::string sha256Hex(std::string_view bytes);

}  // namespace tl

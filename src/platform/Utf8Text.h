#pragma once
// Text from bytes that should be UTF-8 but may not be (stored rows, file contents): decoded the
// lenient way, so damaged bytes never stop a reader. Any thread.
#include <string>
#include <string_view>

namespace tl {

// The bytes with every invalid UTF-8 sequence (stray or truncated bytes, overlong forms,
// surrogates, values past U+10FFFF) replaced by U+FFFD, one per offending byte.
std::string lenientUtf8(std::string_view bytes);

}  // namespace tl

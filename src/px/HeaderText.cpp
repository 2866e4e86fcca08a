#include "px/HeaderText.h"

#include <cstring>

namespace px {

bool isValidUTF8(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<uint8_t>(text[i]);
        size_t extra = 0;
        uint32_t code = 0;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c & 0xE0) == 0xC0) {
            extra = 1;
            code = c & 0x1F;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            code = c & 0x0F;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            code = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= text.size()) return false;
        for (size_t k = 1; k <= extra; ++k) {
            const auto next = static_cast<uint8_t>(text[i + k]);
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        static constexpr uint32_t minimum[] = {0, 0x80, 0x800, 0x10000};
        if (code < minimum[extra] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

namespace {

size_t fieldLength(const uint8_t* data, size_t width) {
    const void* zero = width ? std::memchr(data, 0, width) : nullptr;
    return zero ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : width;
}

}  // namespace

std::optional<std::string> utf8Field(const uint8_t* data, size_t width) {
    std::string text(reinterpret_cast<const char*>(data), fieldLength(data, width));
    if (!isValidUTF8(text)) return std::nullopt;
    return text;
}

std::string cStringText(const uint8_t* data, size_t width) {
    return utf8OrLatin1(std::string_view(reinterpret_cast<const char*>(data), fieldLength(data, width)));
}

std::string utf8OrLatin1(std::string_view text) {
    if (isValidUTF8(text)) return std::string(text);
    std::string latin;
    for (const char c : text) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte < 0x80) {
            latin += c;
        } else {
            latin += static_cast<char>(0xC0 | (byte >> 6));
            latin += static_cast<char>(0x80 | (byte & 0x3F));
        }
    }
    return latin;
}

}  // namespace px

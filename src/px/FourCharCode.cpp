#include "px/FourCharCode.h"

namespace px {

std::string fourCCText(uint32_t code) {
    std::string text(4, '.');
    for (int i = 0; i < 4; ++i) {
        const auto c = static_cast<uint8_t>(code >> (24 - 8 * i));
        if (c >= 32 && c <= 126) text[i] = static_cast<char>(c);
    }
    return text;
}

}  // namespace px

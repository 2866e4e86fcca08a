#include "platform/FileURL.h"

#include <cctype>
#include <string_view>
#include <system_error>

#include "platform/Folders.h"

namespace tl {

namespace {

bool keptInURL(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("-._~/!$&'()*+,;=:@").find(char(c)) != std::string_view::npos;
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string fileURLText(const std::filesystem::path& path) {
    static const char* digits = "0123456789ABCDEF";
    std::string text = "file://";
    for (unsigned char c : path.string()) {
        if (keptInURL(c)) {
            text += char(c);
        } else {
            text += '%';
            text += digits[c >> 4];
            text += digits[c & 15];
        }
    }
    return text;
}

std::string absoluteFileURLText(const std::filesystem::path& path) {
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(path, error);
    return fileURLText(folders::standardized(error ? path : absolute));
}

std::optional<std::filesystem::path> pathFromFileURLText(const std::string& text) {
    std::string_view rest(text);
    constexpr std::string_view scheme = "file://";
    if (rest.size() < scheme.size()) return std::nullopt;
    for (size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(rest[i])) != scheme[i]) return std::nullopt;
    rest.remove_prefix(scheme.size());
    if (rest.substr(0, 9) == "localhost") rest.remove_prefix(9);
    if (rest.empty() || rest[0] != '/') return std::nullopt;
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        unsigned char c = rest[i];
        if (c == '%') {
            if (i + 2 >= rest.size()) return std::nullopt;
            int high = hexValue(rest[i + 1]), low = hexValue(rest[i + 2]);
            if (high < 0 || low < 0) return std::nullopt;
            path += char(high * 16 + low);
            i += 2;
        } else if (c <= ' ' || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
                   c == '|' || c == '}' || c == 0x7F) {
            return std::nullopt;  // not a valid URL text
        } else if (c == '?' || c == '#') {
            break;  // query and fragment are not part of the path
        } else {
            path += char(c);
        }
    }
    return std::filesystem::path(path);
}

}  // namespace tl

#include "platform/Log.h"

#include <unistd.h>

namespace tl {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// Control characters shown escaped (\n, \r, \t, \x1b; C1 controls as \u0085), so that a file name
// or any other text from outside never breaks a line in two or sends a terminal a command.
std::string oneLine(std::string_view text) {
    std::string line;
    line.reserve(text.size() + 1);
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else if (c == '\t') {
            line += "\\t";
        } else if (c < 0x20 || c == 0x7F) {
            line += "\\x";
            line += kHex[c >> 4];
            line += kHex[c & 15];
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
            const auto code = static_cast<unsigned char>(text[++i]);
            line += "\\u00";
            line += kHex[code >> 4];
            line += kHex[code & 15];
        } else {
            line += static_cast<char>(c);
        }
    }
    return line;
}

void writeWhole(int fd, std::string text) {
    text.push_back('\n');
    const char* p = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) return;  // nowhere else to report a failing log
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

void log(std::string_view component, std::string_view message) {
    std::string line;
    line.reserve(component.size() + message.size() + 3);
    line += '[';
    line += component;
    line += "] ";
    line += message;
    writeWhole(STDERR_FILENO, oneLine(line));
}

void logLine(std::string_view line) { writeWhole(STDERR_FILENO, oneLine(line)); }

void printLine(std::string_view line) { writeWhole(STDOUT_FILENO, oneLine(line)); }

}  // namespace tl

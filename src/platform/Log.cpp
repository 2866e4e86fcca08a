#include "platform/Log.h"

#include <unistd.h>

namespace tl {
namespace {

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
    writeWhole(STDERR_FILENO, std::move(line));
}

void logLine(std::string_view line) { writeWhole(STDERR_FILENO, std::string(line)); }

void printLine(std::string_view line) { writeWhole(STDOUT_FILENO, std::string(line)); }

}  // namespace tl

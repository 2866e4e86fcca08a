#pragma once
// Trees for the folder walk and the folder scan: files of given sizes, links, and a way to look
// at a tree as a user without the right to read everything (tests run as root, who may read any
// folder, so the look happens in a child process that has given up root).
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <cstdlib>
#include <string>

namespace tl::test {

inline void writeBytes(const std::filesystem::path& path, size_t size, char fill = 'x') {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << std::string(size, fill);
}

// Runs `look` in a child process as the user "nobody" and returns what it printed, or nothing
// when the child could not give up root. The tree must be reachable for that user. Call it before
// the test process has started any queue: the child inherits only the calling thread.
inline std::optional<std::string> outputAsNobody(const std::function<std::string()>& look) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeFds[0]);
        std::string out = "!";
        if (::setgid(65534) == 0 && ::setuid(65534) == 0) out = look();
        [[maybe_unused]] auto written = ::write(pipeFds[1], out.data(), out.size());
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) out.append(buffer, static_cast<size_t>(n));
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (out == "!") return std::nullopt;
    return out;
}

// A folder under /tmp that every user may enter (the test home is private to root).
class OpenTempFolder {
public:
    OpenTempFolder() {
        std::string pattern = "/tmp/tl-scan-XXXXXX";
        path_ = ::mkdtemp(pattern.data());
        std::filesystem::permissions(path_, std::filesystem::perms(0755));
    }
    ~OpenTempFolder() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace tl::test

#include "platform/Folders.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <unistd.h>

#include <QStandardPaths>
#include <cstdlib>
#include <cerrno>
#include <mutex>
#include <sstream>

namespace tl::folders {
namespace fs = std::filesystem;

namespace {

std::string envOr(const char* name, const std::string& fallback) {
    const char* value = std::getenv(name);
    return value && *value ? std::string(value) : fallback;
}

// mountinfo escapes spaces, tabs, newlines and backslashes as octal.
std::string unescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const std::string digits = field.substr(i + 1, 3);
            if (digits.size() == 3 && digits.find_first_not_of("01234567") == std::string::npos) {
                out.push_back(static_cast<char>(std::stoi(digits, nullptr, 8)));
                i += 3;
                continue;
            }
        }
        out.push_back(field[i]);
    }
    return out;
}

std::vector<MountPoint> parseMountInfo(const std::string& text) {
    std::vector<MountPoint> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // id parent major:minor root mountpoint options [optional...] - fstype source superoptions
        std::istringstream fields(line);
        std::string id, parent, device, root, mountPoint;
        fields >> id >> parent >> device >> root >> mountPoint;
        std::string word;
        while (fields >> word && word != "-") {
        }
        std::string type, source;
        fields >> type >> source;
        if (mountPoint.empty()) continue;
        result.push_back({unescapeMountField(mountPoint), type, unescapeMountField(source)});
    }
    return result;
}

// The mount table, read again only when the kernel says it changed: callers ask once per file
// (is it on a network share?), and reading and parsing the table each time would cost far more
// than the answer is worth.
struct MountTable {
    std::mutex lock;
    int fd = -1;
    bool loaded = false;
    std::vector<MountPoint> mounts;
};

MountTable& mountTable() {
    static auto* table = new MountTable;  // never destroyed: any thread may ask while the process exits
    return *table;
}

bool readFromStart(int fd, std::string& text) {
    if (::lseek(fd, 0, SEEK_SET) != 0) return false;
    text.clear();
    char buffer[16384];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        text.append(buffer, static_cast<size_t>(n));
    }
}

}  // namespace

fs::path home() {
    if (const char* h = std::getenv("HOME"); h && *h) return standardized(h);
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return standardized(pw->pw_dir);
    return "/";
}

std::string expandingTilde(const std::string& path) {
    if (path == "~") return home().string();
    if (path.rfind("~/", 0) == 0) return (home() / path.substr(2)).string();
    return path;
}

fs::path documents() {
    const QString location = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!location.isEmpty()) return standardized(location.toStdString());
    return home() / "Documents";
}

fs::path applicationSupport() {
    return standardized(envOr("XDG_DATA_HOME", (home() / ".local/share").string())) / "Tonalith";
}

fs::path userCaches() { return standardized(envOr("XDG_CACHE_HOME", (home() / ".cache").string())); }

fs::path config() { return standardized(envOr("XDG_CONFIG_HOME", (home() / ".config").string())) / "Tonalith"; }

fs::path autostart() { return standardized(envOr("XDG_CONFIG_HOME", (home() / ".config").string())) / "autostart"; }

fs::path temporary() { return standardized(envOr("TMPDIR", "/tmp")); }

std::vector<fs::path> mountRoots() {
    std::vector<fs::path> roots{"/media"};
    if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_name) roots.push_back(fs::path("/run/media") / pw->pw_name);
    roots.push_back("/mnt");
    return roots;
}

std::vector<MountPoint> mounts() {
    MountTable& table = mountTable();
    std::lock_guard<std::mutex> guard(table.lock);
    if (table.fd < 0) table.fd = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (table.fd < 0) return {};
    // The kernel flags the open table with POLLPRI once mounts were added or removed since it
    // was last polled.
    pollfd changes{table.fd, POLLPRI, 0};
    const bool changed = ::poll(&changes, 1, 0) > 0 && (changes.revents & (POLLPRI | POLLERR)) != 0;
    if (!table.loaded || changed) {
        std::string text;
        if (!readFromStart(table.fd, text)) {
            table.loaded = false;
            return {};
        }
        table.mounts = parseMountInfo(text);
        table.loaded = true;
    }
    return table.mounts;
}

MountPoint mountHolding(const fs::path& path) {
    const fs::path target = standardized(path);
    MountPoint best{"/", "", ""};
    size_t bestLength = 0;
    for (auto& mount : mounts()) {
        const size_t length = mount.path.string().size();
        if (isWithin(target, mount.path) && length >= bestLength) {
            best = mount;
            bestLength = length;
        }
    }
    return best;
}

fs::path standardized(const fs::path& path) {
    if (path.empty()) return path;
    fs::path normal = path.lexically_normal();
    std::string text = normal.string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    // lexically_normal keeps a leading "/.." as "/..": above the root is the root.
    while (text.rfind("/../", 0) == 0) text.erase(0, 3);
    if (text == "/..") text = "/";
    return text.empty() ? fs::path(".") : fs::path(text);
}

bool isWithin(const fs::path& path, const fs::path& root) {
    const std::string p = path.string();
    std::string r = root.string();
    if (r.empty()) return false;
    if (p == r) return true;
    if (r.back() != '/') r.push_back('/');
    return p.rfind(r, 0) == 0;
}

}  // namespace tl::folders

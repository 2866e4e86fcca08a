#include "library/AudioFileExtensions.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "audio/AudioFile.h"
#include "platform/Folders.h"
#include "platform/RegularFile.h"

namespace tl {

namespace fs = std::filesystem;

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The last component of a path as text, trailing separators ignored.
std::string_view lastComponent(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The extension as written (not lowercased), or nothing.
std::string_view rawExtension(std::string_view name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    return name.substr(dot + 1);
}

}  // namespace

const std::set<std::string>& audioFileExtensions() {
    static const std::set<std::string> extensions{"aif", "aiff", "aifc", "wav", "caf", "sd2", "mp3", "mp2", "m4a",
                                                  "mp4", "aac", "alac", "flac", "ogg", "oga", "rex", "rx2", "rcy"};
    return extensions;
}

const std::set<std::string>& midiFileExtensions() {
    static const std::set<std::string> extensions{"mid", "midi", "smf"};
    return extensions;
}

const std::set<std::string>& walkAudioExtensions() {
    static const std::set<std::string> extensions{"wav", "aif", "aiff", "caf", "mp3", "m4a", "aac", "flac", "ogg"};
    return extensions;
}

std::string lowercaseExtension(std::string_view fileName) { return lowered(rawExtension(fileName)); }

bool isPackageFolderName(std::string_view fileName) {
    // Bundles and project packages a sound library is likely to hold; Linux has no package flag,
    // so the name decides as the file manager of the original system would.
    static const std::set<std::string> packages{"app",  "bundle", "framework", "plugin", "component",
                                                "vst",  "vst3",   "logicx",    "band",   "rtfd"};
    const std::string ext = lowercaseExtension(fileName);
    return !ext.empty() && packages.count(ext) > 0;
}

bool hasAudioHeader(const std::string& path, int64_t size) {
    if (size < 48) return false;
    const FileDescriptor file = openRegularFile(path);
    if (!file) return false;
    unsigned char head[12] = {};
    size_t got = 0;
    while (got < sizeof head) {
        const ssize_t n = ::read(file.get(), head + got, sizeof head - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    if (got < sizeof head) return false;
    auto at = [&](size_t offset, const char* tag, size_t length = 4) {
        return std::memcmp(head + offset, tag, length) == 0;
    };
    if (at(0, "RIFF") && at(8, "WAVE")) return true;
    if (at(0, "RF64")) return true;
    if (at(0, "FORM") && (at(8, "AIFF") || at(8, "AIFC"))) return true;
    if (at(0, "caff") || at(0, "fLaC") || at(0, "OggS") || at(0, "ID3", 3) || at(0, ".snd") || at(4, "ftyp"))
        return true;
    return head[0] == 0xFF && head[1] >= 0xE0;
}

bool isAudioFile(const std::string& path) {
    const std::string ext = lowercaseExtension(lastComponent(path));
    if (audioFileExtensions().count(ext)) return true;
    if (midiFileExtensions().count(ext)) return true;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    if (!hasAudioHeader(path, st.st_size)) return false;
    try {
        return AudioFile::open(path) != nullptr;
    } catch (const std::exception&) {
        return false;  // a header that looked like audio but does not decode
    }
}

namespace AudioFolderWalk {

namespace {

enum class Kind { file, folder, link, other };

Kind kindOf(const dirent& entry, const fs::path& full) {
    switch (entry.d_type) {
        case DT_REG: return Kind::file;
        case DT_DIR: return Kind::folder;
        case DT_LNK: return Kind::link;
        case DT_UNKNOWN: break;
        default: return Kind::other;
    }
    struct stat st {};
    if (::lstat(full.c_str(), &st) != 0) return Kind::other;
    if (S_ISREG(st.st_mode)) return Kind::file;
    if (S_ISDIR(st.st_mode)) return Kind::folder;
    if (S_ISLNK(st.st_mode)) return Kind::link;
    return Kind::other;
}

struct OpenFolder {
    DIR* dir;
    fs::path path;
};

}  // namespace

Result walk(const std::string& given, int limit) {
    Result result;
    const std::string expanded = folders::expandingTilde(given);
    if (expanded.empty()) return result;

    // Depth first, each folder's entries in the order the file system gives them, a subfolder's
    // contents right after its own entry: the order in which the limit keeps files.
    std::vector<OpenFolder> stack;
    if (DIR* root = ::opendir(expanded.c_str())) stack.push_back({root, fs::path(expanded)});
    bool stopped = false;
    while (!stack.empty() && !stopped) {
        OpenFolder& top = stack.back();
        errno = 0;
        const dirent* entry = ::readdir(top.dir);
        if (!entry) {
            ::closedir(top.dir);
            stack.pop_back();
            continue;
        }
        const std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        const fs::path full = top.path / std::string(name);
        const Kind kind = kindOf(*entry, full);

        if (name.front() == '.') {
            // A placeholder stands for a file that is not on this computer yet; it is counted,
            // never listed. Names are compared as bytes: the marker is plain ASCII.
            if (kind != Kind::folder && rawExtension(name) == "icloud") {
                const std::string_view target = name.size() - 1 >= 7 ? name.substr(1, name.size() - 8) : "";
                if (walkAudioExtensions().count(lowercaseExtension(target))) ++result.inCloud;
            }
            if (kind == Kind::folder && !isPackageFolderName(name))
                if (DIR* sub = ::opendir(full.c_str())) stack.push_back({sub, full});
            continue;
        }

        bool listed = false;
        if (walkAudioExtensions().count(lowercaseExtension(name))) {
            // Only files are listed: a folder named like a sound is not one.
            if (kind == Kind::file) {
                listed = true;
            } else if (kind == Kind::link) {
                struct stat st {};
                listed = ::stat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode);
            }
        }
        if (listed) result.files.push_back(full);
        if (static_cast<int64_t>(result.files.size()) >= limit) {
            stopped = true;
            break;
        }
        if (kind == Kind::folder && !isPackageFolderName(name))
            if (DIR* sub = ::opendir(full.c_str())) stack.push_back({sub, full});
    }
    for (auto& open : stack) ::closedir(open.dir);
    std::sort(result.files.begin(), result.files.end(),
              [](const fs::path& a, const fs::path& b) { return a.native() < b.native(); });
    return result;
}

}  // namespace AudioFolderWalk

std::optional<std::string> iCloudPlaceholderNote(int64_t count) {
    if (count < 1) return std::nullopt;
    return std::to_string(count) + " file" + (count == 1 ? " is" : "s are") +
           " in iCloud and not on this Mac yet; a download was requested \u2014 call again in a little while and "
           "they will be included";
}

std::string durationText(double seconds) {
    // 2^63 is the first double outside the signed 64-bit range.
    if (!std::isfinite(seconds) || seconds >= 9223372036854775808.0 || seconds < -9223372036854775808.0)
        return "00:00.000";
    const double whole = std::trunc(seconds);
    const auto total = static_cast<long long>(whole);
    const auto millis = static_cast<long long>(std::trunc((seconds - whole) * 1000));
    char text[96];
    if (total < 3600)
        std::snprintf(text, sizeof text, "%02lld:%02lld.%03lld", (total % 3600) / 60, total % 60, millis);
    else
        std::snprintf(text, sizeof text, "%02lld:%02lld:%02lld.%03lld", total / 3600, (total % 3600) / 60, total % 60,
                      millis);
    return text;
}

}  // namespace tl

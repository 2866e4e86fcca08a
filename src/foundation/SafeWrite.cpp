#include "foundation/SafeWrite.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QList>
#include <QString>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "mcp/MCPTool.h"
#include "platform/DateText.h"
#include "platform/Error.h"
#include "platform/HostClock.h"
#include "platform/Log.h"
#include "platform/Trash.h"
#include "platform/WriterTemporaries.h"

namespace tl {
namespace fs = std::filesystem;

namespace {

constexpr size_t kNameByteLimit = 200;
constexpr std::string_view kSavingMark = ".saving-";

// A last component split the way path extensions are: "Kick 01.wav" is "Kick 01" and "wav";
// ".hidden" and "README" have no extension.
std::pair<std::string, std::string> splitExtension(const std::string& name) {
    const fs::path path(name);
    const std::string extension = path.extension().string();
    if (extension.size() <= 1) return {name, ""};
    return {path.stem().string(), extension.substr(1)};
}

std::string withExtension(std::string base, const std::string& extension) {
    if (!extension.empty()) base += "." + extension;
    return base;
}

// The user-perceived characters of a UTF-8 text, each as its UTF-8 bytes.
std::vector<std::string> graphemeClusters(std::string_view utf8) {
    const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    std::vector<std::string> clusters;
    qsizetype start = 0;
    for (qsizetype next = finder.toNextBoundary(); next != -1; next = finder.toNextBoundary()) {
        clusters.push_back(text.mid(start, next - start).toUtf8().toStdString());
        start = next;
    }
    return clusters;
}

// 0-9 and A-F, and their fullwidth forms, which the hexadecimal-digit test also accepts.
bool isUpperHexDigit(const std::string& cluster) {
    const QString text = QString::fromUtf8(cluster.data(), static_cast<qsizetype>(cluster.size()));
    const auto codePoints = text.toUcs4();
    if (codePoints.size() != 1) return false;
    const char32_t c = codePoints.front();
    return (c >= U'0' && c <= U'9') || (c >= U'A' && c <= U'F') || (c >= 0xFF10 && c <= 0xFF19) ||
           (c >= 0xFF21 && c <= 0xFF26);
}

uint32_t fnv1a(std::string_view bytes) {
    uint32_t hash = 0x811C9DC5u;
    for (unsigned char byte : bytes) {
        hash ^= byte;
        hash *= 16777619u;
    }
    return hash;
}

bool somethingAt(const fs::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// access() lets root write anything; a file nobody may write was made read-only on purpose, so
// for root it counts as not writable all the same.
bool isWritableFile(const fs::path& path, const struct stat& st) {
    if (::access(path.c_str(), W_OK) != 0) return false;
    return ::geteuid() != 0 || (st.st_mode & 0222) != 0;
}

// A replaced file keeps what the person gave it: its permissions, and its tags and comment
// unless the new file brings its own. Best effort: the replace goes ahead without them.
void keepAttributesOf(const fs::path& old, const fs::path& replacement) {
    struct stat st {};
    if (::stat(old.c_str(), &st) != 0) return;
    ::chmod(replacement.c_str(), st.st_mode & 07777);
    for (const char* name : {"user.xdg.tags", "user.xdg.comment"}) {
        if (::getxattr(replacement.c_str(), name, nullptr, 0) >= 0) continue;
        const ssize_t size = ::getxattr(old.c_str(), name, nullptr, 0);
        if (size < 0) continue;
        std::vector<char> value(static_cast<size_t>(size));
        const ssize_t read = ::getxattr(old.c_str(), name, value.data(), value.size());
        if (read >= 0) ::setxattr(replacement.c_str(), name, value.data(), static_cast<size_t>(read), 0);
    }
}

void writeBytes(const fs::path& temporary, const fs::path& target, std::string_view bytes) {
    // The temporary exists already, made and held by writeFileSafely.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) throw FileError::fromErrno(errno, target.string(), "saved");
    size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            if (errno == EINTR) continue;
            const int err = errno;
            ::close(fd);
            throw FileError::fromErrno(err, target.string(), "saved");
        }
        written += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        const int err = errno;
        ::close(fd);
        throw FileError::fromErrno(err, target.string(), "saved");
    }
    if (::close(fd) != 0) throw FileError::fromErrno(errno, target.string(), "saved");
}

}  // namespace

std::string validateFileName(std::string_view name, std::string_view label) {
    const QString trimmed = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())).trimmed();
    const std::string prefix(label);
    if (trimmed.isEmpty()) throw MCPToolError(prefix + " is empty");
    const std::string utf8 = trimmed.toUtf8().toStdString();
    if (utf8.size() > kNameByteLimit) throw MCPToolError(prefix + " is too long");
    if (utf8.find_first_of("/\\:") != std::string::npos) throw MCPToolError(prefix + " may not contain / \\ or :");
    if (utf8.front() == '.') throw MCPToolError(prefix + " may not start with a dot");
    for (char32_t c : trimmed.toUcs4()) {
        const auto category = QChar::category(c);
        if (category == QChar::Other_Control || category == QChar::Other_Format)
            throw MCPToolError(prefix + " contains control characters");
    }
    return utf8;
}

fs::path savingTemporaryURL(const fs::path& target) { return writerTemporaryBeside(target); }

void checkWritable(const fs::path& target, ExistingFilePolicy policy) {
    if (policy != ExistingFilePolicy::replace) return;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return;
    if (!isWritableFile(target, st)) throw FileError::fromErrno(EACCES, target.string(), "saved");
}

void moveIntoPlace(const fs::path& temporary, const fs::path& target, ExistingFilePolicy policy) {
    if (!somethingAt(target)) {
        // Never a plain rename here: a file that appears at the target after the look above
        // must meet the policy, not be overwritten.
        const int err = renameWithoutReplacing(temporary, target);
        if (err == 0) return;
        if (err != EEXIST) throw FileError::fromErrno(err, target.string(), "saved");
    }
    switch (policy) {
    case ExistingFilePolicy::replace:
        keepAttributesOf(target, temporary);
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            throw FileError::fromErrno(errno, target.string(), "saved");
        return;
    case ExistingFilePolicy::trash: {
        const fs::path trashed = trashFile(target);
        const int err = renameWithoutReplacing(temporary, target);
        if (err == 0) return;
        if (!somethingAt(target)) renameWithoutReplacing(trashed, target);  // a failure here is not reported
        throw FileError::fromErrno(err, target.string(), "saved");
    }
    case ExistingFilePolicy::refuse:
        break;
    }
    throw FileError::fromErrno(EEXIST, target.string(), "saved");
}

bool isSavingTemporaryName(std::string_view name) {
    if (name.empty() || name.front() != '.') return false;
    const size_t mark = name.rfind(kSavingMark);
    if (mark == std::string_view::npos) return false;
    const auto clusters = graphemeClusters(name.substr(mark + kSavingMark.size()));
    if (clusters.size() < 8) return false;
    if (!std::all_of(clusters.begin(), clusters.begin() + 8, isUpperHexDigit)) return false;
    if (clusters.size() == 8) return true;
    if (clusters[8] != ".") return false;
    for (size_t i = 9; i < clusters.size(); ++i)
        if (clusters[i].find('.') != std::string::npos) return false;
    return true;
}

fs::path fittedFileURL(const fs::path& url, size_t limit) {
    const std::string name = url.filename().string();
    if (name.size() <= limit) return url;
    const auto [base, extension] = splitExtension(name);
    const long long budget =
        static_cast<long long>(limit) - (extension.empty() ? 0 : static_cast<long long>(extension.size()) + 1);
    // 56 = the tail's 48 bytes and the 8 of "~", six hex digits and "_".
    const size_t headLimit = static_cast<size_t>(std::max<long long>(budget - 56, 16));
    constexpr size_t tailLimit = 48;

    const auto clusters = graphemeClusters(base);
    size_t headEnd = 0, headBytes = 0;
    while (headEnd < clusters.size() && headBytes + clusters[headEnd].size() <= headLimit)
        headBytes += clusters[headEnd++].size();
    size_t tailStart = clusters.size(), tailBytes = 0;
    while (tailStart > 0 && tailBytes + clusters[tailStart - 1].size() <= tailLimit)
        tailBytes += clusters[--tailStart].size();

    std::string head, middle, tail;
    for (size_t i = 0; i < headEnd; ++i) head += clusters[i];
    for (size_t i = headEnd; i < tailStart; ++i) middle += clusters[i];
    for (size_t i = tailStart; i < clusters.size(); ++i) tail += clusters[i];

    char hash[8];
    std::snprintf(hash, sizeof hash, "%06x", fnv1a(middle) & 0xFFFFFFu);
    return url.parent_path() / withExtension(head + "~" + hash + "_" + tail, extension);
}

std::optional<fs::path> setAsideUnreadableCache(const fs::path& file) {
    std::string stamp = iso8601Text(now());
    std::replace(stamp.begin(), stamp.end(), ':', '-');
    const std::string name = file.filename().string();
    const auto [base, extension] = splitExtension(name);
    const std::string newName = withExtension(base + ".unreadable-" + stamp, extension);
    const fs::path aside = file.parent_path() / newName;
    if (const int err = renameWithoutReplacing(file, aside); err != 0) {
        log("CacheFile", name + " would not decode and could not be set aside: " +
                             FileError::fromErrno(err, file.string(), "moved").message());
        return std::nullopt;
    }
    log("CacheFile", name + " would not decode \u2014 set aside as " + newName);
    return aside;
}

void writeFileSafely(const fs::path& target, const FileWriter& write, ExistingFilePolicy policy) {
    checkWritable(target, policy);
    // Held until the move is done, so no other run's sweep takes it for a leftover.
    const HeldTemporary held = HeldTemporary::create(savingTemporaryURL(target), HeldTemporary::Kind::file);
    const fs::path& temporary = held.path();
    try {
        write(temporary);
        moveIntoPlace(temporary, target, policy);
    } catch (...) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        throw;
    }
}

void writeFileSafely(const fs::path& target, std::string_view bytes, ExistingFilePolicy policy) {
    writeFileSafely(target, [&](const fs::path& temporary) { writeBytes(temporary, target, bytes); }, policy);
}

}  // namespace tl

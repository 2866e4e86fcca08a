#include "metadata/FinderComment.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>

#include <QString>
#include <cerrno>

#include "mcp/GraphemeText.h"
#include "platform/ExtendedAttributes.h"
#include "platform/Utf8Text.h"

namespace tl {
namespace fs = std::filesystem;
namespace {

const char* const attributeName = ExtendedAttributes::commentName;

// Texts that differ only in how their accented letters are composed are the same comment.
bool canonicallyEqual(const std::string& a, const std::string& b) {
    if (a == b) return true;
    return QString::fromUtf8(a.data(), static_cast<qsizetype>(a.size())).normalized(QString::NormalizationForm_C) ==
           QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size())).normalized(QString::NormalizationForm_C);
}

}  // namespace

FileDescriptor openForAttributes(const fs::path& url) {
    if (url.empty() || !url.is_absolute()) return {};
    const int fd = ::open(url.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return {};
    FileDescriptor opened(fd);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return {};
    return opened;
}

std::optional<std::string> readFinderComment(int fd) {
    const ssize_t size = ::fgetxattr(fd, attributeName, nullptr, 0);
    if (size < 0) {
        if (errno == ENODATA) return std::string();
        return std::nullopt;
    }
    if (size == 0 || static_cast<size_t>(size) > finderCommentByteLimit) return std::nullopt;
    std::string bytes(static_cast<size_t>(size), '\0');
    const ssize_t got = ::fgetxattr(fd, attributeName, bytes.data(), bytes.size());
    if (got < 1) return std::nullopt;
    bytes.resize(static_cast<size_t>(got));
    // Bytes that are not UTF-8 text were put there by something else; they are left alone.
    if (lenientUtf8(bytes) != bytes) return std::nullopt;
    return bytes;
}

std::optional<std::string> writeFinderComment(const std::string& comment, const fs::path& url,
                                              const std::optional<std::string>& lastWritten,
                                              const std::optional<std::string>& shown) {
    const FileDescriptor fd = openForAttributes(url);
    if (!fd) return std::nullopt;
    const std::optional<std::string> current = readFinderComment(fd.get());
    if (!current) return std::nullopt;
    if (!current->empty()) {
        const bool ours = lastWritten && canonicallyEqual(*lastWritten, *current);
        const bool seen = shown && canonicallyEqual(*shown, *current);
        if (!ours && !seen) return std::nullopt;
    }
    const std::string text = graphemePrefix(comment, finderCommentCharacterLimit);
    if (text.empty()) {
        if (!current->empty()) ::fremovexattr(fd.get(), attributeName);  // best effort: nothing to report
        return std::nullopt;
    }
    if (::fsetxattr(fd.get(), attributeName, text.data(), text.size(), 0) != 0) return std::nullopt;
    return text;
}

std::string currentFinderComment(const fs::path& url) {
    const FileDescriptor fd = openForAttributes(url);
    if (!fd) return {};
    return readFinderComment(fd.get()).value_or(std::string());
}

}  // namespace tl

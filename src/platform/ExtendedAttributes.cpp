#include "platform/ExtendedAttributes.h"

#include <sys/xattr.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/Error.h"

namespace tl {
namespace fs = std::filesystem;
namespace {

bool unsupported(int err) { return err == ENOTSUP || err == EOPNOTSUPP; }

FileError attributeError(int err, const fs::path& file, const std::string& what, const std::string& action) {
    if (unsupported(err)) {
        return FileError(FileError::writeUnknown, file.string(),
                         "The " + what + " of \u201C" + file.filename().string() +
                             "\u201D can\u2019t be stored: its file system does not support user extended attributes.");
    }
    return FileError::fromErrno(err, file.string(), action);
}

std::string describe(const std::string& name) {
    if (name == ExtendedAttributes::tagsName) return "tags";
    if (name == ExtendedAttributes::commentName) return "comment";
    return "attribute " + name;
}

std::string trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) return {};
    const size_t last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::optional<std::string> ExtendedAttributes::value(const fs::path& file, const std::string& name) {
    // The size can change between the two calls when another process writes; try again then.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(file.c_str(), name.c_str(), nullptr, 0);
        if (size < 0) {
            const int err = errno;
            if (err == ENODATA || unsupported(err)) return std::nullopt;
            throw FileError::fromErrno(err, file.string(), "read");
        }
        std::string bytes(static_cast<size_t>(size), '\0');
        const ssize_t got = ::getxattr(file.c_str(), name.c_str(), bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(static_cast<size_t>(got));
            return bytes;
        }
        const int err = errno;
        if (err == ERANGE) continue;
        if (err == ENODATA || unsupported(err)) return std::nullopt;
        throw FileError::fromErrno(err, file.string(), "read");
    }
    throw FileError::fromErrno(ERANGE, file.string(), "read");
}

void ExtendedAttributes::setValue(const fs::path& file, const std::string& name, std::string_view bytes) {
    if (::setxattr(file.c_str(), name.c_str(), bytes.data(), bytes.size(), 0) != 0)
        throw attributeError(errno, file, describe(name), "saved");
}

void ExtendedAttributes::removeValue(const fs::path& file, const std::string& name) {
    if (::removexattr(file.c_str(), name.c_str()) == 0) return;
    const int err = errno;
    if (err == ENODATA) return;
    throw attributeError(err, file, describe(name), "saved");
}

std::vector<std::string> ExtendedAttributes::tags(const fs::path& file) {
    std::vector<std::string> result;
    const auto stored = value(file, tagsName);
    if (!stored) return result;
    std::string_view rest = *stored;
    while (true) {
        const size_t comma = rest.find(',');
        std::string piece = trimmed(rest.substr(0, comma));
        if (!piece.empty()) result.push_back(std::move(piece));
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    return result;
}

void ExtendedAttributes::setTags(const fs::path& file, const std::vector<std::string>& tags) {
    std::string joined;
    for (const auto& tag : tags) {
        if (tag.find(',') != std::string::npos)
            throw Error("The tag \u201C" + tag + "\u201D can\u2019t be stored because tags can\u2019t contain commas.");
        const std::string piece = trimmed(tag);
        if (piece.empty()) continue;
        if (!joined.empty()) joined += ',';
        joined += piece;
    }
    if (joined.empty())
        removeValue(file, tagsName);
    else
        setValue(file, tagsName, joined);
}

std::string ExtendedAttributes::comment(const fs::path& file) { return value(file, commentName).value_or(""); }

void ExtendedAttributes::setComment(const fs::path& file, const std::string& comment) {
    if (comment.empty())
        removeValue(file, commentName);
    else
        setValue(file, commentName, comment);
}

bool ExtendedAttributes::supportsUserAttributes(const fs::path& file) {
    // Asking for an attribute no file has answers ENODATA where user attributes are kept and
    // ENOTSUP where they are not.
    if (::getxattr(file.c_str(), "user.xdg.probe", nullptr, 0) >= 0) return true;
    return !unsupported(errno);
}

void ExtendedAttributes::copyUserAttributes(int from, int to) {
    const ssize_t size = ::flistxattr(from, nullptr, 0);
    if (size <= 0) return;
    std::vector<char> names(static_cast<size_t>(size));
    const ssize_t got = ::flistxattr(from, names.data(), names.size());
    if (got <= 0) return;
    for (size_t at = 0; at < static_cast<size_t>(got);) {
        const char* name = names.data() + at;
        at += std::strlen(name) + 1;
        if (std::strncmp(name, "user.", 5) != 0) continue;
        const ssize_t length = ::fgetxattr(from, name, nullptr, 0);
        if (length < 0) continue;
        std::vector<char> value(static_cast<size_t>(length));
        if (::fgetxattr(from, name, value.data(), value.size()) == length)
            ::fsetxattr(to, name, value.data(), value.size(), 0);
    }
}

}  // namespace tl

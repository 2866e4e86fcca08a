#include "platform/Error.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace tl {

FileError FileError::fromErrno(int err, const std::string& path, const std::string& action) {
    const std::string name = std::filesystem::path(path).filename().string();
    Code code = writeUnknown;
    std::string sentence;
    switch (err) {
    case ENOENT:
        code = noSuchFile;
        sentence = "The file \u201C" + name + "\u201D couldn\u2019t be " + action + " because there is no such file.";
        break;
    case EACCES:
    case EPERM:
    case EROFS:
        code = writeNoPermission;
        sentence = "The file \u201C" + name + "\u201D couldn\u2019t be " + action +
                   " because you don\u2019t have permission to access it.";
        break;
    case EEXIST:
    case ENOTEMPTY:
        code = writeFileExists;
        sentence = "The file \u201C" + name + "\u201D couldn\u2019t be " + action +
                   " because a file with the same name already exists.";
        break;
    case ENOSPC:
    case EDQUOT:
        code = writeOutOfSpace;
        sentence = "The file \u201C" + name + "\u201D couldn\u2019t be " + action +
                   " because there isn\u2019t enough space.";
        break;
    default:
        sentence = "The file \u201C" + name + "\u201D couldn\u2019t be " + action + " (" + std::strerror(err) + ").";
        break;
    }
    return FileError(code, path, sentence);
}

}  // namespace tl

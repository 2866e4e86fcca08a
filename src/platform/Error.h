#pragma once
// The one exception type of the program: it carries the sentence a person reads. Areas derive
// their own (MCPToolError, FileError) so callers can tell them apart where it matters.
#include <stdexcept>
#include <string>

namespace tl {

class Error : public std::runtime_error {
public:
    explicit Error(const std::string& message) : std::runtime_error(message) {}
    const std::string message() const { return what(); }
};

// A file-system failure with the code callers test for. The numbers are the ones the program's
// stored files and agents have always seen for these conditions.
class FileError : public Error {
public:
    enum Code : int {
        noSuchFile = 4,
        readUnknown = 256,
        writeUnknown = 512,
        writeNoPermission = 513,
        writeFileExists = 516,
        writeOutOfSpace = 640,
    };
    FileError(Code code, std::string path, const std::string& message)
        : Error(message), code_(code), path_(std::move(path)) {}

    Code code() const { return code_; }
    const std::string& path() const { return path_; }

    // The sentence for a failed system call on a path, from errno.
    static FileError fromErrno(int err, const std::string& path, const std::string& action);

private:
    Code code_;
    std::string path_;
};

}  // namespace tl

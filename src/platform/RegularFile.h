#pragma once
// Opening a file the user named for reading. A folder of sounds can hold a named pipe, a socket or
// a link to a device under a sound's name: opening a pipe waits for a writer that may never come,
// and a device can answer reads forever. So every reader of a user's file opens it here: the type
// is looked at before the open, the open itself cannot wait (O_NONBLOCK, cleared once the
// descriptor is known to be a regular file), and only regular files, or links to them, are handed
// out. Any thread.
#include <filesystem>
#include <string>

namespace tl {

// A descriptor that closes itself. Movable, not copyable.
class FileDescriptor {
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : fd_(fd) {}
    ~FileDescriptor() { reset(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    // Hands the descriptor over to a caller that closes it itself.
    int release();
    void reset();

private:
    int fd_ = -1;
};

enum class FileAccess { read, readWrite };

// Why a path could not be opened: the errno of the failing call (EISDIR for a folder, EINVAL for
// a pipe, socket or device) and the reason in words, to follow "couldn't be opened because":
// "there is no such file", "it is a named pipe, not a file", ...
struct OpenFailure {
    int error = 0;
    std::string reason;
};

// Opens the regular file at the path (links followed) without ever waiting. An empty descriptor,
// with errno and *failure (when given) set, when nothing is there, it cannot be opened, or it is
// not a regular file.
FileDescriptor openRegularFile(const std::filesystem::path& path, FileAccess access = FileAccess::read,
                               OpenFailure* failure = nullptr);

// The same, throwing tl::FileError whose sentence names the file and says what is wrong:
// "The file “x.wav” couldn’t be opened because it is a named pipe, not a file."
FileDescriptor openRegularFileOrThrow(const std::filesystem::path& path, const std::string& action = "opened",
                                      FileAccess access = FileAccess::read);

}  // namespace tl

#pragma once
// Random-access bytes of a file or of memory, read with positioned reads so that nothing shares a
// file position. The header readers and the audio-file service read chunk headers and chunk
// bodies through it and never pull the audio data in. One object belongs to one thread at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace px {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Length in bytes, taken when the source was opened.
    virtual uint64_t size() const = 0;
    // Copies up to `length` bytes from `offset`; answers how many came (0 at or past the end).
    virtual size_t readAt(uint64_t offset, void* into, size_t length) const = 0;
};

class MemoryByteSource final : public ByteSource {
public:
    MemoryByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    uint64_t size() const override { return size_; }
    size_t readAt(uint64_t offset, void* into, size_t length) const override;

private:
    const uint8_t* data_;
    size_t size_;
};

// A file opened read-only, or read-write only for the in-place writers.
class FileByteSource final : public ByteSource {
public:
    // Nothing when the file cannot be opened in that mode (errno tells why) or is not a regular
    // file (EISDIR for a folder, EINVAL for a pipe, socket or device, none of which is opened).
    static std::unique_ptr<FileByteSource> open(const std::string& path, bool writable);
    ~FileByteSource() override;
    FileByteSource(const FileByteSource&) = delete;
    FileByteSource& operator=(const FileByteSource&) = delete;

    uint64_t size() const override { return size_; }
    size_t readAt(uint64_t offset, void* into, size_t length) const override;
    // Writes within the file as it stands; answers the bytes written (0 on a read-only source).
    // Writes never extend the file past the length taken at open.
    size_t writeAt(uint64_t offset, const void* from, size_t length);
    bool isWritable() const { return writable_; }
    // Closes the descriptor; true when the close (and, for a writer, the flush to disk) worked.
    bool close();

private:
    FileByteSource(int fd, uint64_t size, bool writable) : fd_(fd), size_(size), writable_(writable) {}
    int fd_ = -1;
    uint64_t size_ = 0;
    bool writable_ = false;
};

}  // namespace px

#include "px/ByteSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/RegularFile.h"

namespace px {

size_t MemoryByteSource::readAt(uint64_t offset, void* into, size_t length) const {
    if (offset >= size_ || length == 0) return 0;
    const size_t count = static_cast<size_t>(std::min<uint64_t>(length, size_ - offset));
    std::memcpy(into, data_ + offset, count);
    return count;
}

std::unique_ptr<FileByteSource> FileByteSource::open(const std::string& path, bool writable) {
    tl::FileDescriptor file = tl::openRegularFile(path, writable ? tl::FileAccess::readWrite : tl::FileAccess::read);
    if (!file) return nullptr;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0) return nullptr;
    return std::unique_ptr<FileByteSource>(new FileByteSource(file.release(), static_cast<uint64_t>(info.st_size), writable));
}

FileByteSource::~FileByteSource() { close(); }

bool FileByteSource::close() {
    if (fd_ < 0) return true;
    bool ok = !writable_ || ::fsync(fd_) == 0;
    ok = ::close(fd_) == 0 && ok;
    fd_ = -1;
    return ok;
}

size_t FileByteSource::readAt(uint64_t offset, void* into, size_t length) const {
    if (fd_ < 0 || offset >= size_) return 0;
    size_t done = 0;
    auto* out = static_cast<uint8_t*>(into);
    while (done < length) {
        const ssize_t got = ::pread(fd_, out + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    return done;
}

size_t FileByteSource::writeAt(uint64_t offset, const void* from, size_t length) {
    if (fd_ < 0 || !writable_ || offset >= size_) return 0;
    length = static_cast<size_t>(std::min<uint64_t>(length, size_ - offset));
    size_t done = 0;
    const auto* in = static_cast<const uint8_t*>(from);
    while (done < length) {
        const ssize_t put = ::pwrite(fd_, in + done, length - done, static_cast<off_t>(offset + done));
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) break;
        done += static_cast<size_t>(put);
    }
    return done;
}

}  // namespace px

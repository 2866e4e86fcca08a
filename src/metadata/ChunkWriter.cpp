#include "metadata/ChunkWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>

#include "foundation/SafeWrite.h"
#include "mcp/MCPTool.h"
#include "platform/Error.h"
#include "platform/ExtendedAttributes.h"
#include "platform/RegularFile.h"
#include "px/FourCharCode.h"

namespace tl::EmbeddedMetadata {

namespace fs = std::filesystem;

namespace {

constexpr uint64_t kMaxContainerSize = 0xFFFFFFFFull;

struct SourceChunk {
    std::string id;
    uint64_t offset = 0;  // of the 8-byte header
    uint32_t size = 0;    // of the payload
};

struct Container {
    bool littleEndian = true;
    std::string form;  // "WAVE", "AIFF" or "AIFC"
    std::vector<SourceChunk> chunks;
    uint64_t trailingStart = 0;  // bytes from here to the end of the file follow the container
    uint64_t fileSize = 0;
};

std::string curlyQuoted(const std::string& text) { return "\u201C" + text + "\u201D"; }

bool readExactly(int fd, uint64_t offset, void* into, size_t length) {
    auto* bytes = static_cast<char*>(into);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::pread(fd, bytes + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

bool printableID(const uint8_t* id) {
    for (int i = 0; i < 4; ++i) {
        if (id[i] < 0x20 || id[i] > 0x7E) return false;
    }
    return true;
}

// Reads and checks the container's layout; nothing is written before this has passed.
Container readContainer(int fd, const std::string& name) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) throw FileError::fromErrno(errno, name, "read");
    Container container;
    container.fileSize = static_cast<uint64_t>(st.st_size);
    uint8_t header[12];
    if (container.fileSize < 12 || !readExactly(fd, 0, header, 12))
        throw MCPToolError(name + " is too short to be a WAV or AIFF file");
    const std::string kind(reinterpret_cast<char*>(header), 4);
    container.form.assign(reinterpret_cast<char*>(header + 8), 4);
    if (kind == "RF64" || kind == "BW64")
        throw MCPToolError(name + " is an RF64 file (over 4 GB); its fields can't be written here yet");
    const bool wave = kind == "RIFF" && container.form == "WAVE";
    const bool aiff = kind == "FORM" && (container.form == "AIFF" || container.form == "AIFC");
    if (!wave && !aiff) throw MCPToolError(name + " isn't a WAV or AIFF file Tonalith can write");
    container.littleEndian = wave;
    const uint64_t declaredEnd = 8 + uint64_t(wave ? px::readLE32(header + 4) : px::readBE32(header + 4));
    // The walk goes to the end of the file, whatever the container's size says (writers that
    // never came back to it are common). Past the declared end, what is no chunk (a tag another
    // program appended) is kept behind the container; inside it, the file is damaged.
    uint64_t offset = 12;
    while (offset + 8 <= container.fileSize) {
        uint8_t chunkHeader[8];
        if (!readExactly(fd, offset, chunkHeader, 8)) throw FileError::fromErrno(EIO, name, "read");
        SourceChunk chunk;
        chunk.id.assign(reinterpret_cast<char*>(chunkHeader), 4);
        chunk.offset = offset;
        chunk.size = wave ? px::readLE32(chunkHeader + 4) : px::readBE32(chunkHeader + 4);
        const uint64_t bodyEnd = offset + 8 + chunk.size;
        const bool readable = printableID(chunkHeader);
        if ((!readable || bodyEnd > container.fileSize) && offset >= declaredEnd && declaredEnd >= 12) break;
        if (!readable)
            throw MCPToolError(name + " is damaged: the chunk header at byte " + std::to_string(offset) +
                               " is not readable");
        if (bodyEnd > container.fileSize)
            throw MCPToolError(name + " is damaged: its " + curlyQuoted(chunk.id) + " chunk claims " +
                               std::to_string(chunk.size) + " bytes but the file ends after " +
                               std::to_string(container.fileSize - offset - 8));
        container.chunks.push_back(chunk);
        // The pad byte of a last odd chunk may be missing; it is written anew.
        offset = bodyEnd + (chunk.size & 1);
    }
    // Stray bytes after the last chunk, and anything behind the container, are kept behind it.
    container.trailingStart = std::min(offset, container.fileSize);
    return container;
}

void writeAll(int fd, const void* from, size_t length, const std::string& name) {
    const auto* bytes = static_cast<const char*>(from);
    size_t done = 0;
    while (done < length) {
        const ssize_t n = ::write(fd, bytes + done, length - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw FileError::fromErrno(errno, name, "saved");
        done += static_cast<size_t>(n);
    }
}

// Copies `length` bytes of the source from `offset` to the output's current position.
void copyRange(int in, uint64_t offset, uint64_t length, int out, const std::string& name) {
    auto at = static_cast<off_t>(offset);
    while (length > 0) {
        const ssize_t n = ::copy_file_range(in, &at, out, nullptr, length, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            length -= static_cast<uint64_t>(n);
            continue;
        }
        if (n == 0) throw FileError::fromErrno(EIO, name, "read");
        if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
            throw FileError::fromErrno(errno, name, "saved");
        char buffer[1 << 16];
        while (length > 0) {
            const size_t want = static_cast<size_t>(std::min<uint64_t>(length, sizeof buffer));
            if (!readExactly(in, static_cast<uint64_t>(at), buffer, want)) throw FileError::fromErrno(EIO, name, "read");
            writeAll(out, buffer, want, name);
            at += static_cast<off_t>(want);
            length -= want;
        }
    }
}

void putSize(uint8_t* into, uint32_t size, bool littleEndian) {
    littleEndian ? px::writeLE32(into, size) : px::writeBE32(into, size);
}

void writeChunk(int out, const std::string& id, const std::string& payload, bool littleEndian, const std::string& name) {
    uint8_t header[8];
    std::copy(id.begin(), id.end(), header);
    putSize(header + 4, static_cast<uint32_t>(payload.size()), littleEndian);
    writeAll(out, header, 8, name);
    writeAll(out, payload.data(), payload.size(), name);
    if (payload.size() & 1) writeAll(out, "", 1, name);
}

// The container with the chunks set, written from the output's start.
void writeContainer(int in, const Container& container, const std::vector<ChunkPayload>& chunks, int out,
                    const std::string& name) {
    std::vector<const ChunkPayload*> placed(container.chunks.size(), nullptr);
    std::vector<const ChunkPayload*> appended;
    for (const auto& chunk : chunks) {
        if (chunk.id.size() != 4) throw MCPToolError("a chunk identifier has four characters, not " + curlyQuoted(chunk.id));
        if (chunk.bytes.size() > kMaxContainerSize - 8)
            throw MCPToolError(name + " would grow past 4 GB with its metadata");
        bool found = false;
        for (size_t i = 0; i < container.chunks.size() && !found; ++i) {
            if (container.chunks[i].id == chunk.id) {
                placed[i] = &chunk;
                found = true;
            }
        }
        if (!found) appended.push_back(&chunk);
    }
    uint64_t size = 4;
    for (size_t i = 0; i < container.chunks.size(); ++i) {
        const uint64_t payload = placed[i] ? placed[i]->bytes.size() : container.chunks[i].size;
        size += 8 + payload + (payload & 1);
    }
    for (const auto* chunk : appended) size += 8 + chunk->bytes.size() + (chunk->bytes.size() & 1);
    if (size > kMaxContainerSize) throw MCPToolError(name + " would grow past 4 GB with its metadata");

    uint8_t header[12];
    std::copy_n(container.littleEndian ? "RIFF" : "FORM", 4, header);
    putSize(header + 4, static_cast<uint32_t>(size), container.littleEndian);
    std::copy(container.form.begin(), container.form.end(), header + 8);
    writeAll(out, header, 12, name);
    for (size_t i = 0; i < container.chunks.size(); ++i) {
        const SourceChunk& chunk = container.chunks[i];
        if (placed[i]) {
            writeChunk(out, chunk.id, placed[i]->bytes, container.littleEndian, name);
            continue;
        }
        copyRange(in, chunk.offset, 8 + uint64_t(chunk.size), out, name);
        if (chunk.size & 1) writeAll(out, "", 1, name);
    }
    for (const auto* chunk : appended) writeChunk(out, chunk->id, chunk->bytes, container.littleEndian, name);
    if (container.trailingStart < container.fileSize)
        copyRange(in, container.trailingStart, container.fileSize - container.trailingStart, out, name);
}

}  // namespace

void setChunks(const fs::path& target, const std::vector<ChunkPayload>& chunks, bool keepDate) {
    const std::string name = target.filename().string();
    // Through a link, the file it points at is rewritten and the link stays.
    std::error_code ec;
    fs::path file = target;
    if (fs::is_symlink(target, ec)) {
        const fs::path resolved = fs::canonical(target, ec);
        if (!ec) file = resolved;
    }
    struct stat before {};
    const bool haveAttributes = ::stat(file.c_str(), &before) == 0;
    writeFileSafely(
        file,
        [&](const fs::path& temporary) {
            const FileDescriptor in = openRegularFileOrThrow(file, "read");
            const Container container = readContainer(in.get(), name);
            const FileDescriptor out(::open(temporary.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC));
            if (!out) throw FileError::fromErrno(errno, file.string(), "saved");
            writeContainer(in.get(), container, chunks, out.get(), name);
            if (haveAttributes) {
                ::fchmod(out.get(), before.st_mode & 07777);
                // Only a privileged process may give the file to another user; others keep theirs.
                if (::fchown(out.get(), before.st_uid, before.st_gid) != 0 &&
                    ::fchown(out.get(), static_cast<uid_t>(-1), before.st_gid) != 0) {
                    // Neither: the file belongs to whoever rewrote it, as after any save.
                }
            }
            ExtendedAttributes::copyUserAttributes(in.get(), out.get());
            if (::fsync(out.get()) != 0) throw FileError::fromErrno(errno, file.string(), "saved");
        },
        ExistingFilePolicy::replace);
    if (keepDate && haveAttributes) {
        const struct timespec times[2] = {{0, UTIME_OMIT}, before.st_mtim};
        ::utimensat(AT_FDCWD, file.c_str(), times, 0);
    }
}

}  // namespace tl::EmbeddedMetadata

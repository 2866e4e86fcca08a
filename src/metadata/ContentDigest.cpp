#include "metadata/ContentDigest.h"

#include <fcntl.h>
#include <unistd.h>
#include <xxhash.h>
#if defined(__x86_64__) || defined(__i386__)
// Without the switch the header renames XXH128, our own type, to a library function.
#define XXH_DISPATCH_DISABLE_REPLACE
#include <xxh_x86dispatch.h>
#endif

#include <cerrno>
#include <memory>

#include "platform/RegularFile.h"

namespace tl {

namespace {

XXH128 fromLibrary(XXH128_hash_t hash) { return XXH128{hash.low64, hash.high64}; }

// On x86 the library picks the widest vector unit the processor has (AVX2, AVX-512) at run time;
// the plain entry points use only what the build targets (SSE2).
#if defined(__x86_64__) || defined(__i386__)
XXH128_hash_t hashWhole(const void* data, size_t size) { return XXH3_128bits_dispatch(data, size); }
XXH_errorcode hashPiece(XXH3_state_t* state, const void* data, size_t size) {
    return XXH3_128bits_update_dispatch(state, data, size);
}
#else
XXH128_hash_t hashWhole(const void* data, size_t size) { return XXH3_128bits(data, size); }
XXH_errorcode hashPiece(XXH3_state_t* state, const void* data, size_t size) {
    return XXH3_128bits_update(state, data, size);
}
#endif

struct StateDeleter {
    void operator()(XXH3_state_t* state) const { XXH3_freeState(state); }
};

}  // namespace

XXH128 XXH128::digest(std::span<const std::byte> bytes) {
    return fromLibrary(hashWhole(bytes.data(), bytes.size()));
}

XXH128 XXH128::digest(std::string_view bytes) {
    return fromLibrary(hashWhole(bytes.data(), bytes.size()));
}

std::optional<XXH128> XXH128::digestOfFile(const std::filesystem::path& path) {
    // Read, not mapped: a mapped file that another program shortens meanwhile kills the process
    // with SIGBUS, and a read of the same pages from the cache costs little beside the hash.
    FileDescriptor file = openRegularFile(path, FileAccess::read);
    if (!file) return std::nullopt;
    (void)posix_fadvise(file.get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    std::unique_ptr<XXH3_state_t, StateDeleter> state(XXH3_createState());
    if (!state || XXH3_128bits_reset(state.get()) != XXH_OK) return std::nullopt;
    // One buffer per thread, kept: digesting many small files must not clear a fresh megabyte each.
    thread_local std::unique_ptr<char[]> buffer(new char[kReadSize]);
    for (;;) {
        const ssize_t got = ::read(file.get(), buffer.get(), kReadSize);
        if (got < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        if (got == 0) break;
        if (hashPiece(state.get(), buffer.get(), size_t(got)) != XXH_OK) return std::nullopt;
    }
    return fromLibrary(XXH3_128bits_digest(state.get()));
}

std::string XXH128::hex() const {
    static constexpr char digits[] = "0123456789abcdef";
    std::string text(32, '0');
    for (int i = 0; i < 16; ++i) {
        text[size_t(15 - i)] = digits[(high >> (4 * i)) & 0xf];
        text[size_t(31 - i)] = digits[(low >> (4 * i)) & 0xf];
    }
    return text;
}

}  // namespace tl

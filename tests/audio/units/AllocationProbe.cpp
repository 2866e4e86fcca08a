#include "AllocationProbe.h"

#include <cerrno>
#include <cstdlib>

// glibc's own entry points, which the replacements below forward to.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
void __libc_free(void*);
}

namespace {
// Plain thread-local data: no constructor, so reading it never allocates.
thread_local bool counting = false;
thread_local size_t counted = 0;

inline void note() {
    if (counting) ++counted;
}
}  // namespace

extern "C" {
void* malloc(size_t size) {
    note();
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    note();
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    note();
    return __libc_realloc(pointer, size);
}
void* aligned_alloc(size_t alignment, size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
void* memalign(size_t alignment, size_t size) {
    note();
    return __libc_memalign(alignment, size);
}
int posix_memalign(void** result, size_t alignment, size_t size) {
    note();
    void* pointer = __libc_memalign(alignment, size);
    if (!pointer) return ENOMEM;
    *result = pointer;
    return 0;
}
void free(void* pointer) { __libc_free(pointer); }
}

namespace tl::test {

void AllocationProbe::start() {
    counted = 0;
    counting = true;
}

size_t AllocationProbe::stop() {
    counting = false;
    return counted;
}

}  // namespace tl::test

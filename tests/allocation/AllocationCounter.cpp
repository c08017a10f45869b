// Counting replacements of the C library's allocation and mutex functions. glibc documents that
// a program may replace malloc, free, calloc and realloc (and the aligned allocators) and
// exports its own implementations as __libc_*, so each replacement counts and forwards. The
// mutex lock is forwarded to the next definition after this program's, found once with dlsym.

#include "AllocationCounter.h"

#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

extern "C"
{
void* __libc_malloc (size_t size);
void* __libc_calloc (size_t count, size_t size);
void* __libc_realloc (void* pointer, size_t size);
void* __libc_memalign (size_t alignment, size_t size);
void __libc_free (void* pointer);
}

namespace
{
// Plain values: only the thread whose flag is set touches them, between start and stop.
thread_local bool counting = false;
kivtest::allocation::Counts counts;
const char* allowedBegin = nullptr;
const char* allowedEnd = nullptr;

void noteAllocation() noexcept
{
    if (counting)
        ++counts.allocations;
}

void noteLock (const void* mutex) noexcept
{
    if (! counting)
        return;
    ++counts.locks;
    const auto* address = static_cast<const char*> (mutex);
    if (address < allowedBegin || address >= allowedEnd)
        ++counts.foreignLocks;
}

using LockFunction = int (*) (pthread_mutex_t*);

/** The C library's lock functions; resolved on first use (idempotent, so a race is harmless). */
LockFunction nextLock = nullptr;
LockFunction nextTryLock = nullptr;

LockFunction resolve (LockFunction& slot, const char* name) noexcept
{
    if (slot == nullptr)
        slot = reinterpret_cast<LockFunction> (dlsym (RTLD_NEXT, name));
    return slot;
}
} // namespace

namespace kivtest::allocation
{
void start (const void* allowedLock, std::size_t allowedBytes) noexcept
{
    counts = {};
    allowedBegin = static_cast<const char*> (allowedLock);
    allowedEnd = allowedBegin + (allowedLock != nullptr ? allowedBytes : 0);
    counting = true;
}

Counts stop() noexcept
{
    counting = false;
    return counts;
}
} // namespace kivtest::allocation

//==============================================================================
extern "C"
{
void* malloc (size_t size) noexcept
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size) noexcept
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* pointer, size_t size) noexcept
{
    noteAllocation();
    return __libc_realloc (pointer, size);
}

void free (void* pointer) noexcept
{
    if (pointer != nullptr && counting)
        ++counts.deallocations;
    __libc_free (pointer);
}

void* memalign (size_t alignment, size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size) noexcept
{
    noteAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size) noexcept
{
    noteAllocation();
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* pointer = __libc_memalign (alignment, size);
    if (pointer == nullptr)
        return ENOMEM;
    *result = pointer;
    return 0;
}

int pthread_mutex_lock (pthread_mutex_t* mutex) noexcept
{
    noteLock (mutex);
    return resolve (nextLock, "pthread_mutex_lock") (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex) noexcept
{
    noteLock (mutex);
    return resolve (nextTryLock, "pthread_mutex_trylock") (mutex);
}
}

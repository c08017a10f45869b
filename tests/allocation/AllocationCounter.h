#pragma once

#include <cstddef>

/** Counts, on the calling thread only, every call to the C library's allocation functions (which
    the global operator new and delete, JUCE's heap blocks and the standard containers all end
    in) and every mutex lock, between start and stop. The test program replaces malloc, calloc,
    realloc, free, the aligned allocators and pthread_mutex_lock with counting forwards to the C
    library's own (glibc), so nothing in the process escapes the count.

    Built only for the plain Linux tree: the sanitizers replace the same functions themselves. */
namespace kivtest::allocation
{
struct Counts
{
    long allocations = 0;   // malloc, calloc, realloc, aligned allocations
    long deallocations = 0; // free of a non-null pointer
    long locks = 0;         // pthread_mutex_lock and trylock
    long foreignLocks = 0;  // locks of a mutex outside the allowed range given to start
};

/** Starts counting on this thread. A lock whose mutex lies in [allowedLock, allowedLock +
    allowedBytes) is counted in `locks` only; any other also in `foreignLocks`. */
void start (const void* allowedLock = nullptr, std::size_t allowedBytes = 0) noexcept;

/** Stops counting on this thread and returns what was counted since start. */
Counts stop() noexcept;
} // namespace kivtest::allocation

// Replacements of the global operator new and delete, exported from the test program together
// with the C library allocator's (AllocationCounter.cpp): a plug-in binary loaded into the
// program calls these instead of the standard library's, so what it allocates on the audio
// thread is counted even where the allocation never reaches malloc through the standard library.

#include "OperatorNewForwards.h"

#include <cstdlib>
#include <new>

namespace
{
thread_local long newCalls = 0;

void* allocate (std::size_t size)
{
    ++newCalls;
    if (void* pointer = std::malloc (size != 0 ? size : 1))
        return pointer;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    ++newCalls;
    void* pointer = nullptr;
    const auto bytes = static_cast<std::size_t> (alignment);
    if (posix_memalign (&pointer, bytes < sizeof (void*) ? sizeof (void*) : bytes, size != 0 ? size : 1) != 0)
        throw std::bad_alloc();
    return pointer;
}
} // namespace

namespace kivtest::allocation
{
long operatorNewCalls() noexcept { return newCalls; }
} // namespace kivtest::allocation

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return allocate (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }
void* operator new[] (std::size_t size, std::align_val_t alignment) { return allocateAligned (size, alignment); }

void operator delete (void* pointer) noexcept { std::free (pointer); }
void operator delete[] (void* pointer) noexcept { std::free (pointer); }
void operator delete (void* pointer, std::size_t) noexcept { std::free (pointer); }
void operator delete[] (void* pointer, std::size_t) noexcept { std::free (pointer); }
void operator delete (void* pointer, const std::nothrow_t&) noexcept { std::free (pointer); }
void operator delete[] (void* pointer, const std::nothrow_t&) noexcept { std::free (pointer); }
void operator delete (void* pointer, std::align_val_t) noexcept { std::free (pointer); }
void operator delete[] (void* pointer, std::align_val_t) noexcept { std::free (pointer); }
void operator delete (void* pointer, std::size_t, std::align_val_t) noexcept { std::free (pointer); }
void operator delete[] (void* pointer, std::size_t, std::align_val_t) noexcept { std::free (pointer); }

// Replaces the global allocation functions of the test program that includes it (one
// source file of it, once) so that allocations can be made to fail in turn: set
// g_allocationsLeft to N and the allocation after N more fails (throwing new throws
// std::bad_alloc, nothrow new answers null); -1 disarms it.
#pragma once

#include <cstdlib>
#include <new>

// GCC sees the replaced delete's free() inlined next to library new and warns; the
// pair below is consistent (both go through malloc and free).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

// Counts down while armed; the allocation that reaches zero fails.
inline long g_allocationsLeft = -1;

inline bool AllocationShouldFail()
{
    if (g_allocationsLeft < 0)
        return false;
    return g_allocationsLeft-- == 0;
}

void* operator new(std::size_t size)
{
    if (AllocationShouldFail())
        throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (AllocationShouldFail())
        return nullptr;
    return std::malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size) { return operator new(size); }
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }

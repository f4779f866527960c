#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Per thread, so a counter on an audio thread does not see what the message thread allocates
// meanwhile, and the hooks need no lock.
thread_local bool counting = false;
thread_local std::size_t allocations = 0;
} // namespace

// JUCE's containers allocate through malloc and realloc, not operator new, so the C allocation
// functions are counted too. The sanitizers bring their own allocators; there only operator new
// is counted.
#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
extern "C"
{
void* __libc_malloc (std::size_t);
void* __libc_calloc (std::size_t, std::size_t);
void* __libc_realloc (void*, std::size_t);
void* __libc_memalign (std::size_t, std::size_t);

void* malloc (std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_malloc (size);
}

void* calloc (std::size_t count, std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_calloc (count, size);
}

// Counts once per call, even when the block shrinks or stays where it is.
void* realloc (void* p, std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_realloc (p, size);
}

void* aligned_alloc (std::size_t alignment, std::size_t size)
{
    if (counting)
        ++allocations;
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, std::size_t alignment, std::size_t size)
{
    if (counting)
        ++allocations;
    *result = __libc_memalign (alignment, size);
    return *result != nullptr ? 0 : 12;
}
}
// Left undefined in sanitizer builds, where the test in countNew then reads it as 0 and the count
// moves to operator new.
#define TAMBERLO_COUNTS_C_ALLOCATIONS 1
#endif

namespace
{
// operator new goes through malloc; count it here only where malloc is not counted.
void countNew()
{
#if ! TAMBERLO_COUNTS_C_ALLOCATIONS
    if (counting)
        ++allocations;
#endif
}

void* allocate (std::size_t size)
{
    countNew();
    // A request for no bytes asks for one, since malloc (0) may return null and that would be
    // taken for a failure.
    if (void* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAligned (std::size_t size, std::align_val_t alignment)
{
    countNew();
    const auto align = static_cast<std::size_t> (alignment);
    // The size is rounded up to a multiple of the alignment, as aligned_alloc asks: 100 bytes at
    // 64 become (100 + 63) / 64 * 64 = 128.
    if (void* p = std::aligned_alloc (align, (size + align - 1) / align * align))
        return p;
    throw std::bad_alloc();
}
} // namespace

void* operator new (std::size_t size) { return allocate (size); }
void* operator new[] (std::size_t size) { return allocate (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    // The exception has to stop here: leaving a noexcept function would end the program, and
    // callers of this form expect null.
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try { return allocate (size); } catch (...) { return nullptr; }
}
void* operator new (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAligned (size, a); }
// Plain and aligned memory both come from the malloc family, so free suits every form of delete.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

namespace tamberlo::test
{
ScopedAllocationCounter::ScopedAllocationCounter() : startCount (allocations) { counting = true; }
// The flag is a switch, not a depth count: counters on one thread must follow one another, not
// nest.
ScopedAllocationCounter::~ScopedAllocationCounter() { counting = false; }
// With a total of 7 at the start and 9 now, the count is 2. Call it on the thread that made the
// counter, as the total read is the caller's own.
std::size_t ScopedAllocationCounter::getCount() const noexcept { return allocations - startCount; }
} // namespace tamberlo::test

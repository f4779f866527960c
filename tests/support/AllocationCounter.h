#pragma once

#include <atomic>
#include <cstddef>

namespace tamberlo::test
{
/** Counts heap allocations made by the calling thread while a scope is open.

    The global allocation functions of the test program that links AllocationCounter.cpp
    report here; other threads (the message thread, loaders) are not counted.
*/
class ScopedAllocationCounter
{
public:
    ScopedAllocationCounter();
    ~ScopedAllocationCounter();

    std::size_t getCount() const noexcept;

private:
    std::size_t startCount;
};
} // namespace tamberlo::test

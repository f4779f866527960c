#pragma once

#include <cstddef>

namespace tamberlo::test
{
/** Counts the file-system calls (access, stat, open, fopen, opendir) the calling thread makes
    while a scope is open.

    The test program that links FileSystemCounter.cpp stands in for those C functions and
    reports here. Under a sanitizer, whose interceptors own them, nothing is counted.
*/
class ScopedFileSystemCounter
{
public:
    ScopedFileSystemCounter();
    ~ScopedFileSystemCounter();

    std::size_t getCount() const noexcept;

private:
    std::size_t startCount;
};
} // namespace tamberlo::test

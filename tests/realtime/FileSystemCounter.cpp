#include "support/FileSystemCounter.h"

#include <cstdarg>
#include <dlfcn.h>

namespace
{
thread_local bool countingCalls = false;
thread_local std::size_t fileSystemCalls = 0;

// The real function, looked up once; the system headers are left out so that the stand-ins
// need not repeat their exact declarations.
template <typename Function>
Function real (const char* name)
{
    return reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
}

// Linux's O_CREAT and O_TMPFILE: only with them does open take a mode.
constexpr int createFlag = 0100, tmpFileFlags = 020200000;

unsigned int modeOf (int flags, va_list args)
{
    // The second flag has more than one bit, so all of them must match: flags of 0200000 alone
    // share a bit with it but carry no mode. Reading an argument the caller did not pass is
    // undefined, hence the plain 0.
    return (flags & createFlag) != 0 || (flags & tmpFileFlags) == tmpFileFlags ? va_arg (args, unsigned int) : 0u;
}

// Called before the real function, so a call that fails, say for a missing file, counts too.
void note() noexcept
{
    if (countingCalls)
        ++fileSystemCalls;
}

int forwardOpen (bool largeFile, const char* path, int flags, va_list args)
{
    note();
    using Open = int (*) (const char*, int, ...);
    // Both look-ups happen on the first call of either kind; later calls reuse the pointers.
    static const auto plain = real<Open> ("open");
    static const auto large = real<Open> ("open64");
    return (largeFile ? large : plain) (path, flags, modeOf (flags, args));
}
} // namespace

#if ! defined(__SANITIZE_ADDRESS__) && ! defined(__SANITIZE_THREAD__)
// C linkage keeps the names plain, so that calls to the library's functions can bind to these
// instead.
extern "C"
{
    int access (const char* path, int mode) noexcept
    {
        note();
        static const auto f = real<int (*) (const char*, int)> ("access");
        return f (path, mode);
    }

    // The result buffer is just handed on, so its type need not be known here.
    int stat (const char* path, void* info) noexcept
    {
        note();
        static const auto f = real<int (*) (const char*, void*)> ("stat");
        return f (path, info);
    }

    int stat64 (const char* path, void* info) noexcept
    {
        note();
        static const auto f = real<int (*) (const char*, void*)> ("stat64");
        return f (path, info);
    }

    int lstat64 (const char* path, void* info) noexcept
    {
        note();
        static const auto f = real<int (*) (const char*, void*)> ("lstat64");
        return f (path, info);
    }

    int open (const char* path, int flags, ...)
    {
        // A variadic function cannot pass its "..." on directly, so the list is opened here, read
        // by forwardOpen, and closed before returning.
        va_list args;
        va_start (args, flags);
        const auto result = forwardOpen (false, path, flags, args);
        va_end (args);
        return result;
    }

    int open64 (const char* path, int flags, ...)
    {
        va_list args;
        va_start (args, flags);
        const auto result = forwardOpen (true, path, flags, args);
        va_end (args);
        return result;
    }

    void* fopen (const char* path, const char* mode)
    {
        note();
        static const auto f = real<void* (*) (const char*, const char*)> ("fopen");
        return f (path, mode);
    }

    void* fopen64 (const char* path, const char* mode)
    {
        note();
        static const auto f = real<void* (*) (const char*, const char*)> ("fopen64");
        return f (path, mode);
    }

    void* opendir (const char* path)
    {
        note();
        static const auto f = real<void* (*) (const char*)> ("opendir");
        return f (path);
    }
}
#endif

namespace tamberlo::test
{
ScopedFileSystemCounter::ScopedFileSystemCounter()
    : startCount (fileSystemCalls)
{
    // The start total is already stored when counting begins.
    countingCalls = true;
}

ScopedFileSystemCounter::~ScopedFileSystemCounter() { countingCalls = false; }

std::size_t ScopedFileSystemCounter::getCount() const noexcept { return fileSystemCalls - startCount; }
} // namespace tamberlo::test

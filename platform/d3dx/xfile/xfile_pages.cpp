/*
 * Works out which whole pages lie inside a buffer about to be written and has the kernel map them
 * in ahead of the writes. PrefaultForWrite goes through one process-wide WritePrefault, whose
 * Range gets the span from WholePages and then makes the advice call. A return of 0 is no error:
 * the caller writes the range all the same.
 */
#include "platform/d3dx/xfile/xfile_pages.h"

#include <cerrno>

#include <sys/mman.h>
#include <unistd.h>

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14 and later; older kernels answer EINVAL
#endif

namespace xfile {

PageSpan WholePages(std::uintptr_t begin, std::size_t bytes, std::size_t pageSize, std::size_t minimum)
{
    PageSpan span;
    // A page size of -1 from a failed sysconf, cast to size_t, is no power of two, so it ends here
    // and nothing is advised.
    if (pageSize == 0 || (pageSize & (pageSize - 1)) != 0 || bytes < pageSize)
        return span;
    std::uintptr_t mask = pageSize - 1;
    if (begin > UINTPTR_MAX - mask || bytes > UINTPTR_MAX - begin)
        return span;
    // With 0x1000 pages, 0x3000 bytes from 0x1800 give first 0x2000 and last 0x4000.
    std::uintptr_t first = (begin + mask) & ~mask;
    std::uintptr_t last = (begin + bytes) & ~mask;
    if (last <= first || last - first < minimum)
        return span;
    span.begin = first;
    span.end = last;
    return span;
}

WritePrefault::WritePrefault(Advise advise, std::size_t pageSize) : advise_(advise), pageSize_(pageSize) {}

std::size_t WritePrefault::Range(void* p, std::size_t bytes)
{
    if (p == nullptr || Unsupported())
        return 0;
    PageSpan span = WholePages(reinterpret_cast<std::uintptr_t>(p), bytes, pageSize_, kPrefaultMinimum);
    if (span.Bytes() == 0)
        return 0;
    int saved = errno;  // callers never look at it, but a library leaves it as it was
    int rc = advise_(reinterpret_cast<void*>(span.begin), span.Bytes(), MADV_POPULATE_WRITE);
    int why = errno;
    errno = saved;
    if (rc == 0)
        return span.Bytes();
    if (why == EINVAL || why == ENOSYS)
        unsupported_.store(true, std::memory_order_relaxed);
    return 0;
}

std::size_t PrefaultForWrite(void* p, std::size_t bytes)
{
    static WritePrefault process(
        [](void* address, std::size_t length, int advice) { return madvise(address, length, advice); },
        static_cast<std::size_t>(sysconf(_SC_PAGESIZE)));
    return process.Range(p, bytes);
}

}  // namespace xfile

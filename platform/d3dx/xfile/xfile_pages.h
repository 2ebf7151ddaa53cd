// Mapping in, in one call, the fresh pages of storage the loader is about to write.
//
// A large array the loader fills (a value list read from the file, the index list, the
// vertex stream) is fresh memory: every one of its pages costs a trap into the kernel the
// first time it is written. Asking the kernel to map the pages of the range about to be
// written (MADV_POPULATE_WRITE) does the same work without a trap per page. Only ranges
// the very next writes cover are advised, never room reserved from a count the file gave:
// a file that lies about its counts commits no more memory than it did without this.
// Internal to the reader.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace xfile {

// The whole pages inside [begin, begin + bytes): the part of a range that may be advised
// without touching a page the range only shares. Empty (begin == end) when they come to
// fewer than `minimum` bytes, where one call would save less than it costs.
struct PageSpan {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::size_t Bytes() const { return static_cast<std::size_t>(end - begin); }
};
PageSpan WholePages(std::uintptr_t begin, std::size_t bytes, std::size_t pageSize, std::size_t minimum);

// Ranges below this are left to fault page by page.
constexpr std::size_t kPrefaultMinimum = std::size_t{64} << 10;
// Long ranges are mapped in pieces of this size, each just before it is written.
constexpr std::size_t kPrefaultPiece = std::size_t{256} << 10;

// Advises ranges through `advise` (madvise's signature). A kernel that does not know the
// advice (EINVAL, ENOSYS) is asked once: later ranges are left to fault as before. Any
// other refusal (no memory now) leaves that range alone, since the writes fault it in anyway.
class WritePrefault {
public:
    using Advise = int (*)(void* address, std::size_t length, int advice);
    WritePrefault(Advise advise, std::size_t pageSize);

    // Maps in the whole pages of [p, p + bytes), storage the caller writes every byte of
    // next; how many bytes were advised.
    std::size_t Range(void* p, std::size_t bytes);
    bool Unsupported() const { return unsupported_.load(std::memory_order_relaxed); }

private:
    Advise advise_;
    std::size_t pageSize_;
    std::atomic<bool> unsupported_{false};
};

// WritePrefault::Range on the process's own one (madvise, the system's page size).
std::size_t PrefaultForWrite(void* p, std::size_t bytes);

// v.resize(n), with the pages the resize clears mapped in before it clears them: it writes
// every element past the old size, so nothing is mapped that the resize would not map
// itself. Where `v` has no room, storage is made for exactly `n`.
template <class Vector>
void ResizeForWrite(Vector& v, std::size_t n)
{
    std::size_t old = v.size();
    if (n <= old) {
        v.resize(n);
        return;
    }
    v.reserve(n);
    // A piece at a time, so the clearing pass finds each piece in the cache the kernel
    // just cleared it through.
    constexpr std::size_t kStep = kPrefaultPiece / sizeof(*v.data());
    for (std::size_t at = old; at < n;) {
        std::size_t next = n - at > kStep ? at + kStep : n;
        PrefaultForWrite(v.data() + at, (next - at) * sizeof(*v.data()));
        v.resize(next);
        at = next;
    }
}

}  // namespace xfile

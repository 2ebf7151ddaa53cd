// Byte sources the .x parsers read from: a file, a memory block, or the MSZIP block
// stream of a compressed file. Read in windows so that a 200 MB text file never has to
// sit in memory whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

namespace xfile {

class ByteSource {
public:
    virtual ~ByteSource() = default;
    // Up to `n` bytes into `dst`; fewer only at the end or on an error (see Failed).
    virtual std::size_t Read(void* dst, std::size_t n) = 0;
    // True once the source found its input broken (a bad compressed block, a read error).
    virtual bool Failed() const = 0;
    // An upper bound of the bytes still to come: counts in the file are checked against it.
    virtual std::uint64_t RemainingBound() const = 0;
};

// Reads from a FILE it does not own, from the current position up to `size` bytes. It
// reads the FILE's descriptor: nothing may have been read through the FILE itself.
std::unique_ptr<ByteSource> MakeFileSource(std::FILE* file, std::uint64_t size);
// Reads from memory the caller keeps alive.
std::unique_ptr<ByteSource> MakeMemorySource(const void* data, std::size_t size);
// Inflates the MSZIP blocks of a compressed body read from `inner` (positioned after the
// 16-byte header; the DWORD total is read here).
std::unique_ptr<ByteSource> MakeMsZipSource(std::unique_ptr<ByteSource> inner);

// A sliding window over a source: the parsers look at [cur, end) and ask for more with
// Ensure. The byte at `end` is always 0, so scans may stop on it.
class Window {
public:
    explicit Window(ByteSource* source, std::size_t capacity = 1 << 20);

    const char* cur = nullptr;
    const char* end = nullptr;

    std::size_t Available() const { return static_cast<std::size_t>(end - cur); }
    // Makes at least `n` bytes available unless the input ends first; returns Available() >= n.
    bool Ensure(std::size_t n)
    {
        if (static_cast<std::size_t>(end - cur) >= n)
            return true;
        return Refill(n);
    }
    bool AtEnd() { return !Ensure(1); }
    bool Failed() const { return source_->Failed(); }
    std::uint64_t RemainingBound() const { return Available() + source_->RemainingBound(); }
    // Copies `n` raw bytes out, refilling as needed; false if the input ends first.
    bool ReadBytes(void* dst, std::size_t n);
    // Drops `n` bytes; false if the input ends first.
    bool Skip(std::uint64_t n);
    // Bytes consumed from the source so far (for error messages).
    std::uint64_t Offset() const { return consumedBefore_ + static_cast<std::uint64_t>(cur - buffer_.data()); }

private:
    bool Refill(std::size_t n);

    ByteSource* source_;
    std::vector<char> buffer_;
    bool eof_ = false;
    std::uint64_t consumedBefore_ = 0;
};

}  // namespace xfile

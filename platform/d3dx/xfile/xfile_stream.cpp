#include "platform/d3dx/xfile/xfile_stream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>
#include <zlib.h>

#include "platform/d3dx/xfile/xfile_format.h"
#include "platform/little_endian.h"

namespace xfile {
namespace {

// Reads the file's descriptor rather than the FILE: the kernel copies a read several times
// more slowly into a destination off a 64-byte boundary (a third slower at 16 bytes off,
// three times at 3), and the FILE's own buffer would put every long read off by whatever
// it held. So a long read first reads up to that boundary on its own and then goes
// straight to its destination; short reads (the header, compressed blocks) come from a
// buffer of the source's own.
class FileSource final : public ByteSource {
public:
    FileSource(std::FILE* file, std::uint64_t size) : fd_(fileno(file)), remaining_(size) {}

    std::size_t Read(void* dst, std::size_t n) override
    {
        auto* out = static_cast<char*>(dst);
        std::size_t done = FromBuffer(out, n);
        if (done == n || failed_)
            return done;
        if (n - done < kBuffer) {
            while (done < n && Fill())
                done += FromBuffer(out + done, n - done);
            return done;
        }
        std::size_t offBoundary = reinterpret_cast<std::uintptr_t>(out + done) % kAlignment;
        if (offBoundary != 0) {
            std::size_t head = kAlignment - offBoundary;
            std::size_t got = ReadFully(out + done, head);
            done += got;
            if (got < head)
                return done;
        }
        return done + ReadFully(out + done, n - done);
    }
    bool Failed() const override { return failed_; }
    std::uint64_t RemainingBound() const override { return remaining_ + (bufferEnd_ - bufferAt_); }

private:
    static constexpr std::size_t kBuffer = std::size_t{64} << 10;
    static constexpr std::size_t kAlignment = 64;

    std::size_t FromBuffer(char* out, std::size_t n)
    {
        std::size_t take = std::min(n, bufferEnd_ - bufferAt_);
        if (take != 0)
            std::memcpy(out, buffer_.data() + bufferAt_, take);
        bufferAt_ += take;
        return take;
    }

    // Refills the empty buffer; false at the end of the input or on an error.
    bool Fill()
    {
        if (buffer_.empty())
            buffer_.resize(kBuffer);
        bufferAt_ = 0;
        bufferEnd_ = ReadOnce(buffer_.data(), kBuffer);
        return bufferEnd_ != 0;
    }

    std::size_t ReadFully(char* out, std::size_t n)
    {
        std::size_t done = 0;
        while (done < n) {
            std::size_t got = ReadOnce(out + done, n - done);
            if (got == 0)
                break;
            done += got;
        }
        return done;
    }

    // One read of the descriptor, never past the size given; 0 at the end or on an error.
    std::size_t ReadOnce(char* out, std::size_t n)
    {
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, remaining_));
        if (n == 0)
            return 0;
        for (;;) {
            ssize_t got = ::read(fd_, out, n);
            if (got > 0) {
                remaining_ -= static_cast<std::uint64_t>(got);
                return static_cast<std::size_t>(got);
            }
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                failed_ = true;
            remaining_ = 0;
            return 0;
        }
    }

    int fd_;
    std::uint64_t remaining_;  // bytes not yet read from the descriptor
    bool failed_ = false;
    std::vector<char> buffer_;
    std::size_t bufferAt_ = 0;
    std::size_t bufferEnd_ = 0;
};

class MemorySource final : public ByteSource {
public:
    MemorySource(const void* data, std::size_t size) : data_(static_cast<const char*>(data)), size_(size) {}

    std::size_t Read(void* dst, std::size_t n) override
    {
        n = std::min(n, size_ - pos_);
        if (n != 0)
            std::memcpy(dst, data_ + pos_, n);
        pos_ += n;
        return n;
    }
    bool Failed() const override { return false; }
    std::uint64_t RemainingBound() const override { return size_ - pos_; }

private:
    const char* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// MSZIP: every block is a complete raw DEFLATE stream whose history window is the last
// 32 KiB inflated so far, so each block starts from a reset inflater primed with that
// history as its dictionary.
class MsZipSource final : public ByteSource {
public:
    explicit MsZipSource(std::unique_ptr<ByteSource> inner) : inner_(std::move(inner))
    {
        std::memset(&z_, 0, sizeof(z_));
        if (inflateInit2(&z_, -15) != Z_OK) {
            failed_ = true;
            return;
        }
        zInit_ = true;
        unsigned char total[4];
        if (inner_->Read(total, 4) != 4)
            failed_ = true;  // not even the size field: nothing to inflate
    }
    ~MsZipSource() override
    {
        if (zInit_)
            inflateEnd(&z_);
    }

    std::size_t Read(void* dst, std::size_t n) override
    {
        std::size_t done = 0;
        auto* out = static_cast<char*>(dst);
        while (done < n) {
            if (blockPos_ == block_.size() && !NextBlock())
                break;
            std::size_t take = std::min(n - done, block_.size() - blockPos_);
            std::memcpy(out + done, block_.data() + blockPos_, take);
            blockPos_ += take;
            done += take;
        }
        return done;
    }
    bool Failed() const override { return failed_ || inner_->Failed(); }
    std::uint64_t RemainingBound() const override
    {
        return (block_.size() - blockPos_) + inner_->RemainingBound() * kMaxDeflateRatio;
    }

private:
    bool NextBlock()
    {
        if (failed_ || finished_)
            return false;
        unsigned char head[kCompressedBlockHeaderSize];
        std::size_t got = inner_->Read(head, sizeof(head));
        if (got < sizeof(head)) {
            // Trailing bytes too short for a block header end the stream.
            finished_ = true;
            return false;
        }
        std::size_t u = LoadLE16(head);
        std::size_t c = LoadLE16(head + 2);
        if (c < 2)
            return Fail();
        input_.resize(c);
        if (inner_->Read(input_.data(), c) != c)
            return Fail();
        if (input_[0] != 'C' || input_[1] != 'K')
            return Fail();
        block_.resize(u);
        blockPos_ = 0;
        if (inflateReset(&z_) != Z_OK)
            return Fail();
        if (!history_.empty() && inflateSetDictionary(&z_, history_.data(), static_cast<uInt>(history_.size())) != Z_OK)
            return Fail();
        z_.next_in = input_.data() + 2;
        z_.avail_in = static_cast<uInt>(c - 2);
        // One spare byte shows a block that inflates to more than it declared.
        spare_.resize(u + 1);
        z_.next_out = spare_.data();
        z_.avail_out = static_cast<uInt>(u + 1);
        int rc = inflate(&z_, Z_FINISH);
        if (rc != Z_STREAM_END || z_.total_out != u)
            return Fail();
        std::memcpy(block_.data(), spare_.data(), u);
        AppendHistory();
        if (u == 0)
            return NextBlock();
        return true;
    }

    void AppendHistory()
    {
        history_.insert(history_.end(), block_.begin(), block_.end());
        if (history_.size() > kMsZipWindow)
            history_.erase(history_.begin(), history_.end() - kMsZipWindow);
    }

    bool Fail()
    {
        failed_ = true;
        block_.clear();
        blockPos_ = 0;
        return false;
    }

    std::unique_ptr<ByteSource> inner_;
    z_stream z_;
    bool zInit_ = false;
    bool failed_ = false;
    bool finished_ = false;
    std::vector<unsigned char> input_;
    std::vector<unsigned char> spare_;
    std::vector<unsigned char> block_;
    std::size_t blockPos_ = 0;
    std::vector<unsigned char> history_;
};

}  // namespace

std::unique_ptr<ByteSource> MakeFileSource(std::FILE* file, std::uint64_t size)
{
    return std::make_unique<FileSource>(file, size);
}

std::unique_ptr<ByteSource> MakeMemorySource(const void* data, std::size_t size)
{
    return std::make_unique<MemorySource>(data, size);
}

std::unique_ptr<ByteSource> MakeMsZipSource(std::unique_ptr<ByteSource> inner)
{
    return std::make_unique<MsZipSource>(std::move(inner));
}

Window::Window(ByteSource* source, std::size_t capacity) : source_(source)
{
    // A small input needs no large window.
    std::uint64_t bound = source->RemainingBound();
    if (bound + 256 < capacity)
        capacity = static_cast<std::size_t>(bound) + 256;
    buffer_.resize(capacity + 1);
    cur = end = buffer_.data();
    buffer_[0] = 0;
}

bool Window::Refill(std::size_t n)
{
    std::size_t have = Available();
    if (eof_)
        return have >= n;
    consumedBefore_ += static_cast<std::uint64_t>(cur - buffer_.data());
    // Slide what is left to the front, grow only when one request exceeds the window.
    if (n + 1 > buffer_.size()) {
        std::vector<char> bigger(n + 1);
        std::memcpy(bigger.data(), cur, have);
        buffer_.swap(bigger);
    } else if (have != 0) {
        std::memmove(buffer_.data(), cur, have);
    }
    char* base = buffer_.data();
    std::size_t fill = have;
    std::size_t capacity = buffer_.size() - 1;
    while (fill < capacity) {
        std::size_t got = source_->Read(base + fill, capacity - fill);
        if (got == 0) {
            eof_ = true;
            break;
        }
        fill += got;
        if (fill >= n && fill >= capacity / 2)
            break;
    }
    base[fill] = 0;
    cur = base;
    end = base + fill;
    return fill >= n;
}

bool Window::ReadBytes(void* dst, std::size_t n)
{
    auto* out = static_cast<char*>(dst);
    std::size_t take = std::min(n, Available());
    std::memcpy(out, cur, take);
    cur += take;
    out += take;
    n -= take;
    if (n >= buffer_.size() / 2 && !eof_) {
        // A long run goes straight from the source to its destination.
        consumedBefore_ += static_cast<std::uint64_t>(cur - buffer_.data());
        cur = end = buffer_.data();
        buffer_[0] = 0;
        while (n != 0) {
            std::size_t got = source_->Read(out, n);
            if (got == 0) {
                eof_ = true;
                return false;
            }
            consumedBefore_ += got;
            out += got;
            n -= got;
        }
        return true;
    }
    while (n != 0) {
        if (!Ensure(1))
            return false;
        take = std::min(n, Available());
        std::memcpy(out, cur, take);
        cur += take;
        out += take;
        n -= take;
    }
    return true;
}

bool Window::Skip(std::uint64_t n)
{
    while (n != 0) {
        if (!Ensure(1))
            return false;
        std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, Available()));
        cur += take;
        n -= take;
    }
    return true;
}

}  // namespace xfile

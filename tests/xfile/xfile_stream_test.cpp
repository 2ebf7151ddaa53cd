// The file source: every byte once, in order, whatever mix of short and long reads at
// whatever destination offsets asks for them, and no byte past the size it was given.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "platform/d3dx/xfile/xfile_stream.h"

using namespace xfile;

namespace {

// Writes known bytes to a temporary file, reads them back through the file source and compares.
// One test varies request sizes and destination alignment over a whole file, the other gives the
// source a size smaller than the file. Both use this generator, whose fixed seed yields the same
// bytes on every run, so a failure can be repeated.
std::vector<char> Bytes(std::size_t n)
{
    std::mt19937 random(7);
    std::vector<char> bytes(n);
    for (char& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

TEST(FileSourceTest, ShortAndLongReadsAtAnyOffsetGiveTheFileInOrder)
{
    const std::vector<char> file = Bytes(700000);
    struct Case {
        const char* what;
        // For example {4, 65535, 7} asks for 4, then 65535, then 7 bytes until the end.
        std::vector<std::size_t> reads;  // request sizes in turn; the last repeats to the end
        std::size_t offset;              // of each destination from a 64-byte boundary
    } cases[] = {
        {"the header, then long reads", {16, 1 << 20}, 0},
        {"long reads off the boundary", {300000}, 3},
        {"long reads 16 bytes off", {16, 200000}, 16},
        {"short reads across the buffer's refills", {4, 65535, 7}, 5},
        {"short and long in turn", {4, 70000, 3, 65536, 1}, 63},
        {"long reads just above the buffer", {65537}, 1},
    };
    for (const Case& c : cases) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
        // The stream was just written, so it is flushed and rewound before anything reads from it.
        std::fflush(f);
        std::rewind(f);
        auto source = MakeFileSource(f, file.size());
        std::vector<char> read;
        // The spare 128 bytes cover the worst shift: up to 64 to reach the boundary plus an offset
        // of 63.
        std::vector<char> dst((1 << 20) + 128);
        // An address 16 past a boundary moves on by 48; one already on a boundary moves by a full
        // 64.
        char* at = dst.data() + (64 - reinterpret_cast<std::uintptr_t>(dst.data()) % 64) + c.offset;
        for (std::size_t k = 0;; ++k) {
            std::size_t want = c.reads[std::min(k, c.reads.size() - 1)];
            // Checked before each read, so the bound must be exact all the way down, not merely an
            // upper limit.
            EXPECT_EQ(source->RemainingBound(), file.size() - read.size()) << c.what;
            std::size_t got = source->Read(at, want);
            read.insert(read.end(), at, at + got);
            // A short read marks the end: with {300000} the reads give 300000, 300000 and 100000.
            // Had the sizes divided evenly, a last read of 0 would end the loop.
            if (got < want)
                break;
        }
        EXPECT_FALSE(source->Failed()) << c.what;
        EXPECT_EQ(source->RemainingBound(), 0u) << c.what;
        EXPECT_EQ(source->Read(at, 100), 0u) << c.what << ": nothing after the end";
        EXPECT_TRUE(read == file) << c.what;
        std::fclose(f);
    }
}

TEST(FileSourceTest, NeverReadsPastTheSizeGiven)
{
    const std::vector<char> file = Bytes(300000);
    // Every size is below the file's 300000 bytes, so more data always lies beyond the limit; 0
    // must give nothing at all.
    for (std::size_t size : {std::size_t{0}, std::size_t{10}, std::size_t{70000}, std::size_t{250001}}) {
        std::FILE* f = std::tmpfile();
        ASSERT_NE(f, nullptr);
        ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), f), file.size());
        std::fflush(f);
        std::rewind(f);
        auto source = MakeFileSource(f, size);
        std::vector<char> dst(file.size() + 64);
        std::size_t got = source->Read(dst.data() + 1, 5);
        // Asks for more than is left. With size 10 the first read gives 5 and this one the other
        // 5.
        got += source->Read(dst.data() + 1 + got, file.size());
        EXPECT_EQ(got, size);
        EXPECT_TRUE(std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(size), dst.begin() + 1))
            << size;
        EXPECT_EQ(source->RemainingBound(), 0u);
        std::fclose(f);
    }
}

}  // namespace

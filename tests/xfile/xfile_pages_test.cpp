// Mapping in storage ahead of the writes: only whole pages inside the range given, small
// ranges left alone, a kernel without the advice asked once.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

#include "platform/d3dx/xfile/xfile_pages.h"

using namespace xfile;

namespace {

// Handed in explicitly to WholePages and WritePrefault, so their results do not depend on the
// machine's page size. The test on a real mapping asks the system instead.
constexpr std::size_t kPage = 4096;

TEST(PagesTest, AdvisedSpanIsTheWholePagesInsideTheRange)
{
    // A multiple of kPage, so an offset added to it in the table is also the distance from a page
    // boundary.
    const std::uintptr_t base = 0x10000000;
    struct Case {
        const char* what;
        std::uintptr_t begin;
        std::size_t bytes;
        std::size_t minimum;
        std::uintptr_t spanBegin, spanEnd;  // equal: nothing advised
    } cases[] = {
        {"aligned both ends", base, 20 * kPage, 0, base, base + 20 * kPage},
        {"partial first page left out", base + 1, 20 * kPage, 0, base + kPage, base + 20 * kPage},
        {"partial last page left out", base, 20 * kPage - 1, 0, base, base + 19 * kPage},
        {"both ends partial", base + 100, 20 * kPage, 0, base + kPage, base + 20 * kPage},
        {"one page exactly", base, kPage, 0, base, base + kPage},
        {"within one page", base + 10, kPage - 20, 0, 0, 0},
        {"across one boundary, no whole page", base + kPage - 8, kPage, 0, 0, 0},
        {"empty", base, 0, 0, 0, 0},
        {"whole pages below the minimum", base + 1, 16 * kPage, 16 * kPage, 0, 0},
        {"whole pages at the minimum", base, 16 * kPage, 16 * kPage, base, base + 16 * kPage},
        {"end past the address space", UINTPTR_MAX - 8 * kPage, 16 * kPage, 0, 0, 0},
        {"start in the last page", UINTPTR_MAX - 8, 4 * kPage, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // The begin is rounded up and the end down. For base + 1 and 20 pages the end is one byte
        // past base + 20 * kPage, so the span is base + kPage to base + 20 * kPage, 19 pages.
        PageSpan span = WholePages(c.begin, c.bytes, kPage, c.minimum);
        // For the rows that advise nothing only the size is checked; where an empty span lies is
        // left open.
        if (c.spanBegin == c.spanEnd) {
            EXPECT_EQ(span.Bytes(), 0u) << c.what;
            continue;
        }
        EXPECT_EQ(span.begin, c.spanBegin) << c.what;
        EXPECT_EQ(span.end, c.spanEnd) << c.what;
        EXPECT_GE(span.begin, c.begin) << c.what;
        // The sum cannot wrap here: the rows that run past the address space expect an empty span
        // and have left the loop body above.
        EXPECT_LE(span.end, c.begin + c.bytes) << c.what;
    }
    EXPECT_EQ(WholePages(base, 20 * kPage, 3000, 0).Bytes(), 0u) << "a page size that is no power of two";
    EXPECT_EQ(WholePages(base, 20 * kPage, 0, 0).Bytes(), 0u) << "no page size";
}

struct Call {
    std::uintptr_t address;
    std::size_t length;
    int advice;
};
// Shared by FakeAdvise and the test that drives it, so both this list and the answer have to be
// set again before each scenario.
std::vector<Call> calls;
int answer = 0;  // the errno the fake advice fails with; 0: it succeeds

// Follows the madvise convention of 0, or -1 with errno set. The call is recorded before the
// answer is looked at, so failed advice counts too.
int FakeAdvise(void* address, std::size_t length, int advice)
{
    calls.push_back({reinterpret_cast<std::uintptr_t>(address), length, advice});
    if (answer == 0)
        return 0;
    errno = answer;
    return -1;
}

TEST(PagesTest, SmallRangesAreLeftAloneAndTheFallbackIsRemembered)
{
    // The alignment makes storage + 5 exactly five bytes into a page, which the expected addresses
    // below rely on.
    alignas(kPage) static unsigned char storage[64 * kPage];
    struct Case {
        const char* what;
        int fails;  // errno of the first advice
        int calls;  // advice calls made by two ranges in turn
        bool unsupported;
    } cases[] = {
        {"taken", 0, 2, false},
        {"unknown advice: asked once", EINVAL, 1, true},
        {"no such call: asked once", ENOSYS, 1, true},
        {"no memory now: asked again", ENOMEM, 2, false},
        {"interrupted: asked again", EINTR, 2, false},
    };
    for (const Case& c : cases) {
        // A new object for each case, since a refusal is remembered in it and would silence the
        // next case.
        WritePrefault pages(FakeAdvise, kPage);
        calls.clear();
        answer = c.fails;
        // A marker no case uses. The failing fake overwrites errno, so finding 1234 afterwards
        // shows that Range put it back.
        errno = 1234;
        // Five bytes in, the first page is partial and the end falls five bytes into page 40,
        // which leaves pages 1 to 39.
        std::size_t advised = pages.Range(storage + 5, 40 * kPage);
        EXPECT_EQ(errno, 1234) << c.what << ": errno is left as it was";
        EXPECT_EQ(advised, c.fails == 0 ? 39 * kPage : 0) << c.what;
        pages.Range(storage, 40 * kPage);
        EXPECT_EQ(static_cast<int>(calls.size()), c.calls) << c.what;
        EXPECT_EQ(pages.Unsupported(), c.unsupported) << c.what;
        // Stops the test here if nothing was recorded, because calls[0] is read next.
        ASSERT_FALSE(calls.empty()) << c.what;
        EXPECT_EQ(calls[0].address, reinterpret_cast<std::uintptr_t>(storage) + kPage) << c.what;
        EXPECT_EQ(calls[0].length, 39 * kPage) << c.what;
        EXPECT_EQ(calls[0].advice, MADV_POPULATE_WRITE) << c.what;
    }

    WritePrefault pages(FakeAdvise, kPage);
    calls.clear();
    // The last case left EINTR behind; the ranges below must be turned down for their size or
    // address, not by a failing call.
    answer = 0;
    EXPECT_EQ(pages.Range(storage, kPrefaultMinimum - 1), 0u);
    EXPECT_EQ(pages.Range(storage + 1, kPrefaultMinimum), 0u) << "one page short of the minimum once trimmed";
    // Long enough to pass the minimum, so it is the null address that gets it declined.
    EXPECT_EQ(pages.Range(nullptr, 40 * kPage), 0u);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(pages.Range(storage, kPrefaultMinimum), kPrefaultMinimum);
}

// On this kernel: the pages advised are resident afterwards, and none beside them.
TEST(PagesTest, OnlyThePagesInsideTheRangeBecomeResident)
{
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t pages = 64;
    // Fresh anonymous memory has no pages until it is touched, so a resident page can only come
    // from the advice.
    void* map = mmap(nullptr, pages * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(map, MAP_FAILED);
    auto* base = static_cast<unsigned char*>(map);
    madvise(base, pages * page, MADV_NOHUGEPAGE);  // a huge page would map its neighbours too
    std::size_t advised = PrefaultForWrite(base + 100, 40 * page);
    std::vector<unsigned char> resident(pages);
    ASSERT_EQ(mincore(base, pages * page, resident.data()), 0);
    munmap(map, pages * page);
    if (advised == 0)
        GTEST_SKIP() << "this kernel does not map pages on advice";
    EXPECT_EQ(advised, 39 * page);
    // Page 0 lacks its first 100 bytes and page 40 has only its first 100 in the range, so 1 to 39
    // are expected. Only the low bit of a mincore byte has a defined meaning.
    for (std::size_t i = 0; i < pages; ++i)
        EXPECT_EQ(resident[i] & 1, i >= 1 && i < 40 ? 1 : 0) << "page " << i;
}

TEST(PagesTest, ResizeForWriteClearsWhatResizeClearsAndKeepsWhatWasThere)
{
    for (std::size_t from : {std::size_t{0}, std::size_t{10}, std::size_t{300000}}) {
        for (std::size_t to : {std::size_t{0}, std::size_t{5}, std::size_t{70000}, std::size_t{1000003}}) {
            std::vector<std::uint32_t> v(from);
            // The pattern is never zero at these sizes, so a lost element cannot pass for a
            // cleared one.
            for (std::size_t i = 0; i < from; ++i)
                v[i] = static_cast<std::uint32_t>(i * 7 + 1);
            ResizeForWrite(v, to);
            ASSERT_EQ(v.size(), to);
            for (std::size_t i = 0; i < to; ++i) {
                ASSERT_EQ(v[i], i < from ? static_cast<std::uint32_t>(i * 7 + 1) : 0u) << from << " -> " << to;
            }
            // Checked only on growth, since shrinking may keep the larger storage.
            if (to > from) {
                EXPECT_EQ(v.capacity(), to) << "storage for exactly what was asked";
            }
        }
    }
}

}  // namespace

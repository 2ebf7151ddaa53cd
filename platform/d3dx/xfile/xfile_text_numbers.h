// Scanning the numbers of the text encoding: byte classes, digit runs found sixteen or 32
// bytes at a time (SSE2; eight at a time without it) and valued eight digits at a time,
// and the plain spellings read straight out of a window (the bulk of every large file).
// Internal to the text reader and included by it alone, with internal linkage, which lets
// the compiler fold these into the lexer's loops.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace xfile::textscan {
namespace {

// Exact powers of ten a double holds; a mantissa below 2^53 times one of them rounds once.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

constexpr float kPow10Float[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f};

// Bytes skipped between member values (whitespace and both separators), and the bytes a
// number may start with.
struct ByteTable {
    bool v[256] = {};
    constexpr bool operator[](unsigned char c) const { return v[c]; }
};
constexpr ByteTable MakeSeparators()
{
    ByteTable t;
    for (int c = 1; c <= ' '; ++c)
        t.v[c] = true;
    t.v[static_cast<unsigned char>(',')] = t.v[static_cast<unsigned char>(';')] = true;
    return t;
}
constexpr ByteTable MakeNumberStarts()
{
    ByteTable t;
    for (int c = '0'; c <= '9'; ++c)
        t.v[c] = true;
    t.v[static_cast<unsigned char>('-')] = t.v[static_cast<unsigned char>('+')] = t.v[static_cast<unsigned char>('.')] =
        true;
    return t;
}
constexpr ByteTable kSeparator = MakeSeparators();
constexpr ByteTable kNumberStart = MakeNumberStarts();

// Characters that end a name: whitespace, braces, brackets, separators, quotes, '<'.
// Asked after every number, so looked up rather than compared.
constexpr ByteTable MakeNameChars()
{
    ByteTable t;
    for (int c = ' ' + 1; c < 256; ++c)
        t.v[c] = true;
    for (unsigned char c : {'{', '}', '[', ']', ';', ',', '"', '<'})
        t.v[c] = false;
    return t;
}
constexpr ByteTable kNameChar = MakeNameChars();

inline bool IsNameChar(unsigned char c) { return kNameChar[c]; }

constexpr std::uint64_t kPow10Int[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// How many of the eight bytes in `x` (in memory order) are ASCII digits before the first
// other byte: per byte below '0', above '9' (checked on the low seven bits, so no carry
// crosses bytes), or not ASCII at all.
inline int LeadingDigitBytes(std::uint64_t x)
{
    std::uint64_t atLeast0 = (x | 0x8080808080808080ull) - 0x3030303030303030ull;
    std::uint64_t above9 = (x & 0x7F7F7F7F7F7F7F7Full) + 0x4646464646464646ull;
    std::uint64_t other = (~atLeast0 | above9 | x) & 0x8080808080808080ull;
    return other == 0 ? 8 : __builtin_ctzll(other) / 8;
}

// The value of the first `n` (1..8) digit bytes of `x`: moved to the top bytes they read as
// an eight-digit number with leading zeros, combined in pairs, then quads, then all eight.
inline std::uint64_t DigitBytesValue(std::uint64_t x, int n)
{
    // The low nibble of an ASCII digit is its value; each multiply adds a neighbour scaled
    // by 10, 100 or 10000 into the upper lane of a pair, the mask keeps those lanes.
    std::uint64_t d = (x & 0x0F0F0F0F0F0F0F0Full) << (8 * (8 - n));
    d = (d * (1 + (10 << 8))) >> 8;
    d = ((d & 0x00FF00FF00FF00FFull) * (1 + (100 << 16))) >> 16;
    return ((d & 0x0000FFFF0000FFFFull) * (1 + (10000ull << 32))) >> 32;
}

// Lengths of the digit runs in the sixteen bytes at `p`: with SSE2 from one compare of all
// sixteen, else eight bytes at a time.
#if defined(__SSE2__)
class DigitRuns {
public:
    explicit DigitRuns(const char* p)
    {
        __m128i d = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), _mm_set1_epi8('0'));
        // Unsigned d <= 9 as min(d, 9) == d; the bits above the sixteen stay clear.
        digits_ = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(d, _mm_set1_epi8(9)), d)));
    }
    // The run's length from byte `i` (below 16); callers read 8 as "eight or more".
    int From(int i) const { return __builtin_ctz(~(digits_ >> i)); }

private:
    std::uint32_t digits_;
};
#else
class DigitRuns {
public:
    explicit DigitRuns(const char* p) : p_(p) {}
    int From(int i) const
    {
        std::uint64_t x;
        std::memcpy(&x, p_ + i, 8);
        return LeadingDigitBytes(x);
    }

private:
    const char* p_;
};
#endif

#if defined(__SSE2__)
// Bit i set where p[i] is an ASCII digit, for the 32 bytes at `p`.
inline std::uint64_t DigitMask32(const char* p)
{
    const __m128i zero = _mm_set1_epi8('0'), nine = _mm_set1_epi8(9);
    __m128i a = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), zero);
    __m128i b = _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), zero);
    auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(a, nine), a)));
    auto high = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(b, nine), b)));
    return low | (std::uint64_t{high} << 16);
}
#endif

// The run of ASCII digits at `p`, eight bytes at a time where `end` allows: `value`
// takes them on (it wraps beyond 19 digits; callers check `count`). Returns the end of
// the run.
inline const char* ReadDigits(const char* p, const char* end, std::uint64_t& value, int& count)
{
    while (end - p >= 8) {
        std::uint64_t x;
        std::memcpy(&x, p, 8);
        int n = LeadingDigitBytes(x);
        if (n != 0) {
            value = value * kPow10Int[n] + DigitBytesValue(x, n);
            count += n;
            p += n;
        }
        if (n != 8)
            return p;
    }
    while (p < end && static_cast<unsigned>(*p - '0') < 10) {
        value = value * 10 + static_cast<unsigned>(*p - '0');
        ++count;
        ++p;
    }
    return p;
}

// Plain values read straight out of the window, the bulk of every large file: an integer
// of at most ten digits, or a float spelled [-]digits[.digits], each ending on a byte that
// cannot continue it. These give exactly what the general path gives for the same text;
// anything else (signs, exponents, comments, a value cut by the window's end, more digits
// than one rounding allows) is left where it is for the general path. `p` starts on a value
// inside the window, whose closing 0 byte stops every digit run.
inline const char* SkipSeparators(const char* p)
{
    while (kSeparator[static_cast<unsigned char>(*p)])
        ++p;
    return p;
}

// A run of one to seven digits at `p`, eight readable bytes there: its length and value
// from one look at all eight (no branch per digit). 0 for no digit or eight or more.
inline int ShortDigits(const char* p, std::uint32_t& value)
{
    std::uint64_t x;
    std::memcpy(&x, p, 8);
    int n = LeadingDigitBytes(x);
    if (n == 0 || n == 8)
        return 0;
    value = static_cast<std::uint32_t>(DigitBytesValue(x, n));
    return n;
}

// The longest list ScanShortList reads.
constexpr std::uint32_t kShortList = 4;

// The `count` (up to kShortList) integers of a face, "3;0,1,2;": each after exactly one
// separator byte, of one to seven digits, all inside the 32 bytes at `p`, the last ending
// on a byte no name holds. They are found in one look at those bytes. False reads nothing
// (the general reading takes the list, with the same result).
inline bool ScanShortList(const char*& p, const char* end, std::uint32_t count, std::uint32_t* out)
{
#if defined(__SSE2__)
    // The 32 bytes looked at and an eight-byte load at any of them.
    if (count > kShortList || end - p < 40)
        return false;
    std::uint64_t digits = DigitMask32(p);
    int at = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (!kSeparator[static_cast<unsigned char>(p[at])])
            return false;
        ++at;
        int n = __builtin_ctzll(~(digits >> at));
        if (n == 0 || n > 7 || at + n >= 32)
            return false;
        std::uint64_t x;
        std::memcpy(&x, p + at, 8);
        out[i] = static_cast<std::uint32_t>(DigitBytesValue(x, n));
        at += n;
    }
    if (IsNameChar(static_cast<unsigned char>(p[at])))
        return false;
    p += at;
    return true;
#else
    (void)p, (void)end, (void)count, (void)out;
    return false;
#endif
}

// mantissa / 10^fraction as a float, rounded once from the double quotient: a mantissa
// below 2^53 and a power of ten up to 10^22 are both exact in a double.
// (Converted as signed: every caller's mantissa is below 2^53, and the signed conversion
// needs no fix-up for the top bit.)
inline float DecimalValue(std::uint64_t mantissa, int fraction, bool negative)
{
    if (mantissa < (1u << 24) && fraction <= 8) {
        // Both exact in a float, and no quotient of these lies close enough to a float
        // tie for the rounding through double to differ: one float division gives it.
        float value = static_cast<float>(static_cast<std::int32_t>(mantissa)) / kPow10Float[fraction];
        return negative ? -value : value;
    }
    double value = static_cast<double>(static_cast<std::int64_t>(mantissa)) / kPow10[fraction];
    return static_cast<float>(negative ? -value : value);
}

inline bool ScanPlainInt(const char*& p, const char* end, std::uint32_t& v)
{
    if (end - p >= 16) {
        int n = DigitRuns(p).From(0);
        if (n != 0 && n < 8) {
            // The byte after the run lies inside the sixteen looked at, so before `end`.
            if (IsNameChar(static_cast<unsigned char>(p[n])))
                return false;
            std::uint64_t x;
            std::memcpy(&x, p, 8);
            v = static_cast<std::uint32_t>(DigitBytesValue(x, n));
            p += n;
            return true;
        }
    } else if (end - p >= 8) {
        std::uint32_t value;
        int n = ShortDigits(p, value);
        if (n != 0) {
            // The byte after the run lies inside the eight read, so before `end`.
            if (IsNameChar(static_cast<unsigned char>(p[n])))
                return false;
            v = value;
            p += n;
            return true;
        }
    }
    const char* q = p;
    std::uint64_t value = 0;
    unsigned d;
    while ((d = static_cast<unsigned>(*q - '0')) < 10 && q - p < 11) {
        value = value * 10 + d;
        ++q;
    }
    std::ptrdiff_t count = q - p;
    if (count == 0 || count > 10 || value > 0xFFFFFFFFu || q >= end || IsNameChar(static_cast<unsigned char>(*q)))
        return false;
    v = static_cast<std::uint32_t>(value);
    p = q;
    return true;
}

inline bool ScanPlainFloat(const char*& p, const char* end, float& f)
{
    const char* q = p;
    bool negative = *q == '-';
    q += negative;
    const char* first = q;
    std::uint64_t mantissa = 0;
    if (end - q >= 16) {
        // The usual spelling, short digit runs on both sides of the point, eight bytes at
        // a time; the byte after each run lies inside the eight read. When both runs fit
        // in eight digits they are joined into one and valued at once.
        std::uint64_t wholeBytes, partBytes;
        std::memcpy(&wholeBytes, q, 8);
        DigitRuns runs(q);
        int n = runs.From(0);
        if (n != 0 && n < 8 && q[n] == '.') {
            std::memcpy(&partBytes, q + n + 1, 8);
            int m = runs.From(n + 1);
            if (m != 0 && m < 8) {
                const char* after = q + n + 1 + m;
                if (IsNameChar(static_cast<unsigned char>(*after)))
                    return false;
                std::uint64_t value;
                if (n + m <= 8) {
                    std::uint64_t joined = (wholeBytes & ((std::uint64_t{1} << (8 * n)) - 1)) | (partBytes << (8 * n));
                    value = DigitBytesValue(joined, n + m);
                } else {
                    value = DigitBytesValue(wholeBytes, n) * kPow10Int[m] + DigitBytesValue(partBytes, m);
                }
                f = DecimalValue(value, m, negative);
                p = after;
                return true;
            }
        }
    }
    unsigned d;
    while ((d = static_cast<unsigned>(*q - '0')) < 10 && q - first < 20) {
        mantissa = mantissa * 10 + d;
        ++q;
    }
    if (q == first)
        return false;
    int fraction = 0;
    if (*q == '.') {
        const char* dot = ++q;
        while ((d = static_cast<unsigned>(*q - '0')) < 10 && q - first < 21) {
            mantissa = mantissa * 10 + d;
            ++q;
        }
        fraction = static_cast<int>(q - dot);
        if (fraction == 0)
            return false;
    }
    std::ptrdiff_t digits = q - first - (fraction != 0 ? 1 : 0);
    if (digits > 19 || mantissa >= (std::uint64_t{1} << 53) || fraction > 22 || q >= end ||
        IsNameChar(static_cast<unsigned char>(*q)))
        return false;
    f = DecimalValue(mantissa, fraction, negative);
    p = q;
    return true;
}

}  // namespace
}  // namespace xfile::textscan

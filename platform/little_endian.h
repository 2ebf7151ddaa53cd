// Loads of the little-endian values world and model files store, from bytes at any
// alignment. Assembled byte by byte, so they read the same on any host; compilers turn
// each into a single load on a little-endian one.
#pragma once

#include <cstdint>
#include <cstring>

inline std::uint16_t LoadLE16(const void* at)
{
    const unsigned char* p = static_cast<const unsigned char*>(at);
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

inline std::uint32_t LoadLE32(const void* at)
{
    const unsigned char* p = static_cast<const unsigned char*>(at);
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

inline std::uint64_t LoadLE64(const void* at)
{
    const unsigned char* p = static_cast<const unsigned char*>(at);
    return LoadLE32(p) | std::uint64_t{LoadLE32(p + 4)} << 32;
}

// IEEE single and double precision stored as their little-endian bit patterns.
inline float LoadLEFloat(const void* at)
{
    std::uint32_t bits = LoadLE32(at);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

inline double LoadLEDouble(const void* at)
{
    std::uint64_t bits = LoadLE64(at);
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
}

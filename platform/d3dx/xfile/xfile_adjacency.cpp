// The point table and the adjacency of the loader's meshes. Both walk arrays far larger
// than the caches, so what they reach for next is fetched ahead while they work.
#include "platform/d3dx/xfile/xfile_adjacency.h"

#include <algorithm>
#include <cstring>

namespace xfile::meshbuild {
namespace {

std::uint32_t PositionKey(float f)
{
    if (f == 0.0f)
        f = 0.0f;  // -0 and +0 are one point
    std::uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

std::uint64_t HashPosition(const float* p)
{
    std::uint64_t h = PositionKey(p[0]);
    h = (h * 0x9E3779B97F4A7C15ull) ^ PositionKey(p[1]);
    h = (h * 0x9E3779B97F4A7C15ull) ^ PositionKey(p[2]);
    h *= 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 32);
}

// The point table: open addressing, one probe run per vertex, no allocation per entry.
// The slot of a vertex a few places ahead is fetched while the current one is placed (its
// hash kept for when it is placed); each slot keeps bits of its vertex's hash beside the
// vertex, so that a taken slot sends for the other vertex's position only when those
// match. Below 2^24 vertices a slot is one 32-bit word: the vertex (plus one, 0 for an
// empty slot) in the low bits, as many hash bits as are left above it; else two words,
// the vertex and the upper half of the hash.
template <bool kPacked>
void PlacePoints(const float* positions, std::uint32_t count, std::vector<std::uint32_t>& table, std::size_t size,
                 std::uint32_t* rep, bool& identity)
{
    int idBits = 1;
    while (idBits < 32 && (std::uint64_t{1} << idBits) <= count)
        ++idBits;
    const int tagBits = 32 - idBits;
    const std::uint32_t idMask = kPacked ? (1u << idBits) - 1 : 0;
    constexpr std::size_t kWords = kPacked ? 1 : 2;
    const std::uint32_t kEmpty = kPacked ? 0u : 0xFFFFFFFFu;
    table.assign(size * kWords, kEmpty);
    const std::size_t mask = size - 1;
    auto tagOf = [&](std::uint64_t hash) {
        return kPacked ? static_cast<std::uint32_t>(hash >> (64 - tagBits)) : static_cast<std::uint32_t>(hash >> 32);
    };
    constexpr std::uint32_t kAhead = 8;
    std::uint64_t ahead[kAhead];
    for (std::uint32_t v = 0; v < kAhead && v < count; ++v)
        ahead[v] = HashPosition(positions + std::size_t{v} * 3);
    identity = true;
    for (std::uint32_t v = 0; v < count; ++v) {
        std::uint64_t hash = ahead[v % kAhead];
        if (count - v > kAhead) {
            std::uint64_t next = HashPosition(positions + std::size_t{v + kAhead} * 3);
            ahead[v % kAhead] = next;
            __builtin_prefetch(&table[(next & mask) * kWords], 1);
        }
        const float* p = positions + std::size_t{v} * 3;
        std::uint32_t tag = tagOf(hash);
        std::size_t slot = static_cast<std::size_t>(hash) & mask;
        for (;;) {
            std::uint32_t entry = table[slot * kWords];
            if (entry == kEmpty) {
                if constexpr (kPacked) {
                    table[slot] = (tag << idBits) | (v + 1);
                } else {
                    table[slot * 2] = v;
                    table[slot * 2 + 1] = tag;
                }
                rep[v] = v;
                break;
            }
            bool sameTag = kPacked ? (entry >> idBits) == tag : table[slot * 2 + 1] == tag;
            if (sameTag) {
                std::uint32_t other = kPacked ? (entry & idMask) - 1 : entry;
                const float* q = positions + std::size_t{other} * 3;
                if (p[0] == q[0] && p[1] == q[1] && p[2] == q[2]) {
                    rep[v] = other;
                    identity = false;
                    break;
                }
            }
            slot = (slot + 1) & mask;
        }
    }
}

}  // namespace

std::vector<std::uint32_t> PointRepresentatives(const float* positions, std::uint32_t count, bool& identity,
                                                SparePool& pool)
{
    std::size_t size = 16;
    while (size < std::size_t{count} * 2)
        size <<= 1;
    const bool packed = count < (1u << 24);
    std::vector<std::uint32_t> table = pool.Take(packed ? size : size * 2);
    std::vector<std::uint32_t> rep = pool.TakeSized(count);
    if (packed)
        PlacePoints<true>(positions, count, table, size, rep.data(), identity);
    else
        PlacePoints<false>(positions, count, table, size, rep.data(), identity);
    pool.Add(std::move(table));
    return rep;
}

void BuildAdjacency(const std::uint32_t* corners, std::size_t cornerCount, std::uint32_t pointCount,
                    std::vector<DWORD>& adjacency, SparePool& pool, std::uint32_t* cornerScratch)
{
    std::size_t triangles = cornerCount / 3;
    // The corner after corner j of a triangle, walked per triangle (no division per corner).
    constexpr std::size_t kNext[3] = {1, 2, 0};
    // Directed edges grouped by their start point (counting sort), end points and
    // corners in two arrays of the same order: looking for the reverse edge reads one
    // run of each. The end points and the run starts share one array, so that they take
    // one block of the pool's storage where it has one.
    const std::size_t startCount = std::size_t{pointCount} + 2;
    std::vector<std::uint32_t> edgeArray = pool.TakeSized(cornerCount + startCount);
    std::uint32_t* edgeEnd = edgeArray.data();
    std::uint32_t* start = edgeEnd + cornerCount;
    std::fill(start, start + startCount, 0u);
    for (std::size_t c = 0; c < cornerCount; ++c)
        ++start[std::size_t{corners[c]} + 2];
    for (std::size_t i = 2; i < startCount; ++i)
        start[i] += start[i - 1];
    std::vector<std::uint32_t> edgeCornerArray;
    if (cornerScratch == nullptr) {
        edgeCornerArray = pool.TakeSized(cornerCount);
        cornerScratch = edgeCornerArray.data();
    }
    std::uint32_t* edgeCorner = cornerScratch;
    // The arrays are far larger than the caches and met in the corners' order: the run
    // starts of the triangle kFar ahead are fetched, and for the one kNear ahead (whose
    // starts are in by then) the runs themselves.
    constexpr std::size_t kFar = 16, kNear = 8;
    auto fetchAhead = [&](std::size_t t, std::size_t offset) {
        if (t + kFar < triangles)
            for (std::size_t j = 0; j < 3; ++j)
                __builtin_prefetch(&start[std::size_t{corners[(t + kFar) * 3 + j]} + offset]);
        if (t + kNear < triangles)
            for (std::size_t j = 0; j < 3; ++j) {
                std::uint32_t run = start[std::size_t{corners[(t + kNear) * 3 + j]} + offset];
                if (run < cornerCount) {
                    __builtin_prefetch(edgeEnd + run);
                    __builtin_prefetch(edgeCorner + run);
                }
            }
    };
    for (std::size_t t = 0; t < triangles; ++t) {
        fetchAhead(t, 1);
        for (std::size_t j = 0; j < 3; ++j) {
            std::size_t c = t * 3 + j;
            std::uint32_t at = start[std::size_t{corners[c]} + 1]++;
            edgeEnd[at] = corners[t * 3 + kNext[j]];
            edgeCorner[at] = static_cast<std::uint32_t>(c);
        }
    }
    adjacency = pool.Take(cornerCount);
    adjacency.assign(cornerCount, 0xFFFFFFFFu);
    // start[p] .. start[p + 1] is now the run of point p.
    for (std::size_t t = 0; t < triangles; ++t) {
        fetchAhead(t, 0);
        for (std::size_t j = 0; j < 3; ++j) {
            std::size_t c = t * 3 + j;
            if (adjacency[c] != 0xFFFFFFFFu)
                continue;
            std::uint32_t a = corners[c];
            std::uint32_t b = corners[t * 3 + kNext[j]];
            if (a == b)
                continue;
            // The neighbour runs the same edge the other way: b -> a.
            for (std::uint32_t k = start[b]; k < start[std::size_t{b} + 1]; ++k) {
                if (edgeEnd[k] != a)
                    continue;
                std::size_t oc = edgeCorner[k];
                std::size_t ot = oc / 3;
                if (ot == t || adjacency[oc] != 0xFFFFFFFFu)
                    continue;
                adjacency[c] = static_cast<DWORD>(ot);
                adjacency[oc] = static_cast<DWORD>(t);
                break;
            }
        }
    }
    pool.Add(std::move(edgeArray));
    pool.Add(std::move(edgeCornerArray));
}

}  // namespace xfile::meshbuild

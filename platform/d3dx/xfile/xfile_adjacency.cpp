// The point table and the adjacency of the loader's meshes. Both walk arrays far larger
// than the caches, so what they reach for next is fetched ahead while they work.
#include "platform/d3dx/xfile/xfile_adjacency.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace xfile::meshbuild {
namespace {

// The corner after corner j of a triangle, walked per triangle (no division per corner).
constexpr std::size_t kNext[3] = {1, 2, 0};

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

// Whether the positions stand in a strictly rising or falling order of some ranking of
// their coordinates (x, then z, then y; ...): then no two are the same point, with no table
// needed. Terrains and other grids written row by row are. All twelve orders are followed
// at once and the walk ends with the last of them; a NaN breaks every order (never equal).
bool InStrictOrder(const float* positions, std::uint32_t count)
{
    // Per order (ranking r, rising or falling), the pairs of neighbours it allows, by the
    // comparison of each coordinate: 0 less, 1 equal, 2 greater (code 9 c0 + 3 c1 + c2).
    static const std::array<std::uint16_t, 27> kAllowed = [] {
        constexpr int kRank[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
        std::array<std::uint16_t, 27> allowed{};
        for (int code = 0; code < 27; ++code) {
            const int c[3] = {code / 9, code / 3 % 3, code % 3};
            for (int r = 0; r < 6; ++r) {
                int first = 1;
                for (int k = 0; k < 3 && first == 1; ++k)
                    first = c[kRank[r][k]];
                if (first == 2)
                    allowed[code] |= std::uint16_t(1u << r);
                else if (first == 0)
                    allowed[code] |= std::uint16_t(1u << (r + 6));
            }
        }
        return allowed;
    }();
    std::uint32_t alive = 0xFFF;
    for (std::uint32_t v = 1; v < count && alive != 0; ++v) {
        const float* p = positions + std::size_t{v} * 3;
        const float* q = p - 3;
        int code = 0;
        for (int k = 0; k < 3; ++k) {
            if (!(p[k] == q[k] || p[k] < q[k] || p[k] > q[k]))
                return false;
            code = code * 3 + (p[k] > q[k] ? 2 : p[k] == q[k] ? 1 : 0);
        }
        alive &= kAllowed[code];
    }
    return alive != 0;
}

}  // namespace

std::vector<std::uint32_t> PointRepresentatives(const float* positions, std::uint32_t count, bool& identity,
                                                SparePool& pool)
{
    if (InStrictOrder(positions, count)) {
        identity = true;
        std::vector<std::uint32_t> rep = pool.TakeSized(count);
        std::iota(rep.begin(), rep.end(), 0u);
        return rep;
    }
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

// The pairing of the walk above for meshes where a point starts very many edges (a fan
// of thousands of triangles round one vertex): there the walk's look through a point's
// waiting edges costs time growing with the square of the fan. Edges are sorted by
// their pair of points instead, in corner order within a pair, and each pair's edges
// are paired in that order by the same rule: an edge takes the first earlier edge the
// other way round, of another triangle, still without a twin.
void PairByPoints(const std::uint32_t* corners, std::size_t triangles, DWORD* twinOf)
{
    struct Edge {
        std::uint32_t low, high, corner;
    };
    std::vector<Edge> edges;
    edges.reserve(triangles * 3);
    for (std::size_t t = 0; t < triangles; ++t)
        for (std::size_t j = 0; j < 3; ++j) {
            std::uint32_t a = corners[t * 3 + j], b = corners[t * 3 + kNext[j]];
            std::uint32_t corner = static_cast<std::uint32_t>(t * 3 + j);
            twinOf[corner] = kNoNeighbour;
            if (a != b)
                edges.push_back({std::min(a, b), std::max(a, b), corner});
        }
    std::sort(edges.begin(), edges.end(), [](const Edge& x, const Edge& y) {
        return x.low != y.low ? x.low < y.low : x.high != y.high ? x.high < y.high : x.corner < y.corner;
    });
    // The free edges of one pair, each way round, in corner order; `head` skips those
    // taken since.
    std::vector<std::uint32_t> free[2];
    for (std::size_t first = 0; first < edges.size();) {
        std::size_t last = first;
        while (last < edges.size() && edges[last].low == edges[first].low && edges[last].high == edges[first].high)
            ++last;
        free[0].clear();
        free[1].clear();
        std::size_t head[2] = {0, 0};
        for (std::size_t e = first; e < last; ++e) {
            std::uint32_t corner = edges[e].corner;
            int way = corners[corner] == edges[e].low ? 0 : 1;
            std::vector<std::uint32_t>& other = free[1 - way];
            std::size_t& h = head[1 - way];
            while (h < other.size() && twinOf[other[h]] != kNoNeighbour)
                ++h;
            std::size_t k = h;
            // Only edges of the same triangle (two at most) are passed over while free.
            while (k < other.size() && (twinOf[other[k]] != kNoNeighbour || other[k] / 3 == corner / 3))
                ++k;
            if (k < other.size()) {
                twinOf[other[k]] = corner / 3;
                twinOf[corner] = other[k] / 3;
            } else {
                free[way].push_back(corner);
            }
        }
        first = last;
    }
}

void BuildAdjacency(const std::uint32_t* corners, std::size_t cornerCount, std::uint32_t pointCount,
                    std::vector<DWORD>& adjacency, SparePool& pool, std::uint32_t* cornerScratch)
{
    const std::size_t triangles = cornerCount / 3;
    // Edges are paired in one walk over the corners: each edge a -> b takes the first
    // earlier edge b -> a of another triangle still without a twin. That is the pairing of
    // a walk in which every edge takes the first free reverse edge after it: there no edge
    // ever finds a free reverse edge before itself (that one would have taken it on its
    // turn), so both give every edge the earliest reverse edge free for it.
    // Edges waiting for their twin are kept grouped by their start point (room counted
    // first), end points and corners in two arrays of the same order. An edge that finds
    // its twin is never kept; the twin leaves its run, the edges after it closing up in
    // their order. Per point, its run's start and end side by side: one line.
    const std::size_t runWords = std::size_t{pointCount} * 2;
    std::vector<std::uint32_t> edgeArray = pool.TakeSized(cornerCount + runWords);
    std::uint32_t* edgeEnd = edgeArray.data();
    std::uint32_t* run = edgeEnd + cornerCount;
    std::fill(run, run + runWords, 0u);
    for (std::size_t c = 0; c < triangles * 3; ++c)
        ++run[std::size_t{corners[c]} * 2 + 1];
    // The walk looks through the waiting edges of an edge's end point, at most as many as
    // the corners at that point: about the sum of their squares in all. Where that passes
    // kWalkBudget looks an edge (a fan round one point), the edges are paired by sorting.
    const std::uint64_t budget = kWalkBudget * std::uint64_t{cornerCount};
    std::uint64_t looks = 0;
    std::uint32_t placed = 0;
    for (std::size_t p = 0; p < runWords; p += 2) {
        std::uint32_t count = run[p + 1];
        run[p] = run[p + 1] = placed;
        placed += count;
        if (looks <= budget)
            looks += std::uint64_t{count} * count;
    }
    if (looks > budget) {
        pool.Add(std::move(edgeArray));
        adjacency = pool.TakeSized(cornerCount);
        PairByPoints(corners, triangles, adjacency.data());
        std::fill(adjacency.begin() + static_cast<std::ptrdiff_t>(triangles * 3), adjacency.end(), kNoNeighbour);
        return;
    }
    std::vector<std::uint32_t> edgeCornerArray;
    if (cornerScratch == nullptr) {
        edgeCornerArray = pool.TakeSized(cornerCount);
        cornerScratch = edgeCornerArray.data();
    }
    std::uint32_t* edgeCorner = cornerScratch;
    adjacency = pool.TakeSized(cornerCount);
    DWORD* twinOf = adjacency.data();
    // The arrays are far larger than the caches and met in the corners' order: the runs'
    // bounds of the triangle kFar ahead are fetched, and for the one kNear ahead (whose
    // bounds are in by then) the runs themselves.
    constexpr std::size_t kFar = 16, kNear = 8;
    // The twin of edge a -> b at `corner` of the triangle whose first corner is `own`.
    auto pair = [&](std::uint32_t a, std::uint32_t b, std::uint32_t corner, std::uint32_t own) -> DWORD {
        if (a == b)
            return kNoNeighbour;
        // The neighbour runs the same edge the other way: b -> a.
        std::uint32_t& end = run[std::size_t{b} * 2 + 1];
        for (std::uint32_t k = run[std::size_t{b} * 2]; k < end; ++k) {
            if (edgeEnd[k] != a || edgeCorner[k] >= own)
                continue;
            std::uint32_t other = edgeCorner[k];
            twinOf[other] = own / 3;
            // The edges after it close up, in their order.
            for (--end; k < end; ++k) {
                edgeEnd[k] = edgeEnd[k + 1];
                edgeCorner[k] = edgeCorner[k + 1];
            }
            return other / 3;
        }
        std::uint32_t at = run[std::size_t{a} * 2 + 1]++;
        edgeEnd[at] = b;
        edgeCorner[at] = corner;
        return kNoNeighbour;
    };
    for (std::size_t t = 0; t < triangles; ++t) {
        if (t + kFar < triangles)
            for (std::size_t j = 0; j < 3; ++j)
                __builtin_prefetch(&run[std::size_t{corners[(t + kFar) * 3 + j]} * 2]);
        if (t + kNear < triangles)
            for (std::size_t j = 0; j < 3; ++j) {
                std::uint32_t from = run[std::size_t{corners[(t + kNear) * 3 + j]} * 2];
                __builtin_prefetch(edgeEnd + from);
                __builtin_prefetch(edgeCorner + from);
            }
        const std::uint32_t* tri = corners + t * 3;
        const std::uint32_t own = static_cast<std::uint32_t>(t * 3);
        twinOf[own] = pair(tri[0], tri[1], own, own);
        twinOf[own + 1] = pair(tri[1], tri[2], own + 1, own);
        twinOf[own + 2] = pair(tri[2], tri[0], own + 2, own);
    }
    std::fill(twinOf + triangles * 3, twinOf + cornerCount, kNoNeighbour);  // corners of no triangle
    pool.Add(std::move(edgeArray));
    pool.Add(std::move(edgeCornerArray));
}

}  // namespace xfile::meshbuild

// How points are found again: float bits with -0 and +0 as one place, a hash of a
// position, the tag table the point searches probe, grid cells, and union-find whose
// roots are the smallest members. The point searches in adjacency.cpp stand on these,
// and so does the tests' plain version of them, so that both probe and group alike.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3dx/mesh/geometry.h"

namespace d3dxmesh {

// Points compared per cell: a cell crowded by garbage data would make the search quadratic.
constexpr uint32_t kMaxPointsPerCell = 256;

// Union-find whose root is always the smallest member, so a root is the
// representative D3DX documents (the lowest-index vertex at that point).
inline uint32_t FindRoot(uint32_t* parent, uint32_t v)
{
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

inline void Unite(uint32_t* parent, uint32_t a, uint32_t b)
{
    a = FindRoot(parent, a);
    b = FindRoot(parent, b);
    if (a == b)
        return;
    if (a < b)
        parent[b] = a;
    else
        parent[a] = b;
}

inline void FlattenRoots(std::vector<uint32_t>& parent)
{
    for (uint32_t v = 0; v < parent.size(); ++v)
        parent[v] = FindRoot(parent.data(), v);
}

inline uint64_t Mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

inline uint32_t FloatKey(float f)
{
    if (f == 0.0f)
        f = 0.0f;  // -0 and +0 are the same place
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Open-addressing table from a 32-bit tag (a hash) to the first vertex stored under it;
// further vertices with the same tag chain through a separate `next` array. Different
// places that happen to share a tag only share a chain: callers compare real positions.
struct KeyTable {
    struct Entry {
        uint32_t key;
        uint32_t head;
    };
    std::vector<Entry> entries;
    uint64_t mask = 0;

    explicit KeyTable(size_t count)
    {
        size_t size = 16;
        while (size < count + count / 2)
            size *= 2;
        entries.assign(size, Entry{0, kUnused});
        mask = size - 1;
    }
    // Entry for `hash`; an empty entry (head kUnused) when new.
    Entry& Find(uint64_t hash)
    {
        const uint32_t key = uint32_t(hash >> 32);
        size_t i = hash & mask;
        while (entries[i].head != kUnused && entries[i].key != key)
            i = (i + 1) & mask;
        entries[i].key = key;
        return entries[i];
    }
};

inline uint64_t PositionHash(const float* p)
{
    uint64_t a = FloatKey(p[0]), b = FloatKey(p[1]), c = FloatKey(p[2]);
    return Mix(a * 0x9E3779B97F4A7C15ull ^ Mix(b + 0x632BE59BD9B4E019ull) ^ (c << 17) ^ (c >> 15));
}

inline bool SamePosition(const float* a, const float* b)
{
    return FloatKey(a[0]) == FloatKey(b[0]) && FloatKey(a[1]) == FloatKey(b[1]) && FloatKey(a[2]) == FloatKey(b[2]);
}

// Cells start at an odd fraction of their size so that points on a round lattice (whole
// units are common in world files) sit inside cells rather than on their sides.
constexpr double kCellOffset = 0.3719;

inline uint64_t CellKey(int64_t x, int64_t y, int64_t z)
{
    return Mix(uint64_t(x) * 0x9E3779B97F4A7C15ull) ^ Mix(uint64_t(y) + 0x632BE59BD9B4E019ull) ^
           Mix(uint64_t(z) * 0xD6E8FEB86659FD93ull + 1);
}

// Median edge length (largest axis difference) of a sample of faces: the cell size at
// which a cell holds a handful of points on a surface.
inline double TypicalEdge(const MeshArrays& mesh)
{
    std::vector<float> lengths;
    const uint32_t step = std::max<uint32_t>(1, mesh.faceCount / 2048);
    for (uint32_t f = 0; f < mesh.faceCount; f += step) {
        if (!FaceInRange(mesh.indices, f, mesh.vertexCount))
            continue;
        const uint32_t* fi = mesh.indices + size_t(f) * 3;
        for (int e = 0; e < 3; ++e) {
            const float* a = PositionOf(mesh, fi[e]);
            const float* b = PositionOf(mesh, fi[(e + 1) % 3]);
            float d = std::max(std::fabs(a[0] - b[0]), std::max(std::fabs(a[1] - b[1]), std::fabs(a[2] - b[2])));
            if (std::isfinite(d) && d > 0)
                lengths.push_back(d);
        }
    }
    if (lengths.empty())
        return 0.0;
    std::nth_element(lengths.begin(), lengths.begin() + lengths.size() / 2, lengths.end());
    return lengths[lengths.size() / 2];
}

}  // namespace d3dxmesh

// Plain reference versions of the adjacency functions: one chained cell table walked per
// vertex and neighbour, half-edges bucketed by start point. The library's versions must
// give the same results on every mesh (the differential tests compare them).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3dx/mesh/geometry.h"

namespace reference {

using d3dxmesh::FaceInRange;
using d3dxmesh::kNoFace;
using d3dxmesh::kUnused;
using d3dxmesh::MeshArrays;
using d3dxmesh::PositionOf;

// Points compared per cell: a cell crowded by garbage data would make the search quadratic.
constexpr uint32_t kMaxPointsPerCell = 256;

// Union-find whose root is always the smallest member, so a root is the
// representative D3DX documents (the lowest-index vertex at that point).
inline uint32_t FindRoot(std::vector<uint32_t>& parent, uint32_t v)
{
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

inline void Unite(std::vector<uint32_t>& parent, uint32_t a, uint32_t b)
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
        parent[v] = FindRoot(parent, v);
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

inline int64_t CellCoordinate(float value, double cell)
{
    double c = std::floor(double(value) / cell + kCellOffset);
    if (c > 4.0e18)
        c = 4.0e18;
    if (c < -4.0e18)
        c = -4.0e18;
    return static_cast<int64_t>(c);
}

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

inline std::vector<uint32_t> PointRepsByPosition(const MeshArrays& mesh, float epsilon)
{
    const uint32_t n = mesh.vertexCount;
    std::vector<uint32_t> parent(n);
    for (uint32_t v = 0; v < n; ++v)
        parent[v] = v;
    if (n == 0)
        return parent;

    if (!(epsilon > 0.0f) || !std::isfinite(epsilon)) {
        // exact positions only: one hash per vertex
        KeyTable table(n);
        std::vector<uint32_t> next(n, kUnused);
        for (uint32_t v = 0; v < n; ++v) {
            const float* p = PositionOf(mesh, v);
            KeyTable::Entry& e = table.Find(PositionHash(p));
            uint32_t w = e.head;
            while (w != kUnused && !SamePosition(PositionOf(mesh, w), p))
                w = next[w];
            if (w != kUnused) {
                parent[v] = w;
                continue;
            }
            next[v] = e.head;
            e.head = v;
        }
        return parent;
    }

    // near points: a grid of cells about one typical edge long (never under two epsilons),
    // so most points look only into their own cell, and into a neighbour only when they lie
    // within epsilon of its side
    const double cell = std::max(double(epsilon) * 2.0, TypicalEdge(mesh));
    KeyTable table(n);
    std::vector<uint32_t> next(n, kUnused);
    std::vector<int64_t> cells(size_t(n) * 3);
    std::vector<uint8_t> finite(n, 0);
    for (uint32_t v = 0; v < n; ++v) {
        const float* p = PositionOf(mesh, v);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            continue;
        finite[v] = 1;
        int64_t* c = &cells[size_t(v) * 3];
        for (int a = 0; a < 3; ++a)
            c[a] = CellCoordinate(p[a], cell);
        KeyTable::Entry& e = table.Find(CellKey(c[0], c[1], c[2]));
        next[v] = e.head;
        e.head = v;
    }
    for (uint32_t v = 0; v < n; ++v) {
        if (!finite[v])
            continue;
        const float* p = PositionOf(mesh, v);
        const int64_t* c = &cells[size_t(v) * 3];
        int lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            double start = (double(c[a]) - kCellOffset) * cell;
            lo[a] = double(p[a]) - epsilon < start ? -1 : 0;
            hi[a] = double(p[a]) + epsilon >= start + cell ? 1 : 0;
        }
        for (int dx = lo[0]; dx <= hi[0]; ++dx)
            for (int dy = lo[1]; dy <= hi[1]; ++dy)
                for (int dz = lo[2]; dz <= hi[2]; ++dz) {
                    uint32_t looked = 0;
                    for (uint32_t w = table.Find(CellKey(c[0] + dx, c[1] + dy, c[2] + dz)).head;
                         w != kUnused && looked < kMaxPointsPerCell; w = next[w], ++looked) {
                        if (w >= v)  // each pair once: the later vertex looks back
                            continue;
                        const float* q = PositionOf(mesh, w);
                        if (std::fabs(p[0] - q[0]) <= epsilon && std::fabs(p[1] - q[1]) <= epsilon &&
                            std::fabs(p[2] - q[2]) <= epsilon)
                            Unite(parent, v, w);
                    }
                }
    }
    FlattenRoots(parent);
    return parent;
}

inline std::vector<uint32_t> PointRepsFromAdjacency(const MeshArrays& mesh, const DWORD* adjacency)
{
    const uint32_t n = mesh.vertexCount;
    std::vector<uint32_t> parent(n);
    for (uint32_t v = 0; v < n; ++v)
        parent[v] = v;
    if (adjacency == nullptr)
        return parent;
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        if (!FaceInRange(mesh.indices, f, n))
            continue;
        const uint32_t* fi = mesh.indices + size_t(f) * 3;
        for (int e = 0; e < 3; ++e) {
            uint32_t g = adjacency[size_t(f) * 3 + e];
            if (g >= mesh.faceCount || g == f || !FaceInRange(mesh.indices, g, n))
                continue;
            const uint32_t* gi = mesh.indices + size_t(g) * 3;
            for (int k = 0; k < 3; ++k) {
                if (adjacency[size_t(g) * 3 + k] != f)
                    continue;
                Unite(parent, fi[e], gi[(k + 1) % 3]);
                Unite(parent, fi[(e + 1) % 3], gi[k]);
                break;
            }
        }
    }
    FlattenRoots(parent);
    return parent;
}

inline void GenerateAdjacency(const MeshArrays& mesh, const uint32_t* reps, DWORD* adjacency)
{
    const uint32_t n = mesh.vertexCount;
    const size_t halfEdges = size_t(mesh.faceCount) * 3;
    for (size_t i = 0; i < halfEdges; ++i)
        adjacency[i] = kNoFace;

    // the point of every corner, once; kUnused for the corners of faces out of range
    std::vector<uint32_t> points(halfEdges);
    for (uint32_t f = 0; f < mesh.faceCount; ++f) {
        bool usable = FaceInRange(mesh.indices, f, n);
        for (int k = 0; k < 3; ++k)
            points[size_t(f) * 3 + k] = usable ? reps[mesh.indices[size_t(f) * 3 + k]] : kUnused;
    }
    auto forEachEdge = [&](auto&& visit) {
        for (size_t c = 0; c < halfEdges; c += 3) {
            if (points[c] == kUnused)
                continue;
            for (int e = 0; e < 3; ++e) {
                uint32_t a = points[c + e], b = points[c + (e == 2 ? 0 : e + 1)];
                if (a != b)
                    visit(a, b, uint32_t(c + e));
            }
        }
    };

    // half-edges bucketed by their start point
    struct HalfEdge {
        uint32_t end, id;
    };
    std::vector<uint32_t> offsets(size_t(n) + 1, 0);
    forEachEdge([&](uint32_t a, uint32_t, uint32_t) { offsets[a + 1]++; });
    for (uint32_t v = 0; v < n; ++v)
        offsets[v + 1] += offsets[v];
    std::vector<HalfEdge> edges(offsets[n]);
    {
        std::vector<uint32_t> fill(offsets.begin(), offsets.end() - 1);
        forEachEdge([&](uint32_t a, uint32_t b, uint32_t id) { edges[fill[a]++] = {b, id}; });
    }

    // pair each half-edge with the first free opposite one; a third face on an edge stays unpaired
    forEachEdge([&](uint32_t a, uint32_t b, uint32_t id) {
        if (adjacency[id] != kNoFace)
            return;
        uint32_t face = id / 3;
        for (uint32_t s = offsets[b]; s < offsets[b + 1]; ++s) {
            uint32_t other = edges[s].id;
            if (edges[s].end != a || adjacency[other] != kNoFace || other / 3 == face)
                continue;
            adjacency[id] = other / 3;
            adjacency[other] = face;
            return;
        }
    });
}

}  // namespace reference

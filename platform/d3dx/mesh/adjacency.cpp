// Point representatives and face adjacency.
#include <cmath>
#include <cstring>

#include "platform/d3dx/mesh/geometry.h"

namespace d3dxmesh {

// Union-find whose root is always the smallest member, so a root is the
// representative D3DX documents (the lowest-index vertex at that point).
static uint32_t FindRoot(std::vector<uint32_t>& parent, uint32_t v)
{
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

static void Unite(std::vector<uint32_t>& parent, uint32_t a, uint32_t b)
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

static void FlattenRoots(std::vector<uint32_t>& parent)
{
    for (uint32_t v = 0; v < parent.size(); ++v)
        parent[v] = FindRoot(parent, v);
}

static uint64_t Mix(uint64_t h)
{
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdull;
    h ^= h >> 33;
    h *= 0xc4ceb9fe1a85ec53ull;
    h ^= h >> 33;
    return h;
}

static uint32_t FloatKey(float f)
{
    if (f == 0.0f)
        f = 0.0f; // -0 and +0 are the same place
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Open-addressing table from a 64-bit key to the first vertex stored under it;
// further vertices with the same key chain through `next`.
struct KeyTable {
    std::vector<uint64_t> keys;
    std::vector<uint32_t> heads;
    uint64_t mask = 0;

    explicit KeyTable(size_t count)
    {
        size_t size = 16;
        while (size < count * 2)
            size *= 2;
        keys.assign(size, 0);
        heads.assign(size, kUnused);
        mask = size - 1;
    }
    // Slot for `key`; an empty slot (head kUnused) when the key is new.
    size_t Slot(uint64_t key, uint64_t hash) const
    {
        size_t i = hash & mask;
        while (heads[i] != kUnused && keys[i] != key)
            i = (i + 1) & mask;
        return i;
    }
};

static uint64_t PositionHash(const float* p)
{
    uint64_t a = FloatKey(p[0]), b = FloatKey(p[1]), c = FloatKey(p[2]);
    return Mix(a * 0x9E3779B97F4A7C15ull ^ Mix(b + 0x632BE59BD9B4E019ull) ^ (c << 17) ^ (c >> 15));
}

static bool SamePosition(const float* a, const float* b)
{
    return FloatKey(a[0]) == FloatKey(b[0]) && FloatKey(a[1]) == FloatKey(b[1]) && FloatKey(a[2]) == FloatKey(b[2]);
}

static int64_t CellCoordinate(float value, double cell)
{
    double c = std::floor(double(value) / cell);
    if (c > 4.0e18)
        c = 4.0e18;
    if (c < -4.0e18)
        c = -4.0e18;
    return static_cast<int64_t>(c);
}

static uint64_t CellKey(int64_t x, int64_t y, int64_t z)
{
    return Mix(uint64_t(x) * 0x9E3779B97F4A7C15ull) ^ Mix(uint64_t(y) + 0x632BE59BD9B4E019ull) ^
           Mix(uint64_t(z) * 0xD6E8FEB86659FD93ull + 1);
}

std::vector<uint32_t> PointRepsByPosition(const MeshArrays& mesh, float epsilon)
{
    const uint32_t n = mesh.vertexCount;
    std::vector<uint32_t> parent(n);
    for (uint32_t v = 0; v < n; ++v)
        parent[v] = v;
    if (n == 0)
        return parent;

    // exact duplicates
    std::vector<uint32_t> unique;
    {
        KeyTable table(n);
        for (uint32_t v = 0; v < n; ++v) {
            const float* p = PositionOf(mesh, v);
            uint64_t h = PositionHash(p);
            size_t i = h & table.mask;
            while (table.heads[i] != kUnused && !SamePosition(PositionOf(mesh, table.heads[i]), p))
                i = (i + 1) & table.mask;
            if (table.heads[i] == kUnused) {
                table.heads[i] = v;
                unique.push_back(v);
            } else {
                parent[v] = table.heads[i];
            }
        }
    }
    if (!(epsilon > 0.0f) || !std::isfinite(epsilon))
        return parent;

    // near points: a grid of cells two epsilons wide, so every point within epsilon of
    // another lies in its own cell or in the neighbour on the side of the nearer face
    const double cell = double(epsilon) * 2.0;
    KeyTable table(unique.size());
    std::vector<uint32_t> next(unique.size(), kUnused);
    std::vector<uint32_t> order; // unique indices with finite positions
    order.reserve(unique.size());
    for (uint32_t u = 0; u < unique.size(); ++u) {
        const float* p = PositionOf(mesh, unique[u]);
        if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2]))
            continue;
        int64_t cx = CellCoordinate(p[0], cell), cy = CellCoordinate(p[1], cell), cz = CellCoordinate(p[2], cell);
        uint64_t key = CellKey(cx, cy, cz);
        size_t slot = table.Slot(key, key);
        table.keys[slot] = key;
        next[u] = table.heads[slot];
        table.heads[slot] = u;
        order.push_back(u);
    }
    for (uint32_t u : order) {
        const float* p = PositionOf(mesh, unique[u]);
        int64_t c[3];
        int64_t side[3];
        for (int a = 0; a < 3; ++a) {
            c[a] = CellCoordinate(p[a], cell);
            double within = double(p[a]) / cell - double(c[a]);
            side[a] = within < 0.5 ? -1 : 1;
        }
        for (int corner = 0; corner < 8; ++corner) {
            int64_t x = c[0] + ((corner & 1) ? side[0] : 0);
            int64_t y = c[1] + ((corner & 2) ? side[1] : 0);
            int64_t z = c[2] + ((corner & 4) ? side[2] : 0);
            uint64_t key = CellKey(x, y, z);
            size_t slot = table.Slot(key, key);
            for (uint32_t w = table.heads[slot]; w != kUnused; w = next[w]) {
                if (w == u)
                    continue;
                const float* q = PositionOf(mesh, unique[w]);
                if (std::fabs(p[0] - q[0]) <= epsilon && std::fabs(p[1] - q[1]) <= epsilon &&
                    std::fabs(p[2] - q[2]) <= epsilon)
                    Unite(parent, unique[u], unique[w]);
            }
        }
    }
    FlattenRoots(parent);
    return parent;
}

std::vector<uint32_t> PointRepsFromAdjacency(const MeshArrays& mesh, const DWORD* adjacency)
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

void GenerateAdjacency(const MeshArrays& mesh, const uint32_t* reps, DWORD* adjacency)
{
    const uint32_t n = mesh.vertexCount;
    const size_t halfEdges = size_t(mesh.faceCount) * 3;
    for (size_t i = 0; i < halfEdges; ++i)
        adjacency[i] = kNoFace;

    // half-edges bucketed by their start point
    std::vector<uint32_t> offsets(size_t(n) + 1, 0);
    auto forEachEdge = [&](auto&& visit) {
        for (uint32_t f = 0; f < mesh.faceCount; ++f) {
            if (!FaceInRange(mesh.indices, f, n))
                continue;
            const uint32_t* fi = mesh.indices + size_t(f) * 3;
            for (int e = 0; e < 3; ++e) {
                uint32_t a = reps[fi[e]], b = reps[fi[(e + 1) % 3]];
                if (a != b)
                    visit(a, b, uint32_t(f * 3 + e));
            }
        }
    };
    forEachEdge([&](uint32_t a, uint32_t, uint32_t) { offsets[a + 1]++; });
    for (uint32_t v = 0; v < n; ++v)
        offsets[v + 1] += offsets[v];
    std::vector<uint32_t> ends(offsets[n]);
    std::vector<uint32_t> ids(offsets[n]);
    std::vector<uint32_t> fill(offsets.begin(), offsets.end() - 1);
    forEachEdge([&](uint32_t a, uint32_t b, uint32_t id) {
        uint32_t slot = fill[a]++;
        ends[slot] = b;
        ids[slot] = id;
    });

    // pair each half-edge with the first free opposite one; a third face on an edge stays unpaired
    forEachEdge([&](uint32_t a, uint32_t b, uint32_t id) {
        if (adjacency[id] != kNoFace)
            return;
        uint32_t face = id / 3;
        for (uint32_t s = offsets[b]; s < offsets[b + 1]; ++s) {
            uint32_t other = ids[s];
            if (ends[s] != a || adjacency[other] != kNoFace || other / 3 == face)
                continue;
            adjacency[id] = other / 3;
            adjacency[other] = face;
            return;
        }
    });
}

void SanitizeAdjacency(const DWORD* in, uint32_t faceCount, DWORD* out)
{
    for (size_t i = 0; i < size_t(faceCount) * 3; ++i)
        out[i] = (in != nullptr && in[i] < faceCount) ? in[i] : kNoFace;
}

} // namespace d3dxmesh

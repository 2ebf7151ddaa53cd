// Point representatives and face adjacency.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx/mesh/point_keys.h"

namespace d3dxmesh {

static int64_t CellCoordinate(float value, double cell)
{
    double c = double(value) / cell + kCellOffset;
    if (c > 4.0e18)
        c = 4.0e18;
    if (c < -4.0e18)
        c = -4.0e18;
    // the floor, through the truncation the conversion does anyway (exact in this range:
    // beyond 2^52 every double is a whole number)
    int64_t whole = static_cast<int64_t>(c);
    if (double(whole) > c)
        --whole;
    return whole;
}

// The finite points bucketed by cell, each cell's members in vertex order. Cells are
// numbered in the order their first point arrives, through the same tag table the
// neighbour lookups use, so two cells that share a table entry share a member list.
// A point within epsilon of a cell side is marked in `border` (bit 2a: the low side of
// axis a, bit 2a+1: the high side).
struct NearPointGrid {
    const MeshArrays& mesh;
    const float epsilon;
    const double cell;
    KeyTable table;
    uint32_t cellCount = 0;
    std::unique_ptr<uint32_t[]> start, members;
    std::unique_ptr<uint8_t[]> border;

    NearPointGrid(const MeshArrays& m, float eps, double size)
        : mesh(m), epsilon(eps), cell(size), table(m.vertexCount), border(new uint8_t[m.vertexCount])
    {
        const uint32_t n = mesh.vertexCount;
        // each point's cell key first, so that the table entries (random places in a large
        // table) can be fetched ahead of their turn; the entries are taken in vertex order
        constexpr uint8_t kNotFinite = 0x80;
        std::unique_ptr<uint64_t[]> keys(new uint64_t[n]);
        for (uint32_t v = 0; v < n; ++v) {
            const float* p = PositionOf(mesh, v);
            if (!std::isfinite(p[0]) || !std::isfinite(p[1]) || !std::isfinite(p[2])) {
                border[v] = kNotFinite;
                continue;
            }
            int64_t c[3];
            uint8_t sides = 0;
            for (int a = 0; a < 3; ++a) {
                c[a] = CellCoordinate(p[a], cell);
                const double low = (double(c[a]) - kCellOffset) * cell;
                if (double(p[a]) - epsilon < low)
                    sides |= uint8_t(1u << (2 * a));
                if (double(p[a]) + epsilon >= low + cell)
                    sides |= uint8_t(2u << (2 * a));
            }
            border[v] = sides;
            keys[v] = CellKey(c[0], c[1], c[2]);
        }
        constexpr uint32_t kAhead = 16;
        std::unique_ptr<uint32_t[]> cellOf(new uint32_t[n]);
        std::vector<uint32_t> counts;
        for (uint32_t v = 0; v < n; ++v) {
            if (v + kAhead < n && border[v + kAhead] != kNotFinite)
                __builtin_prefetch(&table.entries[keys[v + kAhead] & table.mask]);
            if (border[v] == kNotFinite) {
                border[v] = 0;
                cellOf[v] = kUnused;
                continue;
            }
            KeyTable::Entry& e = table.Find(keys[v]);
            if (e.head == kUnused) {
                e.head = uint32_t(counts.size());
                counts.push_back(0);
            }
            cellOf[v] = e.head;
            counts[e.head]++;
        }
        cellCount = uint32_t(counts.size());
        start.reset(new uint32_t[size_t(cellCount) + 1]);
        uint32_t sum = 0;
        for (uint32_t c = 0; c < cellCount; ++c) {
            start[c] = sum;
            sum += counts[c];
            counts[c] = start[c];
        }
        start[cellCount] = sum;
        members.reset(new uint32_t[sum]);
        for (uint32_t v = 0; v < n; ++v)
            if (cellOf[v] != kUnused)
                members[counts[cellOf[v]]++] = v;
    }

    void JoinIfNear(uint32_t* root, uint32_t v, const float* p, uint32_t w) const
    {
        const float* q = PositionOf(mesh, w);
        if (std::fabs(p[0] - q[0]) <= epsilon && std::fabs(p[1] - q[1]) <= epsilon && std::fabs(p[2] - q[2]) <= epsilon)
            Unite(root, v, w);
    }

    // The earlier points of the neighbouring cells whose sides `v` lies near (its own cell
    // again too when a neighbour shares its table entry: joining twice changes nothing).
    void JoinAcrossSides(uint32_t* root, uint32_t v, const float* p)
    {
        const uint8_t sides = border[v];
        int64_t c[3];
        int lo[3], hi[3];
        for (int a = 0; a < 3; ++a) {
            c[a] = CellCoordinate(p[a], cell);
            lo[a] = (sides >> (2 * a)) & 1 ? -1 : 0;
            hi[a] = (sides >> (2 * a)) & 2 ? 1 : 0;
        }
        for (int dx = lo[0]; dx <= hi[0]; ++dx)
            for (int dy = lo[1]; dy <= hi[1]; ++dy)
                for (int dz = lo[2]; dz <= hi[2]; ++dz) {
                    if (dx == 0 && dy == 0 && dz == 0)
                        continue;
                    const uint32_t id = table.Find(CellKey(c[0] + dx, c[1] + dy, c[2] + dz)).head;
                    if (id == kUnused)
                        continue;
                    const uint32_t begin = start[id], end = start[id + 1];
                    const uint32_t first = end - begin > kMaxPointsPerCell ? end - kMaxPointsPerCell : begin;
                    for (uint32_t j = first; j < end && members[j] < v; ++j)
                        JoinIfNear(root, v, p, members[j]);
                }
    }
};

std::vector<uint32_t> PointRepsByPosition(const MeshArrays& mesh, float epsilon)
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
    NearPointGrid grid(mesh, epsilon, cell);
    uint32_t* root = parent.data();
    for (uint32_t c = 0; c < grid.cellCount; ++c) {
        const uint32_t begin = grid.start[c], end = grid.start[c + 1];
        // the cell's last kMaxPointsPerCell members are the ones any point compares with
        const uint32_t first = end - begin > kMaxPointsPerCell ? end - kMaxPointsPerCell : begin;
        for (uint32_t i = begin; i < end; ++i) {
            const uint32_t v = grid.members[i];
            const float* p = PositionOf(mesh, v);
            for (uint32_t j = first; j < i; ++j)
                grid.JoinIfNear(root, v, p, grid.members[j]);
            if (grid.border[v] != 0)
                grid.JoinAcrossSides(root, v, p);
        }
    }
    FlattenRoots(parent);
    return parent;
}

std::vector<uint32_t> PointRepsFromAdjacency(const MeshArrays& mesh, const DWORD* adjacency)
{
    const uint32_t n = mesh.vertexCount, faces = mesh.faceCount;
    std::vector<uint32_t> parent(n);
    for (uint32_t v = 0; v < n; ++v)
        parent[v] = v;
    if (adjacency == nullptr)
        return parent;
    uint32_t* root = parent.data();
    // corners that are one vertex already (the usual case across a shared edge) need no union
    auto join = [root](uint32_t a, uint32_t b) {
        if (a != b)
            Unite(root, a, b);
    };
    for (uint32_t f = 0; f < faces; ++f) {
        if (!FaceInRange(mesh.indices, f, n))
            continue;
        const uint32_t* fi = mesh.indices + size_t(f) * 3;
        for (int e = 0; e < 3; ++e) {
            const uint32_t g = adjacency[size_t(f) * 3 + e];
            if (g >= faces || g == f || !FaceInRange(mesh.indices, g, n))
                continue;
            const uint32_t* gi = mesh.indices + size_t(g) * 3;
            const DWORD* ga = adjacency + size_t(g) * 3;
            const int k = ga[0] == f ? 0 : ga[1] == f ? 1 : ga[2] == f ? 2 : -1;
            if (k < 0)
                continue;
            join(fi[e], gi[k == 2 ? 0 : k + 1]);
            join(fi[e == 2 ? 0 : e + 1], gi[k]);
        }
    }
    FlattenRoots(parent);
    return parent;
}

namespace {

struct HalfEdge {
    uint32_t end, id;
};

// The search among the half-edges of points with very many of them (a fan's centre would
// make the one-by-one scan quadratic): those buckets are sorted by end point (id order
// kept within an end), so the half-edges to one point are a run found by binary search,
// and `skip` jumps over the run's paired half-edges (paired ones never come free again,
// so the jumps are shortened as they are taken). It answers what the scan answers: the
// run's first free half-edge of another face.
class IndexedEdges {
public:
    IndexedEdges(HalfEdge* edges, const uint32_t* bucket, uint32_t points, uint32_t indexedFrom)
        : edges_(edges), skip_(new uint32_t[bucket[points]])
    {
        for (uint32_t j = 0; j < bucket[points]; ++j)
            skip_[j] = j + 1;
        for (uint32_t v = 0; v < points; ++v)
            if (bucket[v + 1] - bucket[v] > indexedFrom)
                std::sort(edges + bucket[v], edges + bucket[v + 1], [](const HalfEdge& x, const HalfEdge& y) {
                    return x.end != y.end ? x.end < y.end : x.id < y.id;
                });
    }

    // The first free half-edge from [begin, last) ending at `end` and not in the face whose
    // first half-edge is `faceFirst`, or nullptr.
    const HalfEdge* Find(uint32_t begin, uint32_t last, uint32_t end, uint32_t faceFirst, const DWORD* adjacency)
    {
        HalfEdge* const first = edges_ + begin;
        HalfEdge* const stop = edges_ + last;
        const uint32_t from = uint32_t(
            std::lower_bound(first, stop, end, [](const HalfEdge& e, uint32_t value) { return e.end < value; }) -
            edges_);
        const uint32_t runEnd =
            uint32_t(std::upper_bound(edges_ + from, stop, end,
                                      [](uint32_t value, const HalfEdge& e) { return value < e.end; }) -
                     edges_);
        uint32_t k = FirstFree(from, runEnd, adjacency);
        // a face has at most one half-edge from one point to another, so one step past it
        // is enough
        if (k < runEnd && edges_[k].id - faceFirst < 3)
            k = FirstFree(k + 1, runEnd, adjacency);
        return k < runEnd ? edges_ + k : nullptr;
    }

private:
    uint32_t FirstFree(uint32_t j, uint32_t runEnd, const DWORD* adjacency)
    {
        uint32_t k = j;
        while (k < runEnd && adjacency[edges_[k].id] != kNoFace)
            k = skip_[k];
        while (j < k) {
            const uint32_t next = skip_[j];
            skip_[j] = k;
            j = next;
        }
        return k;
    }

    HalfEdge* edges_;
    std::unique_ptr<uint32_t[]> skip_;
};

}  // namespace

void GenerateAdjacency(const MeshArrays& mesh, const uint32_t* reps, DWORD* adjacency, uint32_t indexedFrom)
{
    const uint32_t n = mesh.vertexCount, faces = mesh.faceCount;
    const size_t halfEdges = size_t(faces) * 3;
    for (size_t i = 0; i < halfEdges; ++i)
        adjacency[i] = kNoFace;
    if (faces == 0)
        return;

    // the point of every corner, once (kUnused for the corners of faces out of range), and
    // how many half-edges leave each point
    std::unique_ptr<uint32_t[]> points(new uint32_t[halfEdges]);
    std::unique_ptr<uint32_t[]> bucket(new uint32_t[size_t(n) + 1]);
    std::fill(bucket.get(), bucket.get() + size_t(n) + 1, 0u);
    const uint32_t* indices = mesh.indices;
    for (uint32_t f = 0; f < faces; ++f) {
        const uint32_t* fi = indices + size_t(f) * 3;
        uint32_t* p = points.get() + size_t(f) * 3;
        if (fi[0] >= n || fi[1] >= n || fi[2] >= n) {
            p[0] = p[1] = p[2] = kUnused;
            continue;
        }
        p[0] = reps[fi[0]];
        p[1] = reps[fi[1]];
        p[2] = reps[fi[2]];
        bucket[p[0]] += p[0] != p[1] ? 1 : 0;
        bucket[p[1]] += p[1] != p[2] ? 1 : 0;
        bucket[p[2]] += p[2] != p[0] ? 1 : 0;
    }
    bool anyLong = bucket[0] > indexedFrom;
    for (uint32_t v = 1; v <= n; ++v) {
        anyLong = anyLong || (v < n && bucket[v] > indexedFrom);
        bucket[v] += bucket[v - 1];  // each point's end, until the fill below moves it to its start
    }

    // half-edges bucketed by their start point, in id order within a bucket (filled from
    // the last one back)
    std::unique_ptr<HalfEdge[]> edges(new HalfEdge[bucket[n]]);
    for (size_t c = halfEdges; c > 0;) {
        c -= 3;
        const uint32_t* p = points.get() + c;
        if (p[0] == kUnused)
            continue;
        if (p[2] != p[0])
            edges[--bucket[p[2]]] = {p[0], uint32_t(c + 2)};
        if (p[1] != p[2])
            edges[--bucket[p[1]]] = {p[2], uint32_t(c + 1)};
        if (p[0] != p[1])
            edges[--bucket[p[0]]] = {p[1], uint32_t(c)};
    }
    std::unique_ptr<IndexedEdges> indexed;
    if (anyLong)
        indexed.reset(new IndexedEdges(edges.get(), bucket.get(), n, indexedFrom));

    // pair each half-edge with the first free opposite one of another face; a third face
    // on an edge stays unpaired
    for (size_t c = 0; c < halfEdges; c += 3) {
        const uint32_t* p = points.get() + c;
        if (p[0] == kUnused)
            continue;
        const uint32_t face = uint32_t(c / 3);
        for (uint32_t e = 0; e < 3; ++e) {
            const uint32_t a = p[e], b = p[e == 2 ? 0 : e + 1], id = uint32_t(c) + e;
            if (a == b || adjacency[id] != kNoFace)
                continue;
            const uint32_t begin = bucket[b], last = bucket[b + 1];
            if (last - begin > indexedFrom) {
                if (const HalfEdge* s = indexed->Find(begin, last, a, uint32_t(c), adjacency)) {
                    adjacency[id] = s->id / 3;
                    adjacency[s->id] = face;
                }
                continue;
            }
            for (const HalfEdge *s = edges.get() + begin, *end = edges.get() + last; s < end; ++s) {
                if (s->end != a || adjacency[s->id] != kNoFace || s->id - uint32_t(c) < 3)
                    continue;
                adjacency[id] = s->id / 3;
                adjacency[s->id] = face;
                break;
            }
        }
    }
}

void SanitizeAdjacency(const DWORD* in, uint32_t faceCount, DWORD* out)
{
    for (size_t i = 0; i < size_t(faceCount) * 3; ++i)
        out[i] = (in != nullptr && in[i] < faceCount) ? in[i] : kNoFace;
}

}  // namespace d3dxmesh

// Face and vertex reordering: attribute sort, vertex-cache order (meshoptimizer),
// first-use vertex order, with the remaps the callers ask for.
#include <algorithm>

#include <meshoptimizer.h>

#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx/mesh/scratch_vector.h"
#include "platform/d3dx9mesh.h"

namespace d3dxmesh {

// Arrays CacheOrderGroup needs for each group, kept across the groups of one call.
struct CacheScratch {
    std::vector<uint32_t> globals, bucketStart;
    ScratchVector<uint32_t> local, triangles, bucket, newFaces;
    ScratchVector<uint8_t> newRotation;
};

// The turn r (0..2) that makes triangle a's corners r, r+1, r+2 equal b's, or -1.
static int CycleTurn(const uint32_t* a, const uint32_t* b)
{
    if (a[0] == b[0] && a[1] == b[1] && a[2] == b[2])
        return 0;
    if (a[1] == b[0] && a[2] == b[1] && a[0] == b[2])
        return 1;
    if (a[2] == b[0] && a[0] == b[1] && a[1] == b[2])
        return 2;
    return -1;
}

// The least of a triangle's three turns, compared corner by corner: two triangles are
// one cycle (CycleTurn finds a turn) exactly when their least turns are equal, repeated
// corners included.
struct Cycle {
    uint32_t v[3];
    bool operator<(const Cycle& o) const
    {
        return v[0] != o.v[0] ? v[0] < o.v[0] : v[1] != o.v[1] ? v[1] < o.v[1] : v[2] < o.v[2];
    }
    bool operator==(const Cycle& o) const { return v[0] == o.v[0] && v[1] == o.v[1] && v[2] == o.v[2]; }
};

static Cycle LeastTurn(const uint32_t* t)
{
    Cycle best{{t[0], t[1], t[2]}};
    for (int r = 1; r < 3; ++r) {
        const Cycle c{{t[r], t[(r + 1) % 3], t[(r + 2) % 3]}};
        if (c < best)
            best = c;
    }
    return best;
}

// The matching for buckets too long to scan per triangle (a fan's centre is every face's
// smallest vertex): each such bucket's slots sorted by cycle, slot order kept within a
// cycle, so the faces of one cycle are a run found by binary search. The scan takes the
// first unused face of the triangle's cycle, and faces are only ever taken that way, so
// each run is used from its front: a cursor per run is all it needs.
class CycleIndex {
public:
    CycleIndex(const uint32_t* local, uint32_t* bucket, const uint32_t* start, size_t vertexCount, uint32_t indexedFrom)
    {
        for (size_t v = 0; v < vertexCount; ++v) {
            if (start[v + 1] - start[v] <= indexedFrom)
                continue;
            if (keys_.empty())
                keys_.resize(start[vertexCount]);
            for (uint32_t s = start[v]; s < start[v + 1]; ++s)
                keys_[s] = {LeastTurn(&local[size_t(bucket[s]) * 3]), bucket[s]};
            std::sort(keys_.begin() + start[v], keys_.begin() + start[v + 1], [](const Key& a, const Key& b) {
                return a.cycle == b.cycle ? a.face < b.face : a.cycle < b.cycle;
            });
            for (uint32_t s = start[v]; s < start[v + 1]; ++s)
                bucket[s] = keys_[s].face;
        }
        next_.resize(keys_.size());
        for (size_t s = 0; s < next_.size(); ++s)
            next_[s] = uint32_t(s);
    }

    // The slot of the first unused face in [begin, end) with the cycle of `tri`, now used;
    // kUnused for none.
    uint32_t Take(uint32_t begin, uint32_t end, const uint32_t* tri)
    {
        const Cycle c = LeastTurn(tri);
        auto first = std::lower_bound(keys_.begin() + begin, keys_.begin() + end, c,
                                      [](const Key& k, const Cycle& value) { return k.cycle < value; });
        if (first == keys_.begin() + end || !(first->cycle == c))
            return kUnused;
        const uint32_t run = uint32_t(first - keys_.begin());
        const uint32_t s = next_[run];
        if (s == end || !(keys_[s].cycle == c))
            return kUnused;
        next_[run] = s + 1;
        return s;
    }

private:
    struct Key {
        Cycle cycle;
        uint32_t face;
    };
    std::vector<Key> keys_;
    std::vector<uint32_t> next_;  // per run (at its first slot): the next slot to take
};

// The most corners of one group that name one vertex (`count` is scratch).
static uint32_t MostCornersAtOneVertex(const uint32_t* local, size_t corners, size_t vertexCount,
                                       std::vector<uint32_t>& count)
{
    count.assign(vertexCount, 0);
    uint32_t most = 0;
    for (size_t c = 0; c < corners; ++c)
        most = std::max(most, ++count[local[c]]);
    return most;
}

// Reorders the faces of one group (`faces`, in their current order, each turned by
// `rotation`) for the vertex cache. meshoptimizer returns triangles, not face numbers, so
// each output triangle is matched back to the first unused source face with the same
// vertices in the same cycle.
static void CacheOrderGroup(const MeshArrays& mesh, bool strip, uint32_t* faces, uint8_t* rotation, size_t count,
                            std::vector<uint32_t>& localOf, CacheScratch& scratch, uint32_t indexedFrom)
{
    if (count < 2)
        return;
    // local vertex numbers keep meshoptimizer's per-vertex tables as small as the group
    std::vector<uint32_t>& globals = scratch.globals;
    globals.clear();
    scratch.local.resize(count * 3);
    uint32_t* local = scratch.local.data();
    for (size_t i = 0; i < count; ++i) {
        const uint32_t* fi = mesh.indices + size_t(faces[i]) * 3;
        for (int k = 0; k < 3; ++k) {
            uint32_t& l = localOf[fi[k]];
            if (l == kUnused) {
                l = uint32_t(globals.size());
                globals.push_back(fi[k]);
            }
            local[i * 3 + k] = l;
        }
    }
    for (uint32_t v : globals)
        localOf[v] = kUnused;
    const size_t vertexCount = globals.size();

    scratch.triangles.resize(count * 3);
    const uint32_t* triangles = scratch.triangles.data();
    if (MostCornersAtOneVertex(local, count * 3, vertexCount, scratch.bucketStart) > kMaxCacheOrderValence)
        meshopt_optimizeVertexCacheFifo(scratch.triangles.data(), local, count * 3, vertexCount, kFifoCacheSize);
    else if (strip)
        meshopt_optimizeVertexCacheStrip(scratch.triangles.data(), local, count * 3, vertexCount);
    else
        meshopt_optimizeVertexCache(scratch.triangles.data(), local, count * 3, vertexCount);

    // source faces bucketed by smallest local vertex, in order within a bucket (filled
    // from the last face back); a matched face leaves its bucket's slot as kUnused
    auto minOf = [](const uint32_t* t) { return std::min(t[0], std::min(t[1], t[2])); };
    scratch.bucketStart.assign(vertexCount + 1, 0);
    uint32_t* start = scratch.bucketStart.data();
    for (size_t i = 0; i < count; ++i)
        start[minOf(&local[i * 3])]++;
    for (size_t v = 1; v <= vertexCount; ++v)
        start[v] += start[v - 1];
    scratch.bucket.resize(count);
    uint32_t* bucket = scratch.bucket.data();
    for (size_t i = count; i-- > 0;)
        bucket[--start[minOf(&local[i * 3])]] = uint32_t(i);

    scratch.newFaces.resize(count);
    scratch.newRotation.resize(count);
    uint32_t* newFaces = scratch.newFaces.data();
    uint8_t* newRotation = scratch.newRotation.data();
    CycleIndex cycles(local, bucket, start, vertexCount, indexedFrom);
    size_t placed = 0;
    for (size_t t = 0; t < count; ++t) {
        const uint32_t* tri = &triangles[t * 3];
        const uint32_t m = minOf(tri);
        if (start[m + 1] - start[m] > indexedFrom) {
            const uint32_t s = cycles.Take(start[m], start[m + 1], tri);
            if (s == kUnused)
                continue;
            const uint32_t i = bucket[s];
            bucket[s] = kUnused;
            newFaces[placed] = faces[i];
            newRotation[placed] = uint8_t((rotation[i] + CycleTurn(&local[size_t(i) * 3], tri)) % 3);
            ++placed;
            continue;
        }
        for (uint32_t s = start[m]; s < start[m + 1]; ++s) {
            const uint32_t i = bucket[s];
            if (i == kUnused)
                continue;
            const int r = CycleTurn(&local[size_t(i) * 3], tri);
            if (r < 0)
                continue;
            bucket[s] = kUnused;
            newFaces[placed] = faces[i];
            newRotation[placed] = uint8_t((rotation[i] + r) % 3);
            ++placed;
            break;
        }
    }
    // anything the matching missed keeps its place at the end (never expected)
    if (placed < count) {
        std::vector<uint8_t> used(count, 1);
        for (size_t s = 0; s < count; ++s)
            if (bucket[s] != kUnused)
                used[bucket[s]] = 0;
        for (size_t i = 0; i < count; ++i)
            if (!used[i]) {
                newFaces[placed] = faces[i];
                newRotation[placed] = rotation[i];
                ++placed;
            }
    }
    std::copy(newFaces, newFaces + count, faces);
    std::copy(newRotation, newRotation + count, rotation);
}

// Faces in order of attribute id, keeping their order within an id (a stable sort). Meshes
// have a handful of ids, so the faces are dealt into one bucket per id; many ids fall
// back to sorting.
static void OrderByAttribute(const std::vector<DWORD>& attrs, std::vector<uint32_t>& order)
{
    constexpr size_t kMaxBuckets = 64;
    std::vector<DWORD> ids;
    for (DWORD a : attrs) {
        if (std::find(ids.begin(), ids.end(), a) != ids.end())
            continue;
        if (ids.size() == kMaxBuckets) {
            std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) { return attrs[x] < attrs[y]; });
            return;
        }
        ids.push_back(a);
    }
    std::sort(ids.begin(), ids.end());
    std::vector<uint32_t> start(ids.size() + 1, 0);
    std::vector<uint8_t> bucketOf(attrs.size());
    for (size_t f = 0; f < attrs.size(); ++f) {
        bucketOf[f] = uint8_t(std::lower_bound(ids.begin(), ids.end(), attrs[f]) - ids.begin());
        start[bucketOf[f] + 1]++;
    }
    for (size_t b = 0; b < ids.size(); ++b)
        start[b + 1] += start[b];
    for (size_t f = 0; f < attrs.size(); ++f)
        order[start[bucketOf[f]]++] = uint32_t(f);
}

bool OptimizeFaces(const MeshArrays& mesh, DWORD flags, OptimizeResult* out, uint32_t indexedFrom)
{
    const uint32_t faceCount = mesh.faceCount, n = mesh.vertexCount;
    const bool cache = (flags & (D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER)) != 0;
    const bool attrSort = cache || (flags & D3DXMESHOPT_ATTRSORT) != 0;
    const bool reorderVertices =
        (flags & D3DXMESHOPT_IGNOREVERTS) == 0 && (attrSort || (flags & D3DXMESHOPT_COMPACT) != 0);
    const bool split = attrSort && (flags & D3DXMESHOPT_DONOTSPLIT) == 0;

    std::vector<DWORD> attrs;
    if (mesh.attributes != nullptr)
        attrs.assign(mesh.attributes, mesh.attributes + faceCount);
    else
        attrs.assign(faceCount, 0);

    // attribute sort (stable, so faces keep their order within a group)
    std::vector<uint32_t>& order = out->faceNewToOld;
    order.resize(faceCount);
    for (uint32_t f = 0; f < faceCount; ++f)
        order[f] = f;
    if (attrSort && !std::is_sorted(attrs.begin(), attrs.end()))
        OrderByAttribute(attrs, order);
    std::vector<uint8_t>& rotation = out->faceRotation;
    rotation.assign(faceCount, 0);

    // group boundaries in the new order
    std::vector<uint32_t> groupStart;
    if (attrSort) {
        for (uint32_t i = 0; i < faceCount; ++i)
            if (i == 0 || attrs[order[i]] != attrs[order[i - 1]])
                groupStart.push_back(i);
    } else if (faceCount > 0) {
        groupStart.push_back(0);
    }
    groupStart.push_back(faceCount);

    if (cache) {
        std::vector<uint32_t> localOf(n, kUnused);
        CacheScratch scratch;
        for (size_t g = 0; g + 1 < groupStart.size(); ++g) {
            const uint32_t begin = groupStart[g], end = groupStart[g + 1];
            CacheOrderGroup(mesh, (flags & D3DXMESHOPT_STRIPREORDER) != 0, order.data() + begin,
                            rotation.data() + begin, end - begin, localOf, scratch, indexedFrom);
        }
    }

    out->attributes.resize(faceCount);
    out->indices.resize(size_t(faceCount) * 3);
    uint32_t* indices = out->indices.data();
    for (uint32_t i = 0; i < faceCount; ++i) {
        const uint32_t f = order[i];
        const uint32_t* fi = mesh.indices + size_t(f) * 3;
        const uint32_t r = rotation[i];
        out->attributes[i] = attrs[f];
        indices[size_t(i) * 3] = fi[r];
        indices[size_t(i) * 3 + 1] = fi[r == 2 ? 0 : r + 1];
        indices[size_t(i) * 3 + 2] = fi[r == 0 ? 2 : r - 1];
    }

    // vertices in first-use order; a vertex used by several groups is copied per group
    out->reorderedVertices = reorderVertices;
    out->vertexNewToOld.clear();
    if (reorderVertices) {
        std::vector<uint32_t> newOf(n, kUnused);
        std::vector<uint32_t> groupOf(split ? n : 0, kUnused);
        out->vertexNewToOld.reserve(n);
        for (size_t g = 0; g + 1 < groupStart.size(); ++g)
            for (size_t c = size_t(groupStart[g]) * 3; c < size_t(groupStart[g + 1]) * 3; ++c) {
                const uint32_t v = indices[c];
                if (newOf[v] == kUnused || (split && groupOf[v] != g)) {
                    newOf[v] = uint32_t(out->vertexNewToOld.size());
                    if (split)
                        groupOf[v] = uint32_t(g);
                    out->vertexNewToOld.push_back(v);
                }
                indices[c] = newOf[v];
            }
    }

    out->table.clear();
    if (attrSort) {
        for (size_t g = 0; g + 1 < groupStart.size(); ++g) {
            OptimizeResult::Range r{attrs[order[groupStart[g]]], groupStart[g], groupStart[g + 1] - groupStart[g], 0,
                                    0};
            uint32_t lo = kUnused, hi = 0;
            for (size_t c = size_t(r.faceStart) * 3; c < size_t(r.faceStart + r.faceCount) * 3; ++c) {
                lo = std::min(lo, indices[c]);
                hi = std::max(hi, indices[c]);
            }
            r.vertexStart = lo;
            r.vertexCount = hi - lo + 1;
            out->table.push_back(r);
        }
    }
    return true;
}

float AverageCacheMissRatio(const uint32_t* indices, size_t indexCount, uint32_t vertexCount, uint32_t cacheSize)
{
    if (indexCount < 3)
        return 0.0f;
    return meshopt_analyzeVertexCache(indices, indexCount, vertexCount, cacheSize, 0, 0).acmr;
}

}  // namespace d3dxmesh

// Validation and cleaning: the defects that stop simplification (bowties, back-facing
// twins) and the ones that make a mesh unsafe to use at all (indices past the vertices).
#include <algorithm>
#include <cstdio>
#include <memory>

#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx9mesh.h"

namespace d3dxmesh {

// Printed messages are capped so a hostile mesh cannot make the error text unbounded.
constexpr size_t kMaxMessages = 64;

static void Report(MeshDefects* defects, const char* text)
{
    if (defects->messages != nullptr && defects->messages->size() < kMaxMessages)
        defects->messages->push_back(text);
}

static uint32_t Root(uint32_t* parent, uint32_t v)
{
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

// Corner lists per vertex (corner = face * 3 + k), faces with bad indices skipped.
static void BuildCorners(const uint32_t* indices, uint32_t faceCount, uint32_t vertexCount,
                         std::vector<uint32_t>* offsets, std::vector<uint32_t>* corners)
{
    offsets->assign(size_t(vertexCount) + 1, 0);
    for (uint32_t f = 0; f < faceCount; ++f)
        if (FaceInRange(indices, f, vertexCount))
            for (int k = 0; k < 3; ++k)
                (*offsets)[indices[f * 3 + k] + 1]++;
    for (uint32_t v = 0; v < vertexCount; ++v)
        (*offsets)[v + 1] += (*offsets)[v];
    corners->resize((*offsets)[vertexCount]);
    std::vector<uint32_t> fill(offsets->begin(), offsets->end() - 1);
    for (uint32_t f = 0; f < faceCount; ++f)
        if (FaceInRange(indices, f, vertexCount))
            for (int k = 0; k < 3; ++k)
                (*corners)[fill[indices[f * 3 + k]]++] = f * 3 + k;
}

static bool Degenerate(const uint32_t* f) { return f[0] == f[1] || f[1] == f[2] || f[0] == f[2]; }

// What FanRoots needs to know of a face.
enum FaceKind : uint8_t { kOutOfRange = 0, kRepeatsVertex = 1, kPlain = 2 };

// Groups the corners of each vertex into fans: corners of faces joined across an edge
// that has the vertex at one end. Returns the union-find over corners (3 per face), whose
// roots are each group's smallest corner. `kinds` holds each face's FaceKind (null: every
// face is in range).
static std::unique_ptr<uint32_t[]> FanRoots(const uint32_t* indices, uint32_t faceCount, const DWORD* adjacency,
                                            const uint8_t* kinds)
{
    std::unique_ptr<uint32_t[]> roots(new uint32_t[size_t(faceCount) * 3]);
    uint32_t* parent = roots.get();
    for (size_t c = 0; c < size_t(faceCount) * 3; ++c)
        parent[c] = uint32_t(c);
    auto kindOf = [&](uint32_t f) {
        if (kinds != nullptr)
            return FaceKind(kinds[f]);
        return Degenerate(indices + size_t(f) * 3) ? kRepeatsVertex : kPlain;
    };
    // the root of a group is always its smallest corner, whatever order the corners join in
    auto unite = [parent](uint32_t a, uint32_t b) {
        a = Root(parent, a);
        b = Root(parent, b);
        if (a != b)
            parent[a < b ? b : a] = a < b ? a : b;
    };
    auto listsOnce = [](const DWORD* a, uint32_t face) {
        return (a[0] == face ? 1 : 0) + (a[1] == face ? 1 : 0) + (a[2] == face ? 1 : 0) == 1;
    };
    // Two plain faces that name each other once, across an edge of the same two vertices,
    // join the same corners from either side: the later face need not join them again.
    auto joinedFromOtherSide = [&](uint32_t f, uint32_t e, uint32_t g) {
        const DWORD *fa = adjacency + size_t(f) * 3, *ga = adjacency + size_t(g) * 3;
        if (kindOf(f) != kPlain || kindOf(g) != kPlain || !listsOnce(fa, g) || !listsOnce(ga, f))
            return false;
        const uint32_t k = ga[0] == f ? 0 : ga[1] == f ? 1 : 2, k1 = k == 2 ? 0 : k + 1, e1 = e == 2 ? 0 : e + 1;
        const uint32_t *fi = indices + size_t(f) * 3, *gi = indices + size_t(g) * 3;
        return (gi[k] == fi[e1] && gi[k1] == fi[e]) || (gi[k] == fi[e] && gi[k1] == fi[e1]);
    };
    for (uint32_t f = 0; f < faceCount; ++f) {
        if (kinds != nullptr && kinds[f] == kOutOfRange)
            continue;
        const uint32_t* fi = indices + size_t(f) * 3;
        const DWORD* fa = adjacency + size_t(f) * 3;
        for (uint32_t e = 0; e < 3; ++e) {
            const uint32_t g = fa[e];
            if (g >= faceCount || g == f || (kinds != nullptr && kinds[g] == kOutOfRange))
                continue;
            if (g < f && joinedFromOtherSide(f, e, g))
                continue;
            // both ends of edge e belong to faces f and g
            const uint32_t* gi = indices + size_t(g) * 3;
            const uint32_t e1 = e == 2 ? 0 : e + 1, from = fi[e], to = fi[e1];
            for (uint32_t j = 0; j < 3; ++j) {
                if (gi[j] == from)
                    unite(f * 3 + e, g * 3 + j);
                if (gi[j] == to)
                    unite(f * 3 + e1, g * 3 + j);
            }
        }
    }
    return roots;
}

static bool SameWinding(const uint32_t* a, const uint32_t* b)
{
    for (int r = 0; r < 3; ++r)
        if (a[0] == b[r] && a[1] == b[(r + 1) % 3] && a[2] == b[(r + 2) % 3])
            return true;
    return false;
}

// Calls visit(first, second) for each face `second` that repeats the vertices of an
// earlier face `first` with the opposite winding (each such face once).
template <typename Visit>
static void ForEachBackfacingTwin(const uint32_t* indices, uint32_t faceCount, uint32_t vertexCount, Visit&& visit)
{
    // faces bucketed by their smallest vertex: twins share it (in face order within a bucket,
    // filled from the last face back)
    auto minVertex = [&](uint32_t f) {
        const uint32_t* i = indices + size_t(f) * 3;
        return std::min(i[0], std::min(i[1], i[2]));
    };
    auto candidate = [&](uint32_t f) {
        return FaceInRange(indices, f, vertexCount) && !Degenerate(indices + size_t(f) * 3);
    };
    std::unique_ptr<uint32_t[]> offsets(new uint32_t[size_t(vertexCount) + 1]);
    std::fill(offsets.get(), offsets.get() + size_t(vertexCount) + 1, 0u);
    for (uint32_t f = 0; f < faceCount; ++f)
        if (candidate(f))
            offsets[minVertex(f)]++;
    for (uint32_t v = 1; v <= vertexCount; ++v)
        offsets[v] += offsets[v - 1];
    std::unique_ptr<uint32_t[]> faces(new uint32_t[offsets[vertexCount]]);
    for (uint32_t f = faceCount; f-- > 0;)
        if (candidate(f))
            faces[--offsets[minVertex(f)]] = f;
    // the other two vertices of a face in its bucket, as one key
    auto keyOf = [&](uint32_t v, uint32_t f) {
        const uint32_t* fi = indices + size_t(f) * 3;
        uint32_t hi = std::max(fi[0], std::max(fi[1], fi[2]));
        uint32_t mid = fi[0] + fi[1] + fi[2] - v - hi;
        return (uint64_t(mid) << 32) | hi;
    };
    // within a bucket, faces on the same three vertices sort next to each other
    std::vector<std::pair<uint64_t, uint32_t>> run;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        const uint32_t begin = offsets[v], end = offsets[v + 1];
        if (end - begin < 2)
            continue;
        if (end - begin == 2) {
            // two faces, in face order: a pair only when they share the key
            const uint32_t a = faces[begin], b = faces[begin + 1];
            if (keyOf(v, a) == keyOf(v, b) && !SameWinding(indices + size_t(a) * 3, indices + size_t(b) * 3))
                visit(a, b);
            continue;
        }
        run.clear();
        for (uint32_t s = begin; s < end; ++s)
            run.emplace_back(keyOf(v, faces[s]), faces[s]);
        std::sort(run.begin(), run.end());
        for (size_t i = 0; i < run.size();) {
            size_t j = i + 1;
            const uint32_t* first = indices + size_t(run[i].second) * 3;
            for (; j < run.size() && run[j].first == run[i].first; ++j)
                if (!SameWinding(first, indices + size_t(run[j].second) * 3))
                    visit(run[i].second, run[j].second);
            i = j;
        }
    }
}

void FindDefects(const MeshArrays& mesh, const DWORD* adjacency, MeshDefects* d)
{
    char text[160];
    const uint32_t n = mesh.vertexCount, faces = mesh.faceCount;
    std::unique_ptr<uint8_t[]> kinds(new uint8_t[faces]);
    for (uint32_t f = 0; f < faces; ++f) {
        const uint32_t* fi = mesh.indices + size_t(f) * 3;
        kinds[f] = kPlain;
        if (!FaceInRange(mesh.indices, f, n)) {
            kinds[f] = kOutOfRange;
            d->outOfRangeIndices++;
            std::snprintf(text, sizeof text, "Error: face %u uses a vertex index past the %u vertices.", f, n);
            Report(d, text);
        } else if (Degenerate(fi)) {
            kinds[f] = kRepeatsVertex;
            d->degenerateFaces++;
            std::snprintf(text, sizeof text, "Warning: face %u repeats a vertex.", f);
            Report(d, text);
        }
    }
    if (adjacency != nullptr) {
        for (uint32_t f = 0; f < faces; ++f)
            for (int e = 0; e < 3; ++e) {
                uint32_t g = adjacency[size_t(f) * 3 + e];
                if (g == kNoFace)
                    continue;
                bool mutual = g < faces && (adjacency[size_t(g) * 3] == f || adjacency[size_t(g) * 3 + 1] == f ||
                                            adjacency[size_t(g) * 3 + 2] == f);
                if (!mutual) {
                    d->badAdjacency++;
                    std::snprintf(text, sizeof text, "Error: adjacency of face %u edge %d is inconsistent.", f, e);
                    Report(d, text);
                }
            }
    }
    ForEachBackfacingTwin(mesh.indices, faces, n, [&](uint32_t a, uint32_t b) {
        d->backfacingPairs++;
        std::snprintf(text, sizeof text, "Error: faces %u and %u use the same vertices back to back.", a, b);
        Report(d, text);
    });
    if (adjacency == nullptr || d->badAdjacency != 0)
        return;  // fans are only known through a consistent adjacency
    std::unique_ptr<uint32_t[]> roots = FanRoots(mesh.indices, faces, adjacency, kinds.get());
    // a vertex is a bowtie when its corners do not all share the first one's fan
    std::unique_ptr<uint32_t[]> fanOf(new uint32_t[n]);
    std::unique_ptr<uint8_t[]> bowtie(new uint8_t[n]);
    std::fill(fanOf.get(), fanOf.get() + n, kUnused);
    std::fill(bowtie.get(), bowtie.get() + n, uint8_t(0));
    for (uint32_t f = 0; f < faces; ++f) {
        if (kinds[f] == kOutOfRange)
            continue;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t v = mesh.indices[size_t(f) * 3 + k], root = Root(roots.get(), f * 3 + k);
            if (fanOf[v] == kUnused)
                fanOf[v] = root;
            else if (fanOf[v] != root)
                bowtie[v] = 1;
        }
    }
    for (uint32_t v = 0; v < n; ++v) {
        if (!bowtie[v])
            continue;
        d->bowtieVertices++;
        std::snprintf(text, sizeof text, "Error: vertex %u is shared by separate fans of faces (a bowtie).", v);
        Report(d, text);
    }
}

void CleanMesh(const MeshArrays& mesh, const DWORD* adjacency, DWORD cleanType, CleanResult* result)
{
    const uint32_t faces = mesh.faceCount;
    result->indices.assign(mesh.indices, mesh.indices + size_t(faces) * 3);
    result->newVertexSources.clear();
    result->splitVertices = 0;
    uint32_t vertexCount = mesh.vertexCount;

    if (cleanType & D3DXCLEAN_BACKFACING) {
        std::vector<uint32_t> twins;
        ForEachBackfacingTwin(mesh.indices, faces, vertexCount, [&](uint32_t, uint32_t b) { twins.push_back(b); });
        for (uint32_t f : twins)
            for (int k = 0; k < 3; ++k) {
                result->newVertexSources.push_back(result->indices[size_t(f) * 3 + k]);
                result->indices[size_t(f) * 3 + k] = vertexCount++;
                result->splitVertices++;
            }
    }
    if ((cleanType & D3DXCLEAN_BOWTIES) && adjacency != nullptr) {
        std::unique_ptr<uint32_t[]> roots = FanRoots(result->indices.data(), faces, adjacency, nullptr);
        uint32_t* parent = roots.get();
        std::vector<uint32_t> offsets, corners;
        BuildCorners(result->indices.data(), faces, vertexCount, &offsets, &corners);
        // copy of v made for each fan, found through the fan's root corner
        std::vector<uint32_t> copyOfFan(size_t(faces) * 3, kUnused);
        const uint32_t originalCount = vertexCount;
        for (uint32_t v = 0; v < originalCount; ++v) {
            if (offsets[v + 1] - offsets[v] < 2)
                continue;
            bool firstFan = true;
            for (uint32_t c = offsets[v]; c < offsets[v + 1]; ++c) {
                uint32_t root = Root(parent, corners[c]);
                if (copyOfFan[root] == kUnused) {
                    uint32_t copy = v;
                    if (!firstFan) {
                        uint32_t source = v < mesh.vertexCount ? v : result->newVertexSources[v - mesh.vertexCount];
                        result->newVertexSources.push_back(source);
                        copy = vertexCount++;
                        result->splitVertices++;
                    }
                    firstFan = false;
                    copyOfFan[root] = copy;
                }
                result->indices[corners[c]] = copyOfFan[root];
            }
            for (uint32_t c = offsets[v]; c < offsets[v + 1]; ++c)
                copyOfFan[Root(parent, corners[c])] = kUnused;
        }
    }
}

}  // namespace d3dxmesh

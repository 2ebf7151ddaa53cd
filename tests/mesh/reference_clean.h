// Plain reference versions of validation and cleaning: fans from a union-find over
// corners checked through per-vertex corner lists. The library's versions must give the
// same counts, messages and cleaned indices (the differential tests compare them).
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx9mesh.h"

namespace reference {

using d3dxmesh::CleanResult;
using d3dxmesh::FaceInRange;
using d3dxmesh::kNoFace;
using d3dxmesh::kUnused;
using d3dxmesh::MeshArrays;
using d3dxmesh::MeshDefects;

// Printed messages are capped so a hostile mesh cannot make the error text unbounded.
constexpr size_t kMaxMessages = 64;

// The callers raise their counters themselves, so the totals go on growing when the list is null
// or already holds 64 texts; just the text is dropped.
inline void Report(MeshDefects* defects, const char* text)
{
    if (defects->messages != nullptr && defects->messages->size() < kMaxMessages)
        defects->messages->push_back(text);
}

// Finds the root of v's group with path halving: each step links v to its grandparent, which
// shortens later lookups without changing the group. With 5 -> 3 -> 1 and 1 its own parent,
// Root(5) sets parent[5] to 1 and returns 1.
inline uint32_t Root(std::vector<uint32_t>& parent, uint32_t v)
{
    while (parent[v] != v) {
        parent[v] = parent[parent[v]];
        v = parent[v];
    }
    return v;
}

// Corner lists per vertex (corner = face * 3 + k), faces with bad indices skipped.
inline void BuildCorners(const uint32_t* indices, uint32_t faceCount, uint32_t vertexCount,
                         std::vector<uint32_t>* offsets, std::vector<uint32_t>* corners)
{
    // The extra slot lets the counts go in at v + 1, so the running sum leaves vertex v's corners
    // from offsets[v] up to offsets[v + 1]. Counts of 2, 0 and 1 become 0, 2, 2, 3.
    offsets->assign(size_t(vertexCount) + 1, 0);
    for (uint32_t f = 0; f < faceCount; ++f)
        if (FaceInRange(indices, f, vertexCount))
            for (int k = 0; k < 3; ++k)
                (*offsets)[indices[f * 3 + k] + 1]++;
    for (uint32_t v = 0; v < vertexCount; ++v)
        (*offsets)[v + 1] += (*offsets)[v];
    corners->resize((*offsets)[vertexCount]);
    // A moving write position per vertex, kept apart because the caller still needs the untouched
    // offsets.
    std::vector<uint32_t> fill(offsets->begin(), offsets->end() - 1);
    // Faces are taken in rising order, so each vertex's corners come out in rising order too.
    // CleanMesh relies on this to decide which fan keeps the vertex.
    for (uint32_t f = 0; f < faceCount; ++f)
        if (FaceInRange(indices, f, vertexCount))
            for (int k = 0; k < 3; ++k)
                (*corners)[fill[indices[f * 3 + k]]++] = f * 3 + k;
}

// Groups the corners of each vertex into fans: corners of faces joined across an edge
// that has the vertex at one end. Returns the union-find over corners.
inline std::vector<uint32_t> FanRoots(const uint32_t* indices, uint32_t faceCount, uint32_t vertexCount,
                                      const DWORD* adjacency)
{
    // Each corner starts as a group of its own, and the corners of faces with bad indices stay
    // that way.
    std::vector<uint32_t> parent(size_t(faceCount) * 3);
    for (uint32_t c = 0; c < parent.size(); ++c)
        parent[c] = c;
    std::vector<uint8_t> usable(faceCount);
    for (uint32_t f = 0; f < faceCount; ++f)
        usable[f] = FaceInRange(indices, f, vertexCount) ? 1 : 0;
    // the root of a group is always its smallest corner, whatever order the corners join in
    auto unite = [&](uint32_t a, uint32_t b) {
        a = Root(parent, a);
        b = Root(parent, b);
        if (a != b)
            parent[a < b ? b : a] = a < b ? a : b;
    };
    for (uint32_t f = 0; f < faceCount; ++f) {
        if (!usable[f])
            continue;
        const uint32_t* fi = indices + size_t(f) * 3;
        for (uint32_t e = 0; e < 3; ++e) {
            uint32_t g = adjacency[size_t(f) * 3 + e];
            // The range test has to come before usable[g], which it guards. A number past the last
            // face, a face next to itself and a neighbour with bad indices join nothing.
            if (g >= faceCount || g == f || !usable[g])
                continue;
            const uint32_t* gi = indices + size_t(g) * 3;
            // both ends of edge e belong to faces f and g
            for (uint32_t k : {e, e == 2 ? 0u : e + 1}) {
                const uint32_t v = fi[k];
                // Corners join by vertex index, so a neighbour that has its own copy of the vertex
                // stays in another fan. All three corners are tried, since a neighbour may repeat
                // the vertex.
                for (uint32_t j = 0; j < 3; ++j)
                    if (gi[j] == v)
                        unite(f * 3 + k, g * 3 + j);
            }
        }
    }
    return parent;
}

// True when b is a rotation of a: (0, 1, 2) matches (1, 2, 0) at r = 2, but no rotation gives (0,
// 2, 1). The twin search asks this about faces already known to hold the same three vertices, so
// false there means opposite winding.
inline bool SameWinding(const uint32_t* a, const uint32_t* b)
{
    for (int r = 0; r < 3; ++r)
        if (a[0] == b[r] && a[1] == b[(r + 1) % 3] && a[2] == b[(r + 2) % 3])
            return true;
    return false;
}

inline bool Degenerate(const uint32_t* f) { return f[0] == f[1] || f[1] == f[2] || f[0] == f[2]; }

// Calls visit(first, second) for each face `second` that repeats the vertices of an
// earlier face `first` with the opposite winding (each such face once).
template <typename Visit>
inline void ForEachBackfacingTwin(const uint32_t* indices, uint32_t faceCount, uint32_t vertexCount, Visit&& visit)
{
    // faces bucketed by their smallest vertex: twins share it
    std::vector<uint32_t> offsets(size_t(vertexCount) + 1, 0);
    // The result indexes offsets, so ask it about a face after that face has passed FaceInRange.
    auto minVertex = [&](uint32_t f) {
        const uint32_t* i = indices + size_t(f) * 3;
        return std::min(i[0], std::min(i[1], i[2]));
    };
    for (uint32_t f = 0; f < faceCount; ++f)
        if (FaceInRange(indices, f, vertexCount) && !Degenerate(indices + size_t(f) * 3))
            offsets[minVertex(f) + 1]++;
    for (uint32_t v = 0; v < vertexCount; ++v)
        offsets[v + 1] += offsets[v];
    std::vector<uint32_t> faces(offsets[vertexCount]);
    std::vector<uint32_t> fill(offsets.begin(), offsets.end() - 1);
    // The filter must be the same as in the counting pass, or a bucket would take more faces than
    // were counted for it.
    for (uint32_t f = 0; f < faceCount; ++f)
        if (FaceInRange(indices, f, vertexCount) && !Degenerate(indices + size_t(f) * 3))
            faces[fill[minVertex(f)]++] = f;
    // within a bucket, faces on the same three vertices sort next to each other
    std::vector<std::pair<uint64_t, uint32_t>> run;
    for (uint32_t v = 0; v < vertexCount; ++v) {
        if (offsets[v + 1] - offsets[v] < 2)
            continue;
        run.clear();
        for (uint32_t s = offsets[v]; s < offsets[v + 1]; ++s) {
            const uint32_t* fi = indices + size_t(faces[s]) * 3;
            uint32_t hi = std::max(fi[0], std::max(fi[1], fi[2]));
            // The smallest vertex is v, so the other two make the key. Face (7, 2, 5) in bucket 2
            // has hi = 7 and mid = 14 - 2 - 7 = 5. If the unsigned sum wraps, the subtractions
            // wrap it back.
            uint32_t mid = fi[0] + fi[1] + fi[2] - v - hi;
            run.emplace_back((uint64_t(mid) << 32) | hi, faces[s]);
        }
        // Equal keys fall in order of face number, so the first face of a group is its
        // lowest-numbered one.
        std::sort(run.begin(), run.end());
        for (size_t i = 0; i < run.size();) {
            size_t j = i + 1;
            const uint32_t* first = indices + size_t(run[i].second) * 3;
            // Later faces are held against the group's first face and not against each other. If
            // faces 3, 8 and 9 share vertices and just 9 is reversed, visit gets (3, 9) once.
            for (; j < run.size() && run[j].first == run[i].first; ++j)
                if (!SameWinding(first, indices + size_t(run[j].second) * 3))
                    visit(run[i].second, run[j].second);
            i = j;
        }
    }
}

// Adds to the counters in d and does not reset them. The order of the checks fixes the order of
// the messages: faces by index, adjacency links, back-to-back faces, then bowties.
inline void FindDefects(const MeshArrays& mesh, const DWORD* adjacency, MeshDefects* d)
{
    char text[160];
    const uint32_t n = mesh.vertexCount, faces = mesh.faceCount;
    for (uint32_t f = 0; f < faces; ++f) {
        const uint32_t* fi = mesh.indices + size_t(f) * 3;
        // A face with a bad index is reported for that alone and not tested for repeated vertices.
        if (!FaceInRange(mesh.indices, f, n)) {
            d->outOfRangeIndices++;
            std::snprintf(text, sizeof text, "Error: face %u uses a vertex index past the %u vertices.", f, n);
            Report(d, text);
        } else if (Degenerate(fi)) {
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
                // The test g < faces stops the reads of g's row for a number past the last face.
                // The link is mutual when g names f on any of its three edges: with f = 0 and g =
                // 4, one of entries 12 to 14 must be 0.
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
    std::vector<uint32_t> parent = FanRoots(mesh.indices, faces, n, adjacency);
    std::vector<uint32_t> offsets, corners;
    BuildCorners(mesh.indices, faces, n, &offsets, &corners);
    for (uint32_t v = 0; v < n; ++v) {
        if (offsets[v + 1] - offsets[v] < 2)
            continue;
        uint32_t first = Root(parent, corners[offsets[v]]);
        for (uint32_t c = offsets[v] + 1; c < offsets[v + 1]; ++c) {
            // One corner with another root is enough, and the break counts the vertex once however
            // many fans meet there.
            if (Root(parent, corners[c]) != first) {
                d->bowtieVertices++;
                std::snprintf(text, sizeof text, "Error: vertex %u is shared by separate fans of faces (a bowtie).", v);
                Report(d, text);
                break;
            }
        }
    }
}

// Faces keep their number and order while their indices change, so the caller's adjacency still
// fits when the bowtie step runs on the twins' new indices. Entry i of newVertexSources tells
// which input vertex the added vertex mesh.vertexCount + i copies.
inline void CleanMesh(const MeshArrays& mesh, const DWORD* adjacency, DWORD cleanType, CleanResult* result)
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
                // The source has to be saved before the index is overwritten. In a mesh of 10
                // vertices, a first twin (2, 5, 7) becomes (10, 11, 12) with sources 2, 5, 7.
                result->newVertexSources.push_back(result->indices[size_t(f) * 3 + k]);
                result->indices[size_t(f) * 3 + k] = vertexCount++;
                result->splitVertices++;
            }
    }
    if ((cleanType & D3DXCLEAN_BOWTIES) && adjacency != nullptr) {
        std::vector<uint32_t> parent = FanRoots(result->indices.data(), faces, vertexCount, adjacency);
        std::vector<uint32_t> offsets, corners;
        BuildCorners(result->indices.data(), faces, vertexCount, &offsets, &corners);
        // copy of v made for each fan, found through the fan's root corner
        std::vector<uint32_t> copyOfFan(parent.size(), kUnused);
        // The offsets cover the vertices counted here. Copies made below need no visit, as each
        // belongs to one fan.
        const uint32_t originalCount = vertexCount;
        for (uint32_t v = 0; v < originalCount; ++v) {
            if (offsets[v + 1] - offsets[v] < 2)
                continue;
            bool firstFan = true;
            // The fan with the lowest corner keeps v. If corners 3, 10 and 22 have roots 3, 10 and
            // 10, corner 3 stays on v and the other two share one new vertex.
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
                // Rewriting here does not disturb the walk, since parent and corners were built
                // beforehand and are not read from the indices again.
                result->indices[corners[c]] = copyOfFan[root];
            }
            for (uint32_t c = offsets[v]; c < offsets[v + 1]; ++c)
                copyOfFan[Root(parent, corners[c])] = kUnused;
        }
    }
}

}  // namespace reference

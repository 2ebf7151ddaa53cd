// Plain reference versions of the adjacency functions: one chained cell table walked per
// vertex and neighbour, half-edges bucketed by start point. The library's versions must
// give the same results on every mesh (the differential tests compare them).
#pragma once

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "platform/d3dx/mesh/geometry.h"
#include "platform/d3dx/mesh/point_keys.h"

namespace reference {

using d3dxmesh::FaceInRange;
using d3dxmesh::kNoFace;
using d3dxmesh::kUnused;
using d3dxmesh::MeshArrays;
using d3dxmesh::PositionOf;
// The keys, table and union-find are the library's own: the searches must probe alike.
using d3dxmesh::CellKey;
using d3dxmesh::FlattenRoots;
using d3dxmesh::kCellOffset;
using d3dxmesh::KeyTable;
using d3dxmesh::kMaxPointsPerCell;
using d3dxmesh::TypicalEdge;

// The plain floor of a cell number.
inline int64_t CellCoordinate(float value, double cell)
{
    double c = std::floor(double(value) / cell + kCellOffset);
    if (c > 4.0e18)
        c = 4.0e18;
    if (c < -4.0e18)
        c = -4.0e18;
    return static_cast<int64_t>(c);
}

inline std::vector<uint32_t> PointRepsByPosition(const MeshArrays& mesh, float epsilon)
{
    // exact positions take one hash per vertex, and the library's path for them is already
    // this plain: only the near-point grid has a version of its own here
    if (!(epsilon > 0.0f) || !std::isfinite(epsilon))
        return d3dxmesh::PointRepsByPosition(mesh, epsilon);
    const uint32_t n = mesh.vertexCount;
    std::vector<uint32_t> parent(n);
    for (uint32_t v = 0; v < n; ++v)
        parent[v] = v;
    if (n == 0)
        return parent;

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
                            d3dxmesh::Unite(parent.data(), v, w);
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
                d3dxmesh::Unite(parent.data(), fi[e], gi[(k + 1) % 3]);
                d3dxmesh::Unite(parent.data(), fi[(e + 1) % 3], gi[k]);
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

// Meshes that stress the corner cases of the mesh operations: repeated, degenerate and
// out-of-range faces, edges shared by three or more faces, both windings of one edge in
// one face, non-finite positions, crowded cells and points straddling cell sides, and
// random soups. Used where a faster algorithm is compared with a plain reference.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "platform/d3dx/mesh/geometry.h"
#include "tools/testkit/mesh_fixtures.h"

namespace awkward {

using fixtures::TestMesh;
using fixtures::V;

struct NamedMesh {
    std::string name;
    TestMesh mesh;
};

// Random faces over `vertices` points placed on a coarse lattice (so many points coincide
// or nearly coincide); `outOfRange` faces name a vertex past the end.
inline TestMesh Soup(uint32_t seed, uint32_t vertices, uint32_t faces, float jitter, uint32_t outOfRange = 0)
{
    TestMesh m;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> j(-jitter, jitter);
    for (uint32_t v = 0; v < vertices; ++v)
        m.vertices.push_back(V(float(rng() % 5) * 0.5f + j(rng), float(rng() % 4) * 0.5f + j(rng),
                               float(rng() % 2) + j(rng), float(rng() % 3), float(rng() % 2)));
    for (uint32_t f = 0; f < faces; ++f)
        m.AddFace(rng() % vertices, rng() % vertices, rng() % vertices, rng() % 3);
    for (uint32_t f = 0; f < outOfRange; ++f)
        m.AddFace(rng() % vertices, vertices + rng() % 4, rng() % vertices);
    return m;
}

// A jittered grid whose vertices are split per face corner now and then (seams), with
// random diagonals: a manifold surface much like the scene's.
inline TestMesh JitteredGrid(uint32_t seed, uint32_t n, float jitter, bool splitCorners)
{
    TestMesh m;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> j(-jitter, jitter);
    for (uint32_t y = 0; y <= n; ++y)
        for (uint32_t x = 0; x <= n; ++x)
            m.vertices.push_back(V(float(x) + j(rng), float(y) + j(rng), j(rng), float(x) / n, float(y) / n));
    auto corner = [&](uint32_t v) {
        if (!splitCorners || rng() % 4 != 0)
            return v;
        m.vertices.push_back(m.vertices[v]);
        m.vertices.back().uv[0] += 0.25f;
        return uint32_t(m.vertices.size() - 1);
    };
    for (uint32_t y = 0; y < n; ++y)
        for (uint32_t x = 0; x < n; ++x) {
            uint32_t a = y * (n + 1) + x, b = a + n + 1;
            DWORD attr = x < n / 2 ? 0 : 1;
            if (rng() & 1) {
                m.AddFace(corner(a), corner(b), corner(b + 1), attr);
                m.AddFace(corner(a), corner(b + 1), corner(a + 1), attr);
            } else {
                m.AddFace(corner(a), corner(b), corner(a + 1), attr);
                m.AddFace(corner(a + 1), corner(b), corner(b + 1), attr);
            }
        }
    return m;
}

// More than a cell's comparison cap of points in one small spot (and a few far away, so
// the cell size stays small), joined into faces.
inline TestMesh CrowdedCell(uint32_t seed, uint32_t crowd)
{
    TestMesh m;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> j(0.0f, 0.004f);
    for (uint32_t v = 0; v < crowd; ++v)
        m.vertices.push_back(V(0.25f + j(rng), 0.25f + j(rng), 0.25f + j(rng)));
    for (uint32_t v = 0; v < 60; ++v)
        m.vertices.push_back(V(float(v % 10) * 0.01f, float(v / 10) * 0.01f, 5.0f));
    const uint32_t count = uint32_t(m.vertices.size());
    for (uint32_t f = 0; f + 2 < count; f += 2)
        m.AddFace(f, f + 1, f + 2);
    for (uint32_t f = 0; f < crowd; ++f)
        m.AddFace(rng() % count, rng() % count, rng() % count);
    return m;
}

// Non-finite coordinates among ordinary points, in faces with them.
inline TestMesh NonFinite()
{
    TestMesh m = fixtures::Grid(4);
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    m.vertices[3].p[0] = nan;
    m.vertices[7].p[2] = inf;
    m.vertices[8].p[1] = -inf;
    m.vertices.push_back(V(nan, nan, nan));
    m.vertices.push_back(V(nan, nan, nan));
    m.vertices.push_back(V(1e30f, -1e30f, 3e38f));
    m.vertices.push_back(V(1e30f, -1e30f, 3e38f));
    const uint32_t base = uint32_t(m.vertices.size()) - 4;
    m.AddFace(base, base + 1, 0);
    m.AddFace(base + 2, base + 3, 1);
    m.AddFace(base + 1, base, 5);
    return m;
}

// Faces that break manifoldness in every way adjacency and validation care about.
inline TestMesh Tangles()
{
    TestMesh m = fixtures::Grid(3);
    m.vertices.push_back(V(0.5f, 0.5f, 1));
    m.vertices.push_back(V(0.5f, 0.5f, -1));
    const uint32_t top = 16, bottom = 17;
    m.AddFace(0, 5, top);     // third face on edge 0-5
    m.AddFace(5, 0, bottom);  // fourth, the other way round
    m.AddFace(0, 5, top);     // the third again
    m.AddFace(0, 5, 0);       // both windings of 0-5 in one face
    m.AddFace(6, 6, 6);       // a single point
    m.AddFace(1, 2, 1);
    m.AddFace(2, 1, 6);  // a back-facing twin of face 2's... reversed edge
    m.AddFace(5, 6, 9);
    m.AddFace(9, 6, 5);  // a back-to-back pair
    m.AddFace(10, 11, 14);
    m.AddFace(10, 11, 14);  // the same face twice
    m.AddFace(3, 15, 12);   // bowtie corners
    m.AddFace(3, 12, 15);
    return m;
}

// A fan (vertex 0 in every face, more faces than the per-vertex scans handle one by one)
// with every odd case at its centre: the same face again, its reverse, a third face on a
// centre edge, corners repeated, both windings of a centre edge in one face, shuffled.
inline TestMesh TangledFan(uint32_t n, uint32_t seed)
{
    TestMesh fan = fixtures::Fan(n, fixtures::FanOrder::Shuffled);
    TestMesh m;
    m.vertices = fan.vertices;
    m.vertices.push_back(V(0, 0, 1));
    const uint32_t apex = uint32_t(m.vertices.size() - 1);
    std::vector<std::array<uint32_t, 3>> faces;
    for (uint32_t f = 0; f < fan.FaceCount(); ++f)
        faces.push_back({fan.indices[f * 3], fan.indices[f * 3 + 1], fan.indices[f * 3 + 2]});
    for (uint32_t k = 1; k <= n; k += 7) {
        const uint32_t next = k % n + 1;
        faces.push_back({0, k, next});  // the same face again
        faces.push_back({next, k, 0});  // its reverse
        faces.push_back({0, k, apex});  // a third face on the edge 0-k
        faces.push_back({0, 0, k});     // a repeated corner
        faces.push_back({0, k, 0});     // both windings of 0-k in one face
        faces.push_back({k, 0, next});  // the reverse, turned
    }
    std::mt19937 rng(seed);
    std::shuffle(faces.begin(), faces.end(), rng);
    for (const auto& f : faces)
        m.AddFace(f[0], f[1], f[2], DWORD(f[1] % 2));
    return m;
}

// Whether every face names vertices the mesh has (the operations that refuse other
// faces are compared on these meshes only).
inline bool AllInRange(const d3dxmesh::MeshArrays& view)
{
    for (uint32_t f = 0; f < view.faceCount; ++f)
        if (!d3dxmesh::FaceInRange(view.indices, f, view.vertexCount))
            return false;
    return true;
}

inline std::vector<NamedMesh> All()
{
    std::vector<NamedMesh> all = {
        {"quad with seam", fixtures::QuadWithSeam()},
        {"cube with split normals", fixtures::CubeWithSplitNormals()},
        {"bowtie", fixtures::Bowtie()},
        {"degenerate and out of range", fixtures::DegenerateAndOutOfRange()},
        {"wavy grid", fixtures::Grid(12, 2.0f)},
        {"grid with seam", fixtures::GridWithSeam(10)},
        {"tangles", Tangles()},
        {"non-finite positions", NonFinite()},
        {"crowded cell", CrowdedCell(5, 700)},
        {"jittered grid", JitteredGrid(3, 20, 0.3f, false)},
        {"jittered grid with split corners", JitteredGrid(4, 16, 0.2f, true)},
    };
    // far from the origin, below zero on every axis: cell numbers are negative and large
    TestMesh far = JitteredGrid(6, 14, 0.3f, true);
    for (fixtures::Vertex& v : far.vertices) {
        v.p[0] = v.p[0] * 0.37f - 1000.5f;
        v.p[1] = v.p[1] * 0.37f - 3.0e5f;
        v.p[2] -= 7.0f;
    }
    all.push_back({"far below the origin", far});
    for (uint32_t seed = 1; seed <= 6; ++seed)
        all.push_back({"soup " + std::to_string(seed),
                       Soup(seed, 20 + seed * 9, 40 + seed * 30, seed % 2 ? 0.0f : 0.0008f, seed % 3)});
    TestMesh empty;
    empty.vertices.push_back(V(0, 0, 0));
    all.push_back({"no faces", empty});
    return all;
}

}  // namespace awkward

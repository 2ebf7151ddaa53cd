// The progressive builder's collapse sequence on awkward meshes: the neighbourhoods it
// carries from one pass or collapse to the next give exactly the records of gathering
// every one afresh, and every level it records stays sound.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <tuple>
#include <utility>

#include "platform/d3dx/mesh/progressive.h"
#include "tools/testkit/mesh_fixtures.h"

using namespace d3dxmesh;
using fixtures::TestMesh;
using fixtures::V;

namespace {

// Jittered points, random diagonals, bumps, and two attribute halves.
TestMesh Irregular(uint32_t q, uint32_t seed)
{
    TestMesh m;
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> jitter(-0.35f, 0.35f);
    for (uint32_t y = 0; y <= q; ++y)
        for (uint32_t x = 0; x <= q; ++x) {
            const bool border = x == 0 || y == 0 || x == q || y == q;
            const float px = float(x) + (border ? 0 : jitter(rng)), py = float(y) + (border ? 0 : jitter(rng));
            const float z = 2.0f * std::sin(px * 0.3f) * std::sin(py * 0.2f);
            m.vertices.push_back(V(px, py, z, px / q, py / q));
        }
    for (uint32_t y = 0; y < q; ++y)
        for (uint32_t x = 0; x < q; ++x) {
            const uint32_t a = y * (q + 1) + x, b = a + q + 1;
            const DWORD attr = x < q / 2 ? 0 : 1;
            if (rng() & 1) {
                m.AddFace(a, b, b + 1, attr);
                m.AddFace(a, b + 1, a + 1, attr);
            } else {
                m.AddFace(a, b, a + 1, attr);
                m.AddFace(a + 1, b, b + 1, attr);
            }
        }
    return m;
}

// A disc whose centre has `spokes` faces (more than a point may have to be moved), inside
// a ring of quads whose points can collapse along it.
TestMesh Disc(uint32_t spokes)
{
    TestMesh m;
    m.vertices.push_back(V(0, 0, 0));
    for (uint32_t ring = 1; ring <= 3; ++ring)
        for (uint32_t i = 0; i < spokes; ++i) {
            const float a = 6.2831853f * float(i) / float(spokes);
            m.vertices.push_back(V(float(ring) * std::cos(a), float(ring) * std::sin(a), 0.05f * float(i % 3)));
        }
    auto at = [spokes](uint32_t ring, uint32_t i) { return 1 + (ring - 1) * spokes + i % spokes; };
    for (uint32_t i = 0; i < spokes; ++i) {
        m.AddFace(0, at(1, i), at(1, i + 1));
        for (uint32_t ring = 1; ring < 3; ++ring) {
            m.AddFace(at(ring, i), at(ring + 1, i), at(ring + 1, i + 1));
            m.AddFace(at(ring, i), at(ring + 1, i + 1), at(ring, i + 1));
        }
    }
    return m;
}

// Degenerate faces on interior points, which pin them, among points that move.
TestMesh GridWithDegenerates()
{
    TestMesh m = fixtures::Grid(12, 1.0f);
    for (uint32_t v : {14u, 40u, 41u, 90u, 128u})
        m.AddFace(v, v, v + 1);
    return m;
}

// Edges with three faces: flaps standing on interior edges of a wavy grid.
TestMesh GridWithFlaps()
{
    TestMesh m = fixtures::Grid(10, 0.5f);
    for (uint32_t f = 7; f < m.FaceCount(); f += 23) {
        const uint32_t a = m.indices[f * 3], b = m.indices[f * 3 + 1];
        const float* pa = m.vertices[a].p;
        m.vertices.push_back(V(pa[0] + 0.3f, pa[1] + 0.2f, 2.0f));
        m.AddFace(a, b, uint32_t(m.vertices.size() - 1), 2);
    }
    return m;
}

// A texture cut from (n/2, from) to (n/2, to) inside the mesh: the points between have a
// wedge on each side, the ends only one, so collapsing along the cut can join two wedges
// into one (and with a single point between, mend the cut).
TestMesh GridWithCut(uint32_t n, uint32_t from, uint32_t to)
{
    TestMesh m = fixtures::Grid(n, 0.3f);
    const uint32_t mid = n / 2;
    std::vector<uint32_t> twin(m.vertices.size(), kUnused);
    for (uint32_t y = from + 1; y < to; ++y) {
        const uint32_t v = y * (n + 1) + mid;
        fixtures::Vertex copy = m.vertices[v];
        m.vertices[v].uv[0] = 0.45f;
        copy.uv[0] = 0.55f;
        twin[v] = uint32_t(m.vertices.size());
        m.vertices.push_back(copy);
    }
    // faces right of the cut use the other wedge
    for (uint32_t f = 0; f < m.FaceCount(); ++f) {
        bool right = false;
        for (int k = 0; k < 3; ++k)
            right = right || m.vertices[m.indices[f * 3 + k]].p[0] > float(mid);
        for (int k = 0; k < 3 && right; ++k)
            if (twin[m.indices[f * 3 + k]] != kUnused)
                m.indices[f * 3 + k] = twin[m.indices[f * 3 + k]];
    }
    return m;
}

// Random faces over few positions: shared, repeated, back to back, folded.
TestMesh Soup(uint32_t seed)
{
    TestMesh m;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> coord(0, 4);
    for (int v = 0; v < 40; ++v)
        m.vertices.push_back(V(float(coord(rng)), float(coord(rng)), float(coord(rng) % 2), float(v % 3), 0));
    std::uniform_int_distribution<uint32_t> vertex(0, 39);
    for (int f = 0; f < 160; ++f)
        m.AddFace(vertex(rng), vertex(rng), vertex(rng), DWORD(rng() % 3));
    return m;
}

struct Case {
    std::string name;
    TestMesh mesh;
    bool countFaces;
    uint32_t target;
    bool simplifies = true;  // random soups may have nothing that can move
};

std::vector<Case> Cases()
{
    std::vector<Case> cases;
    cases.push_back({"irregular", Irregular(24, 3), true, 20});
    cases.push_back({"irregular by vertices", Irregular(17, 8), false, 12});
    cases.push_back({"seam", fixtures::GridWithSeam(16), true, 10});
    cases.push_back({"cut", GridWithCut(12, 2, 9), true, 6});
    for (uint32_t from : {1u, 4u, 7u})
        cases.push_back({"cut of two edges from " + std::to_string(from), GridWithCut(10, from, from + 2), true, 4});
    cases.push_back({"wavy grid", fixtures::Grid(16, 2.0f), true, 4});
    cases.push_back({"disc with a crowded centre", Disc(80), true, 30});
    cases.push_back({"disc just within reach", Disc(64), true, 30});
    cases.push_back({"degenerate faces", GridWithDegenerates(), true, 8});
    cases.push_back({"three faces on an edge", GridWithFlaps(), true, 8});
    for (uint32_t seed : {1u, 2u, 3u})
        cases.push_back({"soup " + std::to_string(seed), Soup(seed), true, 0, false});
    return cases;
}

ProgressiveRecords Build(const Case& c, bool keepNeighbors)
{
    SimplifyOptions options;
    options.countFaces = c.countFaces;
    options.target = c.target;
    options.keepNeighbors = keepNeighbors;
    ProgressiveRecords r;
    BuildProgressiveMesh(c.mesh.View(), options, &r);
    return r;
}

bool SamePosition(const TestMesh& m, const ProgressiveRecords& r, uint32_t a, uint32_t b)
{
    const float* pa = m.vertices[r.vertexNewToOld[a]].p;
    const float* pb = m.vertices[r.vertexNewToOld[b]].p;
    return pa[0] == pb[0] && pa[1] == pb[1] && pa[2] == pb[2];
}

}  // namespace

TEST(MeshProgressiveBuilder, KeptNeighbourhoodsGiveTheRecordsOfFreshOnes)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const ProgressiveRecords kept = Build(c, true), fresh = Build(c, false);
        if (c.simplifies) {
            ASSERT_GT(fresh.Levels(), 0u) << "the mesh simplifies at all";
        }
        EXPECT_EQ(kept.vertexNewToOld, fresh.vertexNewToOld);
        EXPECT_EQ(kept.corners, fresh.corners);
        EXPECT_EQ(kept.faceLevel, fresh.faceLevel);
        ASSERT_EQ(kept.changes.size(), fresh.changes.size());
        for (size_t i = 0; i < kept.changes.size(); ++i) {
            ASSERT_EQ(kept.changes[i].corner, fresh.changes[i].corner) << "change " << i;
            ASSERT_EQ(kept.changes[i].to, fresh.changes[i].to) << "change " << i;
        }
        EXPECT_EQ(kept.explicitFrom, fresh.explicitFrom);
        ASSERT_EQ(kept.collapses.size(), fresh.collapses.size());
        for (size_t i = 0; i < kept.collapses.size(); ++i) {
            const CollapseRecord &a = kept.collapses[i], &b = fresh.collapses[i];
            ASSERT_TRUE(a.changeEnd == b.changeEnd && a.facesAfter == b.facesAfter &&
                        a.verticesAfter == b.verticesAfter && a.from == b.from)
                << "collapse " << i;
        }
    }
}

TEST(MeshProgressiveBuilder, EveryLevelKeepsItsFacesWholeAndStepsBackExactly)
{
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const ProgressiveRecords r = Build(c, true);
        std::vector<uint32_t> corners = r.corners;
        // faces that start with two corners at one place; no collapse makes another
        std::vector<bool> flat(r.maxFaces);
        for (uint32_t f = 0; f < r.maxFaces; ++f)
            for (int k = 0; k < 3; ++k)
                flat[f] = flat[f] || SamePosition(c.mesh, r, corners[f * 3 + k], corners[f * 3 + (k + 1) % 3]);
        for (uint32_t level = 0; level < r.Levels(); ++level) {
            ApplyCollapse(r, level, corners.data());
            uint32_t live = 0;
            for (uint32_t f = 0; f < r.maxFaces; ++f) {
                if (r.faceLevel[f] != kNeverRemoved && r.faceLevel[f] <= level)
                    continue;
                ++live;
                for (int k = 0; k < 3; ++k) {
                    ASSERT_LT(corners[f * 3 + k], r.VerticesAt(level + 1)) << "level " << level + 1;
                    if (flat[f])
                        continue;
                    ASSERT_FALSE(SamePosition(c.mesh, r, corners[f * 3 + k], corners[f * 3 + (k + 1) % 3]))
                        << "face " << f << " folded flat at level " << level + 1;
                }
            }
            ASSERT_EQ(live, r.FacesAt(level + 1)) << "level " << level + 1;
        }
        for (uint32_t level = r.Levels(); level-- > 0;)
            UndoCollapse(r, level, corners.data());
        EXPECT_EQ(corners, r.corners);
    }
}

TEST(MeshProgressiveBuilder, ManifoldMeshesStayManifoldAtEveryLevel)
{
    // each directed edge (between positions) on one live face at most, and each edge on
    // at most two: a collapse never fuses two sheets
    const std::pair<std::string, TestMesh> meshes[] = {
        {"irregular", Irregular(20, 5)}, {"seam", fixtures::GridWithSeam(14)}, {"disc", Disc(70)}};
    for (const auto& [name, mesh] : meshes) {
        SCOPED_TRACE(name);
        Case c{name, mesh, true, 6};
        const ProgressiveRecords r = Build(c, true);
        std::vector<uint32_t> corners = r.corners;
        auto place = [&](uint32_t v) {
            const float* p = mesh.vertices[r.vertexNewToOld[v]].p;
            return std::make_tuple(p[0], p[1], p[2]);
        };
        for (uint32_t level = 0; level < r.Levels(); ++level) {
            ApplyCollapse(r, level, corners.data());
            if (level % 7 != 0 && level + 1 != r.Levels())
                continue;
            std::map<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>, int> directed;
            for (uint32_t f = 0; f < r.maxFaces; ++f) {
                if (r.faceLevel[f] != kNeverRemoved && r.faceLevel[f] <= level)
                    continue;
                for (int k = 0; k < 3; ++k) {
                    const int times =
                        ++directed[std::make_pair(place(corners[f * 3 + k]), place(corners[f * 3 + (k + 1) % 3]))];
                    ASSERT_EQ(times, 1) << "level " << level + 1 << " face " << f;
                }
            }
        }
    }
}

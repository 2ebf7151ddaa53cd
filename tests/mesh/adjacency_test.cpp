// Point representatives and adjacency against plain reference versions, over meshes with
// every awkward case (see awkward_meshes.h) and several epsilons.
#include <gtest/gtest.h>

#include "tests/mesh/awkward_meshes.h"
#include "tests/mesh/reference_adjacency.h"

using namespace d3dxmesh;

namespace {

const float kEpsilons[] = {0.0f, 0.001f, 0.05f, 0.6f};

}  // namespace

TEST(AdjacencyAgainstReference, PointRepsByPosition)
{
    for (const awkward::NamedMesh& m : awkward::All())
        for (float epsilon : kEpsilons)
            EXPECT_EQ(PointRepsByPosition(m.mesh.View(), epsilon),
                      reference::PointRepsByPosition(m.mesh.View(), epsilon))
                << m.name << " epsilon " << epsilon;
}

TEST(AdjacencyAgainstReference, GenerateAdjacencyAndRepsFromIt)
{
    for (const awkward::NamedMesh& m : awkward::All())
        for (float epsilon : kEpsilons) {
            const MeshArrays view = m.mesh.View();
            const std::vector<uint32_t> reps = reference::PointRepsByPosition(view, epsilon);
            std::vector<DWORD> got(size_t(view.faceCount) * 3), want(got.size());
            GenerateAdjacency(view, reps.data(), got.data());
            reference::GenerateAdjacency(view, reps.data(), want.data());
            EXPECT_EQ(got, want) << m.name << " epsilon " << epsilon;
            EXPECT_EQ(PointRepsFromAdjacency(view, want.data()), reference::PointRepsFromAdjacency(view, want.data()))
                << m.name << " epsilon " << epsilon;
        }
}

// A cell holding more points than are compared: which points join depends on the cap, so
// the faster search must keep exactly the same ones.
TEST(AdjacencyAgainstReference, CrowdedCellsKeepTheComparisonCap)
{
    for (uint32_t crowd : {255u, 256u, 257u, 600u, 2000u}) {
        fixtures::TestMesh m = awkward::CrowdedCell(crowd, crowd);
        for (float epsilon : {0.0005f, 0.002f, 0.05f}) {
            std::vector<uint32_t> got = PointRepsByPosition(m.View(), epsilon);
            EXPECT_EQ(got, reference::PointRepsByPosition(m.View(), epsilon))
                << crowd << " points, epsilon " << epsilon;
            if (epsilon == 0.05f) {
                // the spot is far smaller than epsilon: without the cap it would be one point
                uint32_t joined = 0;
                for (uint32_t v = 0; v < crowd; ++v)
                    joined += got[v] == 0 ? 1 : 0;
                EXPECT_EQ(joined == crowd, crowd <= 256) << crowd << " points";
            }
        }
    }
}

// Random faces and points with pairs and triples of half-edges on one edge, both windings,
// degenerate corners and out-of-range indices.
TEST(AdjacencyAgainstReference, RandomSoups)
{
    for (uint32_t seed = 100; seed < 160; ++seed) {
        fixtures::TestMesh m =
            awkward::Soup(seed, 8 + seed % 40, 10 + (seed * 7) % 150, seed % 2 ? 0.0f : 0.3f, seed % 4);
        for (float epsilon : kEpsilons) {
            const MeshArrays view = m.View();
            const std::vector<uint32_t> reps = PointRepsByPosition(view, epsilon);
            ASSERT_EQ(reps, reference::PointRepsByPosition(view, epsilon)) << "seed " << seed << " epsilon " << epsilon;
            std::vector<DWORD> got(size_t(view.faceCount) * 3), want(got.size());
            GenerateAdjacency(view, reps.data(), got.data());
            reference::GenerateAdjacency(view, reps.data(), want.data());
            ASSERT_EQ(got, want) << "seed " << seed << " epsilon " << epsilon;
        }
    }
}

// Two points within epsilon of each other on either side of a cell side below zero, the
// one in the lower cell numbered last (so it is the one that must look across the side):
// cell numbers there come from flooring negative values.
TEST(AdjacencyAgainstReference, PointsAcrossACellSideBelowZeroJoin)
{
    // unit edges make the cells one unit wide, their sides at whole numbers - 0.3719
    fixtures::TestMesh m = fixtures::Grid(10);
    for (fixtures::Vertex& v : m.vertices) {
        v.p[0] -= 20.0f;
        v.p[1] -= 20.0f;
    }
    for (float side : {-15.3719f, -12.3719f, -0.3719f}) {
        const uint32_t upper = uint32_t(m.vertices.size());
        m.vertices.push_back(fixtures::V(side + 0.0004f, -15.5f, 0.25f));
        m.vertices.push_back(fixtures::V(side - 0.0004f, -15.5f, 0.25f));
        std::vector<uint32_t> reps = PointRepsByPosition(m.View(), 0.001f);
        EXPECT_EQ(reps[upper + 1], upper) << "side " << side;
        EXPECT_EQ(reps, reference::PointRepsByPosition(m.View(), 0.001f)) << "side " << side;
    }
}

// Points with many half-edges are searched through an index; lowering the point at which
// it takes over sends every kind of mesh through it, and the pairing must not change.
TEST(AdjacencyAgainstReference, IndexedSearchPairsAlike)
{
    std::vector<awkward::NamedMesh> meshes = awkward::All();
    meshes.push_back({"tangled fan", awkward::TangledFan(300, 1)});
    meshes.push_back({"small tangled fan", awkward::TangledFan(9, 2)});
    for (uint32_t seed = 200; seed < 220; ++seed)
        meshes.push_back({"soup " + std::to_string(seed), awkward::Soup(seed, 6 + seed % 9, 120, 0.0f, seed % 3)});
    for (const awkward::NamedMesh& m : meshes)
        for (uint32_t indexedFrom : {0u, 1u, 3u, kIndexedEdgeSearchFrom})
            for (float epsilon : {0.0f, 0.05f}) {
                const MeshArrays view = m.mesh.View();
                const std::vector<uint32_t> reps = reference::PointRepsByPosition(view, epsilon);
                std::vector<DWORD> got(size_t(view.faceCount) * 3), want(got.size());
                GenerateAdjacency(view, reps.data(), got.data(), indexedFrom);
                reference::GenerateAdjacency(view, reps.data(), want.data());
                EXPECT_EQ(got, want) << m.name << " indexed from " << indexedFrom << " epsilon " << epsilon;
            }
}

// A fan of a million triangles: searched one half-edge at a time, its centre alone would
// take this test past its time limit.
TEST(AdjacencyOfAFan, EveryTriangleMeetsBothNeighbours)
{
    const uint32_t n = 1000000;
    for (fixtures::FanOrder order : {fixtures::FanOrder::Shuffled, fixtures::FanOrder::Reversed}) {
        const fixtures::TestMesh fan = fixtures::Fan(n, order);
        const MeshArrays view = fan.View();
        std::vector<uint32_t> reps(view.vertexCount);
        for (uint32_t v = 0; v < view.vertexCount; ++v)
            reps[v] = v;
        std::vector<DWORD> adjacency(size_t(n) * 3);
        GenerateAdjacency(view, reps.data(), adjacency.data());
        // the face whose first rim vertex (going round the circle) is each rim vertex
        std::vector<uint32_t> faceFrom(n + 1);
        for (uint32_t f = 0; f < n; ++f) {
            const uint32_t* fi = fan.indices.data() + size_t(f) * 3;
            faceFrom[order == fixtures::FanOrder::Reversed ? fi[2] : fi[1]] = f;
        }
        uint32_t wrong = 0;
        for (uint32_t f = 0; f < n; ++f) {
            const uint32_t* fi = fan.indices.data() + size_t(f) * 3;
            const uint32_t from = order == fixtures::FanOrder::Reversed ? fi[2] : fi[1];
            const DWORD before = faceFrom[from == 1 ? n : from - 1], after = faceFrom[from % n + 1];
            const DWORD* a = adjacency.data() + size_t(f) * 3;
            const bool right = order == fixtures::FanOrder::Reversed
                                   ? a[0] == after && a[1] == kNoFace && a[2] == before
                                   : a[0] == before && a[1] == kNoFace && a[2] == after;
            wrong += right ? 0 : 1;
        }
        EXPECT_EQ(wrong, 0u) << (order == fixtures::FanOrder::Reversed ? "reversed" : "shuffled");
    }
}

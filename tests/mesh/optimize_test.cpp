// Face and vertex reordering against a plain reference version, over meshes with every
// awkward case (see awkward_meshes.h; faces out of range are left out, as the mesh
// objects refuse them) and every combination of the reordering flags.
#include <gtest/gtest.h>

#include "tests/mesh/awkward_meshes.h"
#include "tests/mesh/reference_optimize.h"

using namespace d3dxmesh;

namespace {

bool SameRanges(const std::vector<OptimizeResult::Range>& a, const std::vector<OptimizeResult::Range>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].id != b[i].id || a[i].faceStart != b[i].faceStart || a[i].faceCount != b[i].faceCount ||
            a[i].vertexStart != b[i].vertexStart || a[i].vertexCount != b[i].vertexCount)
            return false;
    return true;
}

void ExpectSame(const OptimizeResult& got, const OptimizeResult& want, const std::string& what)
{
    EXPECT_EQ(got.faceNewToOld, want.faceNewToOld) << what;
    EXPECT_EQ(got.faceRotation, want.faceRotation) << what;
    EXPECT_EQ(got.indices, want.indices) << what;
    EXPECT_EQ(got.vertexNewToOld, want.vertexNewToOld) << what;
    EXPECT_EQ(got.attributes, want.attributes) << what;
    EXPECT_EQ(got.reorderedVertices, want.reorderedVertices) << what;
    EXPECT_TRUE(SameRanges(got.table, want.table)) << what;
}

}  // namespace

TEST(OptimizeAgainstReference, EveryFlagCombination)
{
    const DWORD flagSets[] = {
        D3DXMESHOPT_COMPACT,
        D3DXMESHOPT_ATTRSORT,
        D3DXMESHOPT_VERTEXCACHE,
        D3DXMESHOPT_STRIPREORDER,
        D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_DONOTSPLIT,
        D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_IGNOREVERTS,
        D3DXMESHOPT_ATTRSORT | D3DXMESHOPT_IGNOREVERTS,
    };
    std::vector<awkward::NamedMesh> meshes = awkward::All();
    // many attribute ids, unsorted: the sort's other path
    fixtures::TestMesh manyIds = awkward::JitteredGrid(9, 12, 0.2f, true);
    for (size_t f = 0; f < manyIds.attributes.size(); ++f)
        manyIds.attributes[f] = DWORD((f * 37) % 90);
    meshes.push_back({"many attribute ids", manyIds});
    // the same triangle many times, in both windings: matching meshoptimizer's output back
    fixtures::TestMesh repeats = fixtures::Grid(3);
    for (int i = 0; i < 6; ++i) {
        repeats.AddFace(0, 5, 1, 1);
        repeats.AddFace(5, 1, 0, 1);
        repeats.AddFace(1, 5, 0, 1);
    }
    meshes.push_back({"repeated triangles", repeats});
    for (const awkward::NamedMesh& m : meshes) {
        const MeshArrays view = m.mesh.View();
        if (!awkward::AllInRange(view))
            continue;
        for (DWORD flags : flagSets) {
            OptimizeResult got, want;
            OptimizeFaces(view, flags, &got);
            reference::OptimizeFaces(view, flags, &want);
            ExpectSame(got, want, m.name + " flags " + std::to_string(flags));
        }
    }
}

// Faces sharing a smallest vertex with very many others are matched back through an
// index; lowering the point at which it takes over sends every group through it, and the
// order must not change.
TEST(OptimizeAgainstReference, IndexedMatchingOrdersAlike)
{
    std::vector<awkward::NamedMesh> meshes = awkward::All();
    meshes.push_back({"tangled fan", awkward::TangledFan(300, 3)});
    meshes.push_back({"small tangled fan", awkward::TangledFan(12, 4)});
    fixtures::TestMesh repeats = fixtures::Grid(2);
    for (int i = 0; i < 5; ++i) {
        repeats.AddFace(0, 4, 1);
        repeats.AddFace(4, 1, 0);
        repeats.AddFace(1, 0, 4);
        repeats.AddFace(0, 0, 4);
        repeats.AddFace(0, 4, 0);
    }
    meshes.push_back({"repeated and degenerate triangles", repeats});
    for (const awkward::NamedMesh& m : meshes) {
        const MeshArrays view = m.mesh.View();
        if (!awkward::AllInRange(view))
            continue;
        for (DWORD flags : {DWORD(D3DXMESHOPT_VERTEXCACHE), DWORD(D3DXMESHOPT_STRIPREORDER)})
            for (uint32_t indexedFrom : {0u, 1u, 2u, kIndexedCycleSearchFrom}) {
                OptimizeResult got, want;
                OptimizeFaces(view, flags, &got, indexedFrom);
                reference::OptimizeFaces(view, flags, &want);
                ExpectSame(got, want,
                           m.name + " flags " + std::to_string(flags) + " indexed from " + std::to_string(indexedFrom));
            }
    }
}

// The finer cache order takes time in proportion to the valence of the vertices it holds;
// on a fan of half a million triangles it (and matching its triangles back one by one)
// would take this test past its time limit. The faces come out a permutation, each face
// turned to the corners its rotation names.
TEST(OptimizeOfAFan, ReordersEveryFaceOnce)
{
    const fixtures::TestMesh fan = fixtures::Fan(500000, fixtures::FanOrder::Shuffled);
    const MeshArrays view = fan.View();
    for (DWORD flags : {DWORD(D3DXMESHOPT_VERTEXCACHE), DWORD(D3DXMESHOPT_STRIPREORDER | D3DXMESHOPT_IGNOREVERTS)}) {
        OptimizeResult r;
        ASSERT_TRUE(OptimizeFaces(view, flags, &r));
        ASSERT_EQ(r.faceNewToOld.size(), size_t(view.faceCount));
        std::vector<uint8_t> seen(view.faceCount, 0);
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < view.faceCount; ++i) {
            const uint32_t f = r.faceNewToOld[i];
            ASSERT_LT(f, view.faceCount);
            wrong += seen[f]++ ? 1 : 0;
            const uint32_t* fi = fan.indices.data() + size_t(f) * 3;
            const uint32_t rot = r.faceRotation[i];
            for (uint32_t k = 0; k < 3; ++k) {
                const uint32_t v = r.indices[size_t(i) * 3 + k];
                const uint32_t old = r.reorderedVertices ? r.vertexNewToOld[v] : v;
                wrong += old == fi[(rot + k) % 3] ? 0 : 1;
            }
        }
        EXPECT_EQ(wrong, 0u) << "flags " << flags;
        // the first-in-first-out order takes a fan's faces in the order they share its
        // centre: never worse for the cache than the order they came in
        EXPECT_LE(AverageCacheMissRatio(r.indices.data(), r.indices.size(), uint32_t(view.vertexCount), 16),
                  AverageCacheMissRatio(fan.indices.data(), fan.indices.size(), uint32_t(view.vertexCount), 16))
            << "flags " << flags;
    }
}

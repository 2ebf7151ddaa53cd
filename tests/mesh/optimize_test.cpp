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
            const std::string what = m.name + " flags " + std::to_string(flags);
            EXPECT_EQ(got.faceNewToOld, want.faceNewToOld) << what;
            EXPECT_EQ(got.faceRotation, want.faceRotation) << what;
            EXPECT_EQ(got.indices, want.indices) << what;
            EXPECT_EQ(got.vertexNewToOld, want.vertexNewToOld) << what;
            EXPECT_EQ(got.attributes, want.attributes) << what;
            EXPECT_EQ(got.reorderedVertices, want.reorderedVertices) << what;
            EXPECT_TRUE(SameRanges(got.table, want.table)) << what;
        }
    }
}

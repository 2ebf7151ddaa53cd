// The weld against a plain reference version, over meshes with every awkward case (see
// awkward_meshes.h; faces out of range are left out, as the weld refuses them), point
// classes from adjacency and from positions, and every kind of weld the flags ask for.
#include <gtest/gtest.h>

#include "tests/mesh/awkward_meshes.h"
#include "tests/mesh/reference_weld.h"

using namespace d3dxmesh;

namespace {

WeldTolerances Tolerances(float all, float normal)
{
    WeldTolerances t{};
    t.position = t.blendWeights = t.pointSize = t.specular = t.diffuse = all;
    t.normal = normal;
    for (float& x : t.texcoord)
        x = all;
    return t;
}

void ExpectSameWeld(const MeshArrays& view, const std::vector<uint32_t>& reps, const std::string& what)
{
    const DWORD flagSets[] = {
        0,
        D3DXWELDEPSILONS_WELDALL,
        D3DXWELDEPSILONS_WELDPARTIALMATCHES,
        D3DXWELDEPSILONS_WELDPARTIALMATCHES | D3DXWELDEPSILONS_DONOTREMOVEVERTICES,
        D3DXWELDEPSILONS_DONOTSPLIT,
    };
    for (DWORD flags : flagSets)
        for (WeldTolerances tol : {Tolerances(0.0f, 0.0f), Tolerances(0.001f, 0.5f), Tolerances(0.3f, 2.0f)}) {
            WeldResult got, want;
            WeldVertices(view, reps.data(), flags, tol, &got);
            reference::WeldVertices(view, reps.data(), flags, tol, &want);
            const std::string at =
                what + " flags " + std::to_string(flags) + " tolerance " + std::to_string(tol.position);
            EXPECT_EQ(got.vertexCount, want.vertexCount) << at;
            EXPECT_EQ(got.vertices, want.vertices) << at;
            EXPECT_EQ(got.indices, want.indices) << at;
            EXPECT_EQ(got.newToOld, want.newToOld) << at;
        }
}

}  // namespace

TEST(WeldAgainstReference, AwkwardMeshes)
{
    std::vector<awkward::NamedMesh> meshes = awkward::All();
    // more members at one point than the survivors compared, with a few different normals
    fixtures::TestMesh crowd;
    for (uint32_t v = 0; v < 300; ++v)
        crowd.vertices.push_back(fixtures::V(1, 2, 3, float(v % 70) * 0.01f, 0, 0, float(v % 3), 1));
    for (uint32_t f = 0; f + 2 < 300; f += 3)
        crowd.AddFace(f, f + 1, f + 2, f % 2);
    meshes.push_back({"crowded point", crowd});
    for (const awkward::NamedMesh& m : meshes) {
        const MeshArrays view = m.mesh.View();
        if (!awkward::AllInRange(view))
            continue;
        for (float epsilon : {0.0f, 0.001f, 0.6f})
            ExpectSameWeld(view, PointRepsByPosition(view, epsilon), m.name + " epsilon " + std::to_string(epsilon));
        std::vector<uint32_t> reps = PointRepsByPosition(view, 0.001f);
        std::vector<DWORD> adj(size_t(view.faceCount) * 3);
        GenerateAdjacency(view, reps.data(), adj.data());
        ExpectSameWeld(view, PointRepsFromAdjacency(view, adj.data()), m.name + " from adjacency");
    }
}

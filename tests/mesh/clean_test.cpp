// Validation and cleaning against plain reference versions, over meshes with every
// awkward case (see awkward_meshes.h) and adjacencies from several epsilons, consistent
// or scrambled.
#include <gtest/gtest.h>

#include <random>

#include "tests/mesh/awkward_meshes.h"
#include "tests/mesh/reference_clean.h"

using namespace d3dxmesh;

namespace {

// Points within epsilon share a representative, and faces then become neighbours through
// representatives rather than raw indices. The result holds three entries per face, with edge e of
// face f at f * 3 + e. It must be sized before the call, because GenerateAdjacency gets just a
// pointer.
std::vector<DWORD> AdjacencyOf(const fixtures::TestMesh& m, float epsilon)
{
    std::vector<uint32_t> reps = PointRepsByPosition(m.View(), epsilon);
    std::vector<DWORD> adj(size_t(m.FaceCount()) * 3);
    GenerateAdjacency(m.View(), reps.data(), adj.data());
    return adj;
}

// A null adjacency is a valid argument here and goes to both versions unchanged. Comparing the
// message lists also pins the wording and the order in which defects are reported.
void ExpectSameDefects(const MeshArrays& view, const DWORD* adjacency, const std::string& what)
{
    std::vector<std::string> gotText, wantText;
    MeshDefects got, want;
    got.messages = &gotText;
    want.messages = &wantText;
    FindDefects(view, adjacency, &got);
    reference::FindDefects(view, adjacency, &want);
    EXPECT_EQ(got.outOfRangeIndices, want.outOfRangeIndices) << what;
    EXPECT_EQ(got.badAdjacency, want.badAdjacency) << what;
    EXPECT_EQ(got.bowtieVertices, want.bowtieVertices) << what;
    EXPECT_EQ(got.backfacingPairs, want.backfacingPairs) << what;
    EXPECT_EQ(got.degenerateFaces, want.degenerateFaces) << what;
    EXPECT_EQ(gotText, wantText) << what;
}

// Callers check AllInRange first where a mesh may hold bad indices. Each cleaning type starts from
// the same untouched view, so the types are compared separately and not as a chain.
void ExpectSameCleaning(const MeshArrays& view, const DWORD* adjacency, const std::string& what)
{
    for (DWORD type : {DWORD(D3DXCLEAN_BACKFACING), DWORD(D3DXCLEAN_BOWTIES), DWORD(D3DXCLEAN_SIMPLIFICATION)}) {
        // Declared inside the loop so that nothing from one cleaning type is carried into the
        // next.
        CleanResult got, want;
        CleanMesh(view, adjacency, type, &got);
        reference::CleanMesh(view, adjacency, type, &want);
        // Exact equality makes the numbering of copied vertices part of the contract, not just the
        // resulting shape.
        EXPECT_EQ(got.indices, want.indices) << what << " clean " << type;
        EXPECT_EQ(got.newVertexSources, want.newVertexSources) << what << " clean " << type;
        EXPECT_EQ(got.splitVertices, want.splitVertices) << what << " clean " << type;
    }
}

}  // namespace

TEST(CleanAgainstReference, DefectsAndCleaningOnAwkwardMeshes)
{
    for (const awkward::NamedMesh& m : awkward::All())
        for (float epsilon : {0.0f, 0.001f, 0.6f}) {
            const std::string what = m.name + " epsilon " + std::to_string(epsilon);
            const std::vector<DWORD> adj = AdjacencyOf(m.mesh, epsilon);
            ExpectSameDefects(m.mesh.View(), adj.data(), what);
            if (awkward::AllInRange(m.mesh.View()))
                ExpectSameCleaning(m.mesh.View(), adj.data(), what);
        }
}

TEST(CleanAgainstReference, NoAdjacencyAndScrambledAdjacency)
{
    // One fixed-seed generator runs through the whole list, so the scrambling of a mesh depends on
    // the meshes before it. Adding or reordering meshes changes the later cases.
    std::mt19937 rng(41);
    for (const awkward::NamedMesh& m : awkward::All()) {
        ExpectSameDefects(m.mesh.View(), nullptr, m.name + " without adjacency");
        // entries out of range, pointing at the face itself, or at faces that do not point back
        std::vector<DWORD> adj = AdjacencyOf(m.mesh, 0.0f);
        // About one entry in five is replaced, a third of those by a raw 32-bit value. The rest
        // get 0 up to and including the face count: with 2 faces the choices are 0, 1 and 2, where
        // 2 is just past the end.
        for (DWORD& a : adj)
            if (rng() % 5 == 0)
                a = rng() % 3 == 0 ? DWORD(rng()) : DWORD(rng() % (adj.size() / 3 + 1));
        ExpectSameDefects(m.mesh.View(), adj.data(), m.name + " scrambled");
        if (awkward::AllInRange(m.mesh.View()))
            ExpectSameCleaning(m.mesh.View(), adj.data(), m.name + " scrambled");
    }
}

// Mutual but geometrically wrong adjacency (faces listed as neighbours across edges they do
// not share): validation then judges fans from what it is given.
TEST(CleanAgainstReference, MutualButWrongAdjacency)
{
    // The seed also varies the sizes: the second argument runs from 6 to 35 and the third from 8
    // to 57.
    for (uint32_t seed = 1; seed <= 200; ++seed) {
        fixtures::TestMesh m = awkward::Soup(seed, 6 + seed % 30, 8 + seed % 50, 0.0f);
        const uint32_t faces = m.FaceCount();
        std::vector<DWORD> adj(size_t(faces) * 3, kNoFace);
        std::mt19937 rng(seed);
        // One attempt per face, each filling two slots at most, so at least a third of the slots
        // stay kNoFace.
        for (int pairs = 0; pairs < int(faces); ++pairs) {
            uint32_t a = rng() % (faces * 3), b = rng() % (faces * 3);
            // Overwriting a taken slot would leave its old partner pointing at a face that no
            // longer points back.
            if (adj[a] != kNoFace || adj[b] != kNoFace || a == b)
                continue;
            // Slots become faces by dividing by 3. With a = 7 and b = 2, face 2 names face 0 on
            // its edge 1, and face 0 names face 2 on its edge 2.
            adj[a] = b / 3;
            adj[b] = a / 3;
        }
        ExpectSameDefects(m.View(), adj.data(), "soup " + std::to_string(seed));
        ExpectSameCleaning(m.View(), adj.data(), "soup " + std::to_string(seed));
    }
}

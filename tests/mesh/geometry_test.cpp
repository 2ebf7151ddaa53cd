// The mesh algorithms on plain arrays, without mesh objects or a device.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <set>

#include "platform/d3dx/mesh/progressive.h"
#include "tools/testkit/mesh_fixtures.h"

using namespace d3dxmesh;
using fixtures::TestMesh;

namespace {

// Two steps: positions within epsilon get a common representative, then edges with matching
// representatives make faces neighbours. Vertices duplicated along a seam therefore still connect
// at epsilon 0. Edge e of face f is at f * 3 + e, and kNoFace marks an open edge.
std::vector<DWORD> Adjacency(const TestMesh& m, float epsilon)
{
    MeshArrays view = m.View();
    std::vector<uint32_t> reps = PointRepsByPosition(view, epsilon);
    std::vector<DWORD> adj(size_t(m.FaceCount()) * 3);
    GenerateAdjacency(view, reps.data(), adj.data());
    return adj;
}

// Gives the listed components and every texture coordinate set one tolerance. Anything not named
// here stays zero from the initialiser.
WeldTolerances Tolerances(float all)
{
    WeldTolerances t{};
    t.position = t.blendWeights = t.normal = t.pointSize = t.specular = t.diffuse = all;
    for (float& x : t.texcoord)
        x = all;
    return t;
}

// Keeps the expected adjacency tables short enough to read as rows of three.
constexpr DWORD N = kNoFace;

}  // namespace

TEST(MeshAdjacency, KnownMeshes)
{
    struct Case {
        const char* name;
        TestMesh mesh;
        std::vector<DWORD> expected;
    };
    // Read each expected list three entries at a time. In {N, N, 1, 0, N, N} the third edge of
    // face 0 meets face 1, and the first edge of face 1 meets face 0. In the last case the
    // out-of-range face is face 2, whose three entries are all N, while the faces around it still
    // connect.
    std::vector<Case> cases = {
        {"quad with seam: the diagonal joins the faces across the seam", fixtures::QuadWithSeam(), {N, N, 1, 0, N, N}},
        {"bowtie: no shared edge", fixtures::Bowtie(), {N, N, N, N, N, N}},
        {"degenerate and out of range: the out-of-range face has no neighbours",
         fixtures::DegenerateAndOutOfRange(),
         {N, 1, 3, N, N, 0, N, N, N, 0, N, N}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Adjacency(c.mesh, 0.0f), c.expected) << c.name;
}

TEST(MeshAdjacency, ClosedCubeIsMutualAndComplete)
{
    TestMesh cube = fixtures::CubeWithSplitNormals();
    std::vector<DWORD> adj = Adjacency(cube, 0.001f);
    // A closed surface has no open edges, so every entry must name a real face, and that face must
    // name this one back on one of its own edges.
    for (uint32_t f = 0; f < cube.FaceCount(); ++f)
        for (int e = 0; e < 3; ++e) {
            DWORD g = adj[f * 3 + e];
            // Has to be an ASSERT: g is used as an index on the next line, and kNoFace would read
            // far outside the array.
            ASSERT_LT(g, cube.FaceCount()) << "face " << f << " edge " << e;
            EXPECT_TRUE(adj[g * 3] == f || adj[g * 3 + 1] == f || adj[g * 3 + 2] == f);
        }
    // with exact matching only, the split corners are still the same positions
    EXPECT_EQ(Adjacency(cube, 0.0f), adj);
}

TEST(MeshAdjacency, EpsilonJoinsNearPoints)
{
    TestMesh m = fixtures::QuadWithSeam();
    // Vertex 4 is the seam's copy of vertex 0. A shift of 0.0004 is too much for exact matching
    // but lies within 0.001. Entry 2, checked below, is the diagonal edge of face 0.
    m.vertices[4].p[0] = 0.0004f;  // the seam copy moved a little
    EXPECT_EQ(Adjacency(m, 0.0f)[2], N);
    EXPECT_EQ(Adjacency(m, 0.001f)[2], 1u);
}

TEST(MeshAdjacency, PointRepsFromAdjacencyFollowSharedEdges)
{
    TestMesh m = fixtures::QuadWithSeam();
    std::vector<DWORD> adj = Adjacency(m, 0.0f);
    std::vector<uint32_t> reps = PointRepsFromAdjacency(m.View(), adj.data());
    // Vertices 4 and 5 are the far side of the seam. They take the lower-numbered vertices 0 and 2
    // as representatives, and all others represent themselves.
    EXPECT_EQ(reps, (std::vector<uint32_t>{0, 1, 2, 3, 0, 2}));
    // a neighbour that is out of range or not mutual is ignored
    std::vector<DWORD> bad = {N, N, 7, N, N, N};
    EXPECT_EQ(PointRepsFromAdjacency(m.View(), bad.data()), (std::vector<uint32_t>{0, 1, 2, 3, 4, 5}));
}

TEST(MeshWeld, Results)
{
    struct Case {
        const char* name;
        TestMesh mesh;
        DWORD flags;
        float epsilon;
        uint32_t vertices;
    };
    // The quad has 6 vertices, 4 of them at distinct positions; the cube has 24, four for each
    // side, at 8 corners. Weld-all drops the component comparison but still keeps attribute groups
    // apart, so the cube gets down to 8 only when DONOTSPLIT is added. In the last case
    // DONOTREMOVEVERTICES holds the count at 6 whatever matches.
    std::vector<Case> cases = {
        {"seam kept: texture coordinates differ", fixtures::QuadWithSeam(), 0, 0.001f, 6},
        {"seam welded with a wide texture tolerance", fixtures::QuadWithSeam(), 0, 0.6f, 4},
        {"weld all ignores components", fixtures::QuadWithSeam(), D3DXWELDEPSILONS_WELDALL, 0.0f, 4},
        {"cube normals keep the corners apart", fixtures::CubeWithSplitNormals(), 0, 0.001f, 24},
        {"cube weld all, split by attribute", fixtures::CubeWithSplitNormals(), D3DXWELDEPSILONS_WELDALL, 0, 24},
        {"cube weld all across attributes", fixtures::CubeWithSplitNormals(),
         D3DXWELDEPSILONS_WELDALL | D3DXWELDEPSILONS_DONOTSPLIT, 0, 8},
        {"partial matches, kept", fixtures::QuadWithSeam(),
         D3DXWELDEPSILONS_WELDPARTIALMATCHES | D3DXWELDEPSILONS_DONOTREMOVEVERTICES, 0.2f, 6},
    };
    for (const Case& c : cases) {
        MeshArrays view = c.mesh.View();
        // The representatives come from exact adjacency, so the epsilon of a case affects the
        // comparison of components and not which points are taken to coincide.
        std::vector<DWORD> adj = Adjacency(c.mesh, 0.0f);
        std::vector<uint32_t> reps = PointRepsFromAdjacency(view, adj.data());
        WeldResult r;
        WeldVertices(view, reps.data(), c.flags, Tolerances(c.epsilon), &r);
        EXPECT_EQ(r.vertexCount, c.vertices) << c.name;
        // Stops here on a mismatch, since the checks below go on to index the welded arrays.
        ASSERT_EQ(r.newToOld.size(), r.vertexCount) << c.name;
        // every face keeps its corner positions
        for (size_t i = 0; i < r.indices.size(); ++i) {
            ASSERT_LT(r.indices[i], r.vertexCount) << c.name;
            // A vertex takes 32 bytes with its position first. Comparing corner i with corner i of
            // the input also requires welding to leave faces and corners in their order.
            const float* p = reinterpret_cast<const float*>(&r.vertices[r.indices[i] * 32]);
            EXPECT_EQ(p[0], c.mesh.vertices[c.mesh.indices[i]].p[0]) << c.name;
            EXPECT_EQ(p[1], c.mesh.vertices[c.mesh.indices[i]].p[1]) << c.name;
        }
    }
}

TEST(MeshWeld, PartialMatchesMakeComponentsEqual)
{
    TestMesh m = fixtures::QuadWithSeam();
    // With a tolerance of 0.05 this difference of 0.01 in the normal matches, while the texture
    // coordinates do not. The vertices therefore stay separate, and just the matching component is
    // made equal.
    m.vertices[4].n[0] = 0.01f;  // normal close, texture coordinates far
    MeshArrays view = m.View();
    std::vector<DWORD> adj = Adjacency(m, 0.0f);
    std::vector<uint32_t> reps = PointRepsFromAdjacency(view, adj.data());
    WeldResult r;
    WeldVertices(view, reps.data(), D3DXWELDEPSILONS_WELDPARTIALMATCHES, Tolerances(0.05f), &r);
    ASSERT_EQ(r.vertexCount, 6u);
    // The indices below still mean the input vertices, because all six survived.
    const fixtures::Vertex* out = reinterpret_cast<const fixtures::Vertex*>(r.vertices.data());
    EXPECT_EQ(out[4].n[0], 0.0f);  // snapped to vertex 0's normal
    EXPECT_EQ(out[4].uv[0], 0.5f);
}

TEST(MeshClean, FindsAndFixesDefects)
{
    struct Case {
        const char* name;
        TestMesh mesh;
        uint32_t bowties, backfacing, outOfRange, degenerate;
        uint32_t splitBySimplification;
    };
    // The added face uses the same three corners as face 0 in the opposite order. Simplification
    // is expected to separate the pair by copying all three corners, hence the 3 in the table; the
    // bowtie needs one copy for its one shared vertex.
    TestMesh twins = fixtures::QuadWithSeam();
    twins.AddFace(0, 2, 1);  // face 0 again, turned over
    std::vector<Case> cases = {
        {"bowtie", fixtures::Bowtie(), 1, 0, 0, 0, 1},
        {"back-facing twin", twins, 0, 1, 0, 0, 3},
        {"degenerate and out of range", fixtures::DegenerateAndOutOfRange(), 0, 0, 1, 1, 0},
        {"clean grid", fixtures::Grid(3), 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<DWORD> adj = Adjacency(c.mesh, 0.0f);
        MeshDefects d;
        FindDefects(c.mesh.View(), adj.data(), &d);
        EXPECT_EQ(d.bowtieVertices, c.bowties) << c.name;
        EXPECT_EQ(d.backfacingPairs, c.backfacing) << c.name;
        EXPECT_EQ(d.outOfRangeIndices, c.outOfRange) << c.name;
        EXPECT_EQ(d.degenerateFaces, c.degenerate) << c.name;
        if (c.outOfRange != 0)
            continue;  // cleaning refuses those meshes
        CleanResult r;
        CleanMesh(c.mesh.View(), adj.data(), D3DXCLEAN_SIMPLIFICATION, &r);
        EXPECT_EQ(r.splitVertices, c.splitBySimplification) << c.name;
        // Cleaning may give a corner another vertex but must not drop a face. That is also why the
        // original adjacency, which is stored by face, can be used again on the cleaned mesh.
        EXPECT_EQ(r.indices.size(), c.mesh.indices.size()) << c.name;
        // cleaned: no defects left
        TestMesh cleaned = c.mesh;
        // New indices continue after the last old vertex, so the copies have to be appended in the
        // order of newVertexSources. For the bowtie, index 5 is the first copy, and its source is
        // vertex 0.
        cleaned.indices = r.indices;
        for (uint32_t source : r.newVertexSources)
            cleaned.vertices.push_back(c.mesh.vertices[source]);
        MeshDefects after;
        FindDefects(cleaned.View(), adj.data(), &after);
        EXPECT_EQ(after.bowtieVertices + after.backfacingPairs, 0u) << c.name;
    }
}

// Validation counts a bowtie where cleaning splits one: the two group each vertex's faces
// into fans separately, over meshes with shared, non-manifold and degenerate corners.
TEST(MeshClean, ValidationAndCleaningAgreeOnFans)
{
    struct Case {
        const char* name;
        TestMesh mesh;
    };
    // The bowtie uses vertices 0 to 4, so the two new ones are 5 and 6. The third face touches the
    // others at vertex 0 alone, which makes three separate fans there.
    TestMesh threeFans = fixtures::Bowtie();
    threeFans.vertices.push_back(fixtures::V(0, 2, 0));
    threeFans.vertices.push_back(fixtures::V(0.5f, 2, 0));
    threeFans.AddFace(0, 6, 5);
    // A grid of 3 by 3 cells has 4 * 4 = 16 vertices, so the one added is number 16. Edge 0-5 is a
    // cell diagonal, one row of 4 plus 1, and the new vertex rises out of the plane to give that
    // edge a third face.
    TestMesh thirdFace = fixtures::Grid(3);
    thirdFace.vertices.push_back(fixtures::V(0.5f, 0.5f, 1));
    thirdFace.AddFace(0, 5, 16);  // a third face on the edge 0-5
    // The first four faces are listed twice with the same winding, so their edges have more than
    // one candidate neighbour.
    TestMesh repeated = fixtures::Grid(3);
    for (uint32_t f = 0; f < 4; ++f)
        repeated.AddFace(repeated.indices[f * 3], repeated.indices[f * 3 + 1], repeated.indices[f * 3 + 2]);
    TestMesh degenerate = fixtures::Grid(3);
    // The first of these has one repeated corner and touches vertex 5 twice; the second is a
    // single point.
    degenerate.AddFace(5, 5, 6);
    degenerate.AddFace(10, 10, 10);
    // random triangles over few vertices: every kind of shared corner at once
    TestMesh soup;
    std::mt19937 rng(23);
    // Lays the vertices out 6 to a row in 5 rows. No two share x and y, so neither epsilon merges
    // any of them and the sharing comes from indices alone. The 90 faces have 270 corners, about 9
    // for each vertex.
    for (int v = 0; v < 30; ++v)
        soup.vertices.push_back(fixtures::V(float(v % 6), float(v / 6), float(rng() % 3)));
    for (int f = 0; f < 90; ++f)
        soup.AddFace(rng() % 30, rng() % 30, rng() % 30);
    const Case cases[] = {
        {"bowtie", fixtures::Bowtie()},
        {"three fans", threeFans},
        {"third face on an edge", thirdFace},
        {"repeated faces", repeated},
        {"degenerate faces", degenerate},
        {"closed cube", fixtures::CubeWithSplitNormals()},
        {"random soup", soup},
    };
    for (const Case& c : cases) {
        for (float epsilon : {0.0f, 0.001f}) {
            std::vector<DWORD> adj = Adjacency(c.mesh, epsilon);
            MeshDefects d;
            FindDefects(c.mesh.View(), adj.data(), &d);
            CleanResult r;
            CleanMesh(c.mesh.View(), adj.data(), D3DXCLEAN_BOWTIES, &r);
            // Sources are reduced to a set because a vertex with several fans is copied more than
            // once. Three fans need two copies of the same source, yet validation counts that
            // vertex as a single bowtie.
            std::set<uint32_t> split(r.newVertexSources.begin(), r.newVertexSources.end());
            EXPECT_EQ(d.bowtieVertices, split.size()) << c.name << " epsilon " << epsilon;
        }
    }
    // the soup really has bowties, or the comparison above proves little
    std::vector<DWORD> adj = Adjacency(soup, 0.0f);
    MeshDefects d;
    FindDefects(soup.View(), adj.data(), &d);
    EXPECT_GT(d.bowtieVertices, 3u);
}

TEST(MeshClean, BowtieSplitGivesTheSecondFanACopy)
{
    TestMesh m = fixtures::Bowtie();
    std::vector<DWORD> adj = Adjacency(m, 0.0f);
    CleanResult r;
    CleanMesh(m.View(), adj.data(), D3DXCLEAN_BOWTIES, &r);
    // The first face keeps vertex 0. The second has its corner moved to 5, the first number after
    // the existing 0 to 4, and its other corners are unchanged.
    EXPECT_EQ(r.indices, (std::vector<uint32_t>{0, 1, 2, 5, 3, 4}));
    EXPECT_EQ(r.newVertexSources, (std::vector<uint32_t>{0}));
}

TEST(MeshNormals, SplitCubeWithAndWithoutPointSharing)
{
    TestMesh cube = fixtures::CubeWithSplitNormals();
    // Cleared so that a correct result must come from the computation and not from the normals the
    // fixture was built with.
    for (auto& v : cube.vertices)
        v.n[0] = v.n[1] = v.n[2] = 0;
    std::vector<BYTE> out(cube.vertices.size() * 32);
    std::memcpy(out.data(), cube.vertices.data(), out.size());
    // alone, each corner takes its side's normal
    ComputeVertexNormals(cube.View(), nullptr, out.data());
    // Points into out, so after the second computation the same pointer shows the shared normals.
    // Resizing out in between would leave it dangling.
    const fixtures::Vertex* v = reinterpret_cast<const fixtures::Vertex*>(out.data());
    EXPECT_NEAR(v[0].n[0], 1.0f, 1e-6f);
    EXPECT_NEAR(v[0].n[1], 0.0f, 1e-6f);
    // shared through the adjacency, a corner averages its three sides
    std::vector<DWORD> adj = Adjacency(cube, 0.0f);
    std::vector<uint32_t> reps = PointRepsFromAdjacency(cube.View(), adj.data());
    ComputeVertexNormals(cube.View(), reps.data(), out.data());
    // Three perpendicular unit normals add up to a vector of length sqrt(3), so each component is
    // about 0.577 after normalising. The sign differs from corner to corner, which is why absolute
    // values are compared; the direction is checked once, for vertex 0, with its position as the
    // outward direction from the origin.
    const float third = 1.0f / std::sqrt(3.0f);
    for (size_t i = 0; i < cube.vertices.size(); ++i)
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(std::fabs(v[i].n[a]), third, 1e-5f) << "vertex " << i;
    // the normal points away from the centre
    EXPECT_GT(v[0].n[0] * cube.vertices[0].p[0] + v[0].n[1] * cube.vertices[0].p[1] + v[0].n[2] * cube.vertices[0].p[2],
              0.0f);
}

TEST(MeshOptimize, VertexCacheLowersMissRatioAndRemapsHold)
{
    TestMesh grid = fixtures::Grid(24);
    // faces shuffled and ids mixed, as a careless exporter might leave them
    std::mt19937 rng(7);
    std::vector<uint32_t> order(grid.FaceCount());
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), rng);
    TestMesh mixed = grid;
    // Face i of the mixed mesh is face order[i] of the grid. Taking the id from the old number
    // spreads the three groups over the whole grid, so they meet at many vertices.
    for (uint32_t i = 0; i < order.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            mixed.indices[i * 3 + k] = grid.indices[order[i] * 3 + k];
        mixed.attributes[i] = order[i] % 3;
    }
    // The 24 by 24 grid has 25 * 25 = 625 vertices, and both measurements use a cache of 16
    // entries. The ratio must fall by more than a fifth.
    float before = AverageCacheMissRatio(mixed.indices.data(), mixed.indices.size(), 625, 16);
    OptimizeResult r;
    ASSERT_TRUE(OptimizeFaces(mixed.View(), D3DXMESHOPT_VERTEXCACHE, &r));
    uint32_t vertices = uint32_t(r.vertexNewToOld.size());
    float after = AverageCacheMissRatio(r.indices.data(), r.indices.size(), vertices, 16);
    EXPECT_LT(after, before * 0.8f) << before << " -> " << after;

    // faces sorted by id, one range each, and every face is the old one it names
    ASSERT_EQ(r.table.size(), 3u);
    for (uint32_t g = 0; g < 3; ++g) {
        EXPECT_EQ(r.table[g].id, g);
        for (uint32_t f = r.table[g].faceStart; f < r.table[g].faceStart + r.table[g].faceCount; ++f) {
            EXPECT_EQ(r.attributes[f], g);
            uint32_t old = r.faceNewToOld[f];
            for (int k = 0; k < 3; ++k) {
                // The optimiser may start a face at another corner. With rotation 1, new corners
                // 0, 1 and 2 are old corners 1, 2 and 0, so the winding stays the same. Mapping
                // the new index back through vertexNewToOld must then give that old vertex.
                uint32_t was = mixed.indices[old * 3 + (k + r.faceRotation[f]) % 3];
                EXPECT_EQ(r.vertexNewToOld[r.indices[f * 3 + k]], was);
                // A group's indices must lie within its own vertex range, since the table is what
                // tells a draw call which vertices it uses.
                EXPECT_GE(r.indices[f * 3 + k], r.table[g].vertexStart);
                EXPECT_LT(r.indices[f * 3 + k], r.table[g].vertexStart + r.table[g].vertexCount);
            }
        }
    }
    // vertices shared by several groups were copied per group
    EXPECT_GT(vertices, 625u);
    OptimizeResult kept;
    OptimizeFaces(mixed.View(), D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_DONOTSPLIT, &kept);
    // With DONOTSPLIT no copies are made, so groups go on sharing the vertices along their
    // borders.
    EXPECT_EQ(kept.vertexNewToOld.size(), 625u);
}

// Sorting by id keeps faces in their order within an id, whether a mesh has a few ids
// or more than fit in buckets.
TEST(MeshOptimize, AttributeSortIsStable)
{
    for (uint32_t ids : {2u, 5u, 100u}) {
        TestMesh m = fixtures::Grid(10);
        std::mt19937 rng(ids);
        // Multiplying by 7 leaves gaps between the ids: 100 ids run from 0 to at most 693. The
        // sort therefore cannot treat an id as a position in a dense table.
        for (DWORD& a : m.attributes)
            a = DWORD(rng() % ids) * 7;
        std::vector<uint32_t> expected(m.FaceCount());
        std::iota(expected.begin(), expected.end(), 0u);
        // The standard stable sort serves as the reference. Comparing whole permutations catches
        // two faces of one id changing places, which a check for sorted ids alone would miss.
        std::stable_sort(expected.begin(), expected.end(),
                         [&](uint32_t a, uint32_t b) { return m.attributes[a] < m.attributes[b]; });
        OptimizeResult r;
        ASSERT_TRUE(OptimizeFaces(m.View(), D3DXMESHOPT_ATTRSORT, &r));
        EXPECT_EQ(r.faceNewToOld, expected) << ids << " ids";
        EXPECT_TRUE(std::is_sorted(r.attributes.begin(), r.attributes.end())) << ids << " ids";
    }
}

// ---- progressive records ----

namespace {

// A face's level is the collapse that removes it, so level 4 means the face is live at levels 0 to
// 4 and gone at 5. The corners must already have had exactly `level` collapses applied. They are
// passed separately because r.corners keeps the full-detail state.
std::vector<uint32_t> LiveFaces(const ProgressiveRecords& r, const std::vector<uint32_t>& corners, uint32_t level)
{
    std::vector<uint32_t> out;
    for (uint32_t f = 0; f < r.maxFaces; ++f)
        if (r.faceLevel[f] == kNeverRemoved || r.faceLevel[f] >= level)
            out.insert(out.end(), &corners[f * 3], &corners[f * 3] + 3);
    return out;
}

// The faces use the progressive numbering, so positions are looked up through vertexNewToOld in
// the input mesh. Each triangle adds half the cross product of two edges in x and y; corners
// (0,0), (1,0) and (0,1) add 0.5. z is ignored, so this suits flat meshes.
double Area(const TestMesh& m, const std::vector<uint32_t>& vertexNewToOld, const std::vector<uint32_t>& faces)
{
    double total = 0;
    for (size_t f = 0; f < faces.size(); f += 3) {
        const float* a = m.vertices[vertexNewToOld[faces[f]]].p;
        const float* b = m.vertices[vertexNewToOld[faces[f + 1]]].p;
        const float* c = m.vertices[vertexNewToOld[faces[f + 2]]].p;
        total += 0.5 * ((b[0] - a[0]) * (c[1] - a[1]) - (b[1] - a[1]) * (c[0] - a[0]));
    }
    return std::fabs(total);  // signed sum: a fold would lower it
}

}  // namespace

TEST(MeshProgressive, FlatGridKeepsItsOutlineDownToTheMinimum)
{
    TestMesh grid = fixtures::Grid(12);
    SimplifyOptions options;
    // The target counts faces here. The lower bound of 2 checked below is the fewest triangles
    // that can still cover a square.
    options.target = 50;
    ProgressiveRecords r;
    BuildProgressiveMesh(grid.View(), options, &r);
    ASSERT_GT(r.Levels(), 0u);
    EXPECT_LE(r.FacesAt(r.Levels()), 50u);
    EXPECT_GE(r.FacesAt(r.Levels()), 2u);

    // A working copy that the collapses change in place, leaving r.corners as the reference for
    // the final comparison.
    std::vector<uint32_t> corners = r.corners;
    double fullArea = Area(grid, r.vertexNewToOld, LiveFaces(r, corners, 0));
    EXPECT_NEAR(fullArea, 144.0, 1e-6);
    for (uint32_t level = 0; level < r.Levels(); ++level) {
        // Collapse number `level` leads from that level to the next, which is why the checks after
        // it use level + 1. Collapses build on one another and have to be applied in ascending
        // order.
        ApplyCollapse(r, level, corners.data());
        std::vector<uint32_t> live = LiveFaces(r, corners, level + 1);
        ASSERT_EQ(live.size(), size_t(r.FacesAt(level + 1)) * 3);
        // a flat grid whose border stays put keeps its area and never folds
        ASSERT_NEAR(Area(grid, r.vertexNewToOld, live), 144.0, 1e-3) << "level " << level + 1;
        // Removed vertices sit at the end of the numbering, so a level can be drawn with just the
        // first VerticesAt(level) vertices and no renumbering.
        for (uint32_t v : live)
            ASSERT_LT(v, r.VerticesAt(level + 1)) << "live vertices are a prefix";
    }
    // and back up: exactly the full-detail faces again
    for (uint32_t level = r.Levels(); level-- > 0;)
        UndoCollapse(r, level, corners.data());
    // Undoing runs from the last collapse to the first. The comparison covers the corners of every
    // face, including those that had been removed on the way down.
    EXPECT_EQ(corners, r.corners);
}

TEST(MeshProgressive, SeamsAndAttributeBordersSurvive)
{
    TestMesh m = fixtures::GridWithSeam(12);
    SimplifyOptions options;
    options.target = 20;
    ProgressiveRecords r;
    BuildProgressiveMesh(m.View(), options, &r);
    std::vector<uint32_t> corners = r.corners;
    for (uint32_t level = 0; level < r.Levels(); ++level)
        ApplyCollapse(r, level, corners.data());
    // All collapses have been applied, so what is left are the faces of the coarsest level.
    std::vector<uint32_t> live = LiveFaces(r, corners, r.Levels());
    ASSERT_LT(live.size() / 3, m.FaceCount() / 2) << "it did simplify";
    std::vector<DWORD> attrs;
    // Walks the faces in the same order as LiveFaces, so attrs[f] belongs to triangle f of the
    // live list. The size check that follows guards this pairing before it is used.
    for (uint32_t f = 0; f < r.maxFaces; ++f)
        if (r.faceLevel[f] == kNeverRemoved)
            attrs.push_back(m.attributes[f]);
    ASSERT_EQ(attrs.size(), live.size() / 3);
    for (size_t f = 0; f < attrs.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            const fixtures::Vertex& v = m.vertices[r.vertexNewToOld[live[f * 3 + k]]];
            // each face stays in its own chart and on its own side of the attribute border
            if (attrs[f] == 0) {
                // One chart ends at u = 0.45 and the other starts at 0.55, with the attribute
                // border at x = 6, halfway across. A collapse that pulled a corner over the seam
                // or the border would break one of these limits.
                EXPECT_LE(v.uv[0], 0.45f + 1e-6f);
                EXPECT_LE(v.p[0], 6.0f);
            } else {
                EXPECT_GE(v.uv[0], 0.55f - 1e-6f);
                EXPECT_GE(v.p[0], 6.0f);
            }
        }
    // collapses along the seam moved two wedges at once, and step back exactly
    EXPECT_FALSE(r.explicitFrom.empty());
    for (uint32_t level = r.Levels(); level-- > 0;)
        UndoCollapse(r, level, corners.data());
    EXPECT_EQ(corners, r.corners);
}

TEST(MeshProgressive, VertexTargetAndWeights)
{
    TestMesh grid = fixtures::Grid(8, 1.0f);
    SimplifyOptions options;
    // Switches the target from faces to vertices, so the build is judged by VerticesAt instead of
    // FacesAt.
    options.countFaces = false;
    options.target = 30;
    ProgressiveRecords r;
    BuildProgressiveMesh(grid.View(), options, &r);
    EXPECT_LE(r.VerticesAt(r.Levels()), 30u);
    EXPECT_GT(r.VerticesAt(r.Levels()), 3u);
    // a heavily weighted vertex outlives the collapses around it
    std::vector<float> weights(grid.vertices.size(), 1.0f);
    // With 9 vertices to a row, number 40 is row 4, column 4: the middle of the grid, where being
    // on the border cannot explain its survival.
    weights[40] = 1e30f;
    // The options hold just a pointer, so the weights must stay alive through the build.
    options.vertexWeights = weights.data();
    BuildProgressiveMesh(grid.View(), options, &r);
    uint32_t survivors = r.VerticesAt(r.Levels());
    // Live vertices come first in the new numbering, so a vertex has survived exactly when its old
    // number is among the first `survivors` entries. Searching the whole array would prove
    // nothing, as removed vertices are listed there too.
    EXPECT_NE(std::find(r.vertexNewToOld.begin(), r.vertexNewToOld.begin() + survivors, 40u),
              r.vertexNewToOld.begin() + survivors);
}

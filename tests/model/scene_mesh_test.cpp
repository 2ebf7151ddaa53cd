/*
 * Drives SceneMesh through its stages on a fake device that records draws and material changes:
 * source arrays are filled, Build turns them into a mesh, and that mesh can then be welded,
 * optimised, drawn by group or made progressive. AddGrid supplies a shape with known triangle
 * counts, which TrianglesDrawn checks against the recorded calls. The adjacency tests compare the
 * buffer the container holds with one generated afresh from its current mesh. SetFormat comes
 * before the arrays are filled, and welding is accepted only while the plain mesh is current.
 */
#include "model/scene_mesh.h"

#include "tools/testkit/fake_device.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Vertex {
    float x, y, z, nx, ny, nz, u, v;
};
// Describes Vertex field by field: 12 bytes of position, 12 of normal and 8 of texture coordinates
// make a stride of 32. Change both together, or the arrays will be read at the wrong offsets.
constexpr DWORD kFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;

// A 4 x 4 grid of quads in the z = 0 plane, the left half tagged `left`, the right half `right`.
void AddGrid(SceneMesh& mesh, DWORD left, DWORD right)
{
    // Vertices per side, so 25 vertices make 4 x 4 = 16 quads and 32 triangles. Vertex (i, j) must
    // land at index j * n + i, which holds only if the mesh starts without vertices.
    const int n = 5;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            Vertex v{float(i), float(j), 0, 0, 0, -1, float(i) / 4, float(j) / 4};
            mesh.AddVertices(1, &v);
        }
    for (int j = 0; j < n - 1; ++j)
        for (int i = 0; i < n - 1; ++i) {
            // For i = 2, j = 1 the corners are a = 7, b = 8, c = 12 and d = 13, giving triangles
            // (7, 12, 8) and (8, 12, 13). Both wind the same way round, clockwise as seen from the
            // side the normals face.
            std::uint16_t a = std::uint16_t(j * n + i), b = std::uint16_t(a + 1), c = std::uint16_t(a + n),
                          d = std::uint16_t(c + 1);
            std::uint16_t quad[6] = {a, c, b, b, c, d};
            // Columns 0 and 1 take `left`, 2 and 3 take `right`: 8 quads, or 16 triangles, for
            // each id.
            mesh.AddFaces(2, quad, i < 2 ? left : right);
        }
}

size_t TrianglesDrawn(const fake::Device& device)
{
    size_t corners = 0;
    for (const fake::DrawCall& call : device.draws)
        corners += call.triangles.size();
    // The recorded list has one entry per corner, so a full grid gives 96 entries and 32
    // triangles.
    return corners / 3;
}

D3DMATERIAL9 Colour(float r)
{
    D3DMATERIAL9 m;
    // Clears the remaining fields, so that materials made here differ in their red diffuse part
    // alone.
    std::memset(&m, 0, sizeof(m));
    m.Diffuse = D3DCOLORVALUE{r, 0, 0, 1};
    return m;
}

}  // namespace

TEST(SceneMesh, ArraysGrowInStepsOfAHundred)
{
    SceneMesh mesh;
    mesh.SetFormat(kFvf, 2);
    EXPECT_EQ(mesh.VertexStride(), 32u);
    EXPECT_EQ(mesh.AddVertices(1, nullptr), 0);
    EXPECT_EQ(mesh.VertexCapacity(), 100u);
    // The result is the index of the first new vertex, here 1. The 251 vertices now needed round
    // up to a capacity of 300.
    EXPECT_EQ(mesh.AddVertices(250, nullptr), 1);
    EXPECT_EQ(mesh.VertexCapacity(), 300u);
    EXPECT_EQ(mesh.VertexCount(), 251u);
    EXPECT_EQ(mesh.AddFaces(100, nullptr, 7), 0);
    EXPECT_EQ(mesh.FaceCapacity(), 100u);
    EXPECT_EQ(mesh.AddFaces(1, nullptr, 7), 100);
    EXPECT_EQ(mesh.FaceCapacity(), 200u);
    // A count the container cannot hold is refused and changes nothing.
    EXPECT_EQ(mesh.AddVertices(0xFFFFFFF0u, nullptr), -1);
    // Added in 32 bits, 251 + 0xFFFFFFF0 wraps to 235, which would seem to fit the capacity of
    // 300. The count must therefore be refused before such a sum is relied on.
    EXPECT_EQ(mesh.VertexCount(), 251u);
    EXPECT_EQ(mesh.AddAttributes(3), 0);
    EXPECT_EQ(mesh.AddAttributes(2), 3);
    EXPECT_EQ(mesh.AttributeCount(), 5u);
    // Index 4 is the last record of the second batch, so this shows that records added by growth
    // also start without a texture.
    EXPECT_EQ(mesh.AttributeRecords()[4].texture, nullptr);
}

TEST(SceneMesh, FacesReservedWithoutSourceAreFilledInPlace)
{
    fake::Device device;
    SceneMesh mesh;
    mesh.SetFormat(kFvf, 2);
    mesh.AddVertices(4, nullptr);
    // A null source reserves the faces but still tags them with id 9; only the indices are left
    // for the caller to write.
    std::int32_t first = mesh.AddFaces(2, nullptr, 9);
    ASSERT_EQ(first, 0);
    const std::uint16_t written[6] = {0, 1, 2, 0, 2, 3};
    // The offset is in bytes: three indices per face, two bytes each. A reservation starting at
    // face 5 would begin at byte 30.
    std::memcpy(mesh.IndexData() + first * 3 * 2, written, sizeof(written));
    ASSERT_EQ(mesh.Build(D3DXMESH_MANAGED, &device, true), S_OK);
    EXPECT_EQ(mesh.VertexCapacity(), 0u);  // the source arrays are gone
    EXPECT_EQ(mesh.FaceCount(), 2u);       // and the counts come from the mesh

    ID3DXMesh* built = mesh.MeshWithReference();
    ASSERT_NE(built, nullptr);
    void* indices = nullptr;
    ASSERT_EQ(built->LockIndexBuffer(0, &indices), S_OK);
    // Also pins the face order: the build must hand over the six indices just as they were
    // written.
    EXPECT_EQ(std::memcmp(indices, written, sizeof(written)), 0);
    built->UnlockIndexBuffer();
    DWORD* ids = nullptr;
    ASSERT_EQ(built->LockAttributeBuffer(0, &ids), S_OK);
    EXPECT_EQ(ids[0], 9u);
    EXPECT_EQ(ids[1], 9u);
    built->UnlockAttributeBuffer();
    built->Release();
}

TEST(SceneMesh, BuildNeedsSourceArraysAndADevice)
{
    fake::Device device;
    SceneMesh empty;
    empty.SetFormat(kFvf, 2);
    EXPECT_EQ(empty.Build(D3DXMESH_MANAGED, &device, true), D3DERR_INVALIDCALL);
    SceneMesh filled;
    filled.SetFormat(kFvf, 2);
    AddGrid(filled, 0, 1);
    EXPECT_EQ(filled.Build(D3DXMESH_MANAGED, nullptr, true), D3DERR_INVALIDCALL);

    SceneMesh wide;
    wide.SetFormat(kFvf, 4);
    wide.AddVertices(3, nullptr);
    // The elements must be as wide as the index size given to SetFormat, four bytes here.
    const std::uint32_t triangle[3] = {0, 1, 2};
    wide.AddFaces(1, triangle, 0);
    ASSERT_EQ(wide.Build(D3DXMESH_MANAGED, &device, false), S_OK);
    ID3DXMesh* built = wide.MeshWithReference();
    // The caller passed only D3DXMESH_MANAGED, so the 32-bit option has to come from the index
    // size.
    EXPECT_TRUE(built->GetOptions() & D3DXMESH_32BIT);
    built->Release();
}

TEST(SceneMesh, GroupsDrawWithTheirRecordsOrWithWhatTheDeviceHas)
{
    fake::Device device;
    SceneMesh mesh;
    mesh.SetFormat(kFvf, 2);
    AddGrid(mesh, 0, 1);
    ASSERT_EQ(mesh.Build(D3DXMESH_MANAGED, &device, true), S_OK);

    // Without records: DrawAllGroups draws nothing, DrawGroup draws with the caller's material.
    mesh.DrawAllGroups();
    EXPECT_TRUE(device.draws.empty());
    D3DMATERIAL9 callers = Colour(0.25f);
    device.SetMaterial(&callers);
    // Setting the caller's material above was itself counted; without this the zero expected below
    // could not hold.
    device.ForgetCalls();
    mesh.DrawGroup(1);
    EXPECT_EQ(TrianglesDrawn(device), 16u);  // the right half only
    EXPECT_EQ(device.materialSets, 0);

    // With records: each group sets its material first; an id past the records draws as is.
    ASSERT_EQ(mesh.AddAttributes(2), 0);
    // A record's position is the attribute id it serves: record 0 colours the left half and record
    // 1 the right.
    mesh.AttributeRecords()[0].material = Colour(0.5f);
    mesh.AttributeRecords()[1].material = Colour(0.75f);
    device.ForgetCalls();
    mesh.DrawAllGroups();
    EXPECT_EQ(TrianglesDrawn(device), 32u);
    ASSERT_FALSE(device.draws.empty());
    EXPECT_FLOAT_EQ(device.draws.front().material.Diffuse.r, 0.5f);
    EXPECT_FLOAT_EQ(device.draws.back().material.Diffuse.r, 0.75f);
    EXPECT_EQ(device.lastFvf, kFvf);
    device.ForgetCalls();
    mesh.DrawGroup(5);
    // Id 5 lies past the two records, so the device's material and texture must be left untouched.
    EXPECT_EQ(device.materialSets, 0);
    EXPECT_EQ(device.textureSets, 0);
}

TEST(SceneMesh, ProgressiveMeshTakesOverAfterGeneration)
{
    fake::Device device;
    SceneMesh mesh;
    mesh.SetFormat(kFvf, 2);
    AddGrid(mesh, 0, 0);
    ASSERT_EQ(mesh.Build(D3DXMESH_MANAGED, &device, true), S_OK);
    EXPECT_EQ(mesh.Weld(0, nullptr), S_OK);
    EXPECT_EQ(mesh.Optimize(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr), S_OK);
    // The final true releases the plain mesh, which is why MeshWithReference answers null below.
    // The Optimize that follows works on the progressive mesh instead.
    ASSERT_EQ(mesh.GenerateProgressiveMesh(nullptr, nullptr, 4, D3DXMESHSIMP_FACE, true), S_OK);
    EXPECT_EQ(mesh.Optimize(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr), S_OK);
    ASSERT_NE(mesh.ProgressiveMesh(), nullptr);
    EXPECT_EQ(mesh.MeshWithReference(), nullptr);
    // Full detail: every face of the grid is still drawn.
    EXPECT_EQ(mesh.FaceCount(), 32u);
    EXPECT_EQ(mesh.Weld(0, nullptr), D3DERR_INVALIDCALL);  // only a plain mesh can be welded
    device.ForgetCalls();
    mesh.DrawGroup(0);
    EXPECT_EQ(TrianglesDrawn(device), 32u);
}

TEST(SceneMesh, AttachKeepsTheLoadedMeshOfEitherKind)
{
    fake::Device device;
    SceneMesh source;
    source.SetFormat(kFvf, 2);
    AddGrid(source, 0, 0);
    ASSERT_EQ(source.Build(D3DXMESH_MANAGED, &device, true), S_OK);
    // Passing false keeps the plain mesh beside the progressive one, so this one source can supply
    // both kinds to Attach.
    ASSERT_EQ(source.GenerateProgressiveMesh(nullptr, nullptr, 4, D3DXMESHSIMP_FACE, false), S_OK);

    SceneMesh plain;
    ID3DXMesh* loaded = source.MeshWithReference();
    ASSERT_EQ(plain.Attach(loaded, nullptr), S_OK);
    EXPECT_EQ(plain.Fvf(), kFvf);
    EXPECT_EQ(plain.IndexSize(), 2u);
    // MeshWithReference adds a reference on each call, so `held` and `loaded` are released
    // separately although they are the same mesh.
    ID3DXMesh* held = plain.MeshWithReference();
    EXPECT_EQ(held, loaded);
    held->Release();
    loaded->Release();

    SceneMesh progressive;
    ASSERT_EQ(progressive.Attach(source.ProgressiveMesh(), source.Adjacency()), S_OK);
    EXPECT_NE(progressive.ProgressiveMesh(), nullptr);
    EXPECT_EQ(progressive.MeshWithReference(), nullptr);
    EXPECT_EQ(progressive.Adjacency(), source.Adjacency());
    EXPECT_EQ(progressive.Attach(nullptr, nullptr), D3DERR_INVALIDCALL);
}

namespace {

// Three entries per face, one for each edge. Grid points lie 1 apart, so the 0.001 tolerance joins
// no distinct corners.
std::vector<DWORD> FreshAdjacency(ID3DXBaseMesh* mesh)
{
    std::vector<DWORD> adjacency(size_t(mesh->GetNumFaces()) * 3);
    EXPECT_EQ(mesh->GenerateAdjacency(0.001f, adjacency.data()), S_OK);
    return adjacency;
}

// Copies the container's adjacency for comparison by value. No buffer gives an empty vector, which
// cannot match a mesh that has faces. The buffer is borrowed, so it is not released here.
std::vector<DWORD> Held(SceneMesh& mesh)
{
    ID3DXBuffer* buffer = mesh.Adjacency();
    if (buffer == nullptr)
        return {};
    const DWORD* data = static_cast<const DWORD*>(buffer->GetBufferPointer());
    return std::vector<DWORD>(data, data + buffer->GetBufferSize() / 4);
}

}  // namespace

// The adjacency the container answers is the current mesh's after every step, whether it
// was rebuilt at once or, for a progressive mesh left on its own, made when asked for.
TEST(SceneMesh, AdjacencyFollowsEveryStepOfTheSequence)
{
    for (bool releaseMesh : {true, false}) {
        SCOPED_TRACE(releaseMesh ? "plain mesh released" : "plain mesh kept");
        fake::Device device;
        SceneMesh mesh;
        mesh.SetFormat(kFvf, 2);
        AddGrid(mesh, 0, 1);
        ASSERT_EQ(mesh.Build(D3DXMESH_MANAGED, &device, true), S_OK);
        // Taken once and compared after both steps, so Weld and Optimize are expected to change
        // this very mesh; a replacement would leave the comparison on the former one.
        ID3DXMesh* plain = mesh.MeshWithReference();
        ASSERT_EQ(mesh.Weld(0, nullptr), S_OK);
        EXPECT_EQ(Held(mesh), FreshAdjacency(plain));
        ASSERT_EQ(mesh.Optimize(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr), S_OK);
        EXPECT_EQ(Held(mesh), FreshAdjacency(plain));
        // Given back before generation, so the test's own reference does not keep the plain mesh
        // alive in the run that releases it.
        plain->Release();
        ASSERT_EQ(mesh.GenerateProgressiveMesh(nullptr, nullptr, 4, D3DXMESHSIMP_FACE, releaseMesh), S_OK);
        // Twice: the second optimisation starts from an adjacency not made yet.
        for (int pass = 0; pass < 2; ++pass) {
            ASSERT_EQ(mesh.Optimize(D3DXMESHOPT_VERTEXCACHE, nullptr, nullptr), S_OK);
            EXPECT_EQ(Held(mesh), FreshAdjacency(mesh.ProgressiveMesh()));
            EXPECT_EQ(mesh.Adjacency(), mesh.Adjacency());  // made once, then kept
        }
        SceneMesh attached;
        ASSERT_EQ(attached.Attach(mesh.ProgressiveMesh(), mesh.Adjacency()), S_OK);
        EXPECT_EQ(attached.Adjacency(), mesh.Adjacency());
    }
}

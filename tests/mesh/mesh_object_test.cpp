// ID3DXBuffer, ID3DXMesh, ID3DXPMesh and the D3DX mesh calls, on a recording device.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <set>
#include <string>

#include "tools/testkit/fake_device.h"
#include "tools/testkit/mesh_fixtures.h"
#include "tools/testkit/scene_sequence.h"

using fixtures::TestMesh;

namespace {

// Shared base of the tests that need a device. GoogleTest builds a new fixture per test and
// destroys it after the test body returns, so the recording device outlives the meshes and buffers
// that the body holds in local variables.
struct MeshTest : ::testing::Test {
    fake::Device device;
};

// Releases at scope end.
template <typename T>
struct Held {
    // Public on purpose: tests hand over a pointer they got as a return value by assigning to p,
    // as with MakeMesh, and from then on the holder owns that reference.
    T* p = nullptr;
    ~Held() { SafeRelease(p); }
    T* operator->() const { return p; }
    // Gives out the address of p so that a create call can write into it. What p held before is
    // not released, so a holder takes one object in its life.
    T** operator&() { return &p; }
    // Lets a holder go straight into calls that take a raw interface pointer. The reference count
    // stays as it is, so the callee borrows the object for the call.
    operator T*() const { return p; }
};

// Asks the mesh itself for its adjacency, three entries per face, one for each edge. Tests also
// call it again after an operation, to compare the adjacency that operation wrote with one worked
// out afresh.
std::vector<DWORD> Adjacency(ID3DXBaseMesh* mesh, float epsilon = 0.001f)
{
    std::vector<DWORD> adj(size_t(mesh->GetNumFaces()) * 3);
    EXPECT_EQ(mesh->GenerateAdjacency(epsilon, adj.data()), S_OK);
    return adj;
}

// Faces drawn since the device last forgot, as index triples.
std::vector<uint32_t> DrawnTriangles(const fake::Device& device)
{
    // Joins the recorded calls in the order they were made, so a comparison with the result does
    // not depend on how many draw calls a subset was split into.
    std::vector<uint32_t> out;
    for (const fake::DrawCall& d : device.draws)
        out.insert(out.end(), d.triangles.begin(), d.triangles.end());
    return out;
}

// Builds the expected result for DrawnTriangles from plain arrays. Faces keep their order, so a
// comparison checks the drawing order as well as the choice of faces. With attributes {0, 1, 0, 2}
// and id 0 it returns the corners of faces 0 and 2.
std::vector<uint32_t> FacesOf(const std::vector<uint32_t>& indices, const std::vector<DWORD>& attributes, DWORD id)
{
    std::vector<uint32_t> out;
    for (size_t f = 0; f < attributes.size(); ++f)
        if (attributes[f] == id)
            out.insert(out.end(), &indices[f * 3], &indices[f * 3] + 3);
    return out;
}

std::vector<DWORD> ReadAttributes(ID3DXMesh* mesh)
{
    DWORD* data = nullptr;
    mesh->LockAttributeBuffer(D3DLOCK_READONLY, &data);
    // The values are copied out before the unlock, because the locked pointer may be used only
    // between the two calls. There is one attribute id per face.
    std::vector<DWORD> out(data, data + mesh->GetNumFaces());
    mesh->UnlockAttributeBuffer();
    return out;
}

}  // namespace

TEST(MeshFvf, VertexSizes)
{
    // Each size is the sum of its components. XYZRHW 16 + diffuse 4 = 20; XYZ 12 + three blend
    // weights 12 + normal 12 = 36; XYZ 12 + a default two-float set 8 + a three-float set 12 = 32;
    // XYZ 12 + a one-float set 4 = 16; XYZW 16 + point size 4 + specular 4 = 24.
    struct Case {
        DWORD fvf;
        UINT size;
    } cases[] = {
        {fixtures::kFvf, 32},
        {D3DFVF_XYZ, 12},
        {D3DFVF_XYZRHW | D3DFVF_DIFFUSE, 20},
        {D3DFVF_XYZB3 | D3DFVF_NORMAL, 36},
        {D3DFVF_XYZ | D3DFVF_TEX2 | D3DFVF_TEXCOORDSIZE3(1), 32},
        {D3DFVF_XYZ | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE1(0), 16},
        {D3DFVF_XYZW | D3DFVF_PSIZE | D3DFVF_SPECULAR, 24},
        {0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(D3DXGetFVFVertexSize(c.fvf), c.size) << std::hex << c.fvf;
}

TEST(MeshBuffer, SizeAndInterface)
{
    Held<ID3DXBuffer> buffer;
    ASSERT_EQ(D3DXCreateBuffer(12, &buffer), S_OK);
    EXPECT_EQ(buffer->GetBufferSize(), 12u);
    const BYTE* bytes = static_cast<const BYTE*>(buffer->GetBufferPointer());
    // A new buffer has to come zero-filled: all 12 bytes are counted as zero before anything has
    // been written.
    EXPECT_EQ(std::count(bytes, bytes + 12, 0), 12);
    void* same = nullptr;
    EXPECT_EQ(buffer->QueryInterface(IID_ID3DXBuffer, &same), S_OK);
    EXPECT_EQ(same, buffer.p);
    // Gives back the reference that the successful QueryInterface added. The holder still owns the
    // first one, so the buffer stays alive for the next query.
    buffer->Release();
    EXPECT_EQ(buffer->QueryInterface(IID_ID3DXMesh, &same), E_NOINTERFACE);
    EXPECT_EQ(D3DXCreateBuffer(4, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(MeshTest, CreateRefusesBadArguments)
{
    struct Case {
        const char* name;
        DWORD faces, vertices, options, fvf;
        bool withDevice;
    } cases[] = {
        {"no device", 1, 3, D3DXMESH_MANAGED, fixtures::kFvf, false},
        {"no faces", 0, 3, D3DXMESH_MANAGED, fixtures::kFvf, true},
        {"no vertices", 1, 0, D3DXMESH_MANAGED, fixtures::kFvf, true},
        {"transformed positions", 1, 3, D3DXMESH_MANAGED, D3DFVF_XYZRHW, true},
        {"no position", 1, 3, D3DXMESH_MANAGED, D3DFVF_NORMAL, true},
        {"too many vertices for 16-bit indices", 1, 65537, D3DXMESH_MANAGED, fixtures::kFvf, true},
    };
    for (const Case& c : cases) {
        // A non-null start value shows that a refused call itself clears the output. It is no real
        // object, so it sits in a plain pointer rather than in a holder, which would try to
        // release it.
        ID3DXMesh* mesh = reinterpret_cast<ID3DXMesh*>(1);
        EXPECT_EQ(D3DXCreateMeshFVF(c.faces, c.vertices, c.options, c.fvf, c.withDevice ? &device : nullptr, &mesh),
                  D3DERR_INVALIDCALL)
            << c.name;
        EXPECT_EQ(mesh, nullptr) << c.name;
    }
    EXPECT_EQ(D3DXCreateMeshFVF(1, 3, 0, fixtures::kFvf, &device, nullptr), D3DERR_INVALIDCALL);
    // 16-bit indices 0..65535 name 65 536 vertices.
    Held<ID3DXMesh> largest16;
    EXPECT_EQ(D3DXCreateMeshFVF(1, 65536, D3DXMESH_MANAGED, fixtures::kFvf, &device, &largest16), S_OK);
    Held<ID3DXMesh> big;
    // 70000 vertices are more than 16-bit indices can name, so this size is accepted because of
    // the 32-bit option; the table above has 65537 refused without it.
    EXPECT_EQ(D3DXCreateMeshFVF(1, 70000, D3DXMESH_MANAGED | D3DXMESH_32BIT, fixtures::kFvf, &device, &big), S_OK);
}

TEST_F(MeshTest, CreatedMeshAnswersItsShape)
{
    Held<ID3DXMesh> mesh;
    ASSERT_EQ(D3DXCreateMeshFVF(4, 6, D3DXMESH_MANAGED, fixtures::kFvf, &device, &mesh), S_OK);
    EXPECT_EQ(mesh->GetNumFaces(), 4u);
    EXPECT_EQ(mesh->GetNumVertices(), 6u);
    EXPECT_EQ(mesh->GetFVF(), fixtures::kFvf);
    EXPECT_EQ(mesh->GetNumBytesPerVertex(), 32u);
    EXPECT_EQ(mesh->GetOptions(), DWORD(D3DXMESH_MANAGED));
    // The ids of a new mesh read as 0 for all four faces, although nothing has been written to the
    // attribute buffer.
    EXPECT_EQ(ReadAttributes(mesh), std::vector<DWORD>(4, 0));
    ULONG before = device.refs;
    IDirect3DDevice9* got = nullptr;
    EXPECT_EQ(mesh->GetDevice(&got), S_OK);
    EXPECT_EQ(got, &device);
    // GetDevice hands out a counted reference, so the caller has to release it, which the next
    // line does to keep the device's count balanced.
    EXPECT_EQ(device.refs, before + 1);
    got->Release();
    // interfaces it answers
    void* object = nullptr;
    EXPECT_EQ(mesh->QueryInterface(IID_ID3DXBaseMesh, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    EXPECT_EQ(mesh->QueryInterface(IID_ID3DXPMesh, &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    // Starts at a wrong value, so the 0 expected below must have been written by the call. With a
    // null table the call reports the number of ranges, and a mesh that was not optimised has
    // none.
    DWORD count = 7;
    EXPECT_EQ(mesh->GetAttributeTable(nullptr, &count), S_OK);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(mesh->LockVertexBuffer(0, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(mesh->GenerateAdjacency(0.0f, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(MeshTest, DrawSubsetDrawsExactlyOneIdAndNothingForAnAbsentOne)
{
    TestMesh grid = fixtures::Grid(2);  // 8 faces
    // The ids are mixed so that no id is one run of faces: id 0 has faces 0, 2 and 6, id 1 has 1,
    // 4 and 5, id 2 has 3 and 7. Drawing has to gather them without an attribute table.
    grid.attributes = {0, 1, 0, 2, 1, 1, 0, 2};
    Held<ID3DXMesh> mesh;
    mesh.p = fixtures::MakeMesh(grid, &device);
    ASSERT_NE(mesh.p, nullptr);

    // Must come before any other draw: the device has recorded nothing yet, so a count of 0 also
    // shows that an absent id does not set off the upload of the buffers.
    EXPECT_EQ(mesh->DrawSubset(7), S_OK);
    EXPECT_EQ(device.DeviceCalls(), 0) << "an id without faces costs no device call";

    for (DWORD id : {0u, 1u, 2u}) {
        device.ForgetCalls();
        ASSERT_EQ(mesh->DrawSubset(id), S_OK);
        EXPECT_EQ(DrawnTriangles(device), FacesOf(grid.indices, grid.attributes, id)) << "id " << id;
        EXPECT_EQ(device.lastFvf, fixtures::kFvf);
        EXPECT_EQ(device.lastStride, 32u);
    }
    EXPECT_EQ(device.lastPool, D3DPOOL_MANAGED);
    // uploaded once; a write lock makes the next draw upload again into the same buffers
    device.ForgetCalls();
    mesh->DrawSubset(0);
    // The loop above has already drawn this mesh, so both buffers are filled and a further draw
    // needs no lock.
    EXPECT_EQ(device.bufferLocks, 0);
    void* data = nullptr;
    // Flags of 0 ask for write access. Nothing is written here, yet the lock alone has to mark the
    // vertices as changed.
    mesh->LockVertexBuffer(0, &data);
    mesh->UnlockVertexBuffer();
    mesh->DrawSubset(0);
    // One lock, not two: the vertices go up again while the untouched index buffer is left alone.
    EXPECT_EQ(device.bufferLocks, 1);
    EXPECT_EQ(device.vertexBuffersCreated + device.indexBuffersCreated, 0);
}

TEST_F(MeshTest, OptimizeBuildsTableAndRemaps)
{
    // 16 x 16 quads give 512 faces and 17 x 17 = 289 vertices, the count passed to the cache
    // measurement below.
    TestMesh grid = fixtures::Grid(16);
    std::mt19937 rng(3);
    TestMesh mixed = grid;
    std::vector<uint32_t> order(grid.FaceCount());
    std::iota(order.begin(), order.end(), 0u);
    std::shuffle(order.begin(), order.end(), rng);
    for (uint32_t i = 0; i < order.size(); ++i) {
        for (int k = 0; k < 3; ++k)
            mixed.indices[i * 3 + k] = grid.indices[order[i] * 3 + k];
        // The id follows the old face number, in blocks of 64. Old face 300 is in block 4 and gets
        // id 0. The eight blocks give each of the four ids 128 faces, which the shuffle then
        // scatters over the whole mesh.
        mixed.attributes[i] = (order[i] / 64) % 4;
    }
    Held<ID3DXMesh> mesh;
    mesh.p = fixtures::MakeMesh(mixed, &device);
    std::vector<DWORD> adj = Adjacency(mesh);
    // Measured on the shuffled order, where neighbouring triangles rarely follow each other. The
    // value after the optimisation uses the same last argument, so the two ratios can be compared.
    float before = d3dxmesh::AverageCacheMissRatio(mixed.indices.data(), mixed.indices.size(), 289, 16);

    std::vector<DWORD> faceRemap(mixed.FaceCount());
    Held<ID3DXBuffer> vertexRemap;
    // The same array serves as input and output adjacency, so the old adjacency is gone after this
    // call and adj describes the reordered faces.
    ASSERT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, adj.data(), adj.data(), faceRemap.data(), &vertexRemap),
              S_OK);
    std::vector<uint32_t> indices = fixtures::ReadIndices(mesh);
    std::vector<fixtures::Vertex> vertices = fixtures::ReadVertices(mesh);
    std::vector<DWORD> attributes = ReadAttributes(mesh);
    float after = d3dxmesh::AverageCacheMissRatio(indices.data(), indices.size(), mesh->GetNumVertices(), 16);
    // Asks for a ratio at least a fifth lower, so that a reordering with next to no effect does
    // not pass.
    EXPECT_LT(after, before * 0.8f) << before << " -> " << after;

    // remaps: new face i is old face faceRemap[i]; new vertex v is old vertex remap[v]
    ASSERT_EQ(vertexRemap->GetBufferSize(), mesh->GetNumVertices() * 4);
    const DWORD* vr = static_cast<const DWORD*>(vertexRemap->GetBufferPointer());
    for (uint32_t v = 0; v < mesh->GetNumVertices(); ++v)
        EXPECT_EQ(std::memcmp(&vertices[v], &mixed.vertices[vr[v]], 32), 0);
    for (uint32_t f = 0; f < mesh->GetNumFaces(); ++f) {
        EXPECT_EQ(attributes[f], mixed.attributes[faceRemap[f]]);
        // The new corners are mapped back to old vertex numbers before the comparison. A multiset
        // ignores where a triangle starts, so a rotated one still matches, while a repeated corner
        // still counts twice.
        std::multiset<uint32_t> now, was;
        for (int k = 0; k < 3; ++k) {
            now.insert(vr[indices[f * 3 + k]]);
            was.insert(mixed.indices[faceRemap[f] * 3 + k]);
        }
        EXPECT_EQ(now, was);
    }
    // the adjacency written is the adjacency of the optimised mesh
    EXPECT_EQ(adj, Adjacency(mesh));

    // one table range per id; DrawSubset draws it in one call
    DWORD count = 0;
    mesh->GetAttributeTable(nullptr, &count);
    ASSERT_EQ(count, 4u);
    std::vector<D3DXATTRIBUTERANGE> table(count);
    mesh->GetAttributeTable(table.data(), &count);
    // Entry id is expected to describe attribute id, so the table must be sorted by id without
    // gaps. The recorded call is then checked against the range: a face start of 128 means a start
    // index of 384, because each face has three indices.
    for (DWORD id = 0; id < 4; ++id) {
        EXPECT_EQ(table[id].AttribId, id);
        device.ForgetCalls();
        mesh->DrawSubset(id);
        ASSERT_EQ(device.draws.size(), 1u);
        EXPECT_EQ(device.draws[0].startIndex, table[id].FaceStart * 3);
        EXPECT_EQ(device.draws[0].primitiveCount, table[id].FaceCount);
        EXPECT_EQ(device.draws[0].minIndex, table[id].VertexStart);
        EXPECT_EQ(DrawnTriangles(device), FacesOf(indices, attributes, id));
    }
    // The vertex cache and strip orders exclude each other, so asking for both is refused instead
    // of one being picked.
    EXPECT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE | D3DXMESHOPT_STRIPREORDER, adj.data(), nullptr, nullptr,
                                    nullptr),
              D3DERR_INVALIDCALL);
}

TEST_F(MeshTest, WeldThroughTheMesh)
{
    Held<ID3DXMesh> mesh;
    mesh.p = fixtures::MakeMesh(fixtures::QuadWithSeam(), &device);
    std::vector<DWORD> adj = Adjacency(mesh);
    // Zeroed first, so the components not set below have a tolerance of 0.
    D3DXWELDEPSILONS eps{};
    eps.Position = 0.001f;
    eps.Normal = 0.001f;
    eps.Texcoord[0] = 0.001f;
    // Flags of 0 compare every component with its tolerance, so vertices at one point that differ
    // in another component stay apart, and all 6 remain.
    ASSERT_EQ(D3DXWeldVertices(mesh, 0, &eps, adj.data(), adj.data(), nullptr, nullptr), S_OK);
    EXPECT_EQ(mesh->GetNumVertices(), 6u) << "the seam stays";
    Held<ID3DXBuffer> remap;
    // Weld-all joins the vertices that meet at one point whatever their other components hold,
    // which takes the quad from 6 vertices to 4. It starts from the adjacency that the first weld
    // wrote into adj.
    ASSERT_EQ(D3DXWeldVertices(mesh, D3DXWELDEPSILONS_WELDALL, nullptr, adj.data(), adj.data(), nullptr, &remap), S_OK);
    EXPECT_EQ(mesh->GetNumVertices(), 4u);
    // One DWORD for each vertex left: 4 x 4 = 16 bytes. The entries name old vertices, so {0, 1,
    // 2, 3} says that the first four survived in their old order.
    ASSERT_EQ(remap->GetBufferSize(), 16u);
    const DWORD* r = static_cast<const DWORD*>(remap->GetBufferPointer());
    EXPECT_EQ(std::vector<DWORD>(r, r + 4), (std::vector<DWORD>{0, 1, 2, 3}));
    EXPECT_EQ(fixtures::ReadIndices(mesh), (std::vector<uint32_t>{0, 1, 2, 0, 2, 3}));
    EXPECT_EQ(adj, Adjacency(mesh));
    EXPECT_EQ(D3DXWeldVertices(nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr), D3DERR_INVALIDCALL);
}

// A mesh none of whose vertices shares a point with another has nothing to weld: every
// kind of weld leaves its arrays as they are and hands out identity remaps, the adjacency
// it was given, and attribute ranges that follow the indices.
TEST_F(MeshTest, WeldingAMeshWithoutSharedPointsKeepsItAsItIs)
{
    TestMesh grid = fixtures::Grid(3, 0.5f);
    grid.vertices.push_back(fixtures::V(9, 9, 9));  // on no face: stays too
    const uint32_t vertexCount = uint32_t(grid.vertices.size());
    D3DXWELDEPSILONS loose{};
    loose.Position = 0.3f;
    // Components of unit normals differ by at most 2, so this tolerance holds no pair of vertices
    // apart.
    loose.Normal = 2.0f;
    // The two flags choose which adjacency arrays the weld gets: both for one array used in place,
    // output alone for a separate array, input alone, or neither. The unchanged result has to come
    // out on each of these paths.
    struct Case {
        const char* name;
        DWORD flags;
        const D3DXWELDEPSILONS* epsilons;
        bool adjacencyIn, adjacencyOut;
    };
    const Case cases[] = {
        {"plain, adjacency in place", 0, nullptr, true, true},
        {"weld all, points by position", D3DXWELDEPSILONS_WELDALL, &loose, false, true},
        {"partial matches, no adjacency", D3DXWELDEPSILONS_WELDPARTIALMATCHES, &loose, false, false},
        {"vertices kept, adjacency in only", D3DXWELDEPSILONS_WELDPARTIALMATCHES | D3DXWELDEPSILONS_DONOTREMOVEVERTICES,
         nullptr, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Held<ID3DXMesh> mesh;
        mesh.p = fixtures::MakeMesh(grid, &device, D3DXMESH_MANAGED | D3DXMESH_32BIT);
        ASSERT_NE(mesh.p, nullptr);
        // ranges whose vertex span does not follow the indices: the weld works them out again
        const DWORD half = mesh->GetNumFaces() / 2;
        // Fields are id, first face, face count, first vertex, vertex count. Grid(3) has 18 faces,
        // so the ranges cover faces 0 to 8 and 9 to 17 correctly, and just the vertex spans (0, 1)
        // and (2, 3) are wrong.
        const D3DXATTRIBUTERANGE stale[] = {{0, 0, half, 0, 1}, {1, half, mesh->GetNumFaces() - half, 2, 3}};
        ASSERT_EQ(mesh->SetAttributeTable(stale, 2), S_OK);
        const std::vector<uint32_t> indices = fixtures::ReadIndices(mesh);
        void* data = nullptr;
        ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), S_OK);
        const std::vector<BYTE> vertices(static_cast<BYTE*>(data),
                                         static_cast<BYTE*>(data) + vertexCount * mesh->GetNumBytesPerVertex());
        mesh->UnlockVertexBuffer();
        const std::vector<DWORD> adjacency = Adjacency(mesh);
        // The filler value shows up in the comparisons below if the weld leaves an output array
        // unwritten. The face remap is filled in the same way.
        std::vector<DWORD> in = adjacency, out(adjacency.size(), 0xABCDu);
        DWORD* outAt = c.adjacencyIn && c.adjacencyOut ? in.data() : (c.adjacencyOut ? out.data() : nullptr);
        std::vector<DWORD> faceRemap(mesh->GetNumFaces(), 0xABCDu);
        Held<ID3DXBuffer> remap;
        ASSERT_EQ(D3DXWeldVertices(mesh, c.flags, c.epsilons, c.adjacencyIn ? in.data() : nullptr, outAt,
                                   faceRemap.data(), &remap),
                  S_OK);

        EXPECT_EQ(mesh->GetNumVertices(), vertexCount);
        EXPECT_EQ(fixtures::ReadIndices(mesh), indices);
        ASSERT_EQ(mesh->LockVertexBuffer(D3DLOCK_READONLY, &data), S_OK);
        // Compares raw bytes, so even a change too small to matter to a tolerance fails. The loose
        // vertex at the end is part of the comparison.
        EXPECT_EQ(std::memcmp(data, vertices.data(), vertices.size()), 0);
        mesh->UnlockVertexBuffer();
        ASSERT_NE(remap.p, nullptr);
        ASSERT_EQ(remap->GetBufferSize(), vertexCount * 4);
        const DWORD* r = static_cast<const DWORD*>(remap->GetBufferPointer());
        for (DWORD v = 0; v < vertexCount; ++v)
            EXPECT_EQ(r[v], v);
        for (DWORD f = 0; f < faceRemap.size(); ++f)
            EXPECT_EQ(faceRemap[f], f);
        if (outAt != nullptr) {
            EXPECT_EQ(std::vector<DWORD>(outAt, outAt + adjacency.size()), adjacency);
        }
        EXPECT_EQ(Adjacency(mesh), adjacency);
        DWORD count = 0;
        mesh->GetAttributeTable(nullptr, &count);
        ASSERT_EQ(count, 2u);
        D3DXATTRIBUTERANGE table[2];
        mesh->GetAttributeTable(table, &count);
        for (const D3DXATTRIBUTERANGE& range : table) {
            // Works out the true span from the indices. The start values make the first index set
            // both ends. Indices from 4 to 9 give a start of 4 and a count of 9 - 4 + 1 = 6.
            uint32_t lo = UINT32_MAX, hi = 0;
            for (size_t i = size_t(range.FaceStart) * 3; i < size_t(range.FaceStart + range.FaceCount) * 3; ++i) {
                lo = std::min(lo, indices[i]);
                hi = std::max(hi, indices[i]);
            }
            EXPECT_EQ(range.VertexStart, lo);
            EXPECT_EQ(range.VertexCount, hi - lo + 1);
        }
    }
}

TEST_F(MeshTest, ValidAndCleanOnDefects)
{
    Held<ID3DXMesh> bowtie;
    bowtie.p = fixtures::MakeMesh(fixtures::Bowtie(), &device);
    std::vector<DWORD> adj = Adjacency(bowtie);
    Held<ID3DXBuffer> errors;
    EXPECT_EQ(D3DXValidMesh(bowtie, adj.data(), &errors), D3DXERR_INVALIDMESH);
    ASSERT_NE(errors.p, nullptr);
    // The error buffer holds zero-terminated text. The search for one word ties the test to the
    // kind of defect found, not to the full wording.
    EXPECT_NE(std::string(static_cast<const char*>(errors->GetBufferPointer())).find("bowtie"), std::string::npos);

    Held<ID3DXMesh> cleaned;
    std::vector<DWORD> cleanedAdj(adj.size());
    ASSERT_EQ(D3DXCleanMesh(D3DXCLEAN_SIMPLIFICATION, bowtie, adj.data(), &cleaned, cleanedAdj.data(), nullptr), S_OK);
    EXPECT_NE(cleaned.p, bowtie.p);
    // The point where the two fans touch is given a second vertex, so 5 vertices become 6 and each
    // fan has its own tip.
    EXPECT_EQ(cleaned->GetNumVertices(), 6u);
    EXPECT_EQ(bowtie->GetNumVertices(), 5u) << "the input stays as it was";
    EXPECT_EQ(D3DXValidMesh(cleaned, cleanedAdj.data(), nullptr), S_OK);

    // a clean mesh comes back as itself
    Held<ID3DXMesh> grid, same;
    grid.p = fixtures::MakeMesh(fixtures::Grid(3), &device);
    std::vector<DWORD> gridAdj = Adjacency(grid);
    EXPECT_EQ(D3DXValidMesh(grid, gridAdj.data(), nullptr), S_OK);
    ASSERT_EQ(D3DXCleanMesh(D3DXCLEAN_SIMPLIFICATION, grid, gridAdj.data(), &same, nullptr, nullptr), S_OK);
    // With nothing to repair, no copy is made. Both holders release this one mesh at scope end, so
    // the pointer handed back has to carry a reference of its own.
    EXPECT_EQ(same.p, grid.p);
}

TEST_F(MeshTest, OutOfRangeIndicesAreFoundRefusedOrDrawnAsNothing)
{
    TestMesh bad = fixtures::DegenerateAndOutOfRange();
    Held<ID3DXMesh> mesh;
    mesh.p = fixtures::MakeMesh(bad, &device);
    std::vector<DWORD> adj = Adjacency(mesh);
    // Entries 6 to 8 are the three edges of face 2, the one with the bad index. The mark for no
    // neighbour has all bits set, so the combined value equals it if all three entries do.
    EXPECT_EQ(adj[6] & adj[7] & adj[8], d3dxmesh::kNoFace);
    EXPECT_EQ(D3DXValidMesh(mesh, adj.data(), nullptr), D3DXERR_INVALIDMESH);
    EXPECT_EQ(D3DXWeldVertices(mesh, 0, nullptr, adj.data(), adj.data(), nullptr, nullptr), D3DXERR_INVALIDMESH);
    EXPECT_EQ(mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, adj.data(), adj.data(), nullptr, nullptr),
              D3DXERR_INVALIDMESH);
    Held<ID3DXMesh> cleaned;
    EXPECT_EQ(D3DXCleanMesh(D3DXCLEAN_SIMPLIFICATION, mesh, adj.data(), &cleaned, nullptr, nullptr),
              D3DXERR_INVALIDMESH);
    Held<ID3DXPMesh> pmesh;
    // Validation, welding, optimising, cleaning and simplifying all report an invalid mesh.
    // Computing normals, on the next line, works with the faces that are usable and succeeds.
    EXPECT_EQ(D3DXGeneratePMesh(mesh, adj.data(), nullptr, nullptr, 1, D3DXMESHSIMP_FACE, &pmesh), D3DXERR_INVALIDMESH);
    EXPECT_EQ(D3DXComputeNormals(mesh, adj.data()), S_OK);
    // the device never sees the bad index
    ASSERT_EQ(mesh->DrawSubset(0), S_OK);
    std::vector<uint32_t> drawn = DrawnTriangles(device);
    // Four faces go in and four come out. Face 2 is replaced by {0, 0, 0}, which covers no pixels,
    // so the faces after it keep their places. Face 1, with a repeated corner but valid indices,
    // passes unchanged.
    EXPECT_EQ(drawn, (std::vector<uint32_t>{0, 1, 2, 1, 1, 2, 0, 0, 0, 0, 2, 3}));
}

TEST_F(MeshTest, ComputeNormalsFromTheAdjacencyGiven)
{
    TestMesh cube = fixtures::CubeWithSplitNormals();
    // Clears the normals that the fixture supplies, so whatever is read back below was computed by
    // the call under test.
    for (auto& v : cube.vertices)
        v.n[0] = v.n[1] = v.n[2] = 0;
    Held<ID3DXMesh> mesh;
    mesh.p = fixtures::MakeMesh(cube, &device);
    // Without adjacency, vertices at one point are treated as separate. Vertex 0 then gets the
    // normal of its own cube side, (1, 0, 0).
    ASSERT_EQ(D3DXComputeNormals(mesh, nullptr), S_OK);
    EXPECT_FLOAT_EQ(fixtures::ReadVertices(mesh)[0].n[0], 1.0f);
    std::vector<DWORD> adj = Adjacency(mesh);
    ASSERT_EQ(D3DXComputeNormals(mesh, adj.data()), S_OK);
    // With adjacency the three sides that meet at the corner are averaged. Their unit normals add
    // up to a vector with components of length 1, and normalising that gives 1 / sqrt(3), about
    // 0.577, for each.
    EXPECT_NEAR(fixtures::ReadVertices(mesh)[0].n[0], 1.0f / std::sqrt(3.0f), 1e-5f);
    // a mesh without a normal component cannot take normals
    Held<ID3DXMesh> bare;
    ASSERT_EQ(D3DXCreateMeshFVF(1, 3, D3DXMESH_MANAGED, D3DFVF_XYZ, &device, &bare), S_OK);
    EXPECT_EQ(D3DXComputeNormals(bare, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXComputeNormals(nullptr, nullptr), D3DERR_INVALIDCALL);
}

TEST_F(MeshTest, CloneCopiesSharedComponentsAndZeroesNewOnes)
{
    TestMesh grid = fixtures::Grid(3);
    Held<ID3DXMesh> mesh;
    mesh.p = fixtures::MakeMesh(grid, &device);
    std::vector<DWORD> adj = Adjacency(mesh);
    // Sorting by attribute gives the source a table of ranges. A mesh that was just created has
    // none, and the check below that a clone takes the table along would have nothing to look at.
    mesh->OptimizeInplace(D3DXMESHOPT_ATTRSORT, adj.data(), nullptr, nullptr, nullptr);

    Held<ID3DXMesh> wide;
    ASSERT_EQ(mesh->CloneMeshFVF(D3DXMESH_MANAGED | D3DXMESH_32BIT, fixtures::kFvf, &device, &wide), S_OK);
    EXPECT_EQ(fixtures::ReadIndices(wide), fixtures::ReadIndices(mesh));
    DWORD tableSize = 0;
    wide->GetAttributeTable(nullptr, &tableSize);
    EXPECT_EQ(tableSize, 1u);

    // position and texture only, then normals added back: those come out zero
    Held<ID3DXMesh> bare, withNormals;
    // Position 12 + one texture set 8 = 20 bytes; the normals are dropped here. The next clone
    // starts from this mesh, so it cannot bring them back and has to fill the new component with
    // zeros.
    ASSERT_EQ(mesh->CloneMeshFVF(D3DXMESH_MANAGED, D3DFVF_XYZ | D3DFVF_TEX1, &device, &bare), S_OK);
    EXPECT_EQ(bare->GetNumBytesPerVertex(), 20u);
    ASSERT_EQ(bare->CloneMeshFVF(D3DXMESH_MANAGED, bare->GetFVF() | D3DFVF_NORMAL, &device, &withNormals), S_OK);
    std::vector<fixtures::Vertex> v = fixtures::ReadVertices(withNormals);
    std::vector<fixtures::Vertex> original = fixtures::ReadVertices(mesh);
    for (size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i].p[0], original[i].p[0]);
        EXPECT_EQ(v[i].uv[1], original[i].uv[1]);
        EXPECT_EQ(v[i].n[2], 0.0f);
    }
    Held<ID3DXMesh> refused;
    EXPECT_EQ(mesh->CloneMeshFVF(D3DXMESH_MANAGED, fixtures::kFvf, nullptr, &refused), D3DERR_INVALIDCALL);
    EXPECT_EQ(refused.p, nullptr);
}

// ---- progressive meshes ----

namespace {

// Adds one progressive mesh to the mesh fixture. A test calls Make first and once, because Make
// writes pmesh directly and does not release an earlier one.
struct PMeshTest : MeshTest {
    void Make(const TestMesh& m, DWORD minFaces = 50)
    {
        source = m;
        Held<ID3DXMesh> mesh;
        mesh.p = fixtures::MakeMesh(m, &device);
        std::vector<DWORD> adj = Adjacency(mesh);
        // With D3DXMESHSIMP_FACE the minimum counts faces. It is a target: a collapse can remove
        // two faces at once, so the lowest level may lie a little under it, and tests read
        // GetMinFaces for the real end of the range.
        ASSERT_EQ(D3DXGeneratePMesh(mesh, adj.data(), nullptr, nullptr, minFaces, D3DXMESHSIMP_FACE, &pmesh.p), S_OK);
    }
    // Kept so that a test can compare the finest level with the geometry it was made from.
    TestMesh source;
    Held<ID3DXPMesh> pmesh;
};

}  // namespace

TEST_F(PMeshTest, StartsAtFullDetailAndStepsDownAndBackUp)
{
    Make(fixtures::Grid(16));  // 512 faces
    ASSERT_EQ(pmesh->GetNumFaces(), 512u);
    EXPECT_EQ(pmesh->GetMaxFaces(), 512u);
    EXPECT_EQ(pmesh->GetNumVertices(), 289u);
    EXPECT_LE(pmesh->GetMinFaces(), 50u);
    EXPECT_GE(pmesh->GetMinFaces(), 2u);
    const std::vector<uint32_t> full = fixtures::ReadIndices(pmesh);
    const std::vector<fixtures::Vertex> vertices = fixtures::ReadVertices(pmesh);
    // Triangles are compared by the positions of their corners, because building the progressive
    // mesh may renumber vertices and reorder faces.
    EXPECT_EQ(fixtures::PositionTriangles(vertices, full),
              fixtures::PositionTriangles(source.vertices, source.indices));

    // every request lands at or below itself, never below the minimum
    DWORD previous = pmesh->GetNumFaces();
    // The test lowers n before the body runs, so the body sees 511 down to 0 and the unsigned
    // counter does not wrap inside it. The last requests lie below the minimum and have to stop
    // there.
    for (DWORD n = 512; n-- > 0;) {
        ASSERT_EQ(pmesh->SetNumFaces(n), S_OK);
        DWORD now = pmesh->GetNumFaces();
        EXPECT_LE(now, std::max<DWORD>(n, pmesh->GetMinFaces())) << n;
        EXPECT_GE(now, pmesh->GetMinFaces());
        EXPECT_LE(now, previous);
        previous = now;
        // The index data itself must have the length of the new level, and every index must name a
        // vertex of that level, not one that has been collapsed away.
        ASSERT_EQ(fixtures::ReadIndices(pmesh).size(), size_t(now) * 3);
        for (uint32_t v : fixtures::ReadIndices(pmesh))
            ASSERT_LT(v, pmesh->GetNumVertices());
    }
    EXPECT_EQ(pmesh->GetNumFaces(), pmesh->GetMinFaces());
    // Climbs in steps of 7 beyond the 512 faces there are. The last request is above the maximum
    // and has to stop at full detail.
    for (DWORD n = pmesh->GetMinFaces(); n <= 600; n += 7)
        ASSERT_EQ(pmesh->SetNumFaces(n), S_OK);
    EXPECT_EQ(pmesh->GetNumFaces(), 512u);
    EXPECT_EQ(fixtures::ReadIndices(pmesh), full) << "full detail gives the original faces again";
}

TEST_F(PMeshTest, AnyLevelFromAnyDirectionIsTheSame)
{
    Make(fixtures::Grid(12, 2.0f));
    pmesh->SetNumFaces(150);
    const std::vector<uint32_t> direct = fixtures::ReadIndices(pmesh);
    // Kept because the level can be smaller than the 150 asked for: a request lands on the nearest
    // level at or below it.
    const DWORD faces = pmesh->GetNumFaces();
    pmesh->SetNumFaces(0);
    pmesh->SetNumFaces(150);
    EXPECT_EQ(fixtures::ReadIndices(pmesh), direct);
    // Grid(12) has 13 x 13 = 169 vertices, so 1000 means full detail. The same level is thus
    // reached from above here, and from the minimum just before.
    pmesh->SetNumVertices(1000);
    pmesh->SetNumFaces(150);
    EXPECT_EQ(fixtures::ReadIndices(pmesh), direct);
    EXPECT_EQ(pmesh->GetNumFaces(), faces);
    // by vertices, too
    pmesh->SetNumVertices(60);
    EXPECT_LE(pmesh->GetNumVertices(), 60u);
}

// Normals computed right after a change of level are those of the level's faces, as
// when its faces have been read first.
TEST_F(PMeshTest, NormalsAreComputedFromTheCurrentLevel)
{
    Make(fixtures::Grid(12, 2.0f));
    Held<ID3DXPMesh> read;
    // A clone taken at full detail gives two meshes with the same levels, which can then be
    // treated differently.
    ASSERT_EQ(pmesh->ClonePMeshFVF(D3DXMESH_MANAGED, fixtures::kFvf, &device, &read.p), S_OK);
    for (ID3DXPMesh* mesh : {pmesh.p, read.p})
        ASSERT_EQ(mesh->SetNumFaces(60), S_OK);
    // The result is dropped on purpose. One mesh has had its faces read at the new level and the
    // other has not, and the normals must not depend on that.
    fixtures::ReadIndices(read);
    for (ID3DXPMesh* mesh : {pmesh.p, read.p})
        ASSERT_EQ(D3DXComputeNormals(mesh, nullptr), S_OK);
    const std::vector<fixtures::Vertex> straight = fixtures::ReadVertices(pmesh),
                                        afterReading = fixtures::ReadVertices(read);
    ASSERT_EQ(straight.size(), afterReading.size());
    for (size_t v = 0; v < straight.size(); ++v)
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(straight[v].n[k], afterReading[v].n[k]) << "vertex " << v;
}

TEST_F(PMeshTest, DrawSubsetDrawsTheCurrentLevel)
{
    Make(fixtures::GridWithSeam(12), 20);
    // Grid size 12 has 288 faces, so 1000 stands for full detail, and 20 is the minimum asked for
    // in Make. The table is read again at each level, because its ranges shrink with the faces.
    for (DWORD n : {1000u, 120u, 20u}) {
        pmesh->SetNumFaces(n);
        std::vector<uint32_t> current = fixtures::ReadIndices(pmesh);
        DWORD size = 0;
        pmesh->GetAttributeTable(nullptr, &size);
        ASSERT_EQ(size, 2u);
        std::vector<D3DXATTRIBUTERANGE> table(size);
        pmesh->GetAttributeTable(table.data(), &size);
        size_t drawnFaces = 0;
        for (DWORD id : {0u, 1u}) {
            device.ForgetCalls();
            ASSERT_EQ(pmesh->DrawSubset(id), S_OK);
            std::vector<uint32_t> drawn = DrawnTriangles(device);
            // The range of each id, cut from the current indices, must be what is drawn. Using id
            // as the table index relies on two entries sorted by id, as the size check above
            // expects.
            EXPECT_EQ(drawn, std::vector<uint32_t>(current.begin() + table[id].FaceStart * 3,
                                                   current.begin() + (table[id].FaceStart + table[id].FaceCount) * 3));
            drawnFaces += drawn.size() / 3;
        }
        // Together the two subsets cover the level, so no face is lost or drawn twice.
        EXPECT_EQ(drawnFaces, pmesh->GetNumFaces());
        device.ForgetCalls();
        pmesh->DrawSubset(5);
        EXPECT_EQ(device.DeviceCalls(), 0);
    }
}

TEST_F(PMeshTest, OptimizeBaseLodKeepsEveryLevel)
{
    Make(fixtures::Grid(12, 1.0f));
    std::vector<std::vector<fixtures::PositionTriangle>> before;
    // Read once, at full detail, and used for all levels before and after the optimisation. The
    // comparison therefore also requires that optimising reorders faces without moving vertices.
    const std::vector<fixtures::Vertex> vertices = fixtures::ReadVertices(pmesh);
    for (DWORD n : {288u, 200u, 120u, 60u}) {
        pmesh->SetNumFaces(n);
        before.push_back(fixtures::PositionTriangles(vertices, fixtures::ReadIndices(pmesh)));
    }
    // The optimisation is started from a middle level, so it has to deal with collapsed faces and
    // still report on all 288 faces of the base level.
    pmesh->SetNumFaces(120);
    std::vector<DWORD> remap(288);
    ASSERT_EQ(pmesh->OptimizeBaseLOD(D3DXMESHOPT_VERTEXCACHE, remap.data()), S_OK);
    // Sorting the remap and finding 0 to 287 proves that it is a permutation: no face is missing
    // or listed twice.
    std::vector<DWORD> sorted = remap;
    std::sort(sorted.begin(), sorted.end());
    for (DWORD i = 0; i < 288; ++i)
        ASSERT_EQ(sorted[i], i);
    EXPECT_EQ(pmesh->GetNumFaces(), fixtures::ReadIndices(pmesh).size() / 3);
    size_t i = 0;
    for (DWORD n : {288u, 200u, 120u, 60u}) {
        pmesh->SetNumFaces(n);
        EXPECT_EQ(fixtures::PositionTriangles(vertices, fixtures::ReadIndices(pmesh)), before[i++]) << n;
    }
}

TEST_F(PMeshTest, TrimAndBadArguments)
{
    Make(fixtures::Grid(8));
    // Grid(8) has 128 faces, so both ends of the range move. The later requests of 1000 and 0 must
    // stop at the trimmed ends, not at the earlier ones.
    ASSERT_EQ(pmesh->TrimByFaces(60, 100, nullptr, nullptr), S_OK);
    EXPECT_LE(pmesh->GetMaxFaces(), 100u);
    EXPECT_GE(pmesh->GetMinFaces(), 60u);
    pmesh->SetNumFaces(1000);
    EXPECT_EQ(pmesh->GetNumFaces(), pmesh->GetMaxFaces());
    pmesh->SetNumFaces(0);
    EXPECT_EQ(pmesh->GetNumFaces(), pmesh->GetMinFaces());
    EXPECT_EQ(pmesh->TrimByFaces(10, 5, nullptr, nullptr), D3DERR_INVALIDCALL);

    Held<ID3DXMesh> mesh;
    mesh.p = fixtures::MakeMesh(fixtures::Grid(2), &device);
    Held<ID3DXPMesh> out;
    // Exactly one of the two simplification units must be chosen: 0 names neither and 3 names
    // both, so both calls are refused.
    EXPECT_EQ(D3DXGeneratePMesh(mesh, nullptr, nullptr, nullptr, 2, 0, &out), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXGeneratePMesh(mesh, nullptr, nullptr, nullptr, 2, 3, &out), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXGeneratePMesh(nullptr, nullptr, nullptr, nullptr, 2, D3DXMESHSIMP_FACE, &out), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXGeneratePMesh(mesh, nullptr, nullptr, nullptr, 2, D3DXMESHSIMP_FACE, nullptr), D3DERR_INVALIDCALL);

    // a progressive mesh answers as one, and its clones hold the current level
    void* object = nullptr;
    EXPECT_EQ(pmesh->QueryInterface(IID_ID3DXMesh, &object), E_NOINTERFACE);
    EXPECT_EQ(pmesh->QueryInterface(IID_ID3DXPMesh, &object), S_OK);
    static_cast<IUnknown*>(object)->Release();
    Held<ID3DXMesh> level;
    pmesh->SetNumFaces(80);
    ASSERT_EQ(pmesh->CloneMeshFVF(D3DXMESH_MANAGED, fixtures::kFvf, &device, &level), S_OK);
    // A plain clone is a snapshot with just the faces and vertices of the present level.
    EXPECT_EQ(level->GetNumFaces(), pmesh->GetNumFaces());
    EXPECT_EQ(level->GetNumVertices(), pmesh->GetNumVertices());
    Held<ID3DXPMesh> copy;
    ASSERT_EQ(pmesh->ClonePMeshFVF(D3DXMESH_MANAGED | D3DXMESH_32BIT, fixtures::kFvf, &device, &copy), S_OK);
    EXPECT_EQ(fixtures::ReadIndices(copy), fixtures::ReadIndices(pmesh));
    // A progressive clone takes the whole range along: it was made at a low level and can still go
    // up to its own maximum.
    copy->SetNumFaces(1000);
    EXPECT_EQ(copy->GetNumFaces(), copy->GetMaxFaces());
}

TEST_F(MeshTest, SceneSequenceOnSurfacesWithSharedBorders)
{
    // four 8 x 8 surfaces side by side, each with its own border vertices, two materials
    TestMesh all;
    for (uint32_t s = 0; s < 4; ++s) {
        TestMesh g = fixtures::Grid(8);
        uint32_t base = uint32_t(all.vertices.size());
        // Each vertex is taken by value, so the shift changes the copy. Surface 3 is moved by (8,
        // 8), and the four squares tile an area of 16 x 16.
        for (auto v : g.vertices) {
            v.p[0] += float(s % 2) * 8;
            v.p[1] += float(s / 2) * 8;
            all.vertices.push_back(v);
        }
        for (uint32_t f = 0; f < g.FaceCount(); ++f)
            all.AddFace(base + g.indices[f * 3], base + g.indices[f * 3 + 1], base + g.indices[f * 3 + 2], s % 2);
    }
    // texture coordinates continuous across surfaces so the weld joins them
    for (auto& v : all.vertices) {
        // Divides by the full width of 16, so the two copies of a border vertex at x = 8 both get
        // 0.5. The fixture's own coordinates would differ there, and the weld would keep the
        // copies apart.
        v.uv[0] = v.p[0] / 16;
        v.uv[1] = v.p[1] / 16;
    }
    Held<ID3DXPMesh> pmesh;
    sequence::StepTimes times;
    ASSERT_EQ(sequence::RunSceneSequence(fixtures::MakeMesh(all, &device), 50, &pmesh.p, &times), S_OK);
    EXPECT_EQ(pmesh->GetNumFaces(), 512u);
    // welded: only the border between the two materials keeps two copies
    EXPECT_EQ(pmesh->GetNumVertices(), 17u * 17u + 17u);
    EXPECT_LE(pmesh->GetMinFaces(), 50u);
    device.ForgetCalls();
    pmesh->DrawSubset(0);
    pmesh->DrawSubset(1);
    EXPECT_EQ(DrawnTriangles(device).size(), 512u * 3);
}

// Index and adjacency data straight from a hostile file: every operation either works or
// refuses, and never reads outside its arrays (the sanitizer build watches this).
TEST_F(MeshTest, GarbageIndicesAndAdjacencyAreSafe)
{
    // A fixed seed keeps the rounds the same from run to run, so a failure can be repeated.
    std::mt19937 rng(1234);
    for (int round = 0; round < 40; ++round) {
        TestMesh m;
        const uint32_t vertices = 3 + rng() % 40, faces = 1 + rng() % 60;
        for (uint32_t v = 0; v < vertices; ++v) {
            float coords[3];
            for (float& c : coords)
                c = float(rng() % 7);  // few distinct values: many coincident points
            if (rng() % 50 == 0)
                coords[rng() % 3] = std::nanf("");
            m.vertices.push_back(fixtures::V(coords[0], coords[1], coords[2], float(rng() % 3), 0));
        }
        // Odd rounds may hold bad indices. Just the first corner of a face can go beyond the
        // vertices, by up to three values, and by chance a round may get no bad index at all.
        const bool outOfRange = round % 2 == 1;
        for (uint32_t f = 0; f < faces; ++f)
            m.AddFace(rng() % (vertices + (outOfRange ? 3 : 0)), rng() % vertices, rng() % vertices, rng() % 3);
        Held<ID3DXMesh> mesh;
        mesh.p = fixtures::MakeMesh(m, &device);
        ASSERT_NE(mesh.p, nullptr);
        // About a quarter of the entries say no neighbour. The others are random and can be up to
        // five values past the last face, so both wrong links and links to no face occur.
        std::vector<DWORD> garbage(faces * 3);
        for (DWORD& g : garbage)
            g = rng() % 4 == 0 ? 0xFFFFFFFFu : rng() % (faces + 5);
        std::vector<DWORD> adj = Adjacency(mesh, float(rng() % 3));
        for (const std::vector<DWORD>* a : {&adj, &garbage}) {
            // The result is ignored here and in the calls around it: with such input both success
            // and refusal are fine, and the test is that the calls return.
            D3DXValidMesh(mesh, a->data(), nullptr);
            Held<ID3DXMesh> cleaned;
            std::vector<DWORD> out(faces * 3);
            D3DXCleanMesh(D3DXCLEAN_SIMPLIFICATION, mesh, a->data(), &cleaned, out.data(), nullptr);
            D3DXComputeNormals(mesh, a->data());
            Held<ID3DXPMesh> pmesh;
            // Falls back to the uncleaned mesh when cleaning was refused, so the simplifier also
            // meets defects. Its adjacency comes from out, which starts as zeros and would then
            // link every edge to face 0.
            if (SUCCEEDED(D3DXGeneratePMesh(cleaned.p ? cleaned.p : mesh.p, out.data(), nullptr, nullptr, rng() % 10,
                                            D3DXMESHSIMP_FACE, &pmesh))) {
                for (int step = 0; step < 6; ++step) {
                    pmesh->SetNumFaces(rng() % (faces + 2));
                    pmesh->DrawSubset(rng() % 3);
                }
                pmesh->OptimizeBaseLOD(D3DXMESHOPT_VERTEXCACHE, nullptr);
                pmesh->SetNumVertices(rng() % (vertices + 2));
                pmesh->DrawSubset(rng() % 3);
            }
        }
        std::vector<DWORD> in = garbage;
        HRESULT weld = D3DXWeldVertices(mesh, rng() % 16, nullptr, in.data(), in.data(), nullptr, nullptr);
        // Checks both directions at once. Without bad indices the weld must not blame the mesh; in
        // a round that may have them, a weld that does not return S_OK must do so for that reason.
        // S_OK stays possible in such a round when no bad index came up.
        EXPECT_EQ(weld == D3DXERR_INVALIDMESH, outOfRange && weld != S_OK);
        mesh->OptimizeInplace(D3DXMESHOPT_VERTEXCACHE, garbage.data(), nullptr, nullptr, nullptr);
        device.ForgetCalls();
        for (DWORD id = 0; id < 3; ++id)
            EXPECT_EQ(mesh->DrawSubset(id), S_OK);
        // Whatever the operations before did, each index that reaches the device must lie inside
        // the vertex buffer.
        for (const fake::DrawCall& d : device.draws)
            for (uint32_t v : d.triangles)
                ASSERT_LT(v, mesh->GetNumVertices());
    }
}

// Splitting bowties of a 16-bit mesh that is nearly full must not make the mesh unusable:
// the cleaned copy takes 32-bit indices instead.
TEST_F(MeshTest, CleanPromotesIndicesWhenSplitsOverflowSixteenBits)
{
    // 65535 vertices (all 16 bits allow), each triangle listed twice and no adjacency given:
    // every vertex is the tip of two separate fans, so each corner ends with its own vertex
    TestMesh m;
    for (uint32_t v = 0; v < 65535; ++v)
        m.vertices.push_back(fixtures::V(float(v % 256), float(v / 256), 0));
    // 43690 x 3 = 131070 corners are exactly twice the 65535 vertices. Face 21845 starts at 65535
    // % 65535 = 0 again, so the second half repeats the first triangle by triangle.
    for (uint32_t f = 0; f < 43690; ++f)
        m.AddFace((3 * f) % 65535, (3 * f + 1) % 65535, (3 * f + 2) % 65535);
    Held<ID3DXMesh> mesh, cleaned;
    mesh.p = fixtures::MakeMesh(m, &device);
    ASSERT_NE(mesh.p, nullptr);
    std::vector<DWORD> adj(mesh->GetNumFaces() * 3, d3dxmesh::kNoFace);  // no shared edges at all
    ASSERT_EQ(D3DXCleanMesh(D3DXCLEAN_BOWTIES, mesh, adj.data(), &cleaned, nullptr, nullptr), S_OK);
    // One vertex for each corner makes 131070, more than the 65536 that 16-bit indices can name,
    // so the copy needs the 32-bit option checked next.
    EXPECT_EQ(cleaned->GetNumVertices(), 43690u * 3);
    EXPECT_TRUE(cleaned->GetOptions() & D3DXMESH_32BIT);
    EXPECT_EQ(D3DXValidMesh(cleaned, adj.data(), nullptr), S_OK);
}

namespace {

// What one level of detail looks like from outside: its faces and its attribute ranges. Two
// progressive meshes count as equal when these match at each level.
struct LevelShape {
    std::vector<uint32_t> indices;
    std::vector<D3DXATTRIBUTERANGE> table;
};

// Every level from full detail down to the minimum and back up.
std::vector<LevelShape> EveryLevel(ID3DXPMesh* pmesh)
{
    std::vector<DWORD> counts;
    // Asks for one face less than the current level has, which lands on the next level down
    // however many faces a step removes. The count reached is stored, not the count asked for, and
    // the loop ends at the minimum.
    for (DWORD n = pmesh->GetMaxFaces();; n = pmesh->GetNumFaces() - 1) {
        pmesh->SetNumFaces(n);
        counts.push_back(pmesh->GetNumFaces());
        if (pmesh->GetNumFaces() <= pmesh->GetMinFaces())
            break;
    }
    counts.insert(counts.end(), counts.rbegin(), counts.rend());
    std::vector<LevelShape> out;
    for (DWORD n : counts) {
        pmesh->SetNumFaces(n);
        LevelShape shape{fixtures::ReadIndices(pmesh), {}};
        DWORD size = 0;
        pmesh->GetAttributeTable(nullptr, &size);
        shape.table.resize(size);
        pmesh->GetAttributeTable(shape.table.data(), &size);
        out.push_back(std::move(shape));
    }
    return out;
}

// The sizes are compared first, so the byte comparison stays inside both tables. It is exact
// because a range is five DWORDs with no padding between them.
bool operator==(const LevelShape& a, const LevelShape& b)
{
    return a.indices == b.indices && a.table.size() == b.table.size() &&
           std::memcmp(a.table.data(), b.table.data(), a.table.size() * sizeof(D3DXATTRIBUTERANGE)) == 0;
}

}  // namespace

// A mesh with 16-bit indices keeps its levels in 16 bits: every level, the base-level
// optimisation and clones into either width must match the same mesh made with 32-bit indices.
TEST_F(MeshTest, ProgressiveLevelsAreTheSameInEitherIndexWidth)
{
    TestMesh striped = fixtures::Grid(14, 0.5f);  // ids out of order, so the records regroup the faces
    // Runs of seven faces take turns: faces 0 to 6 get id 0, 7 to 13 id 1, 14 to 20 id 2, and face
    // 21 starts again with id 0.
    for (size_t f = 0; f < striped.attributes.size(); ++f)
        striped.attributes[f] = DWORD((f / 7) % 3);
    const TestMesh meshes[] = {fixtures::Grid(12, 1.0f), fixtures::GridWithSeam(12), striped};
    for (const TestMesh& m : meshes) {
        Held<ID3DXMesh> narrowSource, wideSource;
        narrowSource.p = fixtures::MakeMesh(m, &device);
        wideSource.p = fixtures::MakeMesh(m, &device, D3DXMESH_MANAGED | D3DXMESH_32BIT);
        Held<ID3DXPMesh> narrow, wide;
        ASSERT_EQ(D3DXGeneratePMesh(narrowSource, nullptr, nullptr, nullptr, 10, D3DXMESHSIMP_FACE, &narrow.p), S_OK);
        ASSERT_EQ(D3DXGeneratePMesh(wideSource, nullptr, nullptr, nullptr, 10, D3DXMESHSIMP_FACE, &wide.p), S_OK);
        // The 32-bit mesh is the reference that the 16-bit one is held against, here and after the
        // optimisation.
        const std::vector<LevelShape> levels = EveryLevel(wide);
        // Makes sure there are enough levels for the comparison to mean something; with one or two
        // it could pass without testing any collapse.
        ASSERT_GT(levels.size(), 4u);
        EXPECT_TRUE(EveryLevel(narrow) == levels);

        std::vector<DWORD> narrowRemap(narrow->GetMaxFaces()), wideRemap(wide->GetMaxFaces());
        // Both meshes start the optimisation from the same middle level, so a difference
        // afterwards comes from the index width and not from where they stood.
        narrow->SetNumFaces(narrow->GetMaxFaces() / 2);
        wide->SetNumFaces(wide->GetMaxFaces() / 2);
        ASSERT_EQ(narrow->OptimizeBaseLOD(D3DXMESHOPT_VERTEXCACHE, narrowRemap.data()), S_OK);
        ASSERT_EQ(wide->OptimizeBaseLOD(D3DXMESHOPT_VERTEXCACHE, wideRemap.data()), S_OK);
        EXPECT_EQ(narrowRemap, wideRemap);
        // Taken anew, because the optimisation changes the order of the faces and the earlier
        // levels no longer serve as a reference.
        const std::vector<LevelShape> optimised = EveryLevel(wide);
        EXPECT_TRUE(EveryLevel(narrow) == optimised);

        // Cloning in both directions converts the stored levels, not just the current indices, so
        // the clones are walked through their full range too.
        Held<ID3DXPMesh> widened, narrowed;
        ASSERT_EQ(narrow->ClonePMeshFVF(D3DXMESH_MANAGED | D3DXMESH_32BIT, narrow->GetFVF(), &device, &widened.p),
                  S_OK);
        ASSERT_EQ(wide->ClonePMeshFVF(D3DXMESH_MANAGED, wide->GetFVF(), &device, &narrowed.p), S_OK);
        EXPECT_TRUE(EveryLevel(widened) == optimised);
        EXPECT_TRUE(EveryLevel(narrowed) == optimised);
    }
}

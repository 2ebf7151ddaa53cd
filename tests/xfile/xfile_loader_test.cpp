// D3DXLoadMeshHierarchyFromX and D3DXFrameDestroy through a recording allocator, on a
// device that draws nothing: frames, containers, meshes, and the controller's poses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>

#include "platform/d3dx9anim.h"
#include "platform/d3dx/mesh/mesh_objects.h"
#include "platform/d3dx/xfile/xfile_model.h"
#include "platform/d3dx/xfile/xfile_reader.h"
#include "tools/testkit/fake_device.h"
#include "tests/xfile/recording_allocator.h"
#include "tools/x_writer/x_writer.h"

using namespace xwriter;

namespace {

// Puts a string's bytes on disk for as long as the object lives, because the loader under test
// takes a path. The destructor deletes the file, so whatever reads it must be done before the
// object goes out of scope.
class TempFile {
public:
    explicit TempFile(const std::string& bytes)
    {
        // The process id keeps test processes running side by side apart, and the counter keeps
        // files within one process apart. The static is a plain int, so files are to be made from
        // one thread at a time.
        static int counter = 0;
        path_ = (std::filesystem::temp_directory_path() /
                 ("tessaly-xfile-" + std::to_string(getpid()) + "-" + std::to_string(counter++) + ".x"))
                    .string();
        // Binary mode matters: the same class carries binary and zipped files, whose bytes must
        // reach the disk without newline translation.
        std::FILE* f = std::fopen(path_.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    ~TempFile() { std::remove(path_.c_str()); }
    const char* path() const { return path_.c_str(); }

private:
    std::string path_;
};

// One load and everything it produced. The device and the allocator are members declared ahead of
// the results, so they are still alive while the destructor body hands the frames back through
// them. A test that destroys the frames itself must set root to null, or they are destroyed a
// second time here.
struct Loaded {
    fake::Device device;
    RecordingAllocator alloc;
    D3DXFRAME* root = nullptr;
    ID3DXAnimationController* controller = nullptr;
    // Starts as a failure, so a result of S_OK can only come from the loader.
    HRESULT hr = E_FAIL;

    Loaded(const std::string& bytes, DWORD options = D3DXMESH_MANAGED)
    {
        // The file is gone when the constructor returns. Meshes, names and keys that the tests
        // look at later must therefore have been read in full during the load.
        TempFile file(bytes);
        hr = D3DXLoadMeshHierarchyFromX(file.path(), options, &device, &alloc, nullptr, &root, &controller);
    }
    ~Loaded()
    {
        // The controller goes before the frames because it writes into their transformation
        // matrices. Both checks are needed: a file without animation leaves the controller null,
        // and a failed load leaves both null.
        if (controller)
            controller->Release();
        if (root)
            D3DXFrameDestroy(root, &alloc);
    }
};

std::string TextFile(const std::string& body) { return "xof 0303txt 0032\n" + body; }

// One top-level frame, so Body itself becomes the root; the Material beside it does not count as a
// second one. The model holds three frames (Body, Arm, Leg) and three meshes (Hull, an unnamed
// one, Second), which the allocator counts in the destroy test rely on. Hull's list gives the
// inline material slot 0 and the reference to Shared slot 1, and its single face uses slot 1. In
// this raw string each double backslash reaches the file as two characters, and the parser is
// expected to make one of them.
const char kModel[] = R"(
Material Shared { 0;1;0;1;; 4; 1;1;1;; 0;0;0;; TextureFilename { "C:\\tex\\grass.jpg"; } }
Frame Body {
  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,5,0,1;; }
  Mesh Hull {
    4; 0;0;0;, 1;0;0;, 1;1;0;, 0;1;0;;
    1; 4;0,1,2,3;;
    MeshNormals { 1; 0;0;-1;; 1; 4;0,0,0,0;; }
    MeshMaterialList { 2; 1; 1;; Material { 1;0;0;1;; 0; 0;0;0;; 0;0;0;;
      EffectInstance { "glow.fx"; EffectParamDWord { "passes"; 2; } EffectParamFloats { "tint"; 3; 1,0.5,0;; } } } { Shared } }
    XSkinMeshHeader { 1; 1; 1; }
    SkinWeights { "Arm"; 1; 2; 1.0; 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }
  }
  Frame Arm { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } Mesh Second { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,2,1;; } }
  Frame Leg { }
}
)";

TEST(XFileLoader, BuildsFramesAndContainersThroughTheAllocator)
{
    Loaded l(TextFile(kModel));
    ASSERT_EQ(l.hr, S_OK);
    EXPECT_EQ(l.controller, nullptr);  // no animation
    ASSERT_NE(l.root, nullptr);
    EXPECT_STREQ(l.root->Name, "Body");
    // Row vectors: the translation sits in the fourth row, so the 5 of "0,5,0,1" lands in m[3][1].
    EXPECT_FLOAT_EQ(l.root->TransformationMatrix.m[3][1], 5.0f);
    // Children hang off the first child and are chained as siblings in file order: Arm, then Leg.
    D3DXFRAME* arm = l.root->pFrameFirstChild;
    ASSERT_NE(arm, nullptr);
    EXPECT_STREQ(arm->Name, "Arm");
    ASSERT_NE(arm->pFrameSibling, nullptr);
    EXPECT_STREQ(arm->pFrameSibling->Name, "Leg");
    EXPECT_EQ(D3DXFrameFind(l.root, "Leg"), arm->pFrameSibling);
    EXPECT_EQ(D3DXFrameFind(l.root, "Nope"), nullptr);

    // The quad: triangulated, the caller's options, one normal for all, two materials.
    auto* hull = static_cast<RecordedContainer*>(l.root->pMeshContainer);
    ASSERT_NE(hull, nullptr);
    EXPECT_STREQ(hull->Name, "Hull");
    ID3DXMesh* mesh = hull->MeshData.pMesh;
    EXPECT_EQ(hull->MeshData.Type, D3DXMESHTYPE_MESH);
    EXPECT_EQ(mesh->GetNumFaces(), 2u);
    EXPECT_EQ(mesh->GetNumVertices(), 4u);
    EXPECT_EQ(mesh->GetFVF(), D3DFVF_XYZ | D3DFVF_NORMAL);
    EXPECT_EQ(mesh->GetOptions(), static_cast<DWORD>(D3DXMESH_MANAGED));
    WORD* indices = nullptr;
    ASSERT_EQ(mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&indices)), S_OK);
    // The quad 0,1,2,3 is fanned from its first corner into 0,1,2 and 0,2,3.
    EXPECT_EQ((std::vector<WORD>(indices, indices + 6)), (std::vector<WORD>{0, 1, 2, 0, 2, 3}));
    mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    ASSERT_EQ(mesh->LockAttributeBuffer(0, &attributes), S_OK);
    // Both triangles inherit the id of the one file face they came from.
    EXPECT_EQ(attributes[0], 1u);
    EXPECT_EQ(attributes[1], 1u);
    mesh->UnlockAttributeBuffer();
    ASSERT_EQ(hull->NumMaterials, 2u);
    EXPECT_EQ(hull->textureNames[0], "");
    EXPECT_EQ(hull->textureNames[1], "C:\\tex\\grass.jpg");
    EXPECT_FLOAT_EQ(hull->materialCopies[1].MatD3D.Diffuse.g, 1.0f);
    EXPECT_FLOAT_EQ(hull->materialCopies[1].MatD3D.Power, 4.0f);
    EXPECT_EQ(hull->effectNames[0], "glow.fx");
    // Two defaults belong to the effect: the DWORD "passes" and the floats "tint".
    EXPECT_EQ(hull->effectDefaults[0], 2u);
    EXPECT_EQ(hull->effectNames[1], "");
    // Three entries per triangle, for the edges 0-1, 1-2 and 2-0 of its corners; 0xFFFFFFFF means
    // no neighbour. The diagonal is the third edge (2 to 0) of triangle 0 and the first edge (0 to
    // 2) of triangle 1, hence the 1 and the 0 side by side in the middle.
    EXPECT_EQ(hull->adjacencyCopy, (std::vector<DWORD>{0xFFFFFFFFu, 0xFFFFFFFFu, 1, 0, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    EXPECT_TRUE(hull->hadSkin);
    EXPECT_EQ(hull->skinBones, 1u);
    EXPECT_EQ(hull->pNextMeshContainer, nullptr);

    // Two meshes in one frame are chained in file order; an unnamed mesh has no name.
    auto* first = static_cast<RecordedContainer*>(arm->pMeshContainer);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Name, nullptr);
    EXPECT_EQ(first->NumMaterials, 1u);  // the default material
    ASSERT_NE(first->pNextMeshContainer, nullptr);
    EXPECT_STREQ(first->pNextMeshContainer->Name, "Second");
    EXPECT_FALSE(first->hadSkin);
}

TEST(XFileLoader, DestroyFreesEverythingOnceAndFailuresLeaveNothing)
{
    {
        Loaded l(TextFile(kModel));
        ASSERT_EQ(l.hr, S_OK);
        EXPECT_EQ(D3DXFrameDestroy(l.root, &l.alloc), S_OK);
        // The frames are already gone; this stops the destructor of Loaded from destroying them
        // again.
        l.root = nullptr;
        EXPECT_EQ(l.alloc.framesMade, 3);
        EXPECT_EQ(l.alloc.containersMade, 3);
        EXPECT_TRUE(l.alloc.Balanced());
        // Counts the device's buffers as well as the allocator's objects, so a container freed
        // without releasing its mesh would show up here.
        EXPECT_EQ(l.device.liveBuffers, 0);
    }
    // The model makes three containers, so failing at 0, 1 and 2 covers a failure with no
    // container made yet, one made and two made. Each time, what was already built has to be
    // handed back.
    for (int failAt = 0; failAt < 3; ++failAt) {
        fake::Device device;
        RecordingAllocator alloc;
        alloc.failContainerAt = failAt;
        TempFile file(TextFile(kModel));
        // Both out pointers start as a non-null dummy. If they started as null, the checks below
        // could not tell a loader that clears them on failure from one that leaves them untouched.
        D3DXFRAME* root = reinterpret_cast<D3DXFRAME*>(1);
        ID3DXAnimationController* controller = reinterpret_cast<ID3DXAnimationController*>(1);
        EXPECT_EQ(D3DXLoadMeshHierarchyFromX(file.path(), 0, &device, &alloc, nullptr, &root, &controller), E_FAIL);
        EXPECT_EQ(root, nullptr);
        EXPECT_EQ(controller, nullptr);
        EXPECT_TRUE(alloc.Balanced()) << failAt;
        EXPECT_EQ(device.liveBuffers, 0);
    }
    fake::Device device;
    RecordingAllocator alloc;
    D3DXFRAME* root = nullptr;
    EXPECT_EQ(D3DXLoadMeshHierarchyFromX(nullptr, 0, &device, &alloc, nullptr, &root, nullptr), D3DERR_INVALIDCALL);
    EXPECT_EQ(D3DXLoadMeshHierarchyFromX("/no/such.x", 0, &device, &alloc, nullptr, &root, nullptr), D3DERR_NOTFOUND);
    // The face names vertex 9 of a mesh with three. The fault lies in a mesh within a frame, so
    // the balance check below also covers what was made before it was met.
    TempFile broken(TextFile("Frame A { Mesh { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,9;; } }"));
    EXPECT_EQ(D3DXLoadMeshHierarchyFromX(broken.path(), 0, &device, &alloc, nullptr, &root, nullptr),
              D3DXERR_INVALIDDATA);
    EXPECT_TRUE(alloc.Balanced());
    EXPECT_EQ(D3DXFrameDestroy(nullptr, &alloc), D3DERR_INVALIDCALL);
}

TEST(XFileLoader, SeveralTopLevelObjectsGetAnUnnamedRoot)
{
    // Three top-level objects, none of which can be the root alone, so the loader adds one. It has
    // a null name and the identity matrix, and takes the loose mesh as its own container and the
    // two frames as its children. The mesh standing between A and B in the file does not break
    // their sibling chain.
    Loaded l(TextFile("Frame A {} Mesh Loose { 3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;; } Frame B {}"));
    ASSERT_EQ(l.hr, S_OK);
    EXPECT_EQ(l.root->Name, nullptr);
    EXPECT_FLOAT_EQ(l.root->TransformationMatrix.m[0][0], 1.0f);
    ASSERT_NE(l.root->pMeshContainer, nullptr);
    EXPECT_STREQ(l.root->pMeshContainer->Name, "Loose");
    ASSERT_NE(l.root->pFrameFirstChild, nullptr);
    EXPECT_STREQ(l.root->pFrameFirstChild->Name, "A");
    EXPECT_STREQ(l.root->pFrameFirstChild->pFrameSibling->Name, "B");
}

TEST(XFileLoader, LargeMeshesGetThirtyTwoBitIndices)
{
    XWriter w(XFormat::Binary);
    XMeshDesc mesh;
    mesh.name = "Big";
    // More than 65535 vertices, so 16-bit indices cannot name them all. The load asks only for
    // D3DXMESH_MANAGED; the wide index flag has to be added by the loader.
    const std::uint32_t n = 70000;
    for (std::uint32_t i = 0; i < n; ++i)
        mesh.positions.insert(mesh.positions.end(), {float(i), float(i % 2), 0.0f});
    // Separate triangles of three consecutive vertices. 70000 is 3 x 23333 + 1, so there are 23333
    // faces and vertex 69999 belongs to none; it must still be counted in the mesh.
    for (std::uint32_t i = 0; i + 2 < n; i += 3) {
        mesh.faceSizes.push_back(3);
        mesh.faceIndices.insert(mesh.faceIndices.end(), {i, i + 1, i + 2});
    }
    WriteMesh(w, mesh);
    Loaded l(w.Finish());
    ASSERT_EQ(l.hr, S_OK);
    ID3DXMesh* m = l.root->pMeshContainer->MeshData.pMesh;
    EXPECT_EQ(m->GetNumVertices(), n);
    EXPECT_TRUE(m->GetOptions() & D3DXMESH_32BIT);
    DWORD* indices = nullptr;
    ASSERT_EQ(m->LockIndexBuffer(0, reinterpret_cast<void**>(&indices)), S_OK);
    // The last corner of the last face: face 23332 starts at vertex 69996 and ends at 69998. Cut
    // to 16 bits it would read 4462.
    EXPECT_EQ(indices[3 * 23332 + 2], 69998u);
    m->UnlockIndexBuffer();
}

TEST(XFileLoader, MeshBuffersHoldEveryVertexAndIndexOfTheFile)
{
    // Both index widths, with vertex and index arrays longer than the pieces they are
    // built in.
    for (std::uint32_t n : {30000u, 70000u}) {
        XWriter w(XFormat::Binary);
        XMeshDesc mesh;
        mesh.name = "Strip";
        for (std::uint32_t i = 0; i < n; ++i)
            mesh.positions.insert(mesh.positions.end(), {float(i), float(i % 7), -float(i % 3)});
        // A strip with one triangle for each vertex except the last two, so n - 2 faces. Each face
        // is written as i, i + 2, i + 1, and the index check below expects that same order back.
        for (std::uint32_t i = 0; i + 2 < n; ++i) {
            mesh.faceSizes.push_back(3);
            mesh.faceIndices.insert(mesh.faceIndices.end(), {i, i + 2, i + 1});
        }
        WriteMesh(w, mesh);
        Loaded l(w.Finish());
        ASSERT_EQ(l.hr, S_OK) << n;
        ID3DXMesh* m = l.root->pMeshContainer->MeshData.pMesh;
        // The sizes are asserted, not just expected, because the loops below index the locked
        // buffers by n.
        ASSERT_EQ(m->GetNumVertices(), n);
        ASSERT_EQ(m->GetNumFaces(), n - 2);
        ASSERT_EQ(m->GetNumBytesPerVertex(), 12u);
        bool wide = (m->GetOptions() & D3DXMESH_32BIT) != 0;
        EXPECT_EQ(wide, n > 0xFFFF);
        float* v = nullptr;
        ASSERT_EQ(m->LockVertexBuffer(0, reinterpret_cast<void**>(&v)), S_OK);
        // Mismatches are summed and checked once after the loop, so a broken buffer gives a single
        // failure with a count instead of one for each of up to 70000 vertices.
        std::uint32_t wrongVertices = 0;
        for (std::uint32_t i = 0; i < n; ++i)
            wrongVertices += v[3 * i] != float(i) || v[3 * i + 1] != float(i % 7) || v[3 * i + 2] != -float(i % 3);
        m->UnlockVertexBuffer();
        EXPECT_EQ(wrongVertices, 0u) << n;
        void* indices = nullptr;
        ASSERT_EQ(m->LockIndexBuffer(0, &indices), S_OK);
        std::uint32_t wrongIndices = 0;
        for (std::uint32_t f = 0; f + 2 < n; ++f)
            for (std::uint32_t k = 0; k < 3; ++k) {
                std::size_t at = std::size_t{f} * 3 + k;
                // The buffer is untyped until its width is known. Reading it with the wrong width
                // would pair up or halve the indices, so the cast follows the mesh's own option
                // flag.
                std::uint32_t got = wide ? static_cast<DWORD*>(indices)[at] : static_cast<WORD*>(indices)[at];
                // Corners 0, 1 and 2 of face f must be vertices f, f + 2 and f + 1, as the strip
                // was written.
                wrongIndices += got != f + (k == 0 ? 0 : k == 1 ? 2 : 1);
            }
        m->UnlockIndexBuffer();
        EXPECT_EQ(wrongIndices, 0u) << n;
        DWORD* attributes = nullptr;
        ASSERT_EQ(m->LockAttributeBuffer(0, &attributes), S_OK);
        // The file has no material list, so every face falls to the default material, id 0.
        EXPECT_EQ(std::count(attributes, attributes + (n - 2), 0u), std::ptrdiff_t(n - 2)) << n;
        m->UnlockAttributeBuffer();
    }
}

TEST(XFileLoader, FilledMeshTakesItsArraysOrRefusesSizesThatDoNotFit)
{
    fake::Device device;
    // Builds a valid set afresh for each case: three vertices of 12 bytes holding the floats 0 to
    // 8, one face of three 16-bit indices, and the attribute id 7. The face count is not stored;
    // it follows from the number of attributes.
    auto arrays = [] {
        d3dxmesh::FilledArrays a;
        a.vertexCount = 3;
        for (int i = 0; i < 9; ++i) {
            float f = float(i);
            const auto* b = reinterpret_cast<const BYTE*>(&f);
            a.vertices.insert(a.vertices.end(), b, b + 4);
        }
        // These are bytes, not indices: each pair is one little-endian 16-bit value.
        a.indices = {0, 0, 2, 0, 1, 0};  // 16-bit 0, 2, 1
        a.attributes = {7};
        return a;
    };
    struct Case {
        const char* name;
        // Changes the good set in one respect, so that a refusal can be put down to that change
        // alone.
        std::function<void(d3dxmesh::FilledArrays&)> spoil;
        DWORD options;
    };
    // The sizes must agree exactly: vertex bytes equal vertexCount times the 12 bytes of
    // D3DFVF_XYZ, and index bytes equal faces x 3 x the index width. With D3DXMESH_32BIT the one
    // face needs 12 bytes, but the set holds 6. Clearing both attributes and indices leaves sizes
    // that agree with each other, yet a mesh without faces is still refused.
    const Case refused[] = {
        {"a vertex byte short", [](d3dxmesh::FilledArrays& a) { a.vertices.pop_back(); }, 0},
        {"a vertex more than held", [](d3dxmesh::FilledArrays& a) { a.vertexCount = 4; }, 0},
        {"16-bit indices for a 32-bit mesh", [](d3dxmesh::FilledArrays&) {}, D3DXMESH_32BIT},
        {"an index byte over", [](d3dxmesh::FilledArrays& a) { a.indices.push_back(0); }, 0},
        {"no faces",
         [](d3dxmesh::FilledArrays& a) {
             a.attributes.clear();
             a.indices.clear();
         },
         0},
        {"a face without indices", [](d3dxmesh::FilledArrays& a) { a.attributes.push_back(0); }, 0},
    };
    for (const Case& c : refused) {
        d3dxmesh::FilledArrays a = arrays();
        c.spoil(a);
        // Taken before the call, since the function may take over the arrays' storage on success.
        // On a refusal the caller must still hold its data.
        std::size_t vertexBytes = a.vertices.size();
        d3dxmesh::Mesh* mesh = nullptr;
        EXPECT_EQ(d3dxmesh::CreateFilledMeshObject(c.options, D3DFVF_XYZ, &device, a, &mesh), D3DERR_INVALIDCALL)
            << c.name;
        EXPECT_EQ(mesh, nullptr) << c.name;
        EXPECT_EQ(a.vertices.size(), vertexBytes) << c.name;  // left to the caller
    }
    d3dxmesh::FilledArrays a = arrays();
    d3dxmesh::Mesh* mesh = nullptr;
    // The call without a device uses the same arrays as the successful call after it, so that
    // refusal must also leave them whole.
    EXPECT_EQ(d3dxmesh::CreateFilledMeshObject(0, D3DFVF_XYZ, nullptr, a, &mesh), D3DERR_INVALIDCALL);
    ASSERT_EQ(d3dxmesh::CreateFilledMeshObject(0, D3DFVF_XYZ, &device, a, &mesh), S_OK);
    ASSERT_NE(mesh, nullptr);
    EXPECT_EQ(mesh->GetNumVertices(), 3u);
    EXPECT_EQ(mesh->GetNumFaces(), 1u);
    float* v = nullptr;
    ASSERT_EQ(mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&v)), S_OK);
    // The last float of the last vertex, which shows that the buffer was carried over to its end.
    EXPECT_EQ(v[8], 8.0f);
    mesh->UnlockVertexBuffer();
    WORD* i16 = nullptr;
    ASSERT_EQ(mesh->LockIndexBuffer(0, reinterpret_cast<void**>(&i16)), S_OK);
    EXPECT_EQ(i16[1], 2u);
    mesh->UnlockIndexBuffer();
    DWORD* attributes = nullptr;
    ASSERT_EQ(mesh->LockAttributeBuffer(0, &attributes), S_OK);
    EXPECT_EQ(attributes[0], 7u);
    mesh->UnlockAttributeBuffer();
    // This mesh was created directly, with no container or allocator to free it, so the test gives
    // up the reference itself, while the device above is still alive.
    mesh->Release();
}

// ---- animation ----

std::string AnimatedFile(XFormat format)
{
    XWriter w(format);
    // Key times below are in ticks, ten to the second: tick 10 is one second and tick 20 is two.
    WriteTicksPerSecond(w, 10);
    // Begin and End nest, so Spin and Slide are both children of Root.
    w.Begin("Frame", "Root");
    w.Begin("Frame", "Spin");
    w.End();
    w.Begin("Frame", "Slide");
    w.End();
    w.End();
    XAnimationSetDesc first;
    first.name = "First";
    XAnimationDesc spin;
    spin.frame = "Spin";
    // Scale 2 about x, a quarter turn about z, translation (1, 2, 3): as a matrix key.
    spin.matrix = {{0, {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}},
                   {20, {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1}}};
    // Slide has no scale keys and a single rotation key. Its position runs from 0 to 10 over the
    // first second, which makes half a second come out at x = 5.
    XAnimationDesc slide;
    slide.frame = "Slide";
    slide.position = {{0, {0, 0, 0}}, {10, {10, 0, 0}}};
    // A quarter turn about z in the file's convention (w, x, y, z; the conjugate of the pose).
    slide.rotation = {{0, {0.70710678f, 0, 0, -0.70710678f}}};
    first.animations = {spin, slide};
    XAnimationSetDesc second;
    second.name = "Second";
    // Only the second set touches Root, and it scales it by 3. If that set were still playing when
    // the first is meant to, Root's matrix would show a 3 where the test expects 1.
    XAnimationDesc still;
    still.frame = "Root";
    still.scale = {{0, {3, 3, 3}}};
    second.animations = {still};
    WriteAnimationSet(w, first);
    WriteAnimationSet(w, second);
    return w.Finish();
}

TEST(XFileLoader, ControllerDrivesTheFramesOfTheSameName)
{
    // The text and the compressed binary form of the same scene must give the same controller and
    // poses.
    for (XFormat format : {XFormat::Text, XFormat::BinaryZip}) {
        Loaded l(AnimatedFile(format));
        ASSERT_EQ(l.hr, S_OK);
        ASSERT_NE(l.controller, nullptr);
        ASSERT_EQ(l.controller->GetNumAnimationSets(), 2u);
        // One output for each animated frame over both sets: Spin, Slide and Root.
        EXPECT_GE(l.controller->GetMaxNumAnimationOutputs(), 3u);
        EXPECT_GE(l.controller->GetMaxNumTracks(), 2u);
        ID3DXAnimationSet* set0 = nullptr;
        ASSERT_EQ(l.controller->GetAnimationSet(0, &set0), S_OK);
        EXPECT_STREQ(set0->GetName(), "Second");  // the file's last set comes first
        // GetAnimationSet and GetAnimationSetByName return an added reference, which has to be
        // given back.
        set0->Release();
        ID3DXAnimationSet* first = nullptr;
        ASSERT_EQ(l.controller->GetAnimationSetByName("First", &first), S_OK);
        EXPECT_DOUBLE_EQ(first->GetPeriod(), 2.0);  // 20 ticks at 10 per second
        // Replaces the set that track 0 plays after loading, the file's last one. The track keeps
        // a reference of its own, so the local one can be released before time is advanced.
        ASSERT_EQ(l.controller->SetTrackAnimationSet(0, first), S_OK);
        first->Release();
        // Half a second is tick 5, midway between Slide's position keys at ticks 0 and 10.
        ASSERT_EQ(l.controller->AdvanceTime(0.5, nullptr), S_OK);

        // The matrix key comes back as the same matrix.
        const D3DXMATRIX& spin = D3DXFrameFind(l.root, "Spin")->TransformationMatrix;
        const float expected[16] = {0, 2, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1};
        // Both of Spin's keys hold the same matrix, so the pose does not depend on the time. It is
        // taken apart into scale, rotation and translation and put together again, hence the
        // tolerance.
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR((&spin.m[0][0])[i], expected[i], 1e-5) << i;
        // Halfway between the position keys; the file's rotation key turns x into y.
        const D3DXMATRIX& slide = D3DXFrameFind(l.root, "Slide")->TransformationMatrix;
        EXPECT_NEAR(slide.m[3][0], 5.0f, 1e-5);
        EXPECT_NEAR(slide.m[0][0], 0.0f, 1e-5);
        EXPECT_NEAR(slide.m[0][1], 1.0f, 1e-5);
        EXPECT_NEAR(slide.m[1][0], -1.0f, 1e-5);
        // Root is not animated by this set.
        EXPECT_FLOAT_EQ(l.root->TransformationMatrix.m[0][0], 1.0f);
    }
}

}  // namespace

namespace {

TEST(XFileLoader, OddAnimationStillLoads)
{
    // An empty set, animations without keys, one for a frame that is not there, and a
    // loose Animation outside any set (ignored).
    Loaded l(
        TextFile("Frame A { FrameTransformMatrix { 2,0,0,0,0,2,0,0,0,0,2,0,0,0,0,1;; } }\n"
                 "Animation Loose { { A } AnimationKey { 2; 1; 0;3;9,9,9;;; } }\n"
                 "AnimationSet Empty { }\n"
                 "AnimationSet Keyless { Animation { { A } } Animation { { Missing } AnimationKey { 1; 1; 0;3;5,5,5;;; "
                 "} } }\n"));
    ASSERT_EQ(l.hr, S_OK);
    ASSERT_NE(l.controller, nullptr);
    // Empty and Keyless; a set without animations still counts, and the loose animation does not
    // make one of its own.
    EXPECT_EQ(l.controller->GetNumAnimationSets(), 2u);
    EXPECT_EQ(l.controller->AdvanceTime(1.0, nullptr), S_OK);
    // Track 0 plays the last set of the file ("Keyless"): its keyless animation of A
    // gives the identity pose.
    EXPECT_FLOAT_EQ(l.root->TransformationMatrix.m[0][0], 1.0f);
    // The frame began with a scale of 2 and no translation. The 1 above shows that the keyless
    // animation overwrote it, and the 0 here shows that the loose animation's 9,9,9 was never
    // applied.
    EXPECT_FLOAT_EQ(l.root->TransformationMatrix.m[3][0], 0.0f);
}

// The loader frees what it has read of a mesh as it builds it; data other objects share
// (a mesh two frames name, normals or a material list two meshes refer to) must still
// be there for the second one.
TEST(XFileLoader, SharedDataSurvivesTheFirstMeshBuiltFromIt)
{
    const std::string tri = "3; 0;0;0;, 1;0;0;, 0;1;0;; 1; 3;0,1,2;;";
    // The first case shares a whole mesh between two frames by reference. In the second each frame
    // has its own mesh, and only the normals and the material list are shared. These are different
    // objects for the loader to keep, so both are needed.
    const struct {
        const char* name;
        std::string body;
    } kCases[] = {
        {"one mesh in two frames", "Mesh Tri { " + tri +
                                       " MeshNormals { 1; 0;0;1;; 1; 3;0,0,0;; } "
                                       "MeshMaterialList { 1; 1; 0;; Material { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; } } } "
                                       "Frame A { { Tri } } Frame B { { Tri } }"},
        {"shared normals and material list",
         "MeshNormals Up { 1; 0;0;1;; 1; 3;0,0,0;; } "
         "MeshMaterialList Red { 1; 1; 0;; Material { 1;0;0;1;; 0; 0;0;0;; 0;0;0;; } } "
         "Frame A { Mesh M1 { " +
             tri + " { Up } { Red } } } Frame B { Mesh M2 { " + tri + " { Up } { Red } } }"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Loaded l(TextFile(c.body));
        ASSERT_EQ(l.hr, S_OK);
        const D3DXFRAME* a = D3DXFrameFind(l.root, "A");
        const D3DXFRAME* b = D3DXFrameFind(l.root, "B");
        ASSERT_TRUE(a && b && a->pMeshContainer && b->pMeshContainer);
        ID3DXMesh* ma = a->pMeshContainer->MeshData.pMesh;
        ID3DXMesh* mb = b->pMeshContainer->MeshData.pMesh;
        EXPECT_EQ(ma->GetFVF(), DWORD{D3DFVF_XYZ | D3DFVF_NORMAL});
        EXPECT_EQ(mb->GetFVF(), ma->GetFVF());
        // Equal vertex counts and formats are settled first, because the memcmp below reads both
        // buffers by the size of the first.
        ASSERT_EQ(mb->GetNumVertices(), ma->GetNumVertices());
        ASSERT_EQ(mb->GetNumFaces(), 1u);
        void* va = nullptr;
        void* vb = nullptr;
        ASSERT_EQ(ma->LockVertexBuffer(0, &va), S_OK);
        ASSERT_EQ(mb->LockVertexBuffer(0, &vb), S_OK);
        EXPECT_EQ(0, std::memcmp(va, vb, ma->GetNumVertices() * ma->GetNumBytesPerVertex()));
        ma->UnlockVertexBuffer();
        mb->UnlockVertexBuffer();
        for (const D3DXFRAME* f : {a, b}) {
            const auto* rc = static_cast<const RecordedContainer*>(f->pMeshContainer);
            ASSERT_EQ(rc->materialCopies.size(), 1u) << f->Name;
            // The shared material is pure red, with green 0. A mesh that had lost its material
            // list would get the default material, whose green is 1.
            EXPECT_FLOAT_EQ(rc->materialCopies[0].MatD3D.Diffuse.g, 0.0f) << f->Name;  // red, not the default white
        }
    }
}

}  // namespace

// The loader builds its meshes its own way (the stream's storage lent to the adjacency
// while it is made, the triangle list handed over as the index buffer, the attribute ids
// written over the material list's) where the plain build keeps every array apart: both
// must give the same vertices, indices, attribute ids and adjacency, whether the stream is
// large enough to lend or not, and whether the ids fit where the list's were or not.
TEST(XFileLoader, LoadedMeshesEqualThePlainBuild)
{
    // Describes a grid of (k + 1) x (k + 1) points. With k = 40 it has 1681 vertices and 3200
    // triangles, or 9600 corners. At 32 bytes a vertex the stream is 53792 bytes, more than the
    // 38400 the corners take at 4 bytes each; with positions alone it is 20172, less than they
    // take. With k = 260 it has 68121 vertices, past what 16-bit indices reach, and 135200
    // triangles.
    struct Grid {
        std::uint32_t k = 40;  // k x k cells
        bool normals = false, uvs = false;
        bool perFace = false;  // a normal of its own for every face: vertices split on shared points
        bool quads = false;    // one face per cell, else two triangles
        std::size_t ids = 0;   // material ids given (the last repeats for the faces after them)
    };
    auto make = [](const Grid& g) {
        XMeshDesc mesh;
        mesh.name = "Grid";
        const std::uint32_t k = g.k;
        for (std::uint32_t y = 0; y <= k; ++y)
            for (std::uint32_t x = 0; x <= k; ++x) {
                mesh.positions.insert(mesh.positions.end(), {float(x), float((x * y) % 5), float(y)});
                if (g.uvs)
                    mesh.uvs.insert(mesh.uvs.end(), {float(x) / float(k), float(y) / float(k)});
                if (g.normals && !g.perFace)
                    mesh.normals.insert(mesh.normals.end(), {0.0f, 1.0f, float(x % 3)});
            }
        auto addFace = [&](const std::vector<std::uint32_t>& face) {
            mesh.faceSizes.push_back(static_cast<std::uint32_t>(face.size()));
            mesh.faceIndices.insert(mesh.faceIndices.end(), face.begin(), face.end());
            // Gives ids only until the requested number is reached, so a small number leaves a
            // short list. The face's size is already pushed, so the count starts at 1 and the ids
            // run 1, 2, 0 and round again.
            if (mesh.faceMaterials.size() < g.ids)
                mesh.faceMaterials.push_back(static_cast<std::uint32_t>((mesh.faceSizes.size() * 7) % 3));
            if (!g.normals)
                return;
            if (g.perFace) {
                // The index of the normal about to be added, three floats to each, so it must be
                // worked out before the insert. Every corner of this face then names that one
                // normal.
                auto n = static_cast<std::uint32_t>(mesh.normals.size() / 3);
                mesh.normals.insert(mesh.normals.end(), {float(n % 7), 1.0f, 0.0f});
                mesh.normalFaceIndices.insert(mesh.normalFaceIndices.end(), face.size(), n);
            } else {
                // Normals were added point by point alongside the positions, so the face's own
                // indices serve for them too.
                mesh.normalFaceIndices.insert(mesh.normalFaceIndices.end(), face.begin(), face.end());
            }
        };
        for (std::uint32_t y = 0; y < k; ++y)
            for (std::uint32_t x = 0; x < k; ++x) {
                // A row has k + 1 points, one more than its cells, so c lies one row on from a,
                // and b and d are the next points along. The two triangles share the edge b-c; a
                // quad is fanned by the loader along a-d instead.
                std::uint32_t a = y * (k + 1) + x, b = a + 1, c = a + k + 1, d = c + 1;
                if (g.quads) {
                    addFace({a, c, d, b});
                } else {
                    addFace({a, c, b});
                    addFace({b, c, d});
                }
            }
        // The ids above are taken modulo 3, so three materials make every one of them valid.
        if (g.ids != 0)
            mesh.materials.resize(3);
        return mesh;
    };
    const struct {
        const char* name;
        Grid grid;
    } kCases[] = {
        {"normals and texture coordinates (a stream larger than the corners)",
         {.normals = true, .uvs = true, .ids = 3200}},
        {"positions alone (a stream smaller than the corners)", {.ids = 3200}},
        {"a normal per face (split vertices on shared points)", {.k = 30, .normals = true, .perFace = true}},
        {"quads: the ids of the triangles outrun the list's", {.normals = true, .quads = true, .ids = 1600}},
        {"a short material list", {.normals = true, .uvs = true, .ids = 5}},
        {"positions alone, wide indices", {.k = 260, .ids = 1}},
        {"normals and texture coordinates, wide indices", {.k = 260, .normals = true, .uvs = true, .ids = 135200}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        XWriter w(XFormat::Binary);
        WriteMesh(w, make(c.grid));
        std::string bytes = w.Finish();
        xfile::XFileData file;
        // Plain side: the same bytes go through the reader and BuildMesh directly, without the
        // loader. The mesh is the only object written, hence objects[0].
        ASSERT_EQ(xfile::ReadXFileFromMemory(bytes.data(), bytes.size(), &file, nullptr), S_OK);
        xfile::MeshData plain;
        ASSERT_EQ(xfile::BuildMesh(file, *file.objects[0], &plain, nullptr), S_OK);
        Loaded l(bytes);
        ASSERT_EQ(l.hr, S_OK);
        ID3DXMesh* m = l.root->pMeshContainer->MeshData.pMesh;
        // Counts and stride must match before the contents are compared, as the comparisons below
        // read the locked buffers by the plain build's sizes.
        ASSERT_EQ(m->GetNumVertices(), plain.vertexCount);
        ASSERT_EQ(m->GetNumFaces(), plain.FaceCount());
        ASSERT_EQ(m->GetNumBytesPerVertex(), plain.stride);
        void* v = nullptr;
        ASSERT_EQ(m->LockVertexBuffer(0, &v), S_OK);
        EXPECT_EQ(std::memcmp(v, plain.vertices.data(), plain.vertices.size()), 0);
        m->UnlockVertexBuffer();
        void* indices = nullptr;
        ASSERT_EQ(m->LockIndexBuffer(0, &indices), S_OK);
        bool wide = (m->GetOptions() & D3DXMESH_32BIT) != 0;
        // The plain build keeps 32-bit indices whatever the size of the mesh, so the buffer's are
        // widened to match before comparing.
        std::vector<std::uint32_t> got(plain.indices.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            got[i] = wide ? static_cast<DWORD*>(indices)[i] : static_cast<WORD*>(indices)[i];
        m->UnlockIndexBuffer();
        EXPECT_TRUE(plain.indices == got);
        DWORD* attributes = nullptr;
        ASSERT_EQ(m->LockAttributeBuffer(0, &attributes), S_OK);
        EXPECT_EQ(std::vector<DWORD>(attributes, attributes + plain.FaceCount()), plain.attributes);
        m->UnlockAttributeBuffer();
        const auto* rc = static_cast<const RecordedContainer*>(l.root->pMeshContainer);
        EXPECT_EQ(rc->adjacencyCopy, plain.adjacency);
    }
}

// Which neighbour an edge gets where more than two faces meet on it, where a directed edge
// repeats, where a triangle folds onto itself or has an edge from a point to itself: the
// first face along the face order running the edge the other way that is still free, never
// the face itself. Pinned on small meshes through the loader and the plain build alike,
// over file vertices (every one its own point) and over points several vertices share.
TEST(XFileLoader, AdjacencyPairsOddEdgesInFaceOrder)
{
    // Marks an edge without a neighbour in the tables below.
    constexpr DWORD n = 0xFFFFFFFFu;
    struct Case {
        const char* name;
        std::vector<std::uint32_t> faces;  // triangles, three corners each
        std::vector<DWORD> adjacency;
        std::uint32_t vertices = 6;   // at 0..5 on a line unless `twins`
        // Twelve vertices on six points: vertex 7 sits on vertex 1, so an edge 7-6 runs opposite
        // to 0-1 although no index is the same.
        bool twins = false;           // vertex v + 6 sits where v does
        bool perFaceNormals = false;  // a normal per face: vertices split where faces meet
    };
    // In the first case edge 0-1 of face 0 takes face 1, the first to run 1-0; face 2 runs 1-0 too
    // but finds face 0 taken and gets none. A face folded as 0,1,0 holds both 0-1 and 1-0, yet may
    // not pair them with each other: in its case 0-1 goes to face 1 and 1-0 to face 2, while the
    // edge 0-0 gets nothing. Edges from a point to itself stay alone even when another face has
    // the same one.
    const Case kCases[] = {
        {"three faces on one edge", {0, 1, 2, 1, 0, 3, 1, 0, 4}, {1, n, n, 0, n, n, n, n, n}},
        {"four faces on one edge, both ways in turn",
         {0, 1, 2, 1, 0, 3, 0, 1, 4, 1, 0, 5},
         {1, n, n, 0, n, n, 3, n, n, 2, n, n}},
        {"one edge the same way twice, then back", {0, 1, 2, 0, 1, 3, 1, 0, 4}, {2, n, n, n, n, n, 0, n, n}},
        {"a face given twice and once reversed", {0, 1, 2, 0, 1, 2, 2, 1, 0}, {2, 2, 2, n, n, n, 0, 0, 0}},
        {"the reverse comes before the face it meets", {1, 0, 3, 3, 4, 5, 0, 1, 2}, {2, n, n, n, n, n, 0, n, n}},
        {"faces with an edge from a point to itself",
         {0, 0, 1, 1, 0, 0, 0, 1, 2, 2, 2, 2},
         {n, 1, 1, 0, n, 0, n, n, n, n, n, n}},
        {"a face folded onto itself, and a neighbour", {0, 1, 0, 1, 0, 2, 0, 1, 3}, {1, 2, n, 0, n, n, 0, n, n}},
        {"a folded face before both its neighbours", {0, 1, 0, 0, 1, 2, 1, 0, 3}, {2, 1, n, 0, n, n, 0, n, n}},
        {"two folded faces on each other", {0, 1, 0, 1, 0, 1}, {1, 1, n, 0, 0, n}},
        {"three faces on one edge through shared points",
         {0, 1, 2, 7, 6, 3, 1, 6, 4},
         {1, n, n, 0, n, n, n, n, n},
         12,
         true},
        {"a face given twice through shared points",
         {0, 1, 2, 6, 7, 8, 2, 1, 0, 8, 7, 6},
         {2, 2, 2, 3, 3, 3, 0, 0, 0, 1, 1, 1},
         12,
         true},
        {"split vertices on a non-manifold edge",
         {0, 1, 2, 1, 0, 3, 1, 0, 4, 0, 1, 5},
         {1, n, n, 0, n, n, 3, n, n, 2, n, n},
         6,
         false,
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        XMeshDesc mesh;
        mesh.name = "Odd";
        for (std::uint32_t v = 0; v < c.vertices; ++v) {
            std::uint32_t at = c.twins ? v % 6 : v;
            mesh.positions.insert(mesh.positions.end(), {float(at), float(at * at % 5), 0.0f});
        }
        const std::size_t faceCount = c.faces.size() / 3;
        mesh.faceSizes.assign(faceCount, 3);
        mesh.faceIndices = c.faces;
        // The loop's condition makes it run only for cases that want normals. Neighbours in the
        // face list get different normals, so a file vertex used by both has to be split.
        for (std::size_t f = 0; c.perFaceNormals && f < faceCount; ++f) {
            mesh.normals.insert(mesh.normals.end(), {0.0f, float(f % 2), 1.0f});
            mesh.normalFaceIndices.insert(mesh.normalFaceIndices.end(), 3, static_cast<std::uint32_t>(f));
        }
        for (XFormat format : {XFormat::Text, XFormat::Binary}) {
            XWriter w(format);
            WriteMesh(w, mesh);
            std::string bytes = w.Finish();
            xfile::XFileData file;
            ASSERT_EQ(xfile::ReadXFileFromMemory(bytes.data(), bytes.size(), &file, nullptr), S_OK);
            xfile::MeshData plain;
            ASSERT_EQ(xfile::BuildMesh(file, *file.objects[0], &plain, nullptr), S_OK);
            // Both builds are held to the written table rather than to each other, so a change
            // that altered the pairing in both alike would still fail.
            EXPECT_EQ(plain.adjacency, c.adjacency);
            Loaded l(bytes);
            ASSERT_EQ(l.hr, S_OK);
            EXPECT_EQ(static_cast<const RecordedContainer*>(l.root->pMeshContainer)->adjacencyCopy, c.adjacency);
        }
    }
}
